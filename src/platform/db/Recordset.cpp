#include "platform/db/Recordset.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/QueryPlan.h"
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

constexpr qint64 kNoRowid = std::numeric_limits<qint64>::min();

struct Column {
    QString name;   // as the recordset names the field
    QString origin; // the column in its base table
    FieldType type = FieldType::Memo;
    int size = 0;
    bool typed = false; // a column of a table: values follow its declared type
    bool autoIncrement = false;
    int table = -1; // base table slot; -1: computed or ambiguous, read-only
};

struct Row {
    QVector<QVariant> values;
    QVector<qint64> rowids; // per base table slot
    bool deleted = false;
};

// The rows of a recordset, shared with its clones. Rows are only ever appended, so a row's slot
// (its place in this vector) names it for bookmarks; a deleted row stays, marked.
struct RowStore {
    quint32 serial = 0;
    std::vector<Column> columns;
    QStringList tables;
    QHash<QString, int> byName; // lower-case field names, also "table.field"
    std::vector<Row> rows;
    int live = 0;
    int deleteTable = -1; // the table a Delete removes the row from
    quint64 writes = 0;
};

quint32 nextSerial() {
    static std::atomic<quint32> serial{0};
    return ++serial;
}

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

Bookmark encodeBookmark(quint32 serial, int slot) {
    Bookmark b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out << serial << quint32(slot);
    return b;
}

} // namespace

struct Recordset::Impl {
    enum class At { Bof, Row, Eof };

    std::shared_ptr<Database> database;
    QString source;
    OpenKind kind = OpenKind::Dynaset;
    QVariantList params;
    QString table; // the table of a table recordset
    std::shared_ptr<RowStore> store;

    QString indexName;
    std::vector<int> indexColumns;
    std::vector<int> order; // slots in index order, used while an index is set
    std::vector<int> posOf; // position of each slot in order
    size_t known = 0;       // rows the order accounts for

    At at = At::Bof;
    int slot = -1;

    EditMode mode = EditMode::None;
    QVector<QVariant> pending;
    std::vector<bool> changed;
    int lastModified = -1;
    bool noMatch = false;

    Database::Impl& db() const { return *database->d; }
    void requireLive() const {
        if (!store)
            throw err::AppError(err::ObjectInvalid);
        db().requireOpen();
    }
    const Column& column(int i) const {
        requireLive();
        if (i < 0 || i >= int(store->columns.size()))
            throw err::AppError(err::ItemNotFound);
        return store->columns[size_t(i)];
    }
    int fieldIndex(const QString& name) const { return store ? store->byName.value(name.toLower(), -1) : -1; }
    int requireField(const QString& name) const {
        requireLive();
        const int i = fieldIndex(name);
        if (i < 0)
            throw err::AppError(err::ItemNotFound,
                                err::description(err::ItemNotFound) + QLatin1Char(' ') + name);
        return i;
    }
    bool updatable(int i) const {
        const Column& c = store->columns[size_t(i)];
        return kind != OpenKind::Snapshot && c.table >= 0 && !c.autoIncrement && !db().readOnly;
    }

    // Reading.
    QString selectText() const;
    void load();
    void readRows(sqlite3_stmt* s, const QStringList& baseTables);
    void readColumns(sqlite3_stmt* s, int count, const QStringList& tables);

    // Order and cursor.
    bool indexed() const { return !indexName.isEmpty(); }
    int count() const { return indexed() ? int(order.size()) : int(store->rows.size()); }
    int slotAt(int pos) const { return indexed() ? order[size_t(pos)] : pos; }
    int posOfSlot(int s) const { return indexed() ? posOf[size_t(s)] : s; }
    bool liveAt(int pos) const { return !store->rows[size_t(slotAt(pos))].deleted; }
    int keyCompare(int slot, const QVariantList& keys) const;
    bool slotLess(int a, int b) const;
    void sortOrder();
    void sync();
    int liveFrom(int pos, int step) const;
    void placeAt(int pos);
    void leaveEdit() { mode = EditMode::None; }
    Row& current();

    // Writing.
    QList<int> changedColumns(int tableSlot) const;
    QList<int> changedTables() const;
    void writeEdit();
    void writeNew();
    void reloadTable(Row& row, int tableSlot);
    bool find(const QString& criteria, const QVariantList& params, int from, int step);
};

QString Recordset::Impl::selectText() const {
    if (!table.isEmpty())
        return QStringLiteral("SELECT * FROM %1").arg(quoteIdent(table));
    return source;
}

void Recordset::Impl::load() {
    Database::Impl& d = db();
    d.requireOpen();
    detail::QueryPlan plan;
    if (kind == OpenKind::Table) {
        plan.sql =
            QStringLiteral("SELECT *, rowid AS lumeno_rowid_0 FROM %1 ORDER BY rowid").arg(quoteIdent(table));
        plan.tables << table;
    } else if (kind == OpenKind::Snapshot) {
        plan.sql = selectText();
    } else {
        plan = detail::planQuery(selectText(), [&](const QString& t) { return d.tableName(t); });
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = plan.sql.toUtf8();
    int rc = d.prepareChecked(utf8.constData(), int(utf8.size()), &s, nullptr);
    if (rc != SQLITE_OK && plan.sql != selectText()) {
        plan = detail::QueryPlan{selectText(), {}}; // a view or a name SQLite resolves otherwise
        const QByteArray plain = plan.sql.toUtf8();
        rc = d.prepareChecked(plain.constData(), int(plain.size()), &s, nullptr);
    }
    if (rc != SQLITE_OK)
        d.fail(rc);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    if (!s || sqlite3_column_count(s) == 0)
        throw err::AppError(err::InvalidArgument);
    // Reading the rows must not write them: an UPDATE ... RETURNING shown as rows would change the
    // data file at every refresh.
    if (!sqlite3_stmt_readonly(s))
        throw err::AppError(err::NotSupported,
                            QStringLiteral("Only a query that reads rows can be opened as rows."));
    detail::bindParams(s, params);
    // A read that fails half way (a damaged page) leaves the rows read before, not half of the new.
    const std::shared_ptr<RowStore> previous = std::exchange(store, std::make_shared<RowStore>());
    try {
        readRows(s, plan.tables);
    } catch (...) {
        store = previous;
        throw;
    }
    known = store->rows.size();
    if (indexed())
        sortOrder();
}

void Recordset::Impl::readRows(sqlite3_stmt* s, const QStringList& baseTables) {
    store->serial = nextSerial();
    const int fields = sqlite3_column_count(s) - int(baseTables.size());
    readColumns(s, fields, baseTables);
    const int tables = int(baseTables.size());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        Row row;
        row.values.resize(fields);
        for (int i = 0; i < fields; ++i) {
            const Column& c = store->columns[size_t(i)];
            row.values[i] = detail::columnValue(s, i, c.type, c.typed);
        }
        row.rowids.resize(tables);
        for (int t = 0; t < tables; ++t) {
            const int col = fields + t;
            row.rowids[t] =
                sqlite3_column_type(s, col) == SQLITE_NULL ? kNoRowid : sqlite3_column_int64(s, col);
        }
        store->rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        db().fail(rc);
    store->live = int(store->rows.size());
}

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
        if (!base.isEmpty()) {
            const QString qualified = (base + QLatin1Char('.') + c.origin).toLower();
            if (!store->byName.contains(qualified))
                store->byName.insert(qualified, i);
        }
    }
    store->tables = tables;
    const auto most = std::max_element(perTable.begin(), perTable.end());
    store->deleteTable = most != perTable.end() && *most > 0 ? int(most - perTable.begin()) : -1;
}

int Recordset::Impl::keyCompare(int s, const QVariantList& keys) const {
    const Row& row = store->rows[size_t(s)];
    for (int k = 0; k < keys.size(); ++k) {
        if (const int c = compareValues(row.values[indexColumns[size_t(k)]], keys[k]))
            return c;
    }
    return 0;
}

bool Recordset::Impl::slotLess(int a, int b) const {
    const Row& x = store->rows[size_t(a)];
    const Row& y = store->rows[size_t(b)];
    for (int col : indexColumns) {
        if (const int c = compareValues(x.values[col], y.values[col]))
            return c < 0;
    }
    return a < b; // equal keys keep their stored order, as in the SQLite index
}

void Recordset::Impl::sortOrder() {
    order.resize(store->rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [this](int a, int b) { return slotLess(a, b); });
    posOf.assign(order.size(), 0);
    for (size_t p = 0; p < order.size(); ++p)
        posOf[size_t(order[p])] = int(p);
    known = store->rows.size();
}

// Rows that this recordset or a clone added since the order was made take their place in it.
void Recordset::Impl::sync() {
    if (!store || known == store->rows.size())
        return;
    if (indexed()) {
        for (size_t s = known; s < store->rows.size(); ++s) {
            const auto at = std::upper_bound(order.begin(), order.end(), int(s),
                                             [this](int a, int b) { return slotLess(a, b); });
            order.insert(at, int(s));
        }
        posOf.assign(order.size(), 0);
        for (size_t p = 0; p < order.size(); ++p)
            posOf[size_t(order[p])] = int(p);
    }
    known = store->rows.size();
}

int Recordset::Impl::liveFrom(int pos, int step) const {
    while (pos >= 0 && pos < count() && !liveAt(pos))
        pos += step;
    return pos;
}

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

Row& Recordset::Impl::current() {
    requireLive();
    if (at != At::Row)
        throw err::AppError(err::NoCurrentRecord);
    Row& row = store->rows[size_t(slot)];
    if (row.deleted)
        throw err::AppError(err::RecordDeleted);
    return row;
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

void Recordset::Impl::writeEdit() {
    Row& row = current();
    const QList<int> touched = changedTables();
    std::optional<detail::Savepoint> sp;
    if (touched.size() > 1)
        sp.emplace(db());
    for (int t : std::as_const(touched)) {
        if (row.rowids[t] == kNoRowid)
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
        sqlite3_bind_int64(s, int(cols.size()) + 1, row.rowids[t]);
        detail::check(db().db, sqlite3_step(s));
        // The row went behind the recordset's back (an SQL statement deleted it): nothing was written.
        if (sqlite3_changes(db().db) == 0)
            throw err::AppError(err::RecordDeleted);
    }
    if (sp)
        sp->release();
    bool keyChanged = false;
    for (size_t i = 0; i < changed.size(); ++i) {
        if (!changed[i])
            continue;
        row.values[int(i)] = pending[int(i)];
        keyChanged |= std::find(indexColumns.begin(), indexColumns.end(), int(i)) != indexColumns.end();
    }
    lastModified = slot;
    ++store->writes;
    if (keyChanged && indexed())
        sortOrder();
}

void Recordset::Impl::reloadTable(Row& row, int t) {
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
    sqlite3_bind_int64(s, 1, row.rowids[t]);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW)
        detail::check(db().db, rc);
    for (int k = 0; k < cols.size(); ++k) {
        const Column& c = store->columns[size_t(cols[k])];
        if (rc == SQLITE_ROW)
            row.values[cols[k]] = detail::columnValue(s, k, c.type, c.typed);
    }
}

void Recordset::Impl::writeNew() {
    const int tables = int(store->tables.size());
    QList<int> touched = changedTables();
    if (touched.isEmpty())
        touched << store->deleteTable;
    Row row;
    row.values.resize(int(store->columns.size()));
    row.rowids.fill(kNoRowid, tables);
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
        sqlite3_stmt* s = db().cached(
            cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target)
                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(target, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        StatementUse use(s);
        for (int k = 0; k < cols.size(); ++k)
            detail::bindValue(s, k + 1, pending[cols[k]]);
        detail::check(db().db, sqlite3_step(s));
        row.rowids[t] = sqlite3_last_insert_rowid(db().db);
    }
    for (int t : std::as_const(touched))
        reloadTable(row, t);
    if (sp)
        sp->release();
    store->rows.push_back(std::move(row));
    ++store->live;
    ++store->writes;
    lastModified = int(store->rows.size()) - 1;
    sync();
}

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
    sqlite3_stmt* s = db().cached(plan.sql);
    if (!s)
        throw err::AppError(err::InvalidArgument);
    StatementUse use(s);
    if (userParams.size() < plan.userParams)
        throw err::AppError(err::UnknownName,
                            QStringLiteral("Too few parameters. Expected %1.").arg(plan.userParams));
    for (int i = 0; i < plan.userParams; ++i)
        detail::bindValue(s, i + 1, userParams.at(i));
    for (int pos = from; pos >= 0 && pos < count(); pos += step) {
        if (!liveAt(pos))
            continue;
        const Row& row = store->rows[size_t(slotAt(pos))];
        for (size_t k = 0; k < plan.fieldOfParam.size(); ++k)
            detail::bindValue(s, plan.userParams + int(k) + 1, row.values[plan.fieldOfParam[k]]);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            detail::check(db().db, rc);
        const bool match = sqlite3_column_type(s, 0) != SQLITE_NULL && sqlite3_column_double(s, 0) != 0.0;
        sqlite3_reset(s);
        if (match) {
            placeAt(pos);
            noMatch = false;
            return true;
        }
    }
    noMatch = true;
    return false;
}

std::unique_ptr<Recordset> Database::openRecordset(const QString& source, OpenKind kind,
                                                   const QVariantList& params) {
    d->requireOpen();
    std::unique_ptr<Recordset> rs(new Recordset());
    Recordset::Impl& r = *rs->d;
    r.database = shared_from_this();
    r.source = source;
    r.params = params;
    const QString table = d->tableName(source.trimmed());
    if (kind == OpenKind::Auto)
        kind = table.isEmpty() ? OpenKind::Dynaset : OpenKind::Table;
    if (kind == OpenKind::Table && table.isEmpty())
        throw err::AppError(err::TableNotFound);
    r.kind = kind;
    r.table = table;
    r.load();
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
    d->column(i);
    return d->updatable(i);
}

QVariant Recordset::value(const QString& field) const {
    return value(d->requireField(field));
}

QVariant Recordset::value(int i) const {
    d->column(i);
    if (d->mode != EditMode::None)
        return d->pending[i];
    return d->current().values[i];
}

void Recordset::setValue(const QString& field, const QVariant& v) {
    setValue(d->requireField(field), v);
}

void Recordset::setValue(int i, const QVariant& v) {
    const Column& c = d->column(i);
    if (d->mode == EditMode::None)
        throw err::AppError(err::UpdateWithoutEdit);
    if (!d->updatable(i))
        throw err::AppError(err::FieldNotUpdatable);
    d->pending[i] = c.typed ? detail::coerce(v, c.type, c.size) : v;
    d->changed[size_t(i)] = true;
}

void Recordset::addNew() {
    d->requireLive();
    d->db().requireWritable();
    if (d->kind == OpenKind::Snapshot || d->store->deleteTable < 0)
        throw err::AppError(err::ReadOnlyDatabase);
    d->pending = QVector<QVariant>(int(d->store->columns.size()));
    d->changed.assign(d->store->columns.size(), false);
    d->mode = EditMode::AddNew;
}

void Recordset::edit() {
    d->requireLive();
    d->db().requireWritable();
    if (d->kind == OpenKind::Snapshot)
        throw err::AppError(err::ReadOnlyDatabase);
    d->pending = d->current().values;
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
    d->leaveEdit();
}

void Recordset::cancelUpdate() {
    d->requireLive();
    if (d->mode == EditMode::None)
        throw err::AppError(err::UpdateWithoutEdit);
    d->leaveEdit();
}

void Recordset::deleteRow() {
    d->requireLive();
    d->db().requireWritable();
    d->leaveEdit();
    Row& row = d->current();
    const int t = d->store->deleteTable;
    if (d->kind == OpenKind::Snapshot || t < 0 || row.rowids[t] == kNoRowid)
        throw err::AppError(err::ReadOnlyDatabase);
    const qint64 rowid = row.rowids[t];
    sqlite3_stmt* s =
        d->db().cached(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quoteIdent(d->store->tables[t])));
    StatementUse use(s);
    sqlite3_bind_int64(s, 1, rowid);
    detail::check(d->db().db, sqlite3_step(s));
    ++d->store->writes;
    // In a join the same base row may stand in several rows of the recordset.
    for (Row& other : d->store->rows) {
        if (!other.deleted && other.rowids[t] == rowid) {
            other.deleted = true;
            --d->store->live;
        }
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
        throw err::AppError(err::NoCurrentRecord);
    d->placeAt(d->liveFrom(0, 1));
}

void Recordset::moveLast() {
    d->requireLive();
    d->sync();
    d->leaveEdit();
    if (d->store->live == 0)
        throw err::AppError(err::NoCurrentRecord);
    d->placeAt(d->liveFrom(d->count() - 1, -1));
}

void Recordset::moveNext() {
    move(1);
}

void Recordset::movePrevious() {
    move(-1);
}

void Recordset::move(int rows) {
    d->requireLive();
    d->sync();
    d->leaveEdit();
    using At = Impl::At;
    if ((rows > 0 && (d->at == At::Eof || d->store->live == 0)) ||
        (rows < 0 && (d->at == At::Bof || d->store->live == 0)) || (rows == 0 && d->at != At::Row))
        throw err::AppError(err::NoCurrentRecord);
    const int step = rows > 0 ? 1 : -1;
    int pos = d->at == At::Row ? d->posOfSlot(d->slot) : (d->at == At::Bof ? -1 : d->count());
    for (int n = 0; n < std::abs(rows) && pos >= 0 && pos < d->count(); ++n)
        pos = d->liveFrom(pos + step, step);
    d->placeAt(pos);
}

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

int Recordset::absolutePosition() const {
    d->requireLive();
    d->sync();
    if (d->at != Impl::At::Row)
        return -1;
    const int pos = d->posOfSlot(d->slot);
    int live = 0;
    for (int p = 0; p < pos; ++p)
        live += d->liveAt(p);
    return live;
}

void Recordset::setAbsolutePosition(int target) {
    d->requireLive();
    d->sync();
    if (target < 0 || target >= d->store->live)
        throw err::AppError(err::InvalidArgument);
    d->leaveEdit();
    for (int p = 0, live = 0; p < d->count(); ++p) {
        if (!d->liveAt(p))
            continue;
        if (live++ == target) {
            d->placeAt(p);
            return;
        }
    }
}

Bookmark Recordset::bookmark() const {
    d->current();
    return encodeBookmark(d->store->serial, d->slot);
}

void Recordset::setBookmark(const Bookmark& b) {
    d->requireLive();
    d->sync();
    QDataStream in(b);
    quint32 serial = 0;
    quint32 slot = 0;
    in >> serial >> slot;
    if (b.size() != 8 || serial != d->store->serial || slot >= d->store->rows.size())
        throw err::AppError(err::InvalidBookmark);
    if (d->store->rows[slot].deleted)
        throw err::AppError(err::RecordDeleted);
    d->leaveEdit();
    d->placeAt(d->posOfSlot(int(slot)));
}

Bookmark Recordset::lastModified() const {
    d->requireLive();
    return d->lastModified < 0 ? Bookmark() : encodeBookmark(d->store->serial, d->lastModified);
}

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

void Recordset::requery() {
    d->requireLive();
    d->leaveEdit();
    d->load();
    d->lastModified = -1;
    d->noMatch = false;
    d->placeAt(d->liveFrom(0, 1));
}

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
    d->sync();
    d->find(criteria, params, d->count() - 1, -1);
}

void Recordset::findNext(const QString& criteria, const QVariantList& params) {
    d->requireLive();
    d->sync();
    const int from =
        d->at == Impl::At::Row ? d->posOfSlot(d->slot) + 1 : (d->at == Impl::At::Bof ? 0 : d->count());
    d->find(criteria, params, from, 1);
}

void Recordset::findPrevious(const QString& criteria, const QVariantList& params) {
    d->requireLive();
    d->sync();
    const int from =
        d->at == Impl::At::Row ? d->posOfSlot(d->slot) - 1 : (d->at == Impl::At::Eof ? d->count() - 1 : -1);
    d->find(criteria, params, from, -1);
}

bool Recordset::noMatch() const {
    return d->noMatch;
}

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
        typed << (c.typed && !text ? detail::coerce(keys[k], c.type, c.size) : keys[k]);
    }
    const auto cmp = [&](int pos) { return d->keyCompare(d->order[size_t(pos)], typed); };
    int lower = 0;
    int upper = d->count();
    {
        int lo = 0, hi = d->count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            (cmp(mid) < 0 ? lo = mid + 1 : hi = mid);
        }
        lower = lo;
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
        if (pos >= upper)
            pos = -1;
    } else if (o == QLatin1String(">=")) {
        pos = d->liveFrom(lower, 1);
    } else if (o == QLatin1String(">")) {
        pos = d->liveFrom(upper, 1);
    } else if (o == QLatin1String("<=")) {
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

void Recordset::close() {
    d->leaveEdit();
    d->store.reset();
    d->order.clear();
    d->posOf.clear();
}

} // namespace db
