#include "core/procedures/ErrorPrompt.h"

#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileDamage.h"
#include "core/globals.h"

#include "platform/files/Files.h"
#include "platform/ui/Ui.h"

#include <QFileInfo>

#include <exception>

namespace core {

namespace {
// Thrown by a step on Abort; caught by runSteps only.
struct AbortProcedure {};

const QString NothingOfTheSave =
    QStringLiteral("Nothing of this save was stored: the data file holds what it held before.");

bool sameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const QFileInfo x(a);
    const QFileInfo y(b);
    return x.exists() && y.exists() ? x.canonicalFilePath() == y.canonicalFilePath()
                                    : x.absoluteFilePath() == y.absoluteFilePath();
}

// What a step without a stake of its own puts at stake, from the file its error names.
DiskStake stakeOfFile(const QString& named) {
    QString file = files::usersFileOf(named);
    if (!g_AuditLogPath.isEmpty() && sameFile(file, pendingLinesPath(g_AuditLogPath)))
        file = g_AuditLogPath;
    if (sameFile(file, g_DatabasePath))
        return saveStake(g_DatabasePath);
    if (sameFile(file, g_AuditLogPath))
        return {g_AuditLogPath, QStringLiteral("written"),
                QStringLiteral("The lines that were to be added to it are not in it; the data file was not "
                               "changed by this step.")};
    // Other files are put in place whole: a failure leaves the one there as it was, or none.
    return {file, QStringLiteral("written"),
            QFileInfo::exists(file) ? QStringLiteral("The file was left as it was.")
                                    : QStringLiteral("No file was made.")};
}

} // namespace

DiskStake saveStake(const QString& dataFile) {
    return {dataFile, QStringLiteral("written"), NothingOfTheSave};
}

err::AppError diskFaultSaid(const err::AppError& error, const DiskStake* stake) {
    // A fault said in words already (by whoever knew more of it) is shown as it is.
    if (files::diskFaultOf(error) == files::DiskFault::None ||
        error.description().contains(QLatin1String("the disk that holds it")))
        return error;
    if (stake && !stake->file.isEmpty())
        return files::diskFaultInWords(error, stake->file, stake->done, stake->state);
    if (error.file().isEmpty())
        return error;
    const DiskStake named = stakeOfFile(error.file());
    return files::diskFaultInWords(error, named.file, named.done, named.state);
}

Answer HandleError(int place, const err::AppError& error, const DiskStake& stake) {
    return HandleError(place, diskFaultSaid(error, &stake));
}

Answer HandleError(int place, const err::AppError& given) {
    // A damaged data file is said in words once, with OK alone: neither Retry nor Ignore can help.
    if (promptDataFileDamage(place, given))
        return Answer::Abort;
    const err::AppError error = diskFaultSaid(given);
    ui::setHourglass(false);
    const QString title = QStringLiteral("Error %1/%2").arg(error.number()).arg(place);
    const ui::Result r = ui::msgBox(error.description(), ui::Buttons::AbortRetryIgnore, ui::Icon::Exclamation,
                                    title, ui::DefaultButton::First);
    switch (r) {
    case ui::Result::Retry:
        return Answer::Retry;
    case ui::Result::Ignore:
        return Answer::Ignore;
    default:
        return Answer::Abort;
    }
}

err::AppError currentError() {
    try {
        throw;
    } catch (const err::AppError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return err::AppError(err::OutOfMemory, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        return err::AppError(err::DatabaseError, QString::fromUtf8(e.what()));
    } catch (...) {
        // Whatever else a step throws still reaches the prompt instead of leaving the procedure.
        return err::AppError(err::DatabaseError);
    }
}

bool Steps::operator()(const std::function<void()>& step) {
    return run(nullptr, step);
}

bool Steps::operator()(const DiskStake& stake, const std::function<void()>& step) {
    return run(&stake, step);
}

bool Steps::run(const DiskStake* stake, const std::function<void()>& step) {
    for (;;) {
        try {
            step();
            return true;
        } catch (const AbortProcedure&) {
            throw;
        } catch (...) {
            switch (HandleError(m_place, diskFaultSaid(currentError(), stake))) {
            case Answer::Retry:
                continue;
            case Answer::Ignore:
                m_outcome.ignored = true;
                return false;
            case Answer::Abort:
                m_outcome.aborted = true;
                throw AbortProcedure{};
            }
        }
    }
}

Outcome runSteps(int place, const std::function<void(Steps&)>& body) {
    Steps steps(place);
    try {
        body(steps);
    } catch (const AbortProcedure&) {
        steps.m_outcome.aborted = true;
    }
    ui::tellFileNotices();
    return steps.m_outcome;
}

} // namespace core
