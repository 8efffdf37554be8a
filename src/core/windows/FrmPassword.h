#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The system password prompt that guards the operations changing stored data outside the ordinary
// entry rules. It is accepted with the right password; a wrong password keeps it open. Cancel, Esc and
// the close box give up.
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
    // The user gave up (Cancel, Esc, the close box).
    bool gaveUp() const { return m_gaveUp; }

private:
    void buildControls();
    void refuse();

    bool m_gaveUp = false;
};

namespace core {

// Shows the password prompt modally. True when the password was accepted, false when the user gave up.
bool askPassword(QWidget* parent);

} // namespace core
