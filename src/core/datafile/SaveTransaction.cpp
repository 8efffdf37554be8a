/*
 * Runs a save as a loop of whole attempts: each builds a fresh transaction, and only a true result
 * from work reaches the commit. AfterSaveOf then turns the outcome into what the dialog does next.
 */
#include "core/datafile/SaveTransaction.h"

#include "core/procedures/ErrorPrompt.h"

namespace core {

// Members are built in declared order, so the saver is named before the transaction starts and
// withdrawn only after it has ended.
SaveTransaction::SaveTransaction(db::Database& database)
    : m_saver(database.path()), m_transaction(database) {}

void SaveTransaction::commit() {
    m_transaction.commit();
}

SaveEnd RunSave(db::Database& database, int place, const std::function<bool(int& place)>& work) {
    for (;;) {
        // Reset on each pass, so a retry does not start with the place code of the failed attempt.
        int at = place;
        try {
            SaveTransaction save(database);
            if (!work(at))
                return SaveEnd::Undone;
            save.commit();
            return SaveEnd::Committed;
        } catch (const err::AppError& e) {
            // Unwinding has already destroyed save, so the prompt appears with no transaction
            // open.
            if (HandleError(at, e, saveStake(database.path())) != Answer::Retry)
                return SaveEnd::Failed;
        }
    }
}

AfterSave AfterSaveOf(SaveEnd end, bool changed, const QString& title) {
    if (end == SaveEnd::Committed)
        return AfterSave::Stored;
    if (end == SaveEnd::Failed || !changed)
        return AfterSave::Stay;
    ui::msgBox(
        QStringLiteral("Another copy of Lumeno 3 has saved into this data file since these values were "
                       "worked out, and they are no longer right. Nothing was saved.\r"
                       "The checks and the values are worked out again from the data file: look at them "
                       "again before they are saved."),
        ui::Buttons::OK, ui::Icon::Information, title);
    return AfterSave::Again;
}

} // namespace core
