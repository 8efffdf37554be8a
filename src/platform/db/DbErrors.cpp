#include "platform/db/DbErrors.h"

#include <sqlite3.h>

namespace db::detail {

namespace {

// SQLite result codes and the program's numbers for them, in one table. An entry matches an extended
// code exactly or a primary code; where message words are given, the message must begin with the
// first and contain the second.
// Entries with a standard description use the program's text, the others keep SQLite's message.
struct ErrorMapping {
    int code;
    const char* messageStart;
    const char* messageHas;
    int number;
    bool standardText;
};

constexpr ErrorMapping kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, nullptr, nullptr, err::DuplicateValue, true},
    {SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, nullptr, err::DuplicateValue, true},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, nullptr, 3314, false}, // field cannot contain a Null value
    {SQLITE_NOTADB, nullptr, nullptr, err::UnrecognisedFormat, true},
    {SQLITE_ERROR, "no such table", nullptr, err::TableNotFound, true},
    {SQLITE_ERROR, "no such column", nullptr, 3061, false},  // unknown name in a query
    {SQLITE_ERROR, "table ", "already exists", 3010, false}, // table already exists
    {SQLITE_ERROR, "duplicate column name", nullptr, 3191, false},
    {SQLITE_ERROR, "index ", "already exists", 3375, false}, // index already exists
    {SQLITE_ERROR, "near ", nullptr, 3075, false},           // syntax error in an expression
    {SQLITE_READONLY, nullptr, nullptr, err::ReadOnlyDatabase, false},
    {SQLITE_BUSY, nullptr, nullptr, 3260, false}, // locked by another user
    {SQLITE_LOCKED, nullptr, nullptr, 3260, false},
    {SQLITE_CORRUPT, nullptr, nullptr, 3049, false}, // the file is damaged
    {SQLITE_FULL, nullptr, nullptr, 3026, false},    // not enough space on disk
    {SQLITE_IOERR, nullptr, nullptr, 3043, false},   // disk or network error
    {SQLITE_CANTOPEN, nullptr, nullptr, 3051, false},
    {SQLITE_PERM, nullptr, nullptr, 3051, false},
    {SQLITE_TOOBIG, nullptr, nullptr, err::FieldTooSmall, true},
    {SQLITE_MISMATCH, nullptr, nullptr, err::TypeMismatch, true},
    {SQLITE_RANGE, nullptr, nullptr, err::ItemNotFound, true},
    {SQLITE_CONSTRAINT, nullptr, nullptr, 3317, false}, // validation rule violated
};

bool codeMatches(int wanted, int rc) {
    return wanted == rc || (wanted == (wanted & 0xff) && wanted == (rc & 0xff));
}

// A guard function's refusal carries the number after the prefix.
int guardNumber(const QString& message) {
    const int at = message.indexOf(QLatin1String(GuardErrorPrefix));
    if (at < 0)
        return 0;
    return message.mid(at + int(sizeof(GuardErrorPrefix)) - 1).section(QLatin1Char(':'), 0, 0).toInt();
}

} // namespace

err::AppError sqliteError(sqlite3* db, int rc) {
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (const int n = guardNumber(message))
        return err::AppError(n);
    for (const ErrorMapping& m : kErrorMap) {
        if (!codeMatches(m.code, rc))
            continue;
        if (m.messageStart && !message.startsWith(QLatin1String(m.messageStart)))
            continue;
        if (m.messageHas && !message.contains(QLatin1String(m.messageHas)))
            continue;
        return m.standardText ? err::AppError(m.number) : err::AppError(m.number, message);
    }
    return err::AppError(err::DatabaseError, message);
}

void throwSqlite(sqlite3* db, int rc) {
    throw sqliteError(db, rc);
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throwSqlite(db, rc);
}

} // namespace db::detail
