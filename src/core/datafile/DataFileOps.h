#pragma once

#include "core/procedures/ErrorPrompt.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the File menu does with the current data file, and the procedures that make a file current.
// Files that replace other files are written beside their target under a temporary name and renamed
// over it, so a target is always either the old file or a whole new one.
namespace core {

// Folder of the program's own files, where the prototype KVX.pro lies: the program's folder unless a
// test points it elsewhere.
QString programFolder();
void setProgramFolder(const QString& folder);
QString prototypePath();

// True when a data file exists at g_DatabasePath (a folder does not count).
bool dataFileExists();
bool auditLogExists();

// False, after one message that names the file and points to File > Repair, when the engine refuses the
// data file at g_DatabasePath as damaged (a file cut short, a damaged first page); true otherwise
// (other failures are left to the steps that use the file).
bool dataFileOpens();

// Takes the baseline: a copy of the data file at currentDataFile().baseline(). A data file that fails
// its quick check is not copied. Throws err::AppError when the check or the copy fails (the older
// baseline stays); callers run it as a step, so the failure is reported.
void BackupDataFile();
// When the baseline was taken, as the file system reports it. Throws err::AppError when it is missing.
QDateTime baselineTime();

// Reads the six limits of the first Vals row into g_UPVL .. g_MMWL; a Null limit gives "". Reports
// its errors with its own place code; true when the limits were read.
bool LoadLimitValues();

struct Adoption {
    bool adopted = false;     // the file is the current data file now
    bool madeDefault = false; // the settings name it for the next start-up
};
// Makes the file at path the current data file: the version check (a file that cannot be opened or
// upgraded as a data file is refused, and the previous file stays current), its paths, the settings
// "Database" and "Path", the limits and the baseline. Reports its errors with place code 0.
Adoption adoptDataFile(const QString& path);

// Copies the prototype to path (a new file). Throws err::AppError when it cannot.
void createFromPrototype(const QString& path);

// Appends lines to the audit log (created when missing). Throws err::AppError when it cannot.
void appendAuditLog(const QStringList& lines);
// Adds a line to lines as the audit log holds it (Windows-1252, CR LF), for appendAuditLogText.
void addAuditLogLine(QByteArray& lines, const QString& line);
void appendAuditLogText(const QByteArray& lines);

// File > Commit Changes: asks, then takes a new baseline. True when a new baseline was taken.
bool CommitChanges();
// File > Ignore Changes: asks, copies the baseline over the data file, appends the roll-back line to
// the audit log and reloads the limits. Refuses when the baseline is missing. True when rolled back.
bool IgnoreChanges();
// File > Compact: compacts the data file; the file as it was stays beside it as its compaction backup
// (DataFileLocation::compactBackup, Lab.zdb.compact.bak) until the next Compact of that file. True (and
// the success message) only when the compacted file is in place and the backup is the old file.
bool CompactDataFile();
// File > Repair: checks the data file and rebuilds it when damaged. True when the repair ran.
bool RepairDataFile();

} // namespace core
