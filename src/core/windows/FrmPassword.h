#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The system password prompt that guards the operations changing stored data outside the ordinary
// entry rules. It leaves g_ModalFlag at ModalFalse when the password was accepted and at ModalTrue when
// the user gave up (Cancel, Esc, the close box). A wrong password keeps it open.
class FrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit FrmPassword(QWidget* parent = nullptr);

    QFrame* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* TxtPassword = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* CmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

    // Esc and the close box give up, like Cancel.
    void reject() override;

private:
    void buildControls();
    void refuse();
};

namespace core {

// Shows the password prompt modally. True when the password was accepted (g_ModalFlag then holds
// ModalFalse); false when the user gave up, after which g_ModalFlag is put back to ModalFalse.
bool askPassword(QWidget* parent);

} // namespace core
