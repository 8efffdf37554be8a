// The new file that a repair fills: see Rebuild.h.
#include "platform/db/Rebuild.h"

#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"
#include "platform/db/Values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace db {

namespace {
// Zero sets no limit. It is read when a Rebuilt is constructed, so a later change leaves that one
// as it is.
int g_repairPageLimit = 0;
}

void setRepairPageLimit(int pages) {
    g_repairPageLimit = pages;
}

namespace rebuild {

int repairPageLimit() {
    return g_repairPageLimit;
}

// Splits the schema in two: the constructor makes what this accepts before the rows go in, and
// finish makes the rest after them.
bool isTableOrIndex(const SchemaItem& item) {
    return item.type == QLatin1String("table") || item.type == QLatin1String("index");
}

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Compiles only the first statement in sql, as no tail is asked for; the returned pointer
// finalizes it when dropped.
Statement prepare(sqlite3* db, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &s, nullptr);
        rc != SQLITE_OK) {
        sqlite3_finalize(s);
        detail::throwSqlite(db, rc);
    }
    return Statement(s, sqlite3_finalize);
}

void runChecked(sqlite3* db, const QString& sql) {
    detail::check(db, sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
}

// A quote inside the text is doubled: it's becomes 'it''s'.
QString stringLiteral(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

// A statement that gives 1 when every value bound to it is stored by its column's guard as it is: the
// guard's function (lumeno_fix) on each column, as the column guards call it. A value the guard
// refuses fails the statement; one it would change gives 0.
QString guardCheckSql(const Shape& shape) {
    QStringList unchanged;
    for (qsizetype i = 0; i < shape.fields.size(); ++i) {
        const FieldDef& f = shape.fields[i];
        const bool counter = f.attributes & AutoIncrField;
        // IS, unlike =, gives 1 for a null that stays null. The name goes in with the last arg, so
        // a %1 inside it is not taken for a place to fill.
        unchanged << QStringLiteral("lumeno_fix(?%1, %2, %3, %4) IS ?%1")
                         .arg(i + 1)
                         .arg(int(counter ? FieldType::Long : f.type))
                         .arg(counter ? 4 : f.size)
                         .arg(stringLiteral(shape.table + QLatin1Char('.') + f.name));
    }
    return QStringLiteral("SELECT ") +
           (unchanged.isEmpty() ? QStringLiteral("1") : unchanged.join(QLatin1String(" AND ")));
}

} // namespace

// The lists run side by side: a shape's index also picks its tally and its three statements. The
// statements belong to fresh's connection and have to be finalized before it closes.
struct Rebuilt::Impl {
    std::shared_ptr<Database> fresh;
    QList<SchemaItem> schema;
    QList<Shape> shapes;
    QList<Tally> tallies;
    std::vector<Statement> inserts;
    std::vector<Statement> checks;
    std::vector<Statement> lookups;
};

// Leaves the new file open in one writing transaction, its tables and indexes made. The
// transaction lasts until finish commits it; if that does not happen, the destructor rolls it
// back.
Rebuilt::Rebuilt(const QString& work, const QList<SchemaItem>& schema, qint64 userVersion)
    : d(std::make_unique<Impl>()) {
    d->schema = schema;
    d->fresh = Database::create(work);
    Database& fresh = *d->fresh;
    // Set before the tables are made. Growing past the limit gives SQLITE_FULL, which store throws
    // instead of counting the row as refused.
    if (g_repairPageLimit > 0)
        fresh.scalar(QStringLiteral("PRAGMA max_page_count=%1").arg(g_repairPageLimit));
    fresh.execute(QStringLiteral("PRAGMA user_version=%1").arg(userVersion));
    // The rows go in by rowid, but every index takes them in the order of its own values: with the
    // engine's small default cache a large table's indexes are read from the disk again and again.
    fresh.execute(QStringLiteral("PRAGMA cache_size=-131072"));
    fresh.beginTrans(Database::Begin::Writing);
    // Runs in the schema's order, so a table has to stand before its indexes.
    for (const SchemaItem& item : schema) {
        if (isTableOrIndex(item))
            runChecked(fresh.handle(), item.sql);
    }
    for (const SchemaItem& item : schema) {
        if (item.type != QLatin1String("table"))
            continue;
        Shape shape{item.name, fresh.fields(item.name)};
        // Finds the column that is another name for the rowid: the sole primary key column,
        // declared exactly INTEGER. With one such row max(cid) is simply its index; no key, a key
        // of two columns or another type such as INT gives null, hence -1.
        const QVariant alias =
            fresh.scalar(QStringLiteral("SELECT CASE WHEN count(*) = 1 AND upper(max(type)) = 'INTEGER' THEN "
                                        "max(cid) END FROM pragma_table_info(?) WHERE pk > 0"),
                         {item.name});
        shape.rowidColumn = alias.isNull() ? -1 : alias.toInt();
        shape.counter = item.sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        // The rowid goes first, so it is parameter 1 and field i is parameter i + 2: a table with
        // Id and Name gets (rowid, Id, Name) and three marks.
        QStringList names{QStringLiteral("rowid")};
        QStringList marks{QStringLiteral("?")};
        for (const FieldDef& f : std::as_const(shape.fields)) {
            names << detail::quoteIdent(f.name);
            marks << QStringLiteral("?");
        }
        const QString table = detail::quoteIdent(shape.table);
        d->inserts.push_back(prepare(
            fresh.handle(), QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))));
        d->checks.push_back(prepare(fresh.handle(), guardCheckSql(shape)));
        d->lookups.push_back(
            prepare(fresh.handle(), QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?").arg(table)));
        d->shapes << shape;
        d->tallies << Tally{};
    }
}

// The statements go before their connection closes. After a completed finish, fresh is null and
// nothing is left to roll back.
Rebuilt::~Rebuilt() {
    d->inserts.clear();
    d->checks.clear();
    d->lookups.clear();
    if (d->fresh) {
        if (d->fresh->inTransaction())
            d->fresh->rollback();
        d->fresh->close();
    }
}

const QList<Shape>& Rebuilt::shapes() const {
    return d->shapes;
}

int Rebuilt::shapeNamed(const QString& table) const {
    for (qsizetype i = 0; i < d->shapes.size(); ++i) {
        if (d->shapes[i].table.compare(table, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// This is the tally that store, storePartialRows and losses work on, so a change made through the
// reference shows in the next losses.
Tally& Rebuilt::tally(int shape) {
    return d->tallies[shape];
}

const Tally& Rebuilt::tally(int shape) const {
    return d->tallies[shape];
}

// Tells whether a record read from the damaged file can be a row of this table: exactly one value
// per field, each null or of the kind its column stores. Nulls pass here even where the column
// forbids them; the insert finds that out.
bool Rebuilt::fits(int shapeIndex, const QVariantList& values) const {
    const Shape& shape = d->shapes[shapeIndex];
    if (values.size() != shape.fields.size())
        return false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (v.isNull())
            continue;
        // SQLite keeps an INTEGER PRIMARY KEY column as null in the record, its number being the
        // rowid, so any other value here is not from such a table.
        if (i == shape.rowidColumn)
            return false;
        const int type = v.typeId();
        bool held = false;
        switch (shape.fields[i].type) {
        case FieldType::Boolean:
        case FieldType::Byte:
        case FieldType::Integer:
        case FieldType::Long:
            held = type == QMetaType::LongLong;
            break;
        case FieldType::Single:
        case FieldType::Double:
            // SQLite stores a whole number in a REAL column as an integer, 3.0 as 3, so a qint64
            // is right here. A NaN is refused because binding it would store null.
            held = type == QMetaType::LongLong || (type == QMetaType::Double && !std::isnan(v.toDouble()));
            break;
        case FieldType::Date:
        case FieldType::Text:
        case FieldType::Memo:
            held = type == QMetaType::QString;
            break;
        }
        if (!held)
            return false;
    }
    return true;
}

// The statement is reset before the bind, which fails on one still running, and again after the
// step so that it holds no read open. Other results than a row or none throw, so an engine failure
// is not taken for a missing row.
bool Rebuilt::holds(int shape, qint64 rowid) {
    sqlite3_stmt* s = d->lookups[shape].get();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, rowid);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        detail::throwSqlite(d->fresh->handle(), rc);
    return rc == SQLITE_ROW;
}

// Tries a row in three steps: fits judges the kinds of its values, the check statement asks the
// guards whether they would change any, and only then does the insert run. Refused rowids are
// remembered for losses; a Duplicate changes no tally.
Stored Rebuilt::store(int shapeIndex, qint64 rowid, const QVariantList& values) {
    const Shape& shape = d->shapes[shapeIndex];
    Tally& tally = d->tallies[shapeIndex];
    const auto refuse = [&] {
        tally.refused.insert(rowid);
        return Stored::Refused;
    };
    if (!fits(shapeIndex, values))
        return refuse();
    // The values go in through the program's binding of values, the rowid column as the rowid.
    sqlite3_stmt* check = d->checks[shapeIndex].get();
    sqlite3_stmt* insert = d->inserts[shapeIndex].get();
    sqlite3_reset(check);
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, rowid);
    // Field i is parameter i + 1 of the check but i + 2 of the insert, whose first is the rowid.
    // The rowid column's null is replaced by the rowid, so the guard judges the real number.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& v = i == shape.rowidColumn ? QVariant(rowid) : values[i];
        detail::bindValue(check, int(i) + 1, v);
        detail::bindValue(insert, int(i) + 2, v);
    }
    const int checked = sqlite3_step(check);
    const bool unchanged = checked == SQLITE_ROW && sqlite3_column_int(check, 0) == 1;
    sqlite3_reset(check);
    // A guard's refusal arrives as an error or a constraint and only costs this row; other
    // failures end the repair. The mask cuts an extended code to its basic one: 1555 & 0xff is 19,
    // SQLITE_CONSTRAINT.
    if (checked != SQLITE_ROW && (checked & 0xff) != SQLITE_ERROR && (checked & 0xff) != SQLITE_CONSTRAINT)
        detail::throwSqlite(d->fresh->handle(), checked);
    if (!unchanged)
        return refuse();
    const int rc = sqlite3_step(insert);
    // Read before the reset, since the connection's error code speaks of the latest call.
    const int extended = sqlite3_extended_errcode(d->fresh->handle());
    sqlite3_reset(insert);
    if (rc == SQLITE_DONE) {
        ++tally.stored;
        return Stored::Kept;
    }
    // Only a clash on the primary key or rowid is a Duplicate; one on another unique index falls
    // through to the switch and is refused.
    if (extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_ROWID)
        return Stored::Duplicate;
    // These failures lie in the row itself. The rest, such as a full disk or a read error, would
    // meet the next rows too, so they throw.
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return refuse();
    default:
        detail::throwSqlite(d->fresh->handle(), rc);
    }
}

// Belongs after the whole rows: a row in part takes its rowid only if that is still free, and a
// whole copy stored later would come back as Duplicate. Rows kept here count in stored as well as
// in storedInPart.
void Rebuilt::storePartialRows() {
    for (int shape = 0; shape < int(d->shapes.size()); ++shape) {
        Tally& tally = d->tallies[shape];
        for (const auto& [rowid, values] : std::as_const(tally.partial)) {
            if (!holds(shape, rowid) && store(shape, rowid, values) == Stored::Kept)
                ++tally.storedInPart;
        }
    }
}

// Has to run before finish, which drops the lookups and the database used here.
QList<TableLoss> Rebuilt::losses(const Sequences& sequences) {
    QHash<QString, qint64> highest;
    for (const auto& [name, seq] : sequences)
        highest[name.toLower()] = qMax(highest.value(name.toLower()), seq);
    QList<TableLoss> out;
    for (qsizetype i = 0; i < d->shapes.size(); ++i) {
        const Shape& shape = d->shapes[i];
        Tally& tally = d->tallies[i];
        TableLoss loss{shape.table};
        loss.recovered = tally.stored;
        loss.inPart = tally.storedInPart;
        qint64 notStored = tally.unread;
        // Refused rows are left to the next loop so that none counts twice. With unread 2, partial
        // rows 7 and 9, 7 refused and 9 held, the sum is 2 + 0 + 1 = 3.
        for (const auto& [rowid, values] : std::as_const(tally.partial)) {
            if (!tally.refused.contains(rowid) && !holds(int(i), rowid))
                ++notStored;
        }
        // A refused rowid may still be held, when another copy of the row was stored; then nothing
        // is lost.
        for (const qint64 rowid : std::as_const(tally.refused)) {
            if (!holds(int(i), rowid))
                ++notStored;
        }
        // Three ways to a number, the surest first: what was seen and not stored, then the indexed
        // count less the rows stored (100 - 97 = 3), then an estimate with counted false. An
        // indexed count below stored cannot be the table's total and is passed over.
        if (tally.whole && !tally.doubtful) {
            loss.rows = notStored;
        } else if (tally.indexed >= tally.stored) {
            loss.rows = tally.indexed - tally.stored;
        } else {
            loss.counted = false;
            const QString key = shape.table.toLower();
            if (shape.counter && highest.contains(key)) {
                // The rows of a counter's table bear numbers from 1 to its highest: at most that many.
                const qint64 top = qMax(
                    highest.value(key),
                    d->fresh
                        ->scalar(
                            QStringLiteral("SELECT max(rowid) FROM %1").arg(detail::quoteIdent(shape.table)))
                        .toLongLong());
                // With a highest number of 50, a largest rowid of 48, 40 rows stored and 2 known
                // as not stored, this gives max(2, 50 - 40) = 10. Numbers of rows deleted before
                // the damage are in it too.
                loss.rows = qMax(notStored, top - tally.stored);
            } else {
                // Nothing bounds the loss here, so -1 stands for an unknown number.
                loss.rows = -1;
            }
        }
        out << loss;
    }
    return out;
}

// Completes the file and closes it; store, holds and losses cannot be called afterwards. Whatever
// throws before the commit leaves the transaction open for the destructor to roll back.
void Rebuilt::finish(const Sequences& sequences) {
    sqlite3* to = d->fresh->handle();
    // No statement of the program or the user writes sqlite_sequence (UserSql.cpp); the connection to
    // the new file serves the repair alone, which writes it here as the damaged file held it.
    // Auto-increment numbers go on from the highest ever given, not from the highest kept: a number
    // that belonged to a lost or deleted row is not given again.
    sqlite3_set_authorizer(to, nullptr, nullptr);
    // SQLite makes sqlite_sequence with the first AUTOINCREMENT table; without one, preparing
    // these statements would fail.
    if (std::any_of(d->shapes.begin(), d->shapes.end(), [](const Shape& s) { return s.counter; })) {
        Statement update =
            prepare(to, QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1"));
        Statement insert =
            prepare(to, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)"));
        for (const auto& [name, seq] : sequences) {
            const int shape = shapeNamed(name);
            if (shape < 0 || !d->shapes[shape].counter || seq < 0)
                continue;
            // The name as the schema spells it, since the comparison in the UPDATE minds case
            // while shapeNamed does not.
            const QByteArray table = d->shapes[shape].table.toUtf8();
            for (sqlite3_stmt* write : {update.get(), insert.get()}) {
                sqlite3_reset(write);
                sqlite3_bind_text(write, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(write, 2, seq);
            }
            // A table that got no rows has no line in sqlite_sequence yet, so an update that
            // changes nothing is followed by the insert. Where there is one, max keeps the higher
            // number: 48 from the stored rows and 50 from the damaged file give 50.
            int rc = sqlite3_step(update.get());
            if (rc == SQLITE_DONE && sqlite3_changes(to) == 0)
                rc = sqlite3_step(insert.get());
            if (rc != SQLITE_DONE)
                detail::throwSqlite(to, rc);
        }
    }
    // Finalized here because the connection closes below.
    d->inserts.clear();
    d->checks.clear();
    d->lookups.clear();
    // The column guards are made anew from the tables' columns, not copied: damage may have changed a
    // guard's text (a column's name) without making it unreadable.
    for (const SchemaItem& item : std::as_const(d->schema)) {
        // Views and triggers come only now, so that no trigger fired while store put the rows in.
        if (!isTableOrIndex(item) &&
            !(item.type == QLatin1String("trigger") && item.name.startsWith(QLatin1String("lumeno_"))))
            runChecked(to, item.sql);
    }
    // Made inside the same transaction, so the rows are not committed without their guards.
    d->fresh->renewColumnGuards();
    d->fresh->commitTrans();
    d->fresh->close();
    d->fresh.reset();
}

} // namespace rebuild

} // namespace db
