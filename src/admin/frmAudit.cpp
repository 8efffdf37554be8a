/*
 * Runs the database audit from a dialog and reports its result in the Audit Log and in a closing
 * message. Showing the window queues Form_Activate, which writes the log heading and, if that
 * succeeds, calls RunAudit on the same thread. The run pumps events while it works, so Cancel and
 * close requests arrive in the middle of it; they only set m_stopAsked, which the run polls
 * through a hook and RunAudit tests after each step. The changes and the log lines belong to the
 * AuditRun, which must be committed before the closing lines are written.
 */
#include "admin/frmAudit.h"

#include "admin/AuditRun.h"
#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileDamage.h"
#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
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

QString changeCount(qint64 changes) {
    return QString::number(changes) + (changes == 1 ? QStringLiteral(" change") : QStringLiteral(" changes"));
}

// The changes a run made whose log lines could not be appended, as the closing message tells them.
QString unloggedText(qint64 changes) {
    return changeCount(changes) + QStringLiteral(" could not be recorded in the Audit Log.");
}

// What the closing message says of the changes a run made.
QString changesText(const admin::AuditRun* run, const QString& none) {
    // run is null when the data file was never opened, which counts as no change.
    if (!run || !run->dataChanged())
        return none;
    if (run->unloggedChanges() == 0)
        return ChangesMade;
    return QStringLiteral("Some changes were made to the data.  ") + unloggedText(run->unloggedChanges());
}

// The log's own closing lines: how many changes it lacks the lines of, then the closing line.
QStringList closingLines(const admin::AuditRun* run, const QString& closing) {
    // The list can come back empty, and the callers then append nothing. With two lost lines and
    // no closing text it holds just "2 changes were made to the data without a line in this log".
    QStringList lines;
    if (run && run->unloggedChanges() > 0)
        lines << changeCount(run->unloggedChanges()) +
                     QStringLiteral(" were made to the data without a line in this log");
    if (!closing.isEmpty())
        lines << closing;
    return lines;
}

// An append to the Audit Log that the disk refused, said in words with what became of the data
// file; any other error as it is.
// The log's pending lines beside it are the log's, as the user knows it.
err::AppError logFaultInWords(const err::AppError& error, const QString& state) {
    const QString file = error.file();
    // Only an error that names the log or its pending-lines file is reworded; one without a file
    // name, or about another file, goes back untouched.
    if (file.isEmpty() || (file != g_AuditLogPath && file != core::pendingLinesPath(g_AuditLogPath)))
        return error;
    const core::DiskStake log{g_AuditLogPath, QStringLiteral("written"), state};
    return core::diskFaultSaid(error, &log);
}

} // namespace

frmAudit::frmAudit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAudit"));
    setWindowTitle(QStringLiteral("Audit Database"));
    lblInfo = new QLabel(QStringLiteral("Audit Information"), this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setMinimumWidth(320);
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // The button needs a cursor of its own, or it would take over the wait cursor that the window
    // gets below and look unusable.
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
    // The zero delay lets the show event finish first; the audit then starts from the event loop
    // instead of inside the event handler.
    QTimer::singleShot(0, this, &frmAudit::Form_Activate);
}

void frmAudit::Command1_Click() {
    m_stopAsked = true;
    close();
}

void frmAudit::closeEvent(QCloseEvent* event) {
    // This arrives from ui::doEvents while RunAudit is still on the call stack. Ignoring the event
    // keeps the window and its members in use until Form_Activate closes it.
    if (m_running) {
        m_stopAsked = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmAudit::reject() {
    // Esc comes here without a close event, so it needs the same guard as closeEvent.
    if (m_running) {
        m_stopAsked = true;
        return;
    }
    QDialog::reject();
}

void frmAudit::showProgress(const QString& text) {
    lblInfo->setText(text);
    // Painting and event handling are paced by m_events, so frequent progress texts do not each
    // pay for them. A click on Cancel gets through during doEvents.
    if (m_events.due()) {
        repaint();
        ui::doEvents();
    }
}

void frmAudit::Form_Activate() {
    // Each show event queues a call, so a second showing would otherwise start a second audit.
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    bool refused = false;
    const core::Outcome heading = core::runSteps(core::place::frmAudit_Form_Activate, [&](core::Steps& step) {
        step([&] {
            // Lines of a run that did not end come first, under that run's heading. An audit whose
            // changes could not be logged is not run.
            try {
                core::settleAuditLog();
                core::appendAuditLog({QString(),
                                      QStringLiteral("Database audit - ") + text::general(QVariant(ui::now())),
                                      QString(37, QLatin1Char('='))});
            } catch (const core::AuditFileRefused& e) {
                // The refusal is caught inside the step, so runSteps does not see it as a failure
                // and heading.aborted stays false. This flag is what keeps RunAudit from starting.
                refused = true;
                ui::msgBox(e.description() + QStringLiteral("\n\nThe audit was not run: no changes were made to "
                                                            "the data."),
                           ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Audit Database"));
            } catch (const err::AppError& e) {
                throw logFaultInWords(e, QStringLiteral("No change has been made to the data file."));
            }
        });
    });
    // Three ways on: an aborted heading is told here, a refused log was already told in the step,
    // and otherwise the audit runs. All of them end in accept().
    if (heading.aborted) {
        ui::msgBox(QStringLiteral("Audit aborted.\nNo changes were made to the data"));
    } else if (!refused) {
        m_errors = false;
        m_logOpen = true;
        RunAudit();
    }
    // Cleared once the run is over, so that closeEvent and reject stop holding the window open.
    m_running = false;
    accept();
}

void frmAudit::RunAudit() {
    ui::HourglassGuard hourglass;
    m_stopAsked = false;
    repaint();
    ui::doEvents();

    std::shared_ptr<db::Database> database;
    std::unique_ptr<admin::AuditRun> run;
    using Step = void (admin::AuditRun::*)();
    // The checks run in the order of this array, and a Retry or Ignore applies to the one that
    // failed.
    const Step steps[] = {&admin::AuditRun::AuditDeletedSlideCounts, &admin::AuditRun::AuditCountValidity,
                          &admin::AuditRun::AuditCountDensities,     &admin::AuditRun::AuditSlideSets,
                          &admin::AuditRun::AuditRollingMeans,       &admin::AuditRun::AuditPVPercentages};
    for (const Step step : steps) {
        // One pass is one attempt at the step. Success and Ignore break out to the next step,
        // Retry goes round again, and Abort returns from the method.
        for (;;) {
            try {
                // Opening the data file belongs to the attempt, so a failure to open gets the same
                // prompt as a failing check. If it is ignored at the first step, run is still null
                // and the second step tries to open again.
                if (!run) {
                    database = db::Database::open(g_DatabasePath);
                    admin::AuditRun::Hooks hooks{[this](const QString& text) { showProgress(text); },
                                                 [this] {
                                                     // Events are handled before the flag is read, so a
                                                     // Cancel click delivered here stops the run at this
                                                     // very poll.
                                                     if (m_events.due())
                                                         ui::doEvents();
                                                     return m_stopAsked;
                                                 }};
                    run = std::make_unique<admin::AuditRun>(database, std::move(hooks));
                    // Borrowed for AbortAudit; run keeps the ownership. Every way out of this
                    // method after this point sets m_run back to null, because run is destroyed on
                    // return.
                    m_run = run.get();
                }
                (run.get()->*step)();
                if (run->stopRequested())
                    m_stopAsked = true;
                break;
            } catch (...) {
                // Read first, because the commit and the append below can throw errors of their
                // own, and the prompt has to show the one that stopped the step.
                const err::AppError error = core::currentError();
                // Stays set even when a Retry succeeds, so the closing line and the message still
                // speak of errors.
                m_errors = true;
                // Tries to keep the changes made before the error. A second failure here is
                // swallowed in favour of the first.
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
                // The data file's own writes (its journal among them) and the log's appends that the disk
                // refuses are told in words; a log file that this user may not write names itself.
                const bool dataFileWrite =
                    error.number() == err::DiskFull || error.number() == err::DiskError;
                const core::Answer answer = core::HandleError(
                    core::place::RunAudit,
                    dataFileWrite ? files::diskFaultInWords(error, g_DatabasePath, QStringLiteral("written"),
                                                            QStringLiteral("The data file was left whole, "
                                                                           "without the change that was "
                                                                           "being written."))
                                  : logFaultInWords(
                                        error, QStringLiteral("The data file holds the changes made so far; "
                                                              "their lines that are not yet in the log are "
                                                              "added after Retry, or counted when the audit "
                                                              "ends.")));
                // run is kept, so the repeated step works with the same AuditRun and its record of
                // changes.
                if (answer == core::Answer::Retry)
                    continue;
                // Lines kept from a failed append are appended by the step's next commit; past this
                // step only their number is told.
                if (run)
                    run->abandonUnappendedLines();
                // Leaves only the inner loop; a stop asked for meanwhile is still noticed below,
                // before the next step.
                if (answer == core::Answer::Ignore)
                    break;
                try {
                    // Only Abort gets this far. The closing text is empty, so the log gains a line
                    // only when some changes went unlogged.
                    const QStringList lines = closingLines(run.get(), QString());
                    if (!lines.isEmpty())
                        core::appendAuditLog(lines);
                } catch (...) {
                }
                // Damage of the data file was said in its own box, and the window closes: only changes
                // that the audit made before it are worth a second box.
                if (!core::closingAfterDamage() || (run && run->dataChanged()))
                    ui::msgBox(QStringLiteral("Audit aborted.\n") +
                               changesText(run.get(), QStringLiteral("No changes were made to the data")));
                m_run = nullptr;
                return;
            }
        }
        if (m_stopAsked) {
            AbortAudit();
            m_run = nullptr;
            return;
        }
    }

    const bool changed = run && run->dataChanged();
    // Stays empty when data was changed without errors: the lines of the changes themselves then
    // close the log, preceded by no remark of correctness.
    QString closing;
    if (m_errors)
        closing = QStringLiteral("Errors during audit");
    else if (!changed)
        closing = QStringLiteral("Data correct - no changes made");
    closeLog(run.get(), closing);
    // Put together after closeLog, whose last commit and abandoned lines can still alter the
    // number of unlogged changes.
    const QString message =
        m_errors ? QStringLiteral("Errors occured during the audit.\n") +
                       changesText(run.get(), QStringLiteral("No changes were made to the database"))
                 : QStringLiteral("Database audit completed successfully.\n") +
                       changesText(run.get(), QStringLiteral("All data correct - no changes were made"));
    m_run = nullptr;
    // The guard lasts until the method returns, so the pointer is set back by hand before the box
    // waits for the user.
    ui::setHourglass(false);
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Information);
}

void frmAudit::closeLog(admin::AuditRun* run, const QString& closing) {
    core::runSteps(core::place::RunAudit, [&](core::Steps& step) {
        if (run) {
            // The commit comes before closingLines is called, because lines that it fails to
            // append must first be abandoned to enter the count.
            step([&] { run->commit(); });
            run->abandonUnappendedLines();
        }
        const QStringList lines = closingLines(run, closing);
        if (!lines.isEmpty())
            step([&] { core::appendAuditLog(lines); });
    });
    // Covers a block that ended before reaching its own call, so that the caller's message still
    // counts the lines left over.
    if (run)
        run->abandonUnappendedLines();
}

void frmAudit::AbortAudit() {
    ui::setHourglass(false);
    // Relies on m_run, so RunAudit clears it only after this method returns. It is null if the
    // data file never opened, and the message then says that nothing was changed.
    closeLog(m_run, QStringLiteral("Audit aborted by user"));
    QString changes = QStringLiteral("but no changes were made to the data");
    if (m_run && m_run->dataChanged())
        changes = QStringLiteral("but changes were made to the data.  ") +
                  (m_run->unloggedChanges() == 0 ? QStringLiteral("View Audit Log for details.")
                                                 : unloggedText(m_run->unloggedChanges()));
    ui::msgBox(QStringLiteral("Procedure aborted!\nThe audit was not completed ") + changes);
}
