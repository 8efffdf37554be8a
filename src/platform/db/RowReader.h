#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace db {

class Database;
enum class FieldType : int;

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

    // For writers that turn each value into bytes as it comes: how the engine holds the column's
    // value in this row, the type the column declares (none for a computed column, whose values
    // value() gives as they are held), and the value as UTF-8 text, a number as the engine writes it
    // (valid until the next call on the reader).
    enum class Held { Null, Integer, Real, Text, Blob };
    Held held(int column) const;
    std::optional<FieldType> declaredType(int column) const;
    QByteArrayView utf8(int column) const;

private:
    struct Column;
    Database& m_database;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<Column> m_columns;
};

} // namespace db
