#pragma once

#include <QString>
#include <memory>

// Copies of the program that use one data file, perhaps from different computers through a shared
// folder, meet at a lock file beside it: ".<data file's name>.lock" (".Lab.zdb.lock" beside Lab.zdb).
// A copy that uses the file holds a shared lock on it; an operation that puts another file in the
// data file's place holds it exclusively, so it is refused while another copy uses the file. The locks
// are the system's advisory locks: they end with the process that holds them, a crash included, and a
// lock file that nobody holds is no obstacle. The lock file records where and since when each holder
// uses the file, for the message of a refused operation, and goes when its last holder lets it go.
// The locks of one copy of the program never stand in each other's way.
namespace core {

class LockFile;

// The lock file of a data file.
QString lockFileOf(const QString& dataFile);

// This copy uses the data file while the object lives. Throws err::AppError 3260 when another copy is
// replacing the file at that moment. A copy that may only read the lock file still holds its shared
// lock; one that can have no lock at all uses the file unguarded, and may not replace it.
class DataFileUse {
public:
    explicit DataFileUse(const QString& dataFile);
    ~DataFileUse();
    DataFileUse(const DataFileUse&) = delete;
    DataFileUse& operator=(const DataFileUse&) = delete;

private:
    std::shared_ptr<LockFile> m_lock;
};

// An operation that replaces the data file: the exclusive lock while the object lives, taken without
// waiting. Throws err::AppError 3260 when another copy of the program uses the file: the message says
// so, on which computer and since when; nothing is changed then. Refused as well, with the reason,
// when this copy cannot lock the file as the others see it: a lock file it may only read or cannot
// make, or a file system without locks.
class DataFileReplacement {
public:
    explicit DataFileReplacement(const QString& dataFile);
    ~DataFileReplacement();
    DataFileReplacement(const DataFileReplacement&) = delete;
    DataFileReplacement& operator=(const DataFileReplacement&) = delete;

private:
    std::shared_ptr<LockFile> m_lock;
};

// This copy is saving to the data file while the object lives (it uses the file as DataFileUse does):
// the lock file names it to the other copies, whose saves wait for this one meanwhile.
class DataFileSave {
public:
    explicit DataFileSave(const QString& dataFile);
    ~DataFileSave();
    DataFileSave(const DataFileSave&) = delete;
    DataFileSave& operator=(const DataFileSave&) = delete;

private:
    std::shared_ptr<LockFile> m_lock;
};

// What a save that waited in vain for the data file says: which other copy of the program is saving
// (its computer and since when, from the lock file), else which other copies use the file, and that
// Retry will work when it has finished. Empty when the lock file names no other copy.
QString SavingCopyText(const QString& dataFile);

// The program uses its current data file from the moment it is made current until another one is, or
// the program ends: this copy now uses the file at path (and no longer the one before). Throws as
// DataFileUse; the file used before is then still used. An empty path ends the use.
void useDataFile(const QString& path);

} // namespace core
