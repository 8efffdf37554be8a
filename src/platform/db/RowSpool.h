#pragma once

#include "platform/db/Database.h"

#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace db::detail {

// The rows of a query that cannot be read again by key (computed columns, groups, views, sub-selects),
// copied once, in the query's order, into a temporary table of a read-only connection of their own and
// read back by their position, a page at a time. The engine keeps that table in a temporary file that
// it removes from the folder as soon as it has made it, so nothing of it stays on disk once the
// connection closes or the process ends however it ends; the connection's page cache is bounded, so
// memory stays small whatever the number of rows.
class RowSpool {
public:
    // Copies the rows of sql (one read-only query with its ? parameters) as read by a connection of its
    // own to the data file at path; columns: how many the query has. progress is asked now and then
    // while the rows are read; when it answers false the copy stops with error 18 and nothing is kept.
    // Null when the engine cannot copy the query's rows into a table (an EXPLAIN).
    static std::unique_ptr<RowSpool> copy(const QString& path, const QString& sql, const QVariantList& params,
                                          int columns, const ReadProgress& progress);
    ~RowSpool();
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    int rows() const { return m_rows; }
    // Calls each(row, statement) for the rows first .. first + count - 1 in order; the statement's
    // columns are the query's.
    void read(int first, int count, const std::function<void(int, sqlite3_stmt*)>& each);
    // The integer a column holds in a row; empty when it holds Null.
    std::optional<qint64> integer(int row, int column);
    // The rows whose column holds the integer.
    std::vector<int> rowsHolding(int column, qint64 value);
    // A row appended after the others, and columns of a row given other values (an edit).
    void append(const QVector<QVariant>& values);
    void update(int row, const QList<QPair<int, QVariant>>& values);

private:
    RowSpool(std::shared_ptr<Database> connection, int columns);
    // The connection's prepared statement for sql, kept for reuse (Database::Impl::cached).
    sqlite3_stmt* statement(const QString& sql);
    QString columnList() const;

    std::shared_ptr<Database> m_connection;
    QString m_table;
    int m_columns = 0;
    int m_rows = 0;
};

} // namespace db::detail
