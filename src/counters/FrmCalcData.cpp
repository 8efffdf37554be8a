/*
 * Lays out a fixed-size preview whose value labels start out mostly empty and are filled by the
 * opener through the public label pointers. The constructor builds the controls first, because the
 * later calls need them. It works out no figures itself and colours only the two squares of the
 * legend.
 */
#include "counters/FrmCalcData.h"

#include "platform/ui/Ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int PreviewHelpContext = 122;
constexpr int Width = 460;

QLabel* label(const QString& text, QWidget* parent, const char* name, const QRect& where) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(where);
    return l;
}

// An empty label with a box frame serves as a coloured square for the legend.
QLabel* swatch(QWidget* parent, const char* name, const QColor& colour, const QRect& where) {
    auto* s = label(QString(), parent, name, where);
    s->setFrameShape(QFrame::Box);
    core::EntryDialog::colourLabel(s, colour);
    return s;
}

} // namespace

FrmCalcData::FrmCalcData(QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmCalcData"), QStringLiteral("Counter Performance"),
                        PreviewHelpContext, parent) {
    buildControls();
    // The five labels are null until buildControls has run. The percentage is left out of this
    // list, as it holds a whole sentence.
    setFigureLabels({LblDensity, LblN, LblESD, LblPV, LblMean6});
    ui::centreOnScreen(this);
}

void FrmCalcData::buildControls() {
    // Two lines where one does not hold it, beside the buttons and above the frames.
    Label1 = label(QStringLiteral("The calculated values which will be added for this count are:"), this,
                   "Label1", {10, 6, 300, 38});
    Label1->setWordWrap(true);
    std::tie(cmdOK, cmdCancel) = makeOkCancel("cmdOK", "cmdCancel");
    cmdOK->setGeometry(Width - 98, 10, 88, 26);
    cmdCancel->setGeometry(Width - 98, 42, 88, 26);

    Frame1 = new QGroupBox(QStringLiteral("Density"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(10, 48, 300, 50);
    // Labels inside a frame are placed from the frame's own corner, not the window's, so moving a
    // frame takes its contents along.
    LblDensity = label(QString(), Frame1, "LblDensity", {16, 20, 80, 20});
    LblDensity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(QStringLiteral("Fibres/mm²"), Frame1, "lblUnit", {104, 20, 100, 20});

    Frame2 = new QGroupBox(QStringLiteral("Reference Values"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(10, 104, 190, 76);
    label(QStringLiteral("N:"), Frame2, "lblNCaption", {16, 20, 40, 20});
    LblN = label(QString(), Frame2, "LblN", {60, 20, 80, 20});
    label(QStringLiteral("ESD:"), Frame2, "lblESDCaption", {16, 46, 40, 20});
    LblESD = label(QString(), Frame2, "LblESD", {60, 46, 80, 20});

    shpRed = swatch(this, "shpRed", QColor(255, 0, 0), {10, 190, 20, 14});
    label(QStringLiteral("Outside limit values"), this, "lblRed", {36, 188, 160, 18});
    shpYellow = swatch(this, "shpYellow", QColor(255, 255, 0), {10, 212, 20, 14});
    label(QStringLiteral("Outside Warning levels"), this, "lblYellow", {36, 210, 160, 18});

    Frame3 = new QGroupBox(QStringLiteral("Performance Values"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    // The width comes to 244, so the frame ends at 450 and leaves a margin of 10 in a window 460
    // wide.
    Frame3->setGeometry(206, 104, Width - 216, 126);
    label(QStringLiteral("PV:"), Frame3, "lblPVCaption", {16, 20, 50, 20});
    LblPV = label(QString(), Frame3, "LblPV", {70, 20, 80, 20});
    label(QStringLiteral("Mean6:"), Frame3, "lblMean6Caption", {16, 46, 50, 20});
    LblMean6 = label(QString(), Frame3, "LblMean6", {70, 46, 80, 20});
    // This text only stands in until the add-count dialog sets the sentence with the real
    // percentage. It needs two lines, hence the height of 44 and the word wrap.
    lblPvPercent = label(QStringLiteral("% PV values within ±1.25 over 4 months"), Frame3, "lblPvPercent",
                         {16, 72, Width - 248, 44});
    lblPvPercent->setWordWrap(true);
    // A label normally lets its parent show through. These three are coloured by limit, so they
    // must fill their own background.
    for (QLabel* value : {LblPV, LblMean6, lblPvPercent})
        value->setAutoFillBackground(true);

    setFixedSize(Width, 240);
}
