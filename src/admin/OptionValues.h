#pragma once

#include <QString>

// The Options window's settings as kvx.ini holds them, apart from the window: how a value is written,
// whether it changed, and which entries the program can use.
namespace admin::options {

// Texts as the settings file holds them: numbers in their plain form, flags as -1 or 0.
QString plain(double value);
QString flag(bool on);

bool isEmpty(const QString& entry);
// A prompt period spelt as a whole number that fits its 16-bit setting.
bool isPromptPeriod(const QString& entry);
// A set size: a whole number from 1 that its 32-bit setting holds.
bool isSetSize(const QString& entry);
// Empty (no bound) or a number its single-precision setting holds.
bool isPvBound(const QString& entry);

// The data folder is written with its separator.
QString writtenValue(const QString& value, const QString& key);
bool isChanged(const QString& value, const QString& current, const QString& key);

} // namespace admin::options
