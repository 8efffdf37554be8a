#include "core/procedures/ErrorPrompt.h"

#include "core/datafile/DataFileDamage.h"
#include "platform/files/Files.h"
#include "platform/ui/Ui.h"

#include <exception>

namespace core {

namespace {
// Thrown by a step on Abort; caught by runSteps only.
struct AbortProcedure {};
} // namespace

Answer HandleError(int place, const err::AppError& error) {
    // A damaged data file is said in words once, with OK alone: neither Retry nor Ignore can help.
    if (promptDataFileDamage(place, error))
        return Answer::Abort;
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
    for (;;) {
        try {
            step();
            return true;
        } catch (const AbortProcedure&) {
            throw;
        } catch (...) {
            const err::AppError e =
                m_stakeFile.isEmpty()
                    ? currentError()
                    : files::diskFaultInWords(currentError(), m_stakeFile, m_stakeDone, m_stakeState);
            switch (HandleError(m_place, e)) {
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
