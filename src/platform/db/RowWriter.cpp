#include "platform/db/RowWriter.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"
#include "platform/db/Values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace db {

namespace {

constexpr size_t RowsPerStatement = 64;

// Turns the connection's triggers off while it lives, back on after.
class TriggersHeldBack {
public:
    explicit TriggersHeldBack(sqlite3* db) : m_db(db) {
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &m_was);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    ~TriggersHeldBack() { sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, m_was, nullptr); }
    TriggersHeldBack(const TriggersHeldBack&) = delete;
    TriggersHeldBack& operator=(const TriggersHeldBack&) = delete;

private:
    sqlite3* m_db;
    int m_was = 1;
};

} // namespace

struct RowWriter::Update {
    quint32 number = 0;     // in the writer's list
    QString table;
    int tableId = 0;        // the same for every update of the table
    QList<FieldDef> fields; // of the columns written, in their order
    bool counter = false;   // an auto-increment column is among them
    bool indexed = false;   // a column is in an index
    QString one;            // sets the columns of one row
    QString rows;           // sets them in RowsPerStatement rows
};

RowWriter::RowWriter(Database& database) : m_database(database) {}

RowWriter::~RowWriter() = default;

const RowWriter::Update& RowWriter::update(const QString& table, const QStringList& columns) {
    if (columns.isEmpty() || size_t(columns.size()) > MaxColumns)
        throw err::AppError(err::InvalidArgument);
    const QString key = table + QLatin1Char('\n') + columns.join(QLatin1Char('\n'));
    auto found = m_updates.find(key);
    if (found != m_updates.end())
        return *found->second;
    auto u = std::make_unique<Update>();
    u->table = m_database.d->requireTable(table);
    u->tableId = m_tableIds.try_emplace(u->table, int(m_tableIds.size())).first->second;
    const QList<FieldDef> defs = m_database.fields(u->table);
    const QString t = sqlName(u->table);
    QString set;
    QString fromValues;
    QString row = QStringLiteral("(?");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const auto def = std::find_if(defs.begin(), defs.end(), [&](const FieldDef& f) {
            return f.name.compare(columns[i], Qt::CaseInsensitive) == 0;
        });
        if (def == defs.end())
            throw err::AppError(err::ItemNotFound, columns[i]);
        u->fields << *def;
        u->counter = u->counter || (def->attributes & AutoIncrField);
        const QString c = sqlName(def->name);
        set += (i ? QStringLiteral(", ") : QString()) + c + QStringLiteral(" = ?");
        fromValues += (i ? QStringLiteral(", ") : QString()) + c + QStringLiteral(" = v.column") +
                      QString::number(i + 2);
        row += QStringLiteral(", ?");
    }
    row += QLatin1Char(')');
    for (const IndexDef& index : m_database.indexes(u->table)) {
        for (const FieldDef& f : std::as_const(u->fields))
            u->indexed = u->indexed || index.fields.contains(f.name, Qt::CaseInsensitive);
    }
    QStringList rows;
    for (size_t i = 0; i < RowsPerStatement; ++i)
        rows << row;
    u->one =
        QStringLiteral("UPDATE ") + t + QStringLiteral(" SET ") + set + QStringLiteral(" WHERE rowid = ?");
    u->rows = QStringLiteral("UPDATE ") + t + QStringLiteral(" SET ") + fromValues +
              QStringLiteral(" FROM (VALUES ") + rows.join(QStringLiteral(", ")) +
              QStringLiteral(") AS v WHERE ") + t + QStringLiteral(".rowid = v.column1");
    u->number = quint32(m_updateList.size());
    m_updateList.push_back(u.get());
    return *m_updates.emplace(key, std::move(u)).first->second;
}

void RowWriter::set(const QString& table, qint64 rowid, const QStringList& columns,
                    std::span<const QVariant> values) {
    // Bulk work sets the same columns row after row: the last statements are at hand.
    if (!m_last || columns != m_lastColumns || table != m_lastTable) {
        m_last = &update(table, columns);
        m_lastTable = table;
        m_lastColumns = columns;
    }
    if (values.size() != size_t(m_last->fields.size()))
        throw err::AppError(err::InvalidArgument);
    const size_t first = m_cells.size();
    const size_t firstOther = m_others.size();
    if (first > std::numeric_limits<quint32>::max() - MaxColumns)
        throw err::AppError(err::OutOfMemory);
    try {
        for (size_t i = 0; i < values.size(); ++i) {
            const FieldDef& f = m_last->fields[qsizetype(i)];
            m_cells.push_back(cellOf(detail::coerce(values[i], f.type, f.size)));
        }
    } catch (...) {
        m_cells.resize(first);
        m_others.resize(firstOther);
        throw;
    }
    m_rows.push_back({rowid, m_last->number, quint32(first)});
}

RowWriter::Cell RowWriter::cellOf(QVariant value) {
    Cell cell{0, Cell::Kind::Other};
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        cell.kind = Cell::Kind::Null;
        return cell;
    case QMetaType::Bool:
        cell.kind = Cell::Kind::Bool;
        cell.bits = value.toBool() ? 1 : 0;
        return cell;
    case QMetaType::Int:
        cell.kind = Cell::Kind::Int;
        cell.bits = quint32(value.toInt());
        return cell;
    case QMetaType::Float: {
        cell.kind = Cell::Kind::Float;
        const float f = value.toFloat();
        std::memcpy(&cell.bits, &f, sizeof f);
        return cell;
    }
    default:
        break;
    }
    if (m_others.size() >= std::numeric_limits<quint32>::max())
        throw err::AppError(err::OutOfMemory);
    cell.bits = quint32(m_others.size());
    m_others.push_back(std::move(value));
    return cell;
}

QVariant RowWriter::valueOf(const Cell& cell, const std::deque<QVariant>& others) {
    switch (cell.kind) {
    case Cell::Kind::Null:
        return QVariant();
    case Cell::Kind::Bool:
        return QVariant(cell.bits != 0);
    case Cell::Kind::Int:
        return QVariant(qint32(cell.bits));
    case Cell::Kind::Float: {
        float f = 0;
        std::memcpy(&f, &cell.bits, sizeof f);
        return QVariant(f);
    }
    case Cell::Kind::Other:
        break;
    }
    return others[cell.bits];
}

void RowWriter::reserve(size_t bytes) {
    // As many rows as the memory holds when each has one value, as many values as it holds at all.
    m_rows.reserve(bytes / (sizeof(Row) + sizeof(Cell)));
    m_cells.reserve(bytes / sizeof(Cell));
}

void RowWriter::clear() {
    m_rows.clear();
    m_cells.clear();
    m_others.clear();
}

bool RowWriter::onlyGuarded(const QString& table) {
    // Typed SQL cannot make a trigger under a guard's name, so every other trigger is the user's,
    // also one this connection keeps to itself.
    return m_database
               .scalar(
                   QStringLiteral("SELECT count(*) FROM (SELECT name, tbl_name FROM sqlite_master WHERE "
                                  "type = 'trigger' UNION ALL SELECT name, tbl_name FROM sqlite_temp_master "
                                  "WHERE type = 'trigger') WHERE tbl_name = ? COLLATE NOCASE AND name NOT "
                                  "LIKE 'lumeno\\_%' ESCAPE '\\'"),
                   {table})
               .toInt() == 0;
}

void RowWriter::write() {
    std::vector<Row> rows = std::exchange(m_rows, {});
    const std::vector<Cell> cells = std::exchange(m_cells, {});
    const std::deque<QVariant> others = std::exchange(m_others, {});
    // Table by table, in the order of the file; a row queued twice in the order queued.
    const auto of = [this](const Row& row) -> const Update& { return *m_updateList[row.update]; };
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (of(a).tableId != of(b).tableId)
            return of(a).tableId < of(b).tableId;
        if (a.rowid != b.rowid)
            return a.rowid < b.rowid;
        return a.first < b.first;
    });
    QVariantList params;
    size_t i = 0;
    while (i < rows.size()) {
        const Update& first = of(rows[i]);
        size_t tableEnd = i + 1;
        while (tableEnd < rows.size() && of(rows[tableEnd]).tableId == first.tableId)
            ++tableEnd;
        bool heldBack = onlyGuarded(first.table);
        for (size_t r = i; r < tableEnd && heldBack; ++r)
            heldBack = !of(rows[r]).counter;
        std::optional<TriggersHeldBack> held;
        if (heldBack)
            held.emplace(m_database.handle());
        while (i < tableEnd) {
            // A run of rows that set the same columns, each row once, goes in one statement. With the
            // triggers running, not when an indexed column changes: SQLite then writes the rows
            // through a temporary table, which costs more than a statement per row.
            const Update& u = of(rows[i]);
            size_t end = i + 1;
            while (end < tableEnd && end - i < RowsPerStatement && rows[end].update == u.number &&
                   rows[end].rowid != rows[end - 1].rowid)
                ++end;
            const bool together = end - i == RowsPerStatement && (heldBack || !u.indexed);
            const size_t columns = size_t(u.fields.size());
            params.clear();
            for (size_t r = i; r < end; ++r) {
                // The rows are in the file's order and their values in the order queued: the values
                // of rows a little ahead are fetched into the processor's cache meanwhile.
                constexpr size_t Ahead = 16;
                if (r + Ahead < rows.size())
                    __builtin_prefetch(&cells[rows[r + Ahead].first]);
                if (together)
                    params.append(rows[r].rowid);
                for (size_t c = 0; c < columns; ++c)
                    params.append(valueOf(cells[rows[r].first + c], others));
                if (!together) {
                    params.append(rows[r].rowid);
                    m_database.execute(u.one, params);
                    params.clear();
                }
            }
            if (together)
                m_database.execute(u.rows, params);
            i = end;
        }
    }
}

} // namespace db
