#include "admin/frmAudit.h"

#include "admin/AuditRun.h"
#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString ChangesMade =
    QStringLiteral("Some changes were made to the data.  View Audit Log for details.");

} // namespace

frmAudit::frmAudit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAudit"));
    setWindowTitle(QStringLiteral("Audit Database"));
    lblInfo = new QLabel(QStringLiteral("Audit Information"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setMinimumWidth(320);
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setCursor(Qt::ArrowCursor);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    setCursor(Qt::WaitCursor);
    connect(Command1, &QPushButton::clicked, this, &frmAudit::Command1_Click);
    adjustSize();
    ui::centreOnScreen(this);
}

frmAudit::~frmAudit() = default;

void frmAudit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, &frmAudit::Form_Activate);
}

void frmAudit::Command1_Click() {
    g_ModalFlag = ModalTrue;
    close();
}

void frmAudit::closeEvent(QCloseEvent* event) {
    if (m_running) {
        g_ModalFlag = ModalTrue;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmAudit::reject() {
    if (m_running) {
        g_ModalFlag = ModalTrue;
        return;
    }
    QDialog::reject();
}

void frmAudit::done(int result) {
    g_ModalFlag = ModalFalse;
    QDialog::done(result);
}

void frmAudit::showProgress(const QString& text) {
    lblInfo->setText(text);
    if (m_events.due()) {
        repaint();
        ui::doEvents();
    }
}

void frmAudit::Form_Activate() {
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    const core::Outcome heading = core::runSteps(core::place::frmAudit_Form_Activate, [&](core::Steps& step) {
        step([&] {
            core::appendAuditLog({QString(),
                                  QStringLiteral("Database audit - ") + text::general(QVariant(ui::now())),
                                  QString(37, QLatin1Char('='))});
        });
    });
    if (heading.aborted) {
        ui::msgBox(QStringLiteral("Audit aborted.\nNo changes were made to the data"));
    } else {
        m_errors = false;
        m_logOpen = true;
        RunAudit();
    }
    m_running = false;
    accept();
}

void frmAudit::RunAudit() {
    ui::HourglassGuard hourglass;
    g_ModalFlag = ModalFalse;
    repaint();
    ui::doEvents();

    std::shared_ptr<db::Database> database;
    std::unique_ptr<admin::AuditRun> run;
    using Step = void (admin::AuditRun::*)();
    const Step steps[] = {&admin::AuditRun::AuditDeletedSlideCounts, &admin::AuditRun::AuditCountValidity,
                          &admin::AuditRun::AuditCountDensities,     &admin::AuditRun::AuditSlideSets,
                          &admin::AuditRun::AuditRollingMeans,       &admin::AuditRun::AuditPVPercentages};
    for (const Step step : steps) {
        for (;;) {
            try {
                if (!run) {
                    database = db::Database::open(g_DatabasePath);
                    admin::AuditRun::Hooks hooks{[this](const QString& text) { showProgress(text); },
                                                 [this] {
                                                     if (m_events.due())
                                                         ui::doEvents();
                                                     return g_ModalFlag != ModalFalse;
                                                 }};
                    run = std::make_unique<admin::AuditRun>(database, std::move(hooks));
                    m_run = run.get();
                }
                (run.get()->*step)();
                if (run->stopRequested())
                    g_ModalFlag = ModalTrue;
                break;
            } catch (...) {
                const err::AppError error = core::currentError();
                m_errors = true;
                try {
                    if (run)
                        run->commit();
                } catch (...) {
                }
                try {
                    if (m_logOpen)
                        core::appendAuditLog({QStringLiteral("Error: ") + error.description()});
                } catch (...) {
                }
                const core::Answer answer = core::HandleError(core::place::RunAudit, error);
                if (answer == core::Answer::Retry)
                    continue;
                if (answer == core::Answer::Ignore)
                    break;
                const bool changed = run && run->dataChanged();
                ui::msgBox(QStringLiteral("Audit aborted.\n") +
                           (changed ? ChangesMade : QStringLiteral("No changes were made to the data")));
                m_run = nullptr;
                return;
            }
        }
        if (g_ModalFlag != ModalFalse) {
            AbortAudit();
            m_run = nullptr;
            return;
        }
    }

    const bool changed = run && run->dataChanged();
    QString message;
    QString closing;
    if (m_errors) {
        closing = QStringLiteral("Errors during audit");
        message = QStringLiteral("Errors occured during the audit.\n") +
                  (changed ? ChangesMade : QStringLiteral("No changes were made to the database"));
    } else {
        if (!changed)
            closing = QStringLiteral("Data correct - no changes made");
        message = QStringLiteral("Database audit completed successfully.\n") +
                  (changed ? ChangesMade : QStringLiteral("All data correct - no changes were made"));
    }
    core::runSteps(core::place::RunAudit, [&](core::Steps& step) {
        step([&] {
            if (run)
                run->commit();
            if (!closing.isEmpty())
                core::appendAuditLog({closing});
        });
    });
    m_run = nullptr;
    ui::setHourglass(false);
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Information);
}

void frmAudit::AbortAudit() {
    ui::setHourglass(false);
    const bool changed = m_run && m_run->dataChanged();
    core::runSteps(core::place::RunAudit, [&](core::Steps& step) {
        step([&] {
            if (m_run)
                m_run->commit();
            core::appendAuditLog({QStringLiteral("Audit aborted by user")});
        });
    });
    ui::msgBox(QStringLiteral("Procedure aborted!\nThe audit was not completed ") +
               (changed ? QStringLiteral("but changes were made to the data.  View Audit Log for details.")
                        : QStringLiteral("but no changes were made to the data")));
    g_ModalFlag = ModalFalse;
}
