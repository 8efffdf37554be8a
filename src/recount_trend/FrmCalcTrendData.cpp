/*
 * Lays out a fixed-size preview of a trend count's calculated values, with a colour key and OK and
 * Cancel. The layout runs from top to bottom through one running position, so the order of the
 * calls in buildControls is the order on screen. The value labels start blank and are filled and
 * coloured by the dialog that opens the preview.
 */
#include "recount_trend/FrmCalcTrendData.h"

#include "platform/ui/Ui.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int PreviewHelpContext = 277;
constexpr int Margin = 10;
constexpr int Width = 400;
constexpr int RowHeight = 26;
constexpr int CaptionWidth = 140;
constexpr int ValueLeft = Margin + CaptionWidth;
constexpr int ValueWidth = 90;

} // namespace

FrmCalcTrendData::FrmCalcTrendData(QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmCalcTrendData"), QStringLiteral("Trend Analysis"),
                        PreviewHelpContext, parent) {
    buildControls();
    // Needs the labels that buildControls creates; before it they are null pointers.
    setFigureLabels({LblDensity, lblRefDensity, LblESD, LblPV, LblMean6});
    ui::centreOnScreen(this);
}

void FrmCalcTrendData::buildControls() {
    auto label = [this](const QString& text, const char* name, const QRect& where) {
        auto* l = new QLabel(text, this);
        // Captions, units and swatches pass a null name and stay unnamed; only labels that other
        // code fills or looks up need one.
        if (name)
            l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(where);
        return l;
    };
    Label1 = label(QStringLiteral("The calculated values which will be added for this count are:"), "Label1",
                   {Margin, Margin, Width - 2 * Margin, 20});
    int top = 40;
    // Places one row at top and then moves top down by RowHeight, which is why it is captured by
    // reference. Five rows take top from 40 to 170.
    auto valueRow = [&](const QString& caption, const char* name, const QString& unit) {
        label(caption, nullptr, {Margin, top + 3, CaptionWidth, 18});
        QLabel* value = label(QString(), name, {ValueLeft, top, ValueWidth, 22});
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        if (!unit.isEmpty())
            label(unit, nullptr, {ValueLeft + ValueWidth + 8, top + 3, 100, 18});
        top += RowHeight;
        return value;
    };
    const QString perMm2 = QStringLiteral("Fibres/mm²");
    LblDensity = valueRow(QStringLiteral("Density:"), "LblDensity", perMm2);
    lblRefDensity = valueRow(QStringLiteral("Reference Density:"), "lblRefDensity", perMm2);
    LblESD = valueRow(QStringLiteral("ESD:"), "LblESD", {});
    LblPV = valueRow(QStringLiteral("PV:"), "LblPV", {});
    LblMean6 = valueRow(QStringLiteral("Mean of 6:"), "LblMean6", {});

    top += 6;
    // The key explains the colours a value label can be given, so these two colours must match
    // those used when the preview is filled in.
    auto swatch = [&](const QColor& colour, const QString& text) {
        QLabel* box = label(QString(), nullptr, {Margin, top + 2, 16, 16});
        box->setFrameShape(QFrame::Box);
        colourLabel(box, colour);
        label(text, nullptr, {Margin + 24, top, 200, 20});
        top += 22;
    };
    swatch(QColor(255, 0, 0), QStringLiteral("Outside limit values"));
    swatch(QColor(255, 255, 0), QStringLiteral("Outside Warning levels"));

    top += 10;
    std::tie(cmdOK, cmdCancel) = makeOkCancel("cmdOK", "cmdCancel");
    cmdOK->setGeometry(Width / 2 - 96, top, 88, 26);
    cmdCancel->setGeometry(Width / 2 + 8, top, 88, 26);
    // The height follows from top: 170 after the rows, 176 after the gap, 220 after two swatches
    // and 230 at the buttons, giving 230 + 26 + 10 = 266. An added row makes the window taller by
    // itself.
    setFixedSize(Width, top + 26 + Margin);
}
