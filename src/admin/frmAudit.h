#pragma once

#include "admin/AuditRun.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The audit window: runs the whole database audit as soon as it is shown and closes itself when the
// run is over. Cancel and the close box only ask the run to stop; the window closes after the run.
class frmAudit : public QDialog {
    Q_OBJECT
public:
    explicit frmAudit(QWidget* parent = nullptr);
    ~frmAudit() override;

    QLabel* lblInfo = nullptr;
    QPushButton* Command1 = nullptr;

    void Command1_Click();
    // Runs the audit once, then closes the window. Showing the window starts it.
    void Form_Activate();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void RunAudit();
    void AbortAudit();
    // Commits what the run holds and appends the log's closing lines; lines that cannot be appended
    // and are not tried again are counted as unlogged.
    void closeLog(admin::AuditRun* run, const QString& closing);
    void showProgress(const QString& text);

    bool m_started = false;
    bool m_running = false;
    // Cancel or the close box asked the running audit to stop, or a check stopped it.
    bool m_stopAsked = false;
    bool m_errors = false;
    bool m_logOpen = false;
    admin::AuditRun* m_run = nullptr;
    admin::EventPacer m_events;
};
