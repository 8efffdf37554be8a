#include "platform/db/DbErrors.h"

#include "platform/db/Database.h"
#include "platform/db/DatabaseImpl.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <unordered_map>

namespace db::detail {

namespace {

// SQLite result codes and the program's numbers for them, in one table. An entry matches an extended
// code exactly or a primary code; where message words are given, the message must begin with the
// first and contain the second.
// Entries with a standard description use the program's text, entries with a text of their own that
// text, the others keep SQLite's message.
struct ErrorMapping {
    int code;
    const char* messageStart;
    const char* messageHas;
    int number;
    bool standardText;
    const char* ownText = nullptr;
};

// A connection that outlives a rename of another file over its data file can no longer write: the
// engine reports the file as moved.
constexpr char ReplacedText[] = "The data file was replaced by another program while this window was open, "
                                "so what you entered could not be saved.\n\nClose the window and open it "
                                "again.";

constexpr ErrorMapping kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, nullptr, nullptr, err::DuplicateValue, true},
    {SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, nullptr, err::DuplicateValue, true},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, nullptr, err::NullNotAllowed, false},
    {SQLITE_NOTADB, nullptr, nullptr, err::UnrecognisedFormat, true},
    {SQLITE_ERROR, "no such table", nullptr, err::TableNotFound, true},
    {SQLITE_ERROR, "no such column", nullptr, err::UnknownName, false},
    {SQLITE_ERROR, "table ", "already exists", err::TableExists, false},
    {SQLITE_ERROR, "duplicate column name", nullptr, err::DuplicateColumn, false},
    {SQLITE_ERROR, "index ", "already exists", err::IndexExists, false},
    {SQLITE_ERROR, "near ", nullptr, err::SyntaxError, false},
    {SQLITE_READONLY_DBMOVED, nullptr, nullptr, err::ReadOnlyDatabase, false, ReplacedText},
    {SQLITE_READONLY, nullptr, nullptr, err::ReadOnlyDatabase, true},
    {SQLITE_BUSY, nullptr, nullptr, err::FileLocked, true},
    {SQLITE_LOCKED, nullptr, nullptr, err::FileLocked, true},
    {SQLITE_CORRUPT, nullptr, nullptr, err::DamagedFile, false},
    {SQLITE_FULL, nullptr, nullptr, err::DiskFull, true},
    {SQLITE_IOERR, nullptr, nullptr, err::DiskError, false},
    {SQLITE_CANTOPEN, nullptr, nullptr, err::CannotOpenFile, false},
    {SQLITE_PERM, nullptr, nullptr, err::CannotOpenFile, false},
    {SQLITE_TOOBIG, nullptr, nullptr, err::FieldTooSmall, true},
    {SQLITE_MISMATCH, nullptr, nullptr, err::TypeMismatch, true},
    {SQLITE_RANGE, nullptr, nullptr, err::ItemNotFound, true},
    {SQLITE_CONSTRAINT, nullptr, nullptr, err::RuleViolated, false},
};

bool codeMatches(int wanted, int rc) {
    return wanted == rc || (wanted == (wanted & 0xff) && wanted == (rc & 0xff));
}

// A guard's refusal carries the number after the prefix, and may go on with its own text after a ':'.
std::optional<err::AppError> guardError(const QString& message) {
    const int at = message.indexOf(QLatin1String(GuardErrorPrefix));
    if (at < 0)
        return std::nullopt;
    const QString rest = message.mid(at + int(sizeof(GuardErrorPrefix)) - 1);
    const int colon = rest.indexOf(QLatin1Char(':'));
    const int n = rest.left(colon).toInt();
    if (n == 0)
        return std::nullopt;
    if (colon < 0)
        return err::AppError(n);
    return err::AppError(n, rest.mid(colon + 1));
}

} // namespace

QString refusalText(int number, const QString& column, const QString& value) {
    QString text = err::description(number);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return QStringLiteral("%1: %2 cannot hold %3").arg(text, column, value);
}

QString cannotOpenText(const QString& file, const QString& message) {
    const QString folder = QFileInfo(file).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        const int e = errno;
        return QStringLiteral("'%1' cannot be written: its folder '%2' cannot be written (%3).")
            .arg(file, folder, QString::fromLocal8Bit(std::strerror(e)));
    }
    return QStringLiteral("%1 (%2)").arg(message, file);
}

namespace {

// The engine opens a file it may not write for reading only and refuses the first write: the message
// names the file and, where the file's permissions are the cause, says so.
QString readOnlyText(const QString& file) {
    if (::access(QFile::encodeName(file).constData(), W_OK) != 0) {
        const int e = errno;
        return QStringLiteral(
                   "The data file '%1' cannot be changed (%2): your user may read it but not write "
                   "it, so nothing was changed. Ask whoever manages this computer to give you write "
                   "permission on it.")
            .arg(file, QString::fromLocal8Bit(std::strerror(e)));
    }
    return QStringLiteral("The data file '%1' is open for reading only, so nothing was changed.").arg(file);
}

LockedText g_lockedText = nullptr;
WriteMarker g_writeMarker = nullptr;
// The connections whose write is marked, for the errors that end a write before it held the file.
std::unordered_map<sqlite3*, Database::Impl*> g_markedConnections;

// A statement that writes starts running: the first write of a transaction, or a statement outside
// one, is marked until the transaction ends. Statements that only read (BEGIN and COMMIT among them)
// and every later statement of a marked transaction cost a test or two.
int onStatement(unsigned, void* context, void* statement, void*) {
    auto* d = static_cast<Database::Impl*>(context);
    if (d->writeMarked || !g_writeMarker || sqlite3_stmt_readonly(static_cast<sqlite3_stmt*>(statement)))
        return 0;
    d->writeMarked = g_writeMarker(d->path, true);
    if (d->writeMarked)
        g_markedConnections[d->db] = d;
    return 0;
}

// The commit hook runs as the commit begins; a commit that fails then rolls back, which ends nothing more.
int onCommit(void* context) {
    endWriteMark(*static_cast<Database::Impl*>(context));
    return 0;
}

void onRollback(void* context) {
    endWriteMark(*static_cast<Database::Impl*>(context));
}

} // namespace

void installWriteMarking(Database::Impl& d) {
    sqlite3_trace_v2(d.db, SQLITE_TRACE_STMT, &onStatement, &d);
    sqlite3_commit_hook(d.db, &onCommit, &d);
    sqlite3_rollback_hook(d.db, &onRollback, &d);
}

void endWriteMark(Database::Impl& d) {
    if (!d.writeMarked)
        return;
    d.writeMarked = false;
    g_markedConnections.erase(d.db);
    if (g_writeMarker)
        g_writeMarker(d.path, false);
}

void settleWriteMark(sqlite3* db) {
    if (g_markedConnections.empty() || !db)
        return;
    const auto marked = g_markedConnections.find(db);
    if (marked != g_markedConnections.end() && sqlite3_txn_state(db, nullptr) != SQLITE_TXN_WRITE)
        endWriteMark(*marked->second);
}

namespace {

err::AppError describedError(sqlite3* db, int rc) {
    if ((rc & 0xff) == SQLITE_BUSY && db && g_lockedText) {
        const char* file = sqlite3_db_filename(db, "main");
        const QString text = g_lockedText(file ? QString::fromUtf8(file) : QString());
        if (!text.isEmpty())
            return err::AppError(err::FileLocked, text);
    }
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (std::optional<err::AppError> refused = guardError(message))
        return *refused;
    // The engine's message names no file; where it makes its journal beside the data file, a folder
    // that cannot be written is the usual cause.
    const bool folderMayBeCause = (rc & 0xff) == SQLITE_CANTOPEN || rc == SQLITE_READONLY_DIRECTORY;
    if (const char* file = db && folderMayBeCause ? sqlite3_db_filename(db, "main") : nullptr; file && *file)
        return err::AppError(rc == SQLITE_READONLY_DIRECTORY ? err::ReadOnlyDatabase : err::CannotOpenFile,
                             cannotOpenText(QString::fromUtf8(file), message));
    if (const char* file = db && rc == SQLITE_READONLY ? sqlite3_db_filename(db, "main") : nullptr;
        file && *file)
        return err::AppError(err::ReadOnlyDatabase, readOnlyText(QString::fromUtf8(file)));
    for (const ErrorMapping& m : kErrorMap) {
        if (!codeMatches(m.code, rc))
            continue;
        if (m.messageStart && !message.startsWith(QLatin1String(m.messageStart)))
            continue;
        if (m.messageHas && !message.contains(QLatin1String(m.messageHas)))
            continue;
        if (m.ownText)
            return err::AppError(m.number, QString::fromUtf8(m.ownText));
        return m.standardText ? err::AppError(m.number) : err::AppError(m.number, message);
    }
    return err::AppError(err::DatabaseError, message);
}

} // namespace

// A full disk, or a disk that failed a read or write, carries the system's error number, so that
// whoever reports it can say so in words.
err::AppError sqliteError(sqlite3* db, int rc) {
    settleWriteMark(db);
    err::AppError error = describedError(db, rc);
    const int system = db ? sqlite3_system_errno(db) : 0;
    if ((rc & 0xff) == SQLITE_FULL || ((rc & 0xff) == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT)))
        error.setSystemError(ENOSPC);
    else if ((rc & 0xff) == SQLITE_IOERR)
        error.setSystemError(EIO);
    return error;
}

void throwSqlite(sqlite3* db, int rc) {
    throw sqliteError(db, rc);
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throwSqlite(db, rc);
}

} // namespace db::detail

namespace db {

void setLockedText(LockedText describe) {
    detail::g_lockedText = describe;
}

void setWriteMarker(WriteMarker mark) {
    detail::g_writeMarker = mark;
}

} // namespace db
