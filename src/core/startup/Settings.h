#pragma once

#include <QString>
#include <QVariant>

// The settings file kvx.ini beside the program: one "key=value" line per setting, Windows-1252 text.
namespace core {

// A folder path as the program keeps folders: ending in a separator.
QString withSeparator(QString folder);

// Folder of the settings file (the program's folder; tests point it elsewhere).
QString settingsFolder();
void setSettingsFolder(const QString& folder);
QString settingsFilePath();

// Reads kvx.ini into the settings variables of globals.h and derives g_DatabasePath and
// g_AuditLogPath. Returns whether an audit log exists at g_AuditLogPath (the main window enables its
// Audit Log command by it).
bool ReadSettings();

// Writes one key ("Path", "DefaultRules", ...) into kvx.ini: every line that starts with the key
// (exactly, case included) is replaced, else the line is appended. Numbers are written in their
// general form. Creates the file when it does not exist; replaces it through a temporary file.
// Shows "Error Accessing ini file" and returns false when it cannot.
bool WriteSetting(const QString& key, const QVariant& value);

} // namespace core
