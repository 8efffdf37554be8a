/*
 * Builds a dialog with the program's picture, title, version and publisher, and a button that
 * closes it. The constructor first creates and lays out the controls, then Form_Load fills the
 * labels from the build's texts and places the dialog. The picture comes from
 * core::programPicture, which the splash uses as well.
 */
#include "core/startup/frmAbout.h"

#include "core/startup/Startup.h"
#include "core/startup/frmTitle.h"
#include "platform/ui/Ui.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Form_Load writes through the label pointers, which are null until buildControls has run, so the
// order of these two calls matters.
frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    buildControls();
    Form_Load();
}

void frmAbout::buildControls() {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Shape2 = new QFrame(this);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setFrameShape(QFrame::Box);
    Image1 = new QLabel(Shape2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(core::programPicture(72));
    auto* frameLayout = new QVBoxLayout(Shape2);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    frameLayout->addWidget(Image1);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold));
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblCompany = new QLabel(this);
    lblCompany->setObjectName(QStringLiteral("lblCompany"));

    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setMinimumWidth(90);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addSpacing(8);
    texts->addWidget(lblCompany);
    texts->addStretch();

    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    // The text column takes the spare width; with factor 0 the framed picture keeps its size, 72
    // pixels plus a margin of 6 and the frame line on each side.
    top->addWidget(Shape2, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(18, 18, 18, 14);
    all->addLayout(top);
    all->addWidget(Line1);
    all->addLayout(buttons);
    setMinimumWidth(380);
}

void frmAbout::Form_Load() {
    setWindowTitle(QStringLiteral("About ") + core::programTitle());
    lblTitle->setText(core::programTitle());
    lblVersion->setText(QStringLiteral("Version ") + core::programVersion());
    lblCompany->setText(core::programPublisher());
    // The texts affect the width needed, so the dialog is sized once they are set, never below the
    // minimum of 380, and centred last at its final size.
    adjustSize();
    ui::centreOnScreen(this);
}

void frmAbout::cmdOK_Click() {
    accept();
}
