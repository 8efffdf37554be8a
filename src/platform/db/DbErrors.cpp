#include "platform/db/DbErrors.h"

#include "platform/db/Database.h"
#include "platform/db/SqlText.h"
#include "platform/files/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>

namespace db::detail {

namespace {

// SQLite result codes and the program's numbers for them, in one table. An entry matches an extended
// code exactly or a primary code; where message words are given, the message must begin with the
// first and contain the second; where a pattern is given, the message must match it.
// Entries with a standard description use the program's text, entries with a text of their own that
// text, entries with a reason that reason in the user's terms (the pattern's captures, the names the
// message gives, as %1 and %2) with the engine's message after it; the others keep SQLite's message.
struct ErrorMapping {
    int code;
    const char* messageStart;
    const char* messageHas;
    int number;
    bool standardText;
    const char* ownText = nullptr;
    const char* pattern = nullptr;
    const char* reason = nullptr;
};

// A connection that outlives a rename of another file over its data file can no longer write: the
// engine reports the file as moved.
constexpr char ReplacedText[] = "The data file was replaced by another program while this window was open, "
                                "so what you entered could not be saved.\n\nClose the window and open it "
                                "again.";

constexpr ErrorMapping kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, nullptr, nullptr, err::DuplicateValue, true},
    {SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, nullptr, err::DuplicateValue, true},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, nullptr, err::NullNotAllowed, false, nullptr,
     "^NOT NULL constraint failed: (.+)$", "Field %1 must hold a value, and would be left empty (Null)."},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, nullptr, err::NullNotAllowed, false},
    {SQLITE_NOTADB, nullptr, nullptr, err::UnrecognisedFormat, true},
    {SQLITE_ERROR, nullptr, nullptr, err::TableNotFound, false, nullptr, "^no such table: (.+)$",
     "The data file has no table or query named %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::UnknownName, false, nullptr, "^no such column: (.+)$",
     "No table that the statement reads has a field named %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::UnknownName, false, nullptr,
     "^table (.+) has no column named (.+)$", "Table %1 has no field named %2."},
    {SQLITE_ERROR, nullptr, nullptr, err::UnknownName, false, nullptr, "^ambiguous column name: (.+)$",
     "More than one table of the statement has a field named %1: write the table's name (or the name the "
     "statement gives it) and a full stop before the field's."},
    {SQLITE_ERROR, nullptr, nullptr, err::DatabaseError, false, nullptr, "^no such function: (.+)$",
     "There is no function named %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::DatabaseError, false, nullptr,
     "^wrong number of arguments to function (.+)\\(\\)$",
     "Function %1 is given more or fewer values than it takes."},
    {SQLITE_ERROR, nullptr, nullptr, err::TableExists, false, nullptr, "^(?:table|view) (.+) already exists$",
     "The data file already has a table or query named %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::TableExists, false, nullptr,
     "^there is already another table or index with this name: (.+)$",
     "The data file already has a table or index named %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::DuplicateColumn, false, nullptr, "^duplicate column name: (.+)$",
     "Field name %1 is given twice."},
    {SQLITE_ERROR, nullptr, nullptr, err::IndexExists, false, nullptr, "^index (.+) already exists$",
     "The data file already has an index named %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::ItemNotFound, false, nullptr,
     "^no such (index|view|trigger): (.+)$", "The data file has no %1 named %2."},
    {SQLITE_ERROR, nullptr, nullptr, err::DatabaseError, false, nullptr,
     "^cannot modify (.+) because it is a view$",
     "%1 is a query (a view): its rows cannot be written, only those of the tables it reads."},
    {SQLITE_ERROR, nullptr, nullptr, err::DatabaseError, false, nullptr,
     "^object name reserved for internal use: (.+)$",
     "Names beginning with sqlite_ belong to the data file engine: %1 cannot be made."},
    {SQLITE_ERROR, nullptr, nullptr, err::SyntaxError, false, nullptr, "^near (.+): syntax error$",
     "The statement's syntax breaks at %1."},
    {SQLITE_ERROR, nullptr, nullptr, err::SyntaxError, false, nullptr, "^incomplete input$",
     "The statement ends before it is complete."},
    {SQLITE_ERROR, nullptr, nullptr, err::SyntaxError, false, nullptr, "^unrecognized token: (.+)$",
     "%1 is no name, number, text or sign that SQL reads."},
    {SQLITE_ERROR, "table ", "already exists", err::TableExists, false},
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

// A name as the engine's message gives it (as typed, perhaps in quotes), in the program's quotes.
QString quotedName(QString name) {
    if (name.size() >= 2 && ((name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"')) ||
                             (name.front() == QLatin1Char('`') && name.back() == QLatin1Char('`')) ||
                             (name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']'))))
        name = name.mid(1, name.size() - 2);
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

// The reason of an entry with a pattern, the engine's message after it; empty when the message does
// not match.
QString reasonText(const ErrorMapping& m, const QString& message) {
    const QRegularExpression pattern(QString::fromLatin1(m.pattern));
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return {};
    QStringList names;
    for (int i = 1; i <= pattern.captureCount(); ++i) {
        const QString name = match.captured(i);
        // A kind of object ("index") goes in as it is, a name in quotes.
        const bool kind = name == QLatin1String("index") || name == QLatin1String("view") ||
                          name == QLatin1String("trigger");
        names << (kind ? name : quotedName(name));
    }
    QString reason = QString::fromUtf8(m.reason);
    if (names.size() == 1)
        reason = reason.arg(names[0]);
    else if (names.size() == 2)
        reason = reason.arg(names[0], names[1]);
    if (reason.front().isLower())
        reason.front() = reason.front().toUpper();
    return reason + QStringLiteral("\n\nIn the data file engine's words: ") + message;
}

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

// The write statement that a connection of this thread started last: a refused key is found in it.
struct StartedWrite {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
};
thread_local StartedWrite g_startedWrite;

// The statement, when it is still one of the connection's prepared statements, else null.
sqlite3_stmt* lastWriteOf(sqlite3* db) {
    if (!db || g_startedWrite.db != db)
        return nullptr;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
        if (s == g_startedWrite.statement)
            return s;
    }
    return nullptr;
}

// The names of a table's columns in their order, for an INSERT that lists none.
QStringList columnsOf(sqlite3* db, const QString& table) {
    QStringList names;
    sqlite3_stmt* s = nullptr;
    const QByteArray sql = "SELECT name FROM pragma_table_info(?)";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    return names;
}

// The text of each expression of a list at the given depth, from the token after open up to its
// closing token: values of VALUES (...) or names of a column list.
QStringList listAt(const QString& sql, const QList<Token>& tokens, int open) {
    QStringList items;
    const int depth = tokens[open].depth;
    int start = open + 1;
    for (int i = open + 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool end = t.depth == depth && t.isPunct(')');
        if (end || (t.depth == depth + 1 && t.isPunct(','))) {
            if (i > start)
                items << sql.mid(tokens[start].pos,
                                 tokens[i - 1].pos + tokens[i - 1].len - tokens[start].pos);
            start = i + 1;
        }
        if (end)
            return items;
    }
    return {};
}

QString unquoted(const QString& name) {
    const QList<Token> t = tokenize(name);
    return t.size() == 1 && t[0].isName() ? t[0].name() : name;
}

// The values an INSERT or UPDATE gives the columns of table, by column name, read from the statement
// with its parameters' values in it; empty when the statement is of another form (several rows,
// a SELECT as the source, another table).
QHash<QString, QString> valuesWritten(sqlite3* db, const QString& sql, const QString& table) {
    QHash<QString, QString> values;
    const QList<Token> t = tokenize(sql);
    int i = 0;
    const auto skipOr = [&] {
        if (i + 1 < t.size() && t[i].is("OR"))
            i += 2;
    };
    if (i < t.size() && (t[i].is("INSERT") || t[i].is("REPLACE"))) {
        ++i;
        skipOr();
        if (i >= t.size() || !t[i].is("INTO"))
            return {};
        ++i;
        if (i + 2 < t.size() && t[i + 1].isPunct('.'))
            i += 2;
        if (i >= t.size() || !t[i].isName() || t[i].name().compare(table, Qt::CaseInsensitive) != 0)
            return {};
        ++i;
        if (i + 1 < t.size() && t[i].is("AS"))
            i += 2;
        QStringList columns;
        if (i < t.size() && t[i].isPunct('(')) {
            columns = listAt(sql, t, i);
            while (i < t.size() && !(t[i].depth == 0 && t[i].isPunct(')')))
                ++i;
            ++i;
        } else {
            columns = columnsOf(db, table);
        }
        if (i + 1 >= t.size() || !t[i].is("VALUES") || !t[i + 1].isPunct('('))
            return {};
        const QStringList row = listAt(sql, t, i + 1);
        // One row only: of several, the one refused is not known.
        int close = i + 1;
        while (close < t.size() && !(close > i + 1 && t[close].depth == 0 && t[close].isPunct(')')))
            ++close;
        if (close + 1 < t.size() && t[close + 1].isPunct(','))
            return {};
        if (row.size() != columns.size())
            return {};
        for (int k = 0; k < row.size(); ++k)
            values.insert(unquoted(columns[k]).toLower(), row[k]);
        return values;
    }
    if (i < t.size() && t[i].is("UPDATE")) {
        ++i;
        skipOr();
        if (i + 2 < t.size() && t[i + 1].isPunct('.'))
            i += 2;
        if (i >= t.size() || !t[i].isName() || t[i].name().compare(table, Qt::CaseInsensitive) != 0)
            return {};
        for (++i; i < t.size() && !t[i].is("SET"); ++i) {
        }
        for (++i; i + 2 < t.size();) {
            if (!t[i].isName() || !t[i + 1].isPunct('='))
                return values;
            const QString column = t[i].name().toLower();
            int j = i + 2;
            const int start = j;
            while (j < t.size() && !(t[j].depth == 0 && (t[j].isPunct(',') || t[j].is("WHERE") ||
                                                         t[j].is("FROM") || t[j].is("RETURNING"))))
                ++j;
            if (j > start)
                values.insert(column, sql.mid(t[start].pos, t[j - 1].pos + t[j - 1].len - t[start].pos));
            if (j >= t.size() || !t[j].isPunct(','))
                break;
            i = j + 1;
        }
    }
    return values;
}

// A key already taken, in words: the table, the key's fields and, where the statement shows them, the
// values that another row holds already. Empty when the engine's message names no table's fields.
QString takenKeyText(sqlite3* db, const QString& message) {
    static const QRegularExpression pattern(QStringLiteral("^UNIQUE constraint failed: (.+)$"));
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch())
        return {};
    QString table;
    QStringList columns;
    for (const QString& part : match.captured(1).split(QStringLiteral(", "))) {
        const int dot = part.indexOf(QLatin1Char('.'));
        if (dot <= 0 || (!table.isEmpty() && part.left(dot) != table))
            return {};
        table = part.left(dot);
        columns << part.mid(dot + 1);
    }
    QHash<QString, QString> values;
    if (sqlite3_stmt* s = lastWriteOf(db)) {
        if (char* expanded = sqlite3_expanded_sql(s)) {
            values = valuesWritten(db, QString::fromUtf8(expanded), table);
            sqlite3_free(expanded);
        }
    }
    QStringList given;
    for (const QString& column : columns) {
        const QString value = values.value(column.toLower());
        if (value.isEmpty()) {
            given.clear();
            break;
        }
        given << column + QLatin1Char(' ') + value;
    }
    const QString fields = columns.join(QStringLiteral(" and "));
    const QString held = given.isEmpty() ? QStringLiteral("the same %1 as the one being stored").arg(fields)
                                         : given.join(QStringLiteral(" and "));
    return QStringLiteral(
               "The table '%1' already has a row with %2, and no two of its rows may have the same "
               "%3: the row was not stored.")
        .arg(table, held, fields);
}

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
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        if (const QString taken = takenKeyText(db, message); !taken.isEmpty())
            return err::AppError(err::DuplicateValue, taken);
    }
    // The engine's message names no file; where it makes its journal beside the data file, a folder
    // that cannot be written is the usual cause.
    const bool folderMayBeCause = (rc & 0xff) == SQLITE_CANTOPEN || rc == SQLITE_READONLY_DIRECTORY;
    if (const char* file = db && folderMayBeCause ? sqlite3_db_filename(db, "main") : nullptr;
        file && *file) {
        const QString text = cannotOpenText(QString::fromUtf8(file), message);
        err::AppError error(rc == SQLITE_READONLY_DIRECTORY ? err::ReadOnlyDatabase : err::CannotOpenFile,
                            text);
        return text.startsWith(message) ? error.setEnginesWords() : error;
    }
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
        if (m.pattern) {
            const QString reason = reasonText(m, message);
            if (reason.isEmpty())
                continue;
            return err::AppError(m.number, reason);
        }
        if (m.ownText)
            return err::AppError(m.number, QString::fromUtf8(m.ownText));
        return m.standardText ? err::AppError(m.number) : err::AppError(m.number, message).setEnginesWords();
    }
    return err::AppError(err::DatabaseError, message).setEnginesWords();
}

} // namespace

// A full disk, or a disk that failed a read or write, carries the system's error number, so that
// whoever reports it can say so in words.
// The failure names the connection's data file, so that whoever reports it can name the file too; a
// data file on a disk that may only be read is said to be so.
err::AppError sqliteError(sqlite3* db, int rc) {
    err::AppError error = describedError(db, rc);
    const int system = db ? sqlite3_system_errno(db) : 0;
    if ((rc & 0xff) == SQLITE_FULL || ((rc & 0xff) == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT)))
        error.setSystemError(ENOSPC);
    else if ((rc & 0xff) == SQLITE_IOERR)
        error.setSystemError(EIO);
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if ((rc & 0xff) == SQLITE_READONLY && rc != SQLITE_READONLY_DBMOVED && file && *file &&
        ::access(file, W_OK) != 0 && errno == EROFS)
        error.setSystemError(EROFS);
    if (error.systemError() && file && *file)
        error.setFile(QString::fromUtf8(file));
    // A disk that fails a read changed nothing: said here, since only the engine knows it was a read,
    // and whoever reports it would otherwise say the file could not be written.
    if (error.systemError() == EIO && file && *file &&
        (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ))
        return files::diskFaultInWords(error, files::usersFileOf(QString::fromUtf8(file)),
                                       QStringLiteral("read"),
                                       QStringLiteral("The file was left as it was."));
    return error;
}

void noteWriteStarted(sqlite3* db, sqlite3_stmt* statement) {
    g_startedWrite = {db, statement};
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

} // namespace db
