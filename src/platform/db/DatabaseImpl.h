#pragma once

#include "platform/db/Database.h"

#include <QHash>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

namespace db {

namespace detail {
class TypedCheck;
}

struct Database::Impl {
    sqlite3* db = nullptr;
    QString path;
    bool readOnly = false;
    std::unique_ptr<QTemporaryDir> privateCopy; // where inspect() reads a copy of the file, if it must
    QHash<QString, sqlite3_stmt*> cache;        // single statements the engine and the program run often
    // The check under which a statement is being prepared on this connection, which the authorizer
    // answers to (TypedCheck.h); null between preparations.
    detail::TypedCheck* check = nullptr;
    // Where the engine found the fault of the last text of a user or a query that it could not prepare,
    // in characters (-1: none).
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
    // through the table definition services; typed: the check of text a user typed, whose text this is
    // (see executeTyped).
    void run(const QString& sql, const QVariantList& params, bool refuseSelect, bool routeDefinitions = false,
             detail::TypedCheck* typed = nullptr);
    // Prepares a recordset's query under the check of user text (TypedCheck.h); throws the program's
    // error when the query was refused. Without tail, the text must hold one statement: more is refused
    // with error 3142. A text with a NUL character is refused (error 3075): SQLite would read nothing
    // after it.
    int prepareChecked(const char* sql, int bytes, sqlite3_stmt** s, const char** tail);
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

// Refuses (error 3075) SQL text that holds a NUL character: SQLite stops reading the text there.
void refuseNul(const QByteArray& utf8);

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
