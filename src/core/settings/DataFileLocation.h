#pragma once

#include <QString>

// Where the current data file lies, as one value. Its folder, name, path, baseline and audit log are
// all derived here; the globals g_DataFolder, g_DataFileName, g_DatabasePath and g_AuditLogPath
// mirror the current one for the code that reads them.
namespace core {

struct DataFileLocation {
    QString folder; // ends with the path separator
    QString name;   // with its extension

    // The location of the file at a full path.
    static DataFileLocation ofPath(const QString& path);

    QString path() const { return folder + name; }
    // The baseline copy: the name up to and including its first ".", then "bak" (Lab.zdb and
    // Lab.2024.zdb give Lab.bak; a name without a point gives "bak").
    QString baseline() const;
    // The audit log: the path less its last four characters, then ".log" (Lab.zdb gives Lab.log).
    QString auditLog() const;
    // The file as it was before the last Compact: the whole name, then ".compact.bak"
    // (Lab.zdb gives Lab.zdb.compact.bak), so that no two data files and no baseline share it.
    QString compactBackup() const;
};

// The current data file, from the globals.
DataFileLocation currentDataFile();
// Makes location the current one: sets the four globals that mirror it.
void setCurrentDataFile(const DataFileLocation& location);

} // namespace core
