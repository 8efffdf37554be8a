#pragma once

#include "platform/db/Database.h"

#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

namespace db {

struct Database::Impl {
    sqlite3* db = nullptr;
    QString path;
    bool readOnly = false;
    std::unique_ptr<QTemporaryDir> privateCopy; // where inspect() reads a copy of the file, if it must
    QHash<QString, sqlite3_stmt*> cache;        // single statements the engine and the program run often
    // While a statement of typed SQL or a recordset's query is prepared, the authorizer refuses what
    // such text must not do (UserSql.cpp) and says why; it lets a dropped table take its guards along.
    bool checkingUserSql = false;
    QString refusal;
    QString droppedTable;
    // Set while a statement that drops or alters a table is prepared: SQLite then writes the table's
    // row of sqlite_sequence itself, which no other statement may write (see UserSql.cpp).
    bool definingTables = false;
    // The tables a statement of typed SQL named, in the order the authorizer met them, and whether it
    // was refused for the use of a virtual table: a write to one, or a PRAGMA that its module runs for
    // itself.
    QStringList touchedTables;
    bool virtualTableUse = false;
    // The text being prepared under the authorizer (from the statement's start), read where a statement
    // must be told apart by its words (ALTER TABLE ... RENAME, DROP COLUMN or ADD).
    const char* preparing = nullptr;
    // While typed text runs: the tables it may not drop or rename, the shadow tables of virtual tables
    // (name -> the virtual table's), and the rows its INSERT, UPDATE and DELETE statements wrote.
    const QList<KeptTable>* kept = nullptr;
    QHash<QString, QString> shadowTables;
    QSet<QString> virtualTables; // lower case
    qint64 typedRows = -1;
    // A typed UPDATE that sets a table's rowid under one of its names: the table, named when refused.
    QString rowidTable;
    // Where the engine found the fault of the last text it could not prepare, in characters (-1: none).
    int errorOffset = -1;
    // The marker that marked this connection's write (WriteMark.h), until the write ends.
    WriteMarker writeMark;

    ~Impl();
    void requireOpen() const;
    void requireWritable() const;
    [[noreturn]] void fail(int rc) const;

    // A prepared statement kept for reuse; the caller resets it (StatementUse) before returning.
    // Null when the text holds more or less than one statement.
    sqlite3_stmt* cached(const QString& sql);
    // Runs statements without rows (SQL text the engine wrote itself or the program's).
    void exec(const QString& sql);
    // Runs every statement of the text; with routeDefinitions each table definition among them goes
    // through the table definition services; typed: text a user typed (see executeTyped).
    void run(const QString& sql, const QVariantList& params, bool refuseSelect, bool routeDefinitions = false,
             bool typed = false);
    // Prepares one statement of typed SQL or of a recordset's query under the authorizer; throws the
    // program's error when the statement was refused.
    // Without tail, the text must hold one statement: more is refused with error 3142. A text with a
    // NUL character is refused (error 3075): SQLite would read nothing after it.
    int prepareChecked(const char* sql, int bytes, sqlite3_stmt** s, const char** tail);
    // Before a statement is prepared: no refusal and no table definition seen yet.
    void startPrepare();
    // After it was prepared: the refusal of the authorizer, when it refused the statement, as the
    // program's error.
    void throwRefusal(int rc);
    QString virtualTableRefusal();
    QString rowidRefusal();
    QVariant scalar(const QString& sql, const QVariantList& params);
    void closeConnection();

    // Table definitions (Schema.cpp).
    QString tableName(const QString& table) const; // stored spelling, empty when missing
    QString requireTable(const QString& table) const;
    QList<FieldDef> fields(const QString& table) const;
    QList<IndexDef> indexes(const QString& table) const;
    QList<QPair<IndexDef, QString>> indexEntries(const QString& table) const; // with the stored name
    void createTable(const QString& table, const QList<FieldDef>& fields, const QList<IndexDef>& indexes);
    void appendField(const QString& table, const FieldDef& field);
    void dropField(const QString& table, const QString& field);
    void createIndex(const QString& table, const IndexDef& index);
    void deleteIndex(const QString& table, const QString& index);
    // The column guards of a table as this version makes them: trigger names and their SQL.
    QList<QPair<QString, QString>> guardStatements(const QString& table);
    void refreshGuards(const QString& table);
    // Gives each table whose guards differ from guardStatements() its guards anew; true when any did.
    bool renewGuards();
    void dropGuards(const QString& table);
    void rebuildWithCounter(const QString& table, const FieldDef& counter);
    // DDL the program writes as SQL goes through the table definition services; true when handled.
    bool routeSchemaChange(const QString& sql, const QVariantList& params);
};

namespace detail {

// Refuses writes to sqlite_sequence, on every statement (its numbers are the engine's, and the
// auto-increment numbers must stay Longs), and, while Impl::checkingUserSql is set, pragmas, attaching and
// detaching files, transaction control, and dropping or making triggers under the guards' names. Installed on
// every connection.
void installAuthorizer(Database::Impl& d);
// Refuses (error 3075) SQL text that holds a NUL character: SQLite stops reading the text there.
void refuseNul(const QByteArray& utf8);
// Refuses a statement that begins with VACUUM: it rewrites the whole file (or writes another one)
// and has no authorizer code of its own.
void refuseVacuum(const QString& statement);

// Resets a statement (and clears its bindings) when the use ends, so no statement is left stepping.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* s) : m_s(s) {}
    ~StatementUse() {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_s;
};

// A savepoint around one operation of the engine, rolled back unless released; it nests inside a
// transaction of the program, and outside one it is a writing transaction of its own.
class Savepoint {
public:
    explicit Savepoint(Database::Impl& d);
    ~Savepoint();
    void release();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

private:
    Database::Impl& m_d;
    bool m_outermost; // no transaction was open: the savepoint is one
    bool m_done = false;
};

} // namespace detail
} // namespace db
