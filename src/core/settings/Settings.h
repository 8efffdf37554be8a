#pragma once

#include <QString>
#include <QVariant>

// The settings file kvx.ini beside the program: one "key=value" line per setting, Windows-1252 text.
namespace core {

// Folder of the settings file (the program's folder; tests point it elsewhere).
QString settingsFolder();
void setSettingsFolder(const QString& folder);
QString settingsFilePath();

// Reads kvx.ini into the settings variables of globals.h and derives g_DatabasePath and
// g_AuditLogPath. Returns whether an audit log exists at g_AuditLogPath (the main window enables its
// Audit Log command by it).
bool ReadSettings();

// Converts a value as the reader does for its key (compared trimmed, in upper case) and stores it in
// the key's variable, so that a value set while the program runs is the one the next start-up reads.
// Returns false for a key the reader does not know. Throws err::AppError (13 type mismatch, 6 overflow)
// when the value does not convert; the variable then keeps its value.
bool applySetting(const QString& key, const QString& value);
// What the reader does after the last line, but for the data file's paths: a counter recount mode of
// -1 becomes 2 and of 0 becomes 3, a lab mode of 0 takes the counter mode, and an empty start year,
// start and end period, count label or archive folder takes its default.
void settleSettings();

// Writes one key ("Path", "DefaultRules", ...) into kvx.ini: every line that starts with the key
// (exactly, case included) is replaced, else the line is appended. Numbers are written in their
// general form. Creates the file when it does not exist; replaces it through a temporary file.
// A value holding a line break is refused. Shows "Error Accessing ini file" with the reason (the file
// and the system's words) and returns false when it cannot; the file then stays as it was.
bool WriteSetting(const QString& key, const QVariant& value);

} // namespace core
