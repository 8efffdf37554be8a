#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace db {

class Database;

// The rows of a read-only query read one at a time straight from the engine, none kept: for bulk work
// that visits each row once and keeps only what it needs. value() gives what a Snapshot recordset of
// the same query gives (columns typed by their declaration), the other accessors a number at once.
// The reader holds the statement open until it is destroyed: destroy it before committing writes of
// the same connection that it should not read.
class RowReader {
public:
    // A query that would write, run a pragma, attach a file or control transactions is refused as a
    // recordset's would be.
    RowReader(Database& database, const QString& sql, const QVariantList& params = {});
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Moves to the next row; false after the last.
    bool next();
    QVariant value(int column) const;
    bool isNull(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;

private:
    struct Column;
    Database& m_database;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<Column> m_columns;
};

} // namespace db
