#pragma once

#include "platform/errors/AppError.h"

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace db::detail {

// Guard functions inside the data file fail with this text followed by the program's error number,
// so a refused value surfaces with the same number whatever path the write took.
inline constexpr char GuardErrorPrefix[] = "lumeno:";

// The text of a file the engine could not open, naming it: its folder that cannot be written, where
// that is so, else the engine's message.
QString cannotOpenText(const QString& file, const QString& message);

// What a column guard says when it refuses a value: the error's own text, then which column of which
// table refused which value ("Overflow: CountData.WeekNo cannot hold 99999"). The guard's message is
// the prefix, the number, ':' and this text.
QString refusalText(int number, const QString& column, const QString& value);

// The program's error for an SQLite failure code rc (the connection supplies the message).
err::AppError sqliteError(sqlite3* db, int rc);
[[noreturn]] void throwSqlite(sqlite3* db, int rc);
// Throws the program's error when rc is not SQLITE_OK / SQLITE_DONE / SQLITE_ROW.
void check(sqlite3* db, int rc);
// A statement that writes starts on db: a key it is refused is read from it (the table, the fields and
// the values it gives them).
void noteWriteStarted(sqlite3* db, sqlite3_stmt* statement);

} // namespace db::detail
