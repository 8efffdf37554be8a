#pragma once

#include "platform/errors/AppError.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// What the program knows of damage to its current data file. Once the engine has refused the file as
// damaged (at the start, or in any window later), the file is known to be damaged: the main window then
// offers only what can help (File > Repair, Restore, Select, New, Archive), and says why. The knowledge
// belongs to the file as it is on disk: a file put in its place (Repair, Restore) or another current
// data file (Select, New) is not known to be damaged.
namespace core {

// The words for a damaged data file: the file, what was found, and the way out (File > Repair).
// detail is what was found in the user's terms ("a page of it cannot be read"); empty for none.
QString damagedDataFileText(const QString& path, const QString& detail = {});

// True while the current data file is known to be damaged (the file at g_DatabasePath is the one that
// was found damaged).
bool dataFileKnownDamaged();
// The current data file was found damaged: it is known so from now on, and those who watch are told.
void markDataFileDamaged();
// The current data file is no longer known to be damaged (a repair ran, another file became current);
// those who watch are told.
void forgetDataFileDamage();
// Calls changed, while context lives, whenever the file becomes known to be damaged or no longer so.
void onDataFileDamageChanged(QObject* context, std::function<void()> changed);

// When error is the engine's refusal of the current data file as damaged (met while reading or saving:
// the engine's words "database disk image is malformed" or "file is not a database", or a message that
// names the data file as damaged), the words that the error prompt shows in its place: the file, and
// File > Repair. Nothing for any other error, and for the damage that File > Repair itself meets.
std::optional<err::AppError> dataFileDamageOf(int place, const err::AppError& error);

// The error prompt met damage of the current data file: says it once in words (OK alone, since neither
// Retry nor Ignore can help), marks the file as known to be damaged, and closes every window open over
// the main window without its own questions or saves; until the last of them has closed, the errors
// that follow in them show no second box (each ends its procedure as Abort would). Returns true when
// the error was said here, or silenced as such a follow-on error.
bool promptDataFileDamage(int place, const err::AppError& error);

// Lives while a window opened through the window registry is open (the registry makes one for each).
// Damage met while one lives closes the windows; the closing ends with the outermost one.
class OpenWindowScope {
public:
    OpenWindowScope();
    ~OpenWindowScope();
    OpenWindowScope(const OpenWindowScope&) = delete;
    OpenWindowScope& operator=(const OpenWindowScope&) = delete;
};

// True while the windows over the main window are being closed after damage was met in one of them.
bool closingAfterDamage();

} // namespace core
