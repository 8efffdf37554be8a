/*
 * Gives the rows of a table or query as a cursor that can be moved, searched, edited and cloned.
 * load() prepares the statement, describes its columns and fills a RowStore in one of three ways:
 * values in memory, rowids alone with values read by page, or a copy in a temporary store on disk.
 * Clones share that store, while the cursor, the index order and the pending edit belong to each
 * recordset. A slot names a row in the store; a position is its place in the order on show, and
 * sync() must bring that order up to date before positions are used. A change runs through
 * addNew() or edit(), setValue() and update(), which writes the base tables by rowid first and the
 * store after.
 */
#include "platform/db/Recordset.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/QueryPlan.h"
#include "platform/db/RowSpool.h"
#include "platform/db/SqlText.h"
#include "platform/db/Values.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

namespace db {

using detail::quoteIdent;
using detail::StatementUse;

namespace {

// Marks a row that has no row of some base table, as the unmatched side of an outer join gives. A
// spool holds the same state as Null, and RowStore::rowid() turns it back into this value.
constexpr qint64 kNoRowid = std::numeric_limits<qint64>::min();

// What readColumns() learned of one result column. The table slot decides the most: without one
// the column can't be written, and a single such column keeps a query from being read as a keyset.
struct Column {
    QString name;   // as the recordset names the field
    QString origin; // the column in its base table
    FieldType type = FieldType::Memo;
    int size = 0;
    bool typed = false; // a column of a table: values follow its declared type
    bool autoIncrement = false;
    int table = -1; // base table slot; -1: computed or ambiguous, read-only
};

// A keyset reads the values of a page of rows at once and keeps the pages it read last: the grid
// paints a page's worth of rows, and memory stays the same whatever the number of rows.
constexpr int kPageRows = 64;
// With 64 rows a page this keeps at most 2048 rows of values for each store, shared by all its
// clones.
constexpr size_t kCachedPages = 32;

// Row i of a page is the row in slot first + i. The last page is short: of 70 rows, the page that
// starts at slot 64 holds 6.
struct Page {
    int first = -1; // slot of its first row
    std::vector<QVector<QVariant>> values;
    std::vector<bool> gone; // the row was deleted by another path since the keys were read
    // The store's pageClock when the page was last asked for; the page with the smallest value
    // gives way when the cache is full.
    quint64 used = 0;
};

// The rows of a recordset, shared with its clones. Rows are only ever appended, so a row's slot
// (its place here) names it for bookmarks; a deleted row stays, marked. Each row has the rowid of each
// base table; its values are held beside it, or, in a keyset, read by those rowids when asked for, or,
// spooled, held with the rowids in a temporary store on disk and read from there by slot.
struct RowStore {
    // Written into each bookmark, so that a bookmark from another row set is told apart from one
    // of this.
    quint32 serial = 0;
    std::vector<Column> columns;
    QStringList tables;
    // Where two columns would claim the same key, the first keeps it and the later one is reached
    // by number.
    QHash<QString, int> byName; // lower-case field names, also "table.field"
    // Row after row: with 2 tables, the rowids of slot 3 are at places 6 and 7.
    std::vector<qint64> rowids; // tables.size() per row; empty when spooled
    // Its length is the number of rows, however their values are held, so whatever adds a row must
    // add an entry here.
    std::vector<bool> deleted;
    std::vector<QVector<QVariant>> values; // by row; empty in a keyset and when spooled
    bool keyset = false;
    // Each row's values, then its rowids, in the row's slot of a temporary store.
    std::unique_ptr<detail::RowSpool> spool;
    std::vector<Page> pages; // a keyset's or spool's pages read lately
    // Goes up by one at each page lookup and serves as the time for Page::used.
    quint64 pageClock = 0;
    // The rows not marked deleted. It must change together with the marks: dense() trusts live ==
    // size() to mean that no row is marked.
    int live = 0;
    // Also the table that takes a new row for which no field was set; -1 refuses both addNew() and
    // deleteRow().
    int deleteTable = -1; // the table a Delete removes the row from
    // Counts updates, inserts and deletes made through any recordset on this store, so a clone can
    // notice the writes of another.
    quint64 writes = 0;

    // Counts deleted rows too, since their slots stay taken.
    int size() const { return int(deleted.size()); }
    bool paged() const { return keyset || spool; }
    qint64 rowid(int slot, int t) const {
        // In a spool the rowids follow the values: with 5 columns, the rowid of table 1 is value 6
        // of the row.
        if (spool)
            return spool->integer(slot, int(columns.size()) + t).value_or(kNoRowid);
        return rowids[size_t(slot) * size_t(tables.size()) + size_t(t)];
    }
    // Adds a row at the end, in the form the store uses. ids must hold one entry for each table,
    // or the places of all later rowids shift. A keyset drops the values, as it reads them by
    // rowid when they are asked for.
    void append(QVector<QVariant> rowValues, const QVector<qint64>& ids) {
        if (spool) {
            for (qint64 id : ids)
                rowValues << (id == kNoRowid ? QVariant() : QVariant(id));
            spool->append(rowValues);
        } else {
            rowids.insert(rowids.end(), ids.begin(), ids.end());
            if (!keyset)
                values.push_back(std::move(rowValues));
        }
        deleted.push_back(false);
        ++live;
    }
};

// The first serial is 1, so the 0 of a store not yet loaded matches no loaded one. The counter is
// atomic, so two loads at the same time still get different numbers.
quint32 nextSerial() {
    static std::atomic<quint32> serial{0};
    return ++serial;
}

// The order used by indexes and Seek, negative when a comes first. Two Nulls are equal. If either
// value is a string both are compared as text without regard to case, so the text "10" comes
// before the number 9; dates come next, and everything else is compared as a double.
int compareValues(const QVariant& a, const QVariant& b) {
    const bool nullA = !a.isValid() || a.isNull();
    const bool nullB = !b.isValid() || b.isNull();
    if (nullA || nullB)
        return nullA == nullB ? 0 : (nullA ? -1 : 1); // Null sorts first
    const int ta = a.typeId();
    const int tb = b.typeId();
    if (ta == QMetaType::QString || tb == QMetaType::QString)
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    const auto isDate = [](int t) { return t == QMetaType::QDate || t == QMetaType::QDateTime; };
    if (isDate(ta) || isDate(tb)) {
        // A date without a time counts as the start of its day, so it equals a date and time at
        // that same moment.
        const auto dt = [](const QVariant& v) {
            return v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        };
        const QDateTime x = dt(a);
        const QDateTime y = dt(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Two quint32 values make exactly 8 bytes, the length that setBookmark() demands.
Bookmark encodeBookmark(quint32 serial, int slot) {
    Bookmark b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out << serial << quint32(slot);
    return b;
}

} // namespace

// The state of one recordset over a store it may share. Methods here expect a loaded store, except
// where they test for it; the public methods call requireLive() or column() first.
struct Recordset::Impl {
    enum class At { Bof, Row, Eof };

    std::shared_ptr<Database> database;
    QString source;
    OpenKind kind = OpenKind::Dynaset;
    QVariantList params;
    // Set whenever the source names a table, also for a kind other than Table; empty for a query.
    QString table; // the table of a table recordset
    std::shared_ptr<RowStore> store;

    QString indexName;
    // Column numbers in the order of the index's fields, the first deciding first. Empty while no
    // index is set.
    std::vector<int> indexColumns;
    std::vector<int> order; // slots in index order, used while an index is set
    // The inverse of order: order[posOf[s]] == s. Whatever changes order must rebuild this too.
    std::vector<int> posOf; // position of each slot in order
    // Falls behind store->size() when a clone appends rows, which is how sync() sees that there is
    // work to do.
    size_t known = 0;       // rows the order accounts for

    // slot names a row only while this is Row; placeAt() sets the two together.
    At at = At::Bof;
    int slot = -1;

    ReadProgress progress; // asked while a Keyset's rows are spooled

    EditMode mode = EditMode::None;
    // One value for each column while an edit is open. changed marks those given through
    // setValue(), and only they are written.
    QVector<QVariant> pending;
    std::vector<bool> changed;
    // The slot of the row last updated or added through this recordset, -1 before the first write
    // and after a Requery.
    int lastModified = -1;
    bool noMatch = false;

    Database::Impl& db() const { return *database->d; }
    // The store is null after close(), so a closed recordset fails here with ObjectInvalid before
    // the connection is looked at.
    void requireLive() const {
        if (!store)
            throw err::AppError(err::ObjectInvalid);
        db().requireOpen();
    }
    // The range check for column numbers. Some callers use it for the check alone and drop the
    // result.
    const Column& column(int i) const {
        requireLive();
        if (i < 0 || i >= int(store->columns.size()))
            throw err::AppError(err::ItemNotFound);
        return store->columns[size_t(i)];
    }
    // Gives -1 for an unknown name and also after close(), without throwing.
    int fieldIndex(const QString& name) const { return store ? store->byName.value(name.toLower(), -1) : -1; }
    int requireField(const QString& name) const {
        requireLive();
        const int i = fieldIndex(name);
        if (i < 0)
            throw err::AppError(err::ItemNotFound,
                                err::description(err::ItemNotFound) + QLatin1Char(' ') + name);
        return i;
    }
    // Doesn't check i, so callers go through column() first. An auto-increment column is refused,
    // as its number comes from the database.
    bool updatable(int i) const {
        const Column& c = store->columns[size_t(i)];
        return kind != OpenKind::Snapshot && c.table >= 0 && !c.autoIncrement && !db().readOnly;
    }

    // Reading.
    QString selectText() const;
    void load();
    void readRows(sqlite3_stmt* s, int fields);
    void readColumns(sqlite3_stmt* s, int count, const QStringList& tables);
    bool keyedBy(const detail::QueryPlan& plan) const;
    void readKeys(const detail::QueryPlan& plan, sqlite3_stmt* full, int fields);
    bool spoolRows(const QString& sql, int columns);
    QStringList enginePlan(const QString& sql) const;
    // A row's values; in a keyset read with its page. Nothing when another path deleted its rows.
    std::optional<QVector<QVariant>> presentValues(int slot) const;
    QVector<QVariant> rowValues(int slot) const; // error 3167 when another path deleted the row
    const Page& page(int slot) const;
    void readPage(Page& page) const;

    // Order and cursor.
    bool indexed() const { return !indexName.isEmpty(); }
    int count() const { return indexed() ? int(order.size()) : store->size(); }
    int slotAt(int pos) const { return indexed() ? order[size_t(pos)] : pos; }
    int posOfSlot(int s) const { return indexed() ? posOf[size_t(s)] : s; }
    bool liveAt(int pos) const { return !store->deleted[size_t(slotAt(pos))]; }
    // Positions are slots while no row was deleted and no index orders them: no walk over the rows.
    bool dense() const { return !indexed() && store->live == store->size(); }
    int keyCompare(int slot, const QVariantList& keys) const;
    bool slotLess(int a, int b) const;
    void sortOrder();
    void sync();
    int liveFrom(int pos, int step) const;
    void placeAt(int pos);
    void leaveEdit() { mode = EditMode::None; }
    int currentSlot() const;
    // Error 3021, saying which rows hold none to work on.
    err::AppError noCurrentRecord() const;

    // Writing.
    QList<int> changedColumns(int tableSlot) const;
    QList<int> changedTables() const;
    void writeEdit();
    void writeNew();
    void reloadTable(QVector<QVariant>& values, qint64 rowid, int tableSlot);
    bool find(const QString& criteria, const QVariantList& params, int from, int step);
};

// A source that names a table is read as SELECT * whatever the kind; other sources are used as
// they were given.
QString Recordset::Impl::selectText() const {
    if (!table.isEmpty())
        return QStringLiteral("SELECT * FROM %1").arg(quoteIdent(table));
    return source;
}

// Fills a new store and leaves the cursor alone, so openRecordset() and requery() must place it
// afterwards. Only a Keyset avoids holding all values in memory: it keeps keys where each column
// can be read again by rowid, else it tries the spool, and falls back to memory when there can be
// none.
void Recordset::Impl::load() {
    Database::Impl& d = db();
    d.requireOpen();
    // Refused in the text as it was given: the place named is the one its writer sees.
    detail::refuseNul(selectText().toUtf8());
    detail::QueryPlan plan;
    if (kind == OpenKind::Table) {
        // The rowid goes after the table's own columns, where the reading methods expect one rowid
        // for each entry of plan.tables. ORDER BY rowid makes slots follow the rowids at loading
        // time.
        plan.sql =
            QStringLiteral("SELECT *, rowid AS lumeno_rowid_0 FROM %1 ORDER BY rowid").arg(quoteIdent(table));
        plan.tables << table;
    } else if (kind == OpenKind::Snapshot) {
        // With no tables in the plan no rowids are read and no column gets a table slot, which
        // leaves the rows read-only.
        plan.sql = selectText();
    } else {
        plan = detail::planQuery(selectText(), [&](const QString& t) { return d.tableName(t); });
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = plan.sql.toUtf8();
    int rc = d.prepareChecked(utf8.constData(), int(utf8.size()), &s, nullptr);
    if (rc != SQLITE_OK && plan.sql != selectText()) {
        // The text as given carries no added rowids, so the plan lists no tables and the rows can
        // be read but not changed.
        plan = detail::QueryPlan{selectText(), {}}; // a view or a name SQLite resolves otherwise
        const QByteArray plain = plan.sql.toUtf8();
        rc = d.prepareChecked(plain.constData(), int(plain.size()), &s, nullptr);
    }
    if (rc != SQLITE_OK)
        d.fail(rc);
    // Finalizes the statement on every way out, the throws below included.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    // SQLite prepares a blank text or a lone comment to no statement at all, so the pointer is
    // tested before its columns are counted.
    if (!s || sqlite3_column_count(s) == 0)
        throw err::AppError(err::NotSupported, QStringLiteral("Only a query that reads rows can be opened as "
                                                              "rows, and this statement reads none. Nothing "
                                                              "was run."));
    // Reading the rows must not write them: an UPDATE ... RETURNING shown as rows would change the
    // data file at every refresh.
    if (!sqlite3_stmt_readonly(s))
        throw err::AppError(err::NotSupported,
                            QStringLiteral("Only a query that reads rows can be opened as rows."));
    detail::bindParams(s, params);
    // A read that fails half way (a damaged page) leaves the rows read before, not half of the new.
    const std::shared_ptr<RowStore> previous = std::exchange(store, std::make_shared<RowStore>());
    try {
        store->serial = nextSerial();
        // The last columns are the rowids: a statement of 7 columns over 2 tables has 5 fields.
        const int fields = sqlite3_column_count(s) - int(plan.tables.size());
        // Must come before the choice below, since keyedBy() looks at the columns, and before any
        // row is read, since values are converted by column type.
        readColumns(s, fields, plan.tables);
        if (kind == OpenKind::Keyset && keyedBy(plan))
            readKeys(plan, s, fields);
        else if (kind != OpenKind::Keyset || !spoolRows(plan.sql, sqlite3_column_count(s)))
            readRows(s, fields);
    } catch (...) {
        // Clones hold the earlier store by their own pointers, so only this recordset has to be
        // put back.
        store = previous;
        throw;
    }
    // An index set earlier survives a Requery, but its order speaks of the old slots and must be
    // made anew.
    known = size_t(store->size());
    if (indexed())
        sortOrder();
}

// Steps the statement to its end and holds each row through append(). The first fields columns are
// values, the rest one rowid for each table.
void Recordset::Impl::readRows(sqlite3_stmt* s, int fields) {
    const int tables = int(store->tables.size());
    QVector<qint64> ids(tables);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        QVector<QVariant> values(fields);
        for (int i = 0; i < fields; ++i) {
            const Column& c = store->columns[size_t(i)];
            values[i] = detail::columnValue(s, i, c.type, c.typed);
        }
        for (int t = 0; t < tables; ++t) {
            const int col = fields + t;
            // SQLite would give 0 for a Null read as an integer, which could pass for a real
            // rowid; the type is asked first.
            ids[t] = sqlite3_column_type(s, col) == SQLITE_NULL ? kNoRowid : sqlite3_column_int64(s, col);
        }
        store->append(std::move(values), ids);
    }
    // The loop also ends on an error, and only SQLITE_DONE means that all the rows were read.
    if (rc != SQLITE_DONE)
        db().fail(rc);
}

// Every value of a row comes back from its tables by rowid: each column is a column of one base table
// that the query names once.
bool Recordset::Impl::keyedBy(const detail::QueryPlan& plan) const {
    return plan.keyed && !plan.tables.isEmpty() &&
           std::all_of(store->columns.begin(), store->columns.end(),
                       [](const Column& c) { return c.table >= 0; });
}

// Reads the rows' keys alone, in the order of the query. A statement that reads nothing but the keys
// is used where the engine runs it as it runs the query (the same plan gives the same order);
// otherwise the query itself is stepped through and only its keys are taken.
void Recordset::Impl::readKeys(const detail::QueryPlan& plan, sqlite3_stmt* full, int fields) {
    // From here on append() keeps rowids alone and values come through page().
    store->keyset = true;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> keysOnly(nullptr, sqlite3_finalize);
    // An empty plan means it could not be told, and then no key query is tried: an order that
    // might differ would put rows in the wrong slots.
    const QStringList queryPlan = enginePlan(plan.sql);
    for (const QString& keys : detail::keyQueries(plan)) {
        if (queryPlan.isEmpty() || enginePlan(keys) != queryPlan)
            continue;
        const QByteArray utf8 = keys.toUtf8();
        sqlite3_stmt* s = nullptr;
        if (db().prepareChecked(utf8.constData(), int(utf8.size()), &s, nullptr) == SQLITE_OK && s) {
            keysOnly.reset(s);
            detail::bindParams(s, params);
            break;
        }
        // A failed prepare leaves a null pointer, which sqlite3_finalize() accepts; the next
        // candidate is then tried.
        sqlite3_finalize(s);
    }
    sqlite3_stmt* s = keysOnly ? keysOnly.get() : full;
    // The key query returns nothing but rowids, from column 0; in the full query they stand behind
    // the fields.
    const int first = keysOnly ? 0 : fields;
    const int tables = int(store->tables.size());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int t = 0; t < tables; ++t) {
            const int col = first + t;
            store->rowids.push_back(sqlite3_column_type(s, col) == SQLITE_NULL ? kNoRowid
                                                                              : sqlite3_column_int64(s, col));
        }
        store->deleted.push_back(false);
    }
    if (rc != SQLITE_DONE)
        db().fail(rc);
    // The rows were pushed without append(), so the count of live rows is set here in one go.
    store->live = store->size();
}

// Copies the rows, values and rowids, into a temporary store on disk, read through a connection of its
// own: while it reads, the progress callback may let the windows paint, and they read through this one.
// A read-only connection cannot make that store beside nothing else and a transaction's own changes are
// not seen by another connection: there, and for a query the engine cannot copy, false.
bool Recordset::Impl::spoolRows(const QString& sql, int columns) {
    Database::Impl& d = db();
    // SQLite gives an empty name for a database in memory, which a second connection could not
    // open.
    const char* file = sqlite3_db_filename(d.db, "main");
    if (d.readOnly || !sqlite3_get_autocommit(d.db) || !file || !*file)
        return false;
    // columns is the full width of the statement, values and rowids together, as RowStore::rowid()
    // finds the rowids behind the values.
    store->spool = detail::RowSpool::copy(QString::fromUtf8(file), sql, params, columns, progress);
    // Nothing but the empty spool pointer was touched, so load() can still step its own statement
    // into memory.
    if (!store->spool)
        return false;
    // The spool holds the rows, but size(), dense() and the cursor work from these marks, so each
    // spooled row needs one.
    store->deleted.assign(size_t(store->spool->rows()), false);
    store->live = store->size();
    return true;
}

// The engine's plan of a query, step by step; a scan of an index that holds every column the query
// needs visits the rows in the order of a scan of the same index that does not. Empty when the query
// cannot be planned.
QStringList Recordset::Impl::enginePlan(const QString& sql) const {
    const QByteArray utf8 = (QStringLiteral("EXPLAIN QUERY PLAN ") + sql).toUtf8();
    sqlite3_stmt* s = nullptr;
    // Failure by exception and failure by return code both end in an empty plan: not knowing the
    // plan costs speed, not the opening of the recordset.
    try {
        if (db().prepareChecked(utf8.constData(), int(utf8.size()), &s, nullptr) != SQLITE_OK || !s) {
            sqlite3_finalize(s);
            return {};
        }
    } catch (const err::AppError&) {
        return {};
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    detail::bindParams(s, params);
    QStringList steps;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Column 3 of EXPLAIN QUERY PLAN is the text of the step. "SCAN Slides USING COVERING
        // INDEX x" becomes "SCAN Slides USING INDEX x", so a key query served by the index alone
        // still equals the full query's plan.
        steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)))
                     .remove(QStringLiteral("COVERING "));
    }
    return steps;
}

// Gives a copy, so the result stays good when the page it came from leaves the cache.
std::optional<QVector<QVariant>> Recordset::Impl::presentValues(int slot) const {
    if (!store->paged())
        return store->values[size_t(slot)];
    const Page& p = page(slot);
    const size_t i = size_t(slot - p.first);
    // Only a keyset finds rows gone; rows held in memory or spooled are copies and keep their
    // values.
    if (p.gone[i])
        return std::nullopt;
    return p.values[i];
}

QVector<QVariant> Recordset::Impl::rowValues(int slot) const {
    std::optional<QVector<QVariant>> values = presentValues(slot);
    if (!values)
        throw err::AppError(err::RecordDeleted);
    return std::move(*values);
}

// Looks the page up in the cache and reads it on a miss. The reference holds only until the next
// call, which may move the cached pages or replace this one. Clones share the cache, as it lives
// in the store.
const Page& Recordset::Impl::page(int slot) const {
    RowStore& rows = *store;
    // Rounds down to the start of the page: slot 130 gives 130 - 2 = 128.
    const int first = slot - slot % kPageRows;
    ++rows.pageClock;
    for (Page& p : rows.pages) {
        if (p.first == first) {
            p.used = rows.pageClock;
            return p;
        }
    }
    Page fresh;
    fresh.first = first;
    // Read before the cache is touched, so a failed read leaves no half-filled page behind.
    readPage(fresh);
    fresh.used = rows.pageClock;
    if (rows.pages.size() < kCachedPages) {
        rows.pages.push_back(std::move(fresh));
        return rows.pages.back();
    }
    // The cache is full: the page asked for longest ago is overwritten in place.
    const auto oldest = std::min_element(rows.pages.begin(), rows.pages.end(),
                                         [](const Page& a, const Page& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return *oldest;
}

// The values of a page's rows, read from each base table by rowid. A row whose table row is no longer
// there (deleted by another path) is marked gone; a row without a row of some table (an outer join)
// reads Null there.
void Recordset::Impl::readPage(Page& p) const {
    // Cuts the last page to the rows there are.
    const int rows = std::min(kPageRows, store->size() - p.first);
    p.values.assign(size_t(rows), QVector<QVariant>(int(store->columns.size())));
    p.gone.assign(size_t(rows), false);
    if (store->spool) {
        store->spool->read(p.first, rows, [&](int slot, sqlite3_stmt* s) {
            QVector<QVariant>& values = p.values[size_t(slot - p.first)];
            for (int i = 0; i < values.size(); ++i) {
                const Column& c = store->columns[size_t(i)];
                // The values start at column 1 of the spool's statement, hence i + 1.
                values[i] = detail::columnValue(s, i + 1, c.type, c.typed);
            }
        });
        return;
    }
    for (int t = 0; t < int(store->tables.size()); ++t) {
        QStringList names;
        QList<int> cols;
        for (size_t i = 0; i < store->columns.size(); ++i) {
            if (store->columns[i].table == t) {
                names << quoteIdent(store->columns[i].origin);
                cols << int(i);
            }
        }
        // No column comes from this table, and a SELECT with an empty name list would not even
        // parse.
        if (cols.isEmpty())
            continue;
        // The same number of marks is used for a short page too, so one cached statement serves
        // every page of the table. Marks without a value are Null in SQLite, and IN matches no
        // rowid against Null.
        QStringList marks;
        for (int r = 0; r < kPageRows; ++r)
            marks << QStringLiteral("?");
        sqlite3_stmt* s =
            db().cached(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid IN (%3)")
                            .arg(names.join(QLatin1Char(',')), quoteIdent(store->tables[t]), marks.join(QLatin1Char(','))));
        StatementUse use(s);
        for (int r = 0; r < rows; ++r) {
            const qint64 id = store->rowid(p.first + r, t);
            if (id != kNoRowid)
                sqlite3_bind_int64(s, r + 1, id);
        }
        // IN gives the rows in an order of its own and each once, while several slots of a join
        // may hold the same rowid; the hash brings the values back to every slot that needs them.
        QHash<qint64, QVector<QVariant>> found;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            QVector<QVariant> values(int(cols.size()));
            for (int k = 0; k < cols.size(); ++k) {
                const Column& c = store->columns[size_t(cols[k])];
                values[k] = detail::columnValue(s, k + 1, c.type, c.typed);
            }
            found.insert(sqlite3_column_int64(s, 0), values);
        }
        if (rc != SQLITE_DONE)
            detail::check(db().db, rc);
        for (int r = 0; r < rows; ++r) {
            const qint64 id = store->rowid(p.first + r, t);
            // No row of this table belongs here, so its columns keep the Null they were filled
            // with and the row isn't gone.
            if (id == kNoRowid)
                continue;
            const auto row = found.constFind(id);
            if (row == found.cend()) {
                // One missing base row is enough to mark the whole joined row.
                p.gone[size_t(r)] = true;
                continue;
            }
            for (int k = 0; k < cols.size(); ++k)
                p.values[size_t(r)][cols[k]] = (*row)[k];
        }
    }
}

// Works in two passes: the first describes each column and counts the names, the second, knowing
// which names repeat, settles the final names and fills byName. tables are the plan's tables, and
// their order gives the table slots.
void Recordset::Impl::readColumns(sqlite3_stmt* s, int count, const QStringList& tables) {
    QHash<QString, QHash<QString, FieldDef>> tableFields; // lower-case table -> lower-case field -> def
    for (const QString& t : tables) {
        QHash<QString, FieldDef>& defs = tableFields[t.toLower()];
        for (const FieldDef& f : db().fields(t))
            defs.insert(f.name.toLower(), f);
    }
    QHash<QString, int> seen;
    QVector<int> perTable(tables.size(), 0);
    for (int i = 0; i < count; ++i) {
        Column c;
        c.name = QString::fromUtf8(sqlite3_column_name(s, i));
        const char* tableName = sqlite3_column_table_name(s, i);
        const char* origin = sqlite3_column_origin_name(s, i);
        const QString base = tableName ? QString::fromUtf8(tableName) : QString();
        c.origin = origin ? QString::fromUtf8(origin) : QString();
        // A declared type is taken first as it stands in the statement; the field's own
        // definition, where the plan has the table, then replaces it and adds the auto-increment
        // mark.
        if (const char* decl = sqlite3_column_decltype(s, i)) {
            const FieldDef f = detail::fieldFromDeclaration(c.name, QString::fromUtf8(decl), false);
            c.type = f.type;
            c.size = f.size;
            c.typed = true;
        }
        const auto defs = tableFields.constFind(base.toLower());
        if (defs != tableFields.cend() && defs->contains(c.origin.toLower())) {
            const FieldDef& f = (*defs)[c.origin.toLower()];
            c.type = f.type;
            c.size = f.size;
            c.typed = true;
            c.autoIncrement = f.attributes & AutoIncrField;
            // A table that the query names twice, as in a self join, can't be tied to one of its
            // two rowids, so its columns keep table -1 and stay read-only.
            if (kind != OpenKind::Snapshot &&
                std::count_if(tables.begin(), tables.end(), [&](const QString& t) {
                    return t.compare(base, Qt::CaseInsensitive) == 0;
                }) == 1) {
                for (int t = 0; t < tables.size(); ++t) {
                    if (tables[t].compare(base, Qt::CaseInsensitive) == 0)
                        c.table = t;
                }
                ++perTable[c.table];
            }
        }
        seen[c.name.toLower()]++;
        store->columns.push_back(c);
    }
    // A name that several columns share is known by table and field, as "Slides.SlideNo".
    for (int i = 0; i < count; ++i) {
        Column& c = store->columns[size_t(i)];
        const char* tableName = sqlite3_column_table_name(s, i);
        const QString base = tableName ? QString::fromUtf8(tableName) : QString();
        if (seen.value(c.name.toLower()) > 1 && !base.isEmpty())
            c.name = base + QLatin1Char('.') + c.origin;
        if (!store->byName.contains(c.name.toLower()))
            store->byName.insert(c.name.toLower(), i);
        // The qualified key uses the column's name in its table, so a column shown under an alias
        // can still be found by table and field.
        if (!base.isEmpty()) {
            const QString qualified = (base + QLatin1Char('.') + c.origin).toLower();
            if (!store->byName.contains(qualified))
                store->byName.insert(qualified, i);
        }
    }
    store->tables = tables;
    // The table that gives the recordset the most columns takes deletes; in a tie the first one
    // does, so counts of 2, 5 and 5 choose slot 1. When no column has a table slot there is none.
    const auto most = std::max_element(perTable.begin(), perTable.end());
    store->deleteTable = most != perTable.end() && *most > 0 ? int(most - perTable.begin()) : -1;
}

// Indexes order the rows of a table recordset, which holds its values.
int Recordset::Impl::keyCompare(int s, const QVariantList& keys) const {
    // Compares only as many columns as there are keys: with one key on an index of two fields, all
    // rows that share the first field count as equal. Reading values directly is possible because
    // only a Table recordset can set an index.
    const QVector<QVariant>& row = store->values[size_t(s)];
    for (int k = 0; k < keys.size(); ++k) {
        if (const int c = compareValues(row[indexColumns[size_t(k)]], keys[k]))
            return c;
    }
    return 0;
}

// The slot as last resort makes this a strict order without ties, so sorting gives the same result
// each time.
bool Recordset::Impl::slotLess(int a, int b) const {
    const QVector<QVariant>& x = store->values[size_t(a)];
    const QVector<QVariant>& y = store->values[size_t(b)];
    for (int col : indexColumns) {
        if (const int c = compareValues(x[col], y[col]))
            return c < 0;
    }
    return a < b; // equal keys keep their stored order, as in the SQLite index
}

// Rebuilds the order and its inverse from nothing. Deleted rows keep their places in it and are
// passed over by liveFrom().
void Recordset::Impl::sortOrder() {
    order.resize(size_t(store->size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [this](int a, int b) { return slotLess(a, b); });
    posOf.assign(order.size(), 0);
    for (size_t p = 0; p < order.size(); ++p)
        posOf[size_t(order[p])] = int(p);
    known = size_t(store->size());
}

// Rows that this recordset or a clone added since the order was made take their place in it.
void Recordset::Impl::sync() {
    // Cheap when nothing was added, so methods that work with positions can call it each time.
    if (!store || known == size_t(store->size()))
        return;
    if (indexed()) {
        for (size_t s = known; s < size_t(store->size()); ++s) {
            // The order must already be sorted for this search. With order {2, 0, 1} and slot 3
            // sorting between 2 and 0, the result is {2, 3, 0, 1}.
            const auto at = std::upper_bound(order.begin(), order.end(), int(s),
                                             [this](int a, int b) { return slotLess(a, b); });
            order.insert(at, int(s));
        }
        // An insertion shifts the positions behind it, so the inverse is made again once all the
        // new rows are in.
        posOf.assign(order.size(), 0);
        for (size_t p = 0; p < order.size(); ++p)
            posOf[size_t(order[p])] = int(p);
    }
    known = size_t(store->size());
}

// Gives pos itself when its row is live, else the next live one in the direction of step. With
// none left it ends at -1 or count(), and a pos already outside comes back unchanged; placeAt()
// takes either.
int Recordset::Impl::liveFrom(int pos, int step) const {
    while (pos >= 0 && pos < count() && !liveAt(pos))
        pos += step;
    return pos;
}

// The one place that sets at and slot. A position below 0 becomes Bof and one from count() on
// becomes Eof, so position 0 of an empty recordset is Eof.
void Recordset::Impl::placeAt(int pos) {
    if (pos < 0) {
        at = At::Bof;
        slot = -1;
    } else if (pos >= count()) {
        at = At::Eof;
        slot = -1;
    } else {
        at = At::Row;
        slot = slotAt(pos);
    }
}

// Makes the error for the caller to throw. It reads store->live, so the store must be there.
err::AppError Recordset::Impl::noCurrentRecord() const {
    if (store->live == 0)
        return err::AppError(err::NoCurrentRecord,
                             table.isEmpty()
                                 ? QStringLiteral("No current record: the query found no rows.")
                                 : QStringLiteral("No current record: table %1 holds no rows.").arg(table));
    return err::AppError(
        err::NoCurrentRecord,
        QStringLiteral("No current record: the position is before the first or after the last "
                       "row of %1.")
            .arg(table.isEmpty() ? QStringLiteral("the query") : QStringLiteral("table ") + table));
}

// The slot to read or write, or an error. A clone may have deleted the row under this cursor; the
// cursor then stays on it and fails here until it is moved.
int Recordset::Impl::currentSlot() const {
    requireLive();
    if (at != At::Row)
        throw noCurrentRecord();
    if (store->deleted[size_t(slot)])
        throw err::AppError(err::RecordDeleted);
    return slot;
}

// The columns of one base table that the pending edit changes.
QList<int> Recordset::Impl::changedColumns(int t) const {
    QList<int> cols;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (changed[i] && store->columns[i].table == t)
            cols << int(i);
    }
    return cols;
}

// The base tables that the pending edit writes to, in their order in the recordset.
QList<int> Recordset::Impl::changedTables() const {
    QList<int> touched;
    for (int t = 0; t < int(store->tables.size()); ++t) {
        if (!changedColumns(t).isEmpty())
            touched << t;
    }
    return touched;
}

// Sends one UPDATE for each base table touched, and changes the store only after all of them
// succeeded, so a failed write leaves the rows on show as they were. With no field set no UPDATE
// runs, yet the row still becomes lastModified.
void Recordset::Impl::writeEdit() {
    const int row = currentSlot();
    const QList<int> touched = changedTables();
    std::optional<detail::Savepoint> sp;
    // A single UPDATE is atomic in SQLite by itself; two or more need the savepoint to take effect
    // together.
    if (touched.size() > 1)
        sp.emplace(db());
    for (int t : std::as_const(touched)) {
        const qint64 rowid = store->rowid(row, t);
        // The outer join found no row here, so there is nothing to update.
        if (rowid == kNoRowid)
            throw err::AppError(err::FieldNotUpdatable);
        const QList<int> cols = changedColumns(t);
        QStringList sets;
        for (int i : cols)
            sets << quoteIdent(store->columns[size_t(i)].origin) + QLatin1String("=?");
        sqlite3_stmt* s = db().cached(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                                          .arg(quoteIdent(store->tables[t]), sets.join(QLatin1Char(','))));
        StatementUse use(s);
        for (int k = 0; k < cols.size(); ++k)
            detail::bindValue(s, k + 1, pending[cols[k]]);
        // The rowid comes after the new values: with 2 changed columns it is parameter 3.
        sqlite3_bind_int64(s, int(cols.size()) + 1, rowid);
        detail::check(db().db, sqlite3_step(s));
        // The row went behind the recordset's back (an SQL statement deleted it): nothing was written.
        if (sqlite3_changes(db().db) == 0)
            throw err::AppError(err::RecordDeleted);
    }
    if (sp)
        sp->release();
    lastModified = row;
    ++store->writes;
    // A keyset reads the row again as stored; a page may hold other rows of the same table row.
    if (store->keyset) {
        store->pages.clear();
        return;
    }
    if (store->spool) {
        // The spool is a copy that doesn't follow the base tables, so the changed values are
        // written into it as well. The cached pages go, since they were read before.
        QList<QPair<int, QVariant>> values;
        for (size_t i = 0; i < changed.size(); ++i) {
            if (changed[i])
                values.append({int(i), pending[int(i)]});
        }
        store->spool->update(row, values);
        store->pages.clear();
        return;
    }
    bool keyChanged = false;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        store->values[size_t(row)][int(i)] = pending[int(i)];
        // Sorting the whole table again is needed only when a column of the index took a new
        // value.
        keyChanged |= std::find(indexColumns.begin(), indexColumns.end(), int(i)) != indexColumns.end();
    }
    if (keyChanged && indexed())
        sortOrder();
}

// Reads back what the database stored for a new row, so defaults and automatic numbers that were
// never in pending show up as well.
void Recordset::Impl::reloadTable(QVector<QVariant>& values, qint64 rowid, int t) {
    QStringList names;
    QList<int> cols;
    for (size_t i = 0; i < store->columns.size(); ++i) {
        if (store->columns[i].table == t) {
            names << quoteIdent(store->columns[i].origin);
            cols << int(i);
        }
    }
    if (cols.isEmpty())
        return;
    sqlite3_stmt* s = db().cached(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                      .arg(names.join(QLatin1Char(',')), quoteIdent(store->tables[t])));
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, rowid);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW)
        detail::check(db().db, rc);
    // Without a rowid in front the values start at column 0, unlike in readPage(). If the row
    // isn't found the values stay Null.
    for (int k = 0; k < cols.size(); ++k) {
        const Column& c = store->columns[size_t(cols[k])];
        if (rc == SQLITE_ROW)
            values[cols[k]] = detail::columnValue(s, k, c.type, c.typed);
    }
}

// Inserts one row into each table that had a field set and appends the joined row to the store
// last, so a failed insert leaves the store unchanged. The cursor doesn't move; lastModified()
// leads to the new row.
void Recordset::Impl::writeNew() {
    const int tables = int(store->tables.size());
    QList<int> touched = changedTables();
    // No field was set: one row of defaults goes into the delete table, which addNew() made sure
    // exists.
    if (touched.isEmpty())
        touched << store->deleteTable;
    QVector<QVariant> values(int(store->columns.size()));
    // A table without a set field gets no row, and its rowid stays kNoRowid, as after an outer
    // join.
    QVector<qint64> rowids(tables, kNoRowid);
    std::optional<detail::Savepoint> sp;
    if (touched.size() > 1)
        sp.emplace(db());
    for (int t : std::as_const(touched)) {
        const QList<int> cols = changedColumns(t);
        QStringList names;
        QStringList marks;
        for (int i : cols) {
            names << quoteIdent(store->columns[size_t(i)].origin);
            marks << QStringLiteral("?");
        }
        const QString target = quoteIdent(store->tables[t]);
        // Only the columns set are named, so the others take their defaults and not Null.
        sqlite3_stmt* s = db().cached(
            cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target)
                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(target, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        StatementUse use(s);
        for (int k = 0; k < cols.size(); ++k)
            detail::bindValue(s, k + 1, pending[cols[k]]);
        detail::check(db().db, sqlite3_step(s));
        // Must be asked before the next INSERT on this connection, which would replace it.
        rowids[t] = sqlite3_last_insert_rowid(db().db);
    }
    // A keyset would drop the values anyway and read them with their page.
    if (!store->keyset) {
        for (int t : std::as_const(touched))
            reloadTable(values, rowids[t], t);
    }
    if (sp)
        sp->release();
    store->append(std::move(values), rowids);
    store->pages.clear(); // the last page may have been read without the new row
    ++store->writes;
    lastModified = store->size() - 1;
    // Places the new row in this recordset's index order; each clone does the same at its own next
    // sync().
    sync();
}

// Walks from position from in direction step and lets SQLite judge the criteria for each live row,
// whose field values are bound as parameters. A match moves the cursor; without one it stays where
// it was and noMatch is set. The pending edit is dropped in either case.
bool Recordset::Impl::find(const QString& criteria, const QVariantList& userParams, int from, int step) {
    requireLive();
    sync();
    leaveEdit();
    const detail::CriteriaPlan plan = detail::planCriteria(
        criteria, [this](const QString& name) { return fieldIndex(name); },
        [this](int i) {
            const Column& c = store->columns[size_t(i)];
            return c.typed && (c.type == FieldType::Text || c.type == FieldType::Memo);
        });
    // Prepared before the walk, so a wrong criteria is reported even when there is no row to test.
    if (!db().cached(plan.sql))
        throw err::AppError(err::InvalidArgument);
    // Too few values are refused; values beyond those the criteria needs are ignored.
    if (userParams.size() < plan.userParams)
        throw err::AppError(err::UnknownName,
                            QStringLiteral("Too few parameters. Expected %1.").arg(plan.userParams));
    for (int pos = from; pos >= 0 && pos < count(); pos += step) {
        if (!liveAt(pos))
            continue;
        const std::optional<QVector<QVariant>> row = presentValues(slotAt(pos));
        // Another path deleted the row: a search passes over it, where reading it as the current
        // row would throw.
        if (!row)
            continue;
        // Reading a keyset's page may have made room in the statement cache: the criteria's statement is
        // looked up for each row, after its values.
        sqlite3_stmt* s = db().cached(plan.sql);
        StatementUse use(s);
        for (int i = 0; i < plan.userParams; ++i)
            detail::bindValue(s, i + 1, userParams.at(i));
        // The caller's parameters come first: with 2 of them, the first field value is parameter
        // 3.
        for (size_t k = 0; k < plan.fieldOfParam.size(); ++k)
            detail::bindValue(s, plan.userParams + int(k) + 1, (*row)[plan.fieldOfParam[k]]);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            detail::check(db().db, rc);
        // A criteria that gives Null, as a comparison with a Null field does, counts as no match,
        // like 0.
        if (sqlite3_column_type(s, 0) != SQLITE_NULL && sqlite3_column_double(s, 0) != 0.0) {
            placeAt(pos);
            noMatch = false;
            return true;
        }
    }
    noMatch = true;
    return false;
}

std::unique_ptr<Recordset> Database::openRecordset(const QString& source, OpenKind kind,
                                                   const QVariantList& params, const ReadProgress& progress) {
    d->requireOpen();
    std::unique_ptr<Recordset> rs(new Recordset());
    Recordset::Impl& r = *rs->d;
    // The recordset shares ownership, so the database object outlives the caller's own pointer.
    // This needs a Database that is itself held by a shared_ptr.
    r.database = shared_from_this();
    r.source = source;
    r.params = params;
    const QString table = d->tableName(source.trimmed());
    // Auto becomes Table for a source that names a table and Dynaset for anything else.
    if (kind == OpenKind::Auto)
        kind = table.isEmpty() ? OpenKind::Dynaset : OpenKind::Table;
    if (kind == OpenKind::Table && table.isEmpty())
        throw err::AppError(err::TableNotFound);
    r.kind = kind;
    r.table = table;
    // Only this first reading reports to the caller: a Requery reads without asking.
    r.progress = progress;
    r.load();
    r.progress = nullptr;
    // The first row, or Eof when there is none.
    r.placeAt(r.liveFrom(0, 1));
    return rs;
}

Recordset::Recordset() : d(std::make_unique<Impl>()) {}

Recordset::~Recordset() = default;

std::shared_ptr<Database> Recordset::database() const {
    return d->database;
}

QString Recordset::source() const {
    return d->source;
}

// The statement without the rowid columns that load() adds, in the same order for a Table
// recordset. Its parameters come from statementParams().
QString Recordset::statement() const {
    if (d->kind == OpenKind::Table)
        return d->selectText() + QStringLiteral(" ORDER BY rowid");
    return d->selectText();
}

QVariantList Recordset::statementParams() const {
    return d->params;
}

int Recordset::fieldCount() const {
    d->requireLive();
    return int(d->store->columns.size());
}

QString Recordset::fieldName(int i) const {
    return d->column(i).name;
}

int Recordset::fieldIndex(const QString& name) const {
    return d->fieldIndex(name);
}

bool Recordset::hasField(const QString& name) const {
    return d->fieldIndex(name) >= 0;
}

FieldType Recordset::fieldType(int i) const {
    return d->column(i).type;
}

bool Recordset::fieldUpdatable(int i) const {
    // Called for its range check, which updatable() doesn't make.
    d->column(i);
    return d->updatable(i);
}

// Table and field of the base column; a computed or ambiguous column has none and gives its shown
// name.
QString Recordset::fieldColumn(int i) const {
    const Column& c = d->column(i);
    if (c.table < 0 || c.origin.isEmpty())
        return c.name;
    return d->store->tables.at(c.table) + QLatin1Char('.') + c.origin;
}

QVariant Recordset::value(const QString& field) const {
    return value(d->requireField(field));
}

// While an edit is open this gives the pending value, so it works during addNew() without a
// current row, and a field not yet set reads Null there.
QVariant Recordset::value(int i) const {
    d->column(i);
    if (d->mode != EditMode::None)
        return d->pending[i];
    return d->rowValues(d->currentSlot())[i];
}

void Recordset::setValue(const QString& field, const QVariant& v) {
    setValue(d->requireField(field), v);
}

// Stores the value in pending only. It is fitted to the column's type before anything is assigned,
// so a value that is refused leaves the edit as it was. A field set to the value it already had
// still counts as changed.
void Recordset::setValue(int i, const QVariant& v) {
    const Column& c = d->column(i);
    if (d->mode == EditMode::None)
        throw err::AppError(err::UpdateWithoutEdit);
    if (!d->updatable(i))
        throw err::AppError(err::FieldNotUpdatable);
    d->pending[i] = c.typed ? detail::coerce(v, c.type, c.size) : v;
    d->changed[size_t(i)] = true;
}

// Starts a new row without moving the cursor or needing a current one. An edit already open is
// replaced.
void Recordset::addNew() {
    d->requireLive();
    d->db().requireWritable();
    if (d->kind == OpenKind::Snapshot || d->store->deleteTable < 0)
        throw err::AppError(err::ReadOnlyDatabase);
    d->pending = QVector<QVariant>(int(d->store->columns.size()));
    d->changed.assign(d->store->columns.size(), false);
    d->mode = EditMode::AddNew;
}

// Takes a copy of the current row. Moves, searches and Seek end the edit, so at update() the
// cursor is still on the row that was copied.
void Recordset::edit() {
    d->requireLive();
    d->db().requireWritable();
    if (d->kind == OpenKind::Snapshot)
        throw err::AppError(err::ReadOnlyDatabase);
    d->pending = d->rowValues(d->currentSlot());
    d->changed.assign(d->store->columns.size(), false);
    d->mode = EditMode::Edit;
}

void Recordset::update() {
    d->requireLive();
    if (d->mode == EditMode::None)
        throw err::AppError(err::UpdateWithoutEdit);
    if (d->mode == EditMode::Edit)
        d->writeEdit();
    else
        d->writeNew();
    // Reached only after a successful write: if it throws, the edit stays open with its values, so
    // the caller can correct them and call update() again, or cancel.
    d->leaveEdit();
}

void Recordset::cancelUpdate() {
    d->requireLive();
    if (d->mode == EditMode::None)
        throw err::AppError(err::UpdateWithoutEdit);
    d->leaveEdit();
}

// Deletes the row of one base table and marks its rows here. The cursor stays on the deleted row,
// and reading it fails until the caller moves on.
void Recordset::deleteRow() {
    d->requireLive();
    d->db().requireWritable();
    d->leaveEdit();
    const int row = d->currentSlot();
    const int t = d->store->deleteTable;
    // A joined row that has no row of the delete table offers nothing to delete.
    if (d->kind == OpenKind::Snapshot || t < 0 || d->store->rowid(row, t) == kNoRowid)
        throw err::AppError(err::ReadOnlyDatabase);
    const qint64 rowid = d->store->rowid(row, t);
    sqlite3_stmt* s =
        d->db().cached(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quoteIdent(d->store->tables[t])));
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, rowid);
    detail::check(d->db().db, sqlite3_step(s));
    ++d->store->writes;
    // In a join the same base row may stand in several rows of the recordset.
    RowStore& rows = *d->store;
    // The test keeps live from being lowered twice for a row that was marked before.
    const auto markDeleted = [&rows](int other) {
        if (!rows.deleted[size_t(other)]) {
            rows.deleted[size_t(other)] = true;
            --rows.live;
        }
    };
    if (rows.spool) {
        // The rowid's place in a spooled row, counted as in RowStore::rowid(): the values first,
        // then the tables.
        for (int other : rows.spool->rowsHolding(int(rows.columns.size()) + t, rowid))
            markDeleted(other);
        return;
    }
    for (int other = 0; other < rows.size(); ++other) {
        if (rows.rowid(other, t) == rowid)
            markDeleted(other);
    }
}

EditMode Recordset::editMode() const {
    return d->mode;
}

void Recordset::moveFirst() {
    d->requireLive();
    d->sync();
    d->leaveEdit();
    if (d->store->live == 0)
        throw d->noCurrentRecord();
    d->placeAt(d->liveFrom(0, 1));
}

void Recordset::moveLast() {
    d->requireLive();
    d->sync();
    d->leaveEdit();
    if (d->store->live == 0)
        throw d->noCurrentRecord();
    d->placeAt(d->liveFrom(d->count() - 1, -1));
}

void Recordset::moveNext() {
    move(1);
}

void Recordset::movePrevious() {
    move(-1);
}

// Arriving at either end is no error, but moving on from there is, and so is any move when no live
// row is left. move(0) needs a current row and drops its pending edit.
void Recordset::move(int rows) {
    d->requireLive();
    d->sync();
    d->leaveEdit();
    using At = Impl::At;
    if ((rows > 0 && (d->at == At::Eof || d->store->live == 0)) ||
        (rows < 0 && (d->at == At::Bof || d->store->live == 0)) || (rows == 0 && d->at != At::Row))
        throw d->noCurrentRecord();
    const int step = rows > 0 ? 1 : -1;
    int pos = d->at == At::Row ? d->posOfSlot(d->slot) : (d->at == At::Bof ? -1 : d->count());
    if (d->dense()) {
        // The sum is made in 64 bits, so a huge step can't overflow. From position 2 of 5 rows, a
        // move by 10 gives 12, is cut to 5 and so becomes Eof.
        d->placeAt(int(std::clamp<qint64>(qint64(pos) + rows, -1, d->count())));
        return;
    }
    for (int n = 0; n < std::abs(rows) && pos >= 0 && pos < d->count(); ++n)
        pos = d->liveFrom(pos + step, step);
    d->placeAt(pos);
}

// With no live rows both bof() and eof() are true, wherever the cursor stands.
bool Recordset::bof() const {
    d->requireLive();
    return d->at == Impl::At::Bof || d->store->live == 0;
}

bool Recordset::eof() const {
    d->requireLive();
    return d->at == Impl::At::Eof || d->store->live == 0;
}

int Recordset::recordCount() const {
    d->requireLive();
    return d->store->live;
}

// The number of live rows before the cursor, counted from 0, or -1 when it is on no row.
int Recordset::absolutePosition() const {
    d->requireLive();
    d->sync();
    if (d->at != Impl::At::Row)
        return -1;
    const int pos = d->posOfSlot(d->slot);
    if (d->dense())
        return pos;
    // With slot 1 of five deleted and the cursor on slot 3, slots 0 and 2 count, which gives 2.
    int live = 0;
    for (int p = 0; p < pos; ++p)
        live += d->liveAt(p);
    return live;
}

void Recordset::setAbsolutePosition(int target) {
    d->requireLive();
    d->sync();
    // Tested before leaveEdit(), so a refused target costs neither the cursor nor the pending
    // edit.
    if (target < 0 || target >= d->store->live)
        throw err::AppError(err::InvalidArgument);
    d->leaveEdit();
    if (d->dense()) {
        d->placeAt(target);
        return;
    }
    // The reverse of absolutePosition(): passes target live rows and stops at the next one.
    for (int p = 0, live = 0; p < d->count(); ++p) {
        if (!d->liveAt(p))
            continue;
        if (live++ == target) {
            d->placeAt(p);
            return;
        }
    }
}

// Good in every clone on the same store, and until a Requery gives this recordset a new one.
Bookmark Recordset::bookmark() const {
    // Called for its errors, as a bookmark needs a live current row.
    d->currentSlot();
    return encodeBookmark(d->store->serial, d->slot);
}

void Recordset::setBookmark(const Bookmark& b) {
    d->requireLive();
    d->sync();
    QDataStream in(b);
    quint32 serial = 0;
    quint32 slot = 0;
    in >> serial >> slot;
    // All three tests are needed: the size refuses an empty or foreign value, the serial one from
    // another row set, and the slot one beyond the rows held.
    if (b.size() != 8 || serial != d->store->serial || slot >= quint32(d->store->size()))
        throw err::AppError(err::InvalidBookmark);
    if (d->store->deleted[slot])
        throw err::AppError(err::RecordDeleted);
    d->leaveEdit();
    d->placeAt(d->posOfSlot(int(slot)));
}

// Empty when nothing was written yet, which setBookmark() refuses as invalid.
Bookmark Recordset::lastModified() const {
    d->requireLive();
    return d->lastModified < 0 ? Bookmark() : encodeBookmark(d->store->serial, d->lastModified);
}

// The copy shares the rows, so writes and deletes show in both, but it has its own cursor, on the
// first row, and no pending edit. sync() comes first so that the order copied covers all rows.
std::unique_ptr<Recordset> Recordset::clone() const {
    d->requireLive();
    d->sync();
    std::unique_ptr<Recordset> rs(new Recordset());
    Impl& c = *rs->d;
    c.database = d->database;
    c.source = d->source;
    c.kind = d->kind;
    c.params = d->params;
    c.table = d->table;
    c.store = d->store;
    c.indexName = d->indexName;
    c.indexColumns = d->indexColumns;
    c.order = d->order;
    c.posOf = d->posOf;
    c.known = d->known;
    c.placeAt(c.liveFrom(0, 1));
    return rs;
}

// Only this recordset gets the new rows; its clones keep the old store. If load() throws, the
// lines after it don't run, and rows, cursor and index stay as before.
void Recordset::requery() {
    d->requireLive();
    d->leaveEdit();
    d->load();
    // The old slot would name some other row in the new store.
    d->lastModified = -1;
    d->noMatch = false;
    d->placeAt(d->liveFrom(0, 1));
}

// The same for all clones, and new after a Requery, so a caller can tell when slots and bookmarks
// lost their meaning.
quint32 Recordset::rowSetId() const {
    d->requireLive();
    return d->store->serial;
}

quint64 Recordset::writeCount() const {
    d->requireLive();
    return d->store->writes;
}

void Recordset::findFirst(const QString& criteria, const QVariantList& params) {
    d->find(criteria, params, 0, 1);
}

void Recordset::findLast(const QString& criteria, const QVariantList& params) {
    d->requireLive();
    // Needed here although find() does it too, as count() must already include rows that a clone
    // added.
    d->sync();
    d->find(criteria, params, d->count() - 1, -1);
}

void Recordset::findNext(const QString& criteria, const QVariantList& params) {
    d->requireLive();
    d->sync();
    // Starts behind the current row, at the first row from Bof, and past the end from Eof, where
    // nothing can match.
    const int from =
        d->at == Impl::At::Row ? d->posOfSlot(d->slot) + 1 : (d->at == Impl::At::Bof ? 0 : d->count());
    d->find(criteria, params, from, 1);
}

void Recordset::findPrevious(const QString& criteria, const QVariantList& params) {
    d->requireLive();
    d->sync();
    // The mirror of findNext(): from Eof it starts at the last row, and from Bof at -1, which ends
    // the search at once.
    const int from =
        d->at == Impl::At::Row ? d->posOfSlot(d->slot) - 1 : (d->at == Impl::At::Eof ? d->count() - 1 : -1);
    d->find(criteria, params, from, -1);
}

bool Recordset::noMatch() const {
    return d->noMatch;
}

// Sorts the rows held in memory by the fields of the named index and goes to the first. An empty
// name goes back to the order of the slots.
void Recordset::setIndex(const QString& name) {
    d->requireLive();
    if (d->kind != OpenKind::Table)
        throw err::AppError(err::NotSupported);
    d->leaveEdit();
    if (name.isEmpty()) {
        d->indexName.clear();
        d->indexColumns.clear();
        d->order.clear();
        d->posOf.clear();
        d->placeAt(d->liveFrom(0, 1));
        return;
    }
    for (const IndexDef& i : d->db().indexes(d->table)) {
        if (i.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Collected apart from the members, so a field that isn't found throws while the former
        // index is still whole.
        std::vector<int> columns;
        for (const QString& f : i.fields)
            columns.push_back(d->requireField(f));
        d->indexName = i.name;
        d->indexColumns = columns;
        d->sortOrder();
        d->placeAt(d->liveFrom(0, 1));
        return;
    }
    throw err::AppError(err::CannotUseIndex, QStringLiteral("'%1' isn't an index in this table.").arg(name));
}

QString Recordset::index() const {
    return d->indexName;
}

// Two binary searches find the run of rows equal to the keys, and the operator picks a row at or
// beside it. Fewer keys than index fields are allowed and match on the leading fields. It ignores
// the cursor's position and drops the pending edit.
void Recordset::seek(const QString& op, const QVariantList& keys) {
    d->requireLive();
    d->sync();
    if (!d->indexed())
        throw err::AppError(err::IndexNotSet);
    if (keys.isEmpty() || keys.size() > int(d->indexColumns.size()))
        throw err::AppError(err::InvalidArgument);
    d->leaveEdit();
    QVariantList typed;
    for (int k = 0; k < keys.size(); ++k) {
        const Column& c = d->store->columns[size_t(d->indexColumns[size_t(k)])];
        const bool text = c.type == FieldType::Text || c.type == FieldType::Memo;
        // Keys for numbers and dates take the column's type, so that compareValues() sets like
        // against like; text keys can stay as they are.
        typed << (c.typed && !text ? detail::coerce(keys[k], c.type, c.size) : keys[k]);
    }
    const auto cmp = [&](int pos) { return d->keyCompare(d->order[size_t(pos)], typed); };
    // lower is the first position not before the keys, upper the first one after them. For keys
    // 10, 20, 20, 30 and a Seek of 20 they are 1 and 3, so "=" and ">=" give 1, ">" gives 3, "<="
    // gives 2 and "<" gives 0.
    int lower = 0;
    int upper = d->count();
    {
        int lo = 0, hi = d->count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            (cmp(mid) < 0 ? lo = mid + 1 : hi = mid);
        }
        lower = lo;
        // lo stays at lower, since the end of the run can't lie before its start.
        hi = d->count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            (cmp(mid) <= 0 ? lo = mid + 1 : hi = mid);
        }
        upper = lo;
    }
    const QString o = op.trimmed();
    int pos = -1;
    if (o == QLatin1String("=")) {
        pos = d->liveFrom(lower, 1);
        // Either the key is absent, where lower equals upper, or all rows of the run are deleted
        // and liveFrom() went past it.
        if (pos >= upper)
            pos = -1;
    } else if (o == QLatin1String(">=")) {
        pos = d->liveFrom(lower, 1);
    } else if (o == QLatin1String(">")) {
        pos = d->liveFrom(upper, 1);
    } else if (o == QLatin1String("<=")) {
        // upper - 1 may be -1, which liveFrom() hands back and the test below takes as no match.
        pos = d->liveFrom(upper - 1, -1);
    } else if (o == QLatin1String("<")) {
        pos = d->liveFrom(lower - 1, -1);
    } else {
        throw err::AppError(err::InvalidArgument);
    }
    d->noMatch = pos < 0 || pos >= d->count();
    // A failed Seek leaves no current row.
    d->placeAt(d->noMatch ? d->count() : pos);
}

// Lets go of this recordset's hold on the rows; clones keep theirs. Most later calls then fail in
// requireLive() with ObjectInvalid, while a second close() finds nothing left to drop.
void Recordset::close() {
    d->leaveEdit();
    d->store.reset();
    d->order.clear();
    d->posOf.clear();
}

} // namespace db
