#include "core/startup/frmTitle.h"

#include "core/startup/Startup.h"
#include "platform/ui/Ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace core {

// A slide under the microscope: the round field of view with its graticule and a few fibres.
QPixmap programPicture(int side) {
    // Positions are fractions of the side, so the drawing scales as a whole. The side must be
    // positive: zero gives a null pixmap, on which the painter cannot start.
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QLinearGradient back(0, 0, s, s);
    back.setColorAt(0, QColor(0x1f, 0x6f, 0x8b));
    back.setColorAt(1, QColor(0x0b, 0x3a, 0x53));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.16, s * 0.16);

    const QRectF field(s * 0.14, s * 0.14, s * 0.72, s * 0.72);
    p.setBrush(QColor(0xf4, 0xf8, 0xfa));
    p.drawEllipse(field);
    QPainterPath clip;
    clip.addEllipse(field);
    // The grid lines below span the circle's bounding square; the clip cuts them off at its edge.
    p.setClipPath(clip);
    // The lower bound keeps the lines visible in small pictures: side 72 would give 0.75 and gets
    // 1, while side 140 gets about 1.46.
    p.setPen(QPen(QColor(0x9c, 0xb8, 0xc6), qMax<qreal>(1.0, s / 96)));
    for (int i = 1; i < 6; ++i) {
        // Five lines each way cut the field into six equal parts. At side 140 the field starts at
        // 19.6 and is 100.8 wide, so the first line is at 36.4 and the next at 53.2.
        const qreal x = field.left() + field.width() * i / 6;
        const qreal y = field.top() + field.height() * i / 6;
        p.drawLine(QPointF(x, field.top()), QPointF(x, field.bottom()));
        p.drawLine(QPointF(field.left(), y), QPointF(field.right(), y));
    }
    p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), qMax<qreal>(1.5, s / 40), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.28, s * 0.36), QPointF(s * 0.58, s * 0.30));
    p.drawLine(QPointF(s * 0.40, s * 0.70), QPointF(s * 0.66, s * 0.48));
    p.drawLine(QPointF(s * 0.24, s * 0.56), QPointF(s * 0.36, s * 0.62));
    // The rim's pen straddles the circle, so its outer half would be lost with the clip on.
    // Without a brush, the ellipse leaves the grid and strokes uncovered.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x0b, 0x2a, 0x3a), qMax<qreal>(1.0, s / 48)));
    p.drawEllipse(field);
    return picture;
}

} // namespace core

frmTitle::frmTitle(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmTitle"));
    buildControls();
    Form_Load();
}

void frmTitle::buildControls() {
    setFixedSize(500, 290);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(2);
    // Both frames are placed by hand from the fixed size set above, outside the layout; the inner
    // one becomes 476 by 266. Being created first, they lie beneath the labels.
    Shape1->setGeometry(0, 0, width(), height());

    Shape2 = new QFrame(this);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setFrameShape(QFrame::Box);
    // The selector matches the object name, so the two must change together.
    Shape2->setStyleSheet(QStringLiteral("QFrame#Shape2 { border: 1px solid #0b3a53; }"));
    Shape2->setGeometry(12, 12, width() - 24, height() - 24);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(core::programPicture(140));

    QFont big(QStringLiteral("Arial"), 30, QFont::Bold);
    LblCompany = new QLabel(this);
    LblCompany->setObjectName(QStringLiteral("LblCompany"));
    LblCompany->setFont(big);
    LblCompany->setStyleSheet(QStringLiteral("color: #0b3a53;"));

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(QFont(QStringLiteral("Arial"), 13));

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(QFont(QStringLiteral("Arial"), 11));

    lblCopyright = new QLabel(this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblCopyright->setFont(QFont(QStringLiteral("Arial"), 9));
    lblCopyright->setStyleSheet(QStringLiteral("color: #505050;"));

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(LblCompany);
    texts->addWidget(Label2);
    texts->addSpacing(18);
    texts->addWidget(lblVersion);
    texts->addStretch();
    texts->addWidget(lblCopyright);

    auto* row = new QHBoxLayout(this);
    // The margins keep the contents inside the inner frame. Of the width of 500, 72 goes to
    // margins, 140 to the picture and 30 to spacing, leaving 258 for the texts.
    row->setContentsMargins(36, 30, 36, 26);
    row->setSpacing(30);
    row->addWidget(Image2, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
}

void frmTitle::Form_Load() {
    LblCompany->setText(core::programTitle());
    Label2->setText(QStringLiteral("Lumeno Software"));
    lblVersion->setText(QStringLiteral("v ") + core::programVersion());
    lblCopyright->setText(QStringLiteral("Copyright \u00a9 ") + core::programPublisher());
    ui::centreOnScreen(this);
}
