// The Options window's password change, stored as a digest in the data file's Vals row.

#include "admin/frmOptions.h"

#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Md5.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

void frmOptions::CmdPassword_Click() {
    try {
        cmdPassword->hide();
        fraPassword->show();
        // Enter presses a dialog's default button, so that role moves to cmdPassOK while the frame
        // is open; left with cmdOK, Enter after typing a password would press the window's own OK.
        cmdOK->setDefault(false);
        cmdPassOK->setDefault(true);
        if (txtCurrent->isEnabled())
            txtCurrent->setFocus();
        txtCurrent->clear();
        txtNew->clear();
        txtRetypeNew->clear();
    } catch (...) {
        // Opening the frame never reports anything.
    }
}

// Reverses the showing, hiding and default button set by CmdPassword_Click. Both Cancel and a
// completed change end here; the typed texts stay until the frame is next opened, which clears
// them.
void frmOptions::closePasswordFrame() {
    fraPassword->hide();
    cmdPassword->show();
    cmdPassOK->setDefault(false);
    cmdOK->setDefault(true);
}

void frmOptions::cmdPassCancel_Click() {
    try {
        closePasswordFrame();
    } catch (...) {
        // Closing the frame never reports anything.
    }
}

void frmOptions::cmdPassOK_Click() {
    bool stored = false;
    core::runSteps(core::place::frmOptions_cmdPassOK_Click, [&](core::Steps& step) {
        // Declared outside the steps because the row opened in the first is read in the second and
        // written in the last. On an early return the recordset is released before the database,
        // being declared after it.
        std::shared_ptr<db::Database> database;
        std::unique_ptr<db::Recordset> vals;
        if (!step([&] {
                database = db::Database::open(g_DatabasePath);
                vals = core::schema::openValsRow(*database);
            }))
            return;
        // Upper-casing comes before both the check and the digest, so case never counts: "abc" and
        // "ABC" match each other and give the same digest.
        for (QLineEdit* box : {txtCurrent, txtNew, txtRetypeNew})
            box->setText(text::ucase(box->text()));
        bool currentAccepted = false;
        // Without the one Vals row there is no password to check nor a place to store one.
        if (!step([&] {
                if (vals->eof())
                    throw err::AppError(err::NoCurrentRecord);
                currentAccepted =
                    core::PasswordMatches(vals->value(QStringLiteral("Pwd")), txtCurrent->text());
            }))
            return;
        if (!currentAccepted) {
            ui::beep();
            ui::msgBox(QStringLiteral("Current password incorrect, please re-enter"), ui::Buttons::OK,
                       ui::Icon::Critical, QStringLiteral("Error"));
            if (txtCurrent->isEnabled())
                txtCurrent->setFocus();
            return;
        }
        if (txtRetypeNew->text() != txtNew->text()) {
            ui::beep();
            ui::msgBox(QStringLiteral("Retyped password does not match new password, please re-enter"),
                       ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
            txtRetypeNew->clear();
            if (txtNew->isEnabled())
                txtNew->setFocus();
            return;
        }
        // The row must be in edit mode before Pwd is set, and update writes it. Only this step can
        // turn stored true.
        stored = step([&] {
            vals->edit();
            vals->setValue(QStringLiteral("Pwd"), core::PasswordDigest(txtNew->text()));
            vals->update();
            vals->close();
            database->close();
        });
    });
    // Covers a failed step, a wrong current password and a mismatch alike; the frame stays open
    // for another try.
    if (!stored)
        return;
    ui::msgBox(QStringLiteral("Password updated!"), ui::Buttons::OK, ui::Icon::Exclamation,
               QStringLiteral("Change Password"));
    closePasswordFrame();
}
