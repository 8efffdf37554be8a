#include "recount_trend/FrmCalcRecountData.h"

#include "core/globals.h"
#include "core/procedures/Procedures.h"
#include "platform/ui/Ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int PreviewHelpContext = 272;
constexpr int Margin = 10;
constexpr int Width = 420;

} // namespace

FrmCalcRecountData::FrmCalcRecountData(QWidget* parent) : QDialog(parent) {
    buildControls();
    ui::centreOnScreen(this);
}

void FrmCalcRecountData::buildControls() {
    setObjectName(QStringLiteral("FrmCalcRecountData"));
    setWindowTitle(QStringLiteral("Re-analysis of Routine Samples"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, PreviewHelpContext);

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

    lblStatus = label(QStringLiteral("Recount is within/outside confidence limits"), this, "lblStatus",
                      {Margin, 184, Width - 2 * Margin, 24});
    lblStatus->setAlignment(Qt::AlignCenter);

    CmdOK = new QPushButton(QStringLiteral("OK"), this);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setGeometry(Width / 2 - 96, 220, 88, 26);
    CmdOK->setDefault(true);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));
    CmdCancel->setGeometry(Width / 2 + 8, 220, 88, 26);
    CmdCancel->setAutoDefault(false);
    setTabOrder(CmdOK, CmdCancel);
    connect(CmdOK, &QPushButton::clicked, this, &FrmCalcRecountData::cmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FrmCalcRecountData::cmdCancel_Click);
    setFixedSize(Width, 256);
}

void FrmCalcRecountData::showVerdict(bool within) {
    if (within) {
        lblStatus->setText(QStringLiteral("Recount is within confidence limits"));
        return;
    }
    lblStatus->setText(QStringLiteral("Recount is outside confidence limits"));
    lblStatus->setAutoFillBackground(true);
    QPalette palette = lblStatus->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    palette.setColor(QPalette::WindowText, Qt::black);
    lblStatus->setPalette(palette);
}

void FrmCalcRecountData::cmdOK_Click() {
    accept();
}

void FrmCalcRecountData::cmdCancel_Click() {
    g_ModalFlag = ModalTrue;
    QDialog::reject();
}

// Esc and the close box cancel the preview as its Cancel button does.
void FrmCalcRecountData::reject() {
    cmdCancel_Click();
}
