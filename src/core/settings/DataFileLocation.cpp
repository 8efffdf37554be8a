/*
 * Derives the data file's companion paths from its folder and name, and copies the result to and
 * from the globals. Changing the file through setCurrentDataFile keeps the four globals in step.
 */
#include "core/settings/DataFileLocation.h"

#include "core/globals.h"
#include "platform/files/Files.h"

#include <QFileInfo>

namespace core {

DataFileLocation DataFileLocation::ofPath(const QString& path) {
    const QFileInfo file(path);
    return {files::withSeparator(file.absolutePath()), file.fileName()};
}

QString DataFileLocation::baseline() const {
    const qsizetype point = name.indexOf(QLatin1Char('.'));
    return folder + name.left(point + 1) + QStringLiteral("bak");
}

QString DataFileLocation::auditLog() const {
    const QString full = path();
    // The floor at 0 keeps the length from going negative: a path of three characters gives just
    // ".log".
    return full.left(qMax<qsizetype>(0, full.size() - 4)) + QStringLiteral(".log");
}

QString DataFileLocation::compactBackup() const {
    return path() + QStringLiteral(".compact.bak");
}

DataFileLocation currentDataFile() {
    return {g_DataFolder, g_DataFileName};
}

void setCurrentDataFile(const DataFileLocation& location) {
    g_DataFolder = location.folder;
    g_DataFileName = location.name;
    g_DatabasePath = location.path();
    g_AuditLogPath = location.auditLog();
}

} // namespace core
