/*
 * Asks for the system password and lets the user try again until it is right or they give up. Each
 * press of OK reads the stored digest afresh from the data file in g_DatabasePath and compares it
 * with the typed text through PasswordMatches. Only a match closes the prompt with accept; Cancel,
 * Esc and the close box run through reject, which sets the flag that askPassword answers from.
 */
#include "core/windows/FrmPassword.h"

#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Md5.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/ui/Ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Pwd of the first Vals row of the current data file: the digest of the upper-cased password, or
// Null when no password is set.
QVariant storedPasswordDigest() {
    // The file is open just for this read and closed again before the digest is compared.
    auto database = db::Database::open(g_DatabasePath);
    auto vals = core::schema::openValsRow(*database);
    const QVariant digest = vals->value(QStringLiteral("Pwd"));
    vals->close();
    database->close();
    return digest;
}

} // namespace

FrmPassword::FrmPassword(QWidget* parent) : QDialog(parent) {
    buildControls();
    ui::centreOnScreen(this);
}

void FrmPassword::buildControls() {
    setObjectName(QStringLiteral("FrmPassword"));
    setWindowTitle(QStringLiteral("System"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Label1 = new QLabel(QStringLiteral("Enter System Password:"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    TxtPassword = new QLineEdit(Frame1);
    TxtPassword->setObjectName(QStringLiteral("TxtPassword"));
    TxtPassword->setEchoMode(QLineEdit::Password);
    TxtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    cmdOK = new QPushButton(QStringLiteral("OK"), Frame1);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    CmdCancel = new QPushButton(QStringLiteral("Cancel"), Frame1);
    CmdCancel->setObjectName(QStringLiteral("CmdCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(CmdCancel);
    auto* frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addWidget(Label1);
    frameLayout->addWidget(TxtPassword);
    frameLayout->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    adjustSize();
    setFixedSize(size());
    TxtPassword->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &FrmPassword::cmdOK_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &FrmPassword::cmdCancel_Click);
    core::AddHelpKey(this);
}

void FrmPassword::cmdOK_Click() {
    // Starts as false, so a step that throws before the assignment leaves it a refusal.
    bool matches = false;
    const core::Outcome outcome =
        core::runSteps(core::place::FrmPassword_cmdOK_Click, [&](core::Steps& step) {
            step([&] { matches = core::PasswordMatches(storedPasswordDigest(), TxtPassword->text()); });
        });
    // The check was not finished, so nothing is said about the password; the prompt stays open
    // with the typed text.
    if (outcome.aborted)
        return;
    // A check that failed and was ignored is a refusal, never an acceptance.
    if (!matches) {
        refuse();
        return;
    }
    accept();
}

void FrmPassword::refuse() {
    ui::beep();
    ui::msgBox(QStringLiteral("Incorrect Password"), ui::Buttons::OK, ui::Icon::Critical,
               QStringLiteral("Access Denied"));
    // With the old text selected, the next try replaces it at the first key.
    core::SelectAllText(TxtPassword);
}

void FrmPassword::cmdCancel_Click() {
    reject();
}

// cmdCancel_Click ends up here by the virtual call, and QDialog sends Esc and the close box here
// too, so one flag covers all three.
void FrmPassword::reject() {
    m_gaveUp = true;
    QDialog::reject();
}

namespace core {

// The prompt is a local object and is shown modally, so the flag is read only after the user has
// finished with it.
bool askPassword(QWidget* parent) {
    FrmPassword prompt(parent);
    ui::showModal(&prompt);
    return !prompt.gaveUp();
}

} // namespace core
