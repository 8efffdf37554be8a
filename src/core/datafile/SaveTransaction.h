#pragma once

#include "core/datafile/DataFileUse.h"
#include "platform/db/Database.h"
#include "platform/ui/Ui.h"

#include <functional>

// Saves into a data file that other copies of the program may be saving into at the same time. A save
// is one writing transaction, taken at once as a writer when the user has confirmed what is saved: it
// reads again what its rules depend on, checks and works out from that, writes, and commits. No
// dialog, question or error prompt is ever shown while it is open, so a copy that leaves a window
// open never keeps another from saving.
namespace core {

// One save: the hourglass, this copy named as the saver in the lock file, and the writing
// transaction, which waits a few seconds while another copy saves and then fails with the text of
// SavingCopyText. Rolls back unless committed.
class SaveTransaction {
public:
    explicit SaveTransaction(db::Database& database);
    void commit();

private:
    ui::HourglassGuard m_hourglass;
    DataFileSave m_saver;
    db::TransactionGuard m_transaction;
};

// How a save ended: committed; undone because work found nothing to store (a trial that only works
// out values, or another copy saved meanwhile); or failed, and the user was told.
enum class SaveEnd { Committed, Undone, Failed };

// Runs work inside a SaveTransaction and commits it when work returns true, else rolls it back. A
// failure rolls the whole save back before the error prompt shows it with the place code that work
// last set: Retry runs the save again from its start, Abort and Ignore leave it undone, as a save is
// stored whole or not at all.
SaveEnd RunSave(db::Database& database, int place, const std::function<bool(int& place)>& work);

// What a dialog does after its save: the save was stored; it was not, and the user was told (the
// dialog stays as it is); or another copy had saved since the values the dialog showed were worked
// out (changed), so nothing was stored: the user is told so here (a message titled title), and the
// dialog runs its checks and its preview again.
enum class AfterSave { Stored, Stay, Again };
AfterSave AfterSaveOf(SaveEnd end, bool changed, const QString& title);

} // namespace core
