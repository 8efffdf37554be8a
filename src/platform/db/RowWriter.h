#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace db {

class Database;

// New values for columns of many rows, found by rowid, written together: for bulk work that puts
// right column after column of a table. Each value is put in its column's form when it is queued,
// by the rules every write keeps (a value the column refuses raises that column's error and is not
// queued). write() then sets the rows in rowid order, many rows to a statement where they set the
// same columns. Where the table has no triggers besides the program's column guards and no column
// written is an auto-increment number, the guards are held back while the rows are written: the
// values are already in the form they would give, so running them would change nothing.
class RowWriter {
public:
    static constexpr size_t MaxColumns = 8;

    explicit RowWriter(Database& database);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Queues values for the given columns (at most MaxColumns) of the table's row with the rowid.
    void set(const QString& table, qint64 rowid, const QStringList& columns,
             std::span<const QVariant> values);
    bool isEmpty() const { return m_rows.empty(); }
    // Room for a queue that holds up to this much memory, taken from the system only as it fills, so
    // that a long queue grows without being moved (which would hold it twice for a moment).
    void reserve(size_t bytes);
    // The memory the queue holds.
    size_t heldBytes() const {
        return m_rows.size() * sizeof(Row) + m_cells.size() * sizeof(Cell) + m_others.size() * sizeof(QVariant);
    }
    // Writes what is queued, in the open transaction, and empties the queue (also when a write
    // fails). A row queued twice is written twice, in the order queued.
    void write();
    void clear();

private:
    struct Update;
    struct Row {
        qint64 rowid;
        quint32 update; // its number in m_updateList
        quint32 first;  // where its values begin in m_cells
    };
    // A queued value in eight bytes: a whole number, a Single or Null as it is, any other value in
    // m_others.
    struct Cell {
        enum class Kind : quint8 { Null, Bool, Int, Float, Other };
        quint32 bits; // the number's bits, or the place in m_others
        Kind kind;
    };
    Cell cellOf(QVariant value);
    static QVariant valueOf(const Cell& cell, const std::deque<QVariant>& others);
    const Update& update(const QString& table, const QStringList& columns);
    // True when the table's triggers are all column guards.
    bool onlyGuarded(const QString& table);

    Database& m_database;
    std::unordered_map<QString, std::unique_ptr<Update>> m_updates; // by table and columns
    std::vector<const Update*> m_updateList;                        // by number
    const Update* m_last = nullptr;
    QString m_lastTable;
    QStringList m_lastColumns;
    std::vector<Row> m_rows;
    std::vector<Cell> m_cells;      // of the queued rows, each row's in the order of its columns
    std::deque<QVariant> m_others;  // the values of cells of kind Other
    std::unordered_map<QString, int> m_tableIds; // a number for each table met
};

} // namespace db
