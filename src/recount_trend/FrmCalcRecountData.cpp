/*
 * Lays out a fixed-size preview of a recount's calculated values with OK and Cancel. The
 * constructor builds the value labels blank; the opening dialog fills them and calls showVerdict
 * before the preview is shown. Nothing is calculated or stored here.
 */
#include "recount_trend/FrmCalcRecountData.h"

#include "platform/ui/Ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int PreviewHelpContext = 272;
constexpr int Margin = 10;
constexpr int Width = 420;

} // namespace

FrmCalcRecountData::FrmCalcRecountData(QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmCalcRecountData"),
                        QStringLiteral("Re-analysis of Routine Samples"), PreviewHelpContext, parent) {
    buildControls();
    // These pointers are null until buildControls has assigned them, so this call has to come
    // after it.
    setFigureLabels({lbln3, lblLowerCL, lblUpperCL});
    ui::centreOnScreen(this);
}

void FrmCalcRecountData::buildControls() {
    // The parent owns the label and sets the origin of its geometry: within a group box, x 16 and
    // y 22 count from the box, not from the dialog.
    auto label = [](const QString& text, QWidget* parent, const char* name, const QRect& where) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(where);
        return l;
    };
    Label1 = label(QStringLiteral("The calculated values which will be added for this recount are:"), this,
                   "Label1", {Margin, Margin, Width - 2 * Margin, 20});

    fraNorm = new QGroupBox(QStringLiteral("Recount Normalised to Original Count"), this);
    fraNorm->setObjectName(QStringLiteral("fraNorm"));
    fraNorm->setGeometry(Margin, 38, Width - 2 * Margin, 52);
    lbln3 = label(QString(), fraNorm, "lbln3", {16, 22, 120, 20});
    lbln3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(QStringLiteral("fibres"), fraNorm, "lblFibres", {144, 22, 80, 20});

    fraCL = new QGroupBox(QStringLiteral("95% Confidence Limits for n Fibres"), this);
    fraCL->setObjectName(QStringLiteral("fraCL"));
    fraCL->setGeometry(Margin, 98, Width - 2 * Margin, 76);
    label(QStringLiteral("Lower:"), fraCL, "lblLower", {16, 22, 60, 20});
    lblLowerCL = label(QString(), fraCL, "lblLowerCL", {80, 22, 100, 20});
    label(QStringLiteral("Upper:"), fraCL, "lblUpper", {16, 46, 60, 20});
    lblUpperCL = label(QString(), fraCL, "lblUpperCL", {80, 46, 100, 20});

    // Placeholder wording; showVerdict replaces it for either verdict.
    lblStatus = label(QStringLiteral("Recount is within/outside confidence limits"), this, "lblStatus",
                      {Margin, 184, Width - 2 * Margin, 24});
    lblStatus->setAlignment(Qt::AlignCenter);

    std::tie(CmdOK, CmdCancel) = makeOkCancel("CmdOK", "CmdCancel");
    // The buttons stand either side of the middle: with Width 420, OK spans 114 to 202 and Cancel
    // starts at 218. Both end at y 246, so the height of 256 leaves one Margin below them.
    CmdOK->setGeometry(Width / 2 - 96, 220, 88, 26);
    CmdCancel->setGeometry(Width / 2 + 8, 220, 88, 26);
    setFixedSize(Width, 256);
}

void FrmCalcRecountData::showVerdict(bool within) {
    if (within) {
        lblStatus->setText(QStringLiteral("Recount is within confidence limits"));
        return;
    }
    lblStatus->setText(QStringLiteral("Recount is outside confidence limits"));
    colourLabel(lblStatus, QColor(255, 0, 0));
}
