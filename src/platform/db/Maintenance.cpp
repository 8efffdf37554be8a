// Compaction and repair of whole data files.
#include "platform/db/Database.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/PageReader.h"
#include "platform/db/SqlText.h"
#include "platform/db/Values.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace db {

namespace {

int g_repairPageLimit = 0;

QString firstRowText(Database& database, const QString& sql) {
    return database.scalar(sql).toString();
}

// A journal that a crash left beside a file holds the file's last committed state; a read-only
// connection cannot play it back and refuses to read. Opening the file for writing plays it back.
// (A journal of a transaction still open elsewhere is no crash's: it stays.)
void rollBackHotJournal(const QString& path) {
    if (!QFileInfo::exists(path + QStringLiteral("-journal")) || !isDatabaseFile(path))
        return;
    auto database = Database::open(path);
    database->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    database->close();
}

// A rollback journal left beside a file belongs to that file: replacing the file under it would let
// SQLite play the old journal into the new file. Opening the file rolls the journal back. Beside a
// missing file or one that is no data file (a work file that a failure left half written) the journal
// restores nothing and goes.
void settleJournal(const QString& path) {
    const QString journal = path + QStringLiteral("-journal");
    if (!QFileInfo::exists(journal))
        return;
    if (isDatabaseFile(path)) {
        rollBackHotJournal(path);
        if (QFileInfo::exists(journal) && QFileInfo(journal).size() > 0)
            throw err::AppError(err::DiskError,
                                QStringLiteral("The journal of '%1' could not be resolved.").arg(path));
    }
    files::removeIfExists(journal);
}

// Checks a finished file before it takes a place; what names the file in the message.
void checkFinished(const QString& path, const QString& what) {
    auto database = Database::open(path);
    const QString verdict = firstRowText(*database, QStringLiteral("PRAGMA quick_check"));
    database->close();
    if (verdict != QLatin1String("ok"))
        throw err::AppError(err::DamagedFile, QStringLiteral("%1 failed its check: %2").arg(what, verdict));
}

} // namespace

QString compactBeside(const QString& source, const QString& target) {
    const QString work = files::workFileBeside(target, QStringLiteral("compact"));
    try {
        rollBackHotJournal(source);
        {
            auto database = Database::inspect(source);
            database->execute(QStringLiteral("VACUUM INTO ?"), {QFileInfo(work).absoluteFilePath()});
            database->close();
        }
        checkFinished(work, QStringLiteral("The compacted file"));
    } catch (...) {
        QFile::remove(work);
        throw;
    }
    return work;
}

void compactDatabase(const QString& source, const QString& target) {
    const QString work = compactBeside(source, target);
    try {
        replaceDatabaseFile(work, target);
    } catch (...) {
        QFile::remove(work);
        throw;
    }
}

void checkDatabase(const QString& path) {
    checkFinished(path, QStringLiteral("'%1'").arg(path));
}

void replaceDatabaseFile(const QString& finished, const QString& target) {
    replaceDatabaseFile(finished, target, target);
}

void replaceDatabaseFile(const QString& finished, const QString& target, const QString& rightsOf) {
    settleJournal(target);
    files::replaceFile(finished, target, rightsOf);
}

void copyDatabaseOver(const QString& source, const QString& target) {
    files::TempCopy copy(source, target);
    try {
        checkFinished(copy.path(), QStringLiteral("'%1'").arg(source));
    } catch (const err::AppError& e) {
        // The message is about the user's file, not about the copy beside the target.
        throw err::AppError(e.number(),
                            QStringLiteral("'%1' cannot be used: %2")
                                .arg(source, QString(e.description()).replace(copy.path(), source)))
            .setSystemError(e.systemError());
    }
    replaceDatabaseFile(copy.path(), target);
    copy.release();
}

void backupDatabase(const QString& source, const QString& target) {
    const QString work = files::workFileBeside(target, QStringLiteral("copy"));
    try {
        {
            auto from = Database::open(source);
            auto to = Database::create(work);
            sqlite3_backup* backup = sqlite3_backup_init(to->handle(), "main", from->handle(), "main");
            if (!backup)
                detail::throwSqlite(to->handle(), sqlite3_errcode(to->handle()));
            // One step copies every page under one read lock: no commit of another connection lands
            // half-way.
            const int stepped = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            if (stepped != SQLITE_DONE)
                detail::throwSqlite(to->handle(), stepped);
            detail::check(to->handle(), finished);
            to->close();
            from->close();
        }
        checkFinished(work, QStringLiteral("'%1'").arg(source));
        replaceDatabaseFile(work, target, source);
    } catch (...) {
        QFile::remove(work + QStringLiteral("-journal"));
        QFile::remove(work);
        try {
            throw;
        } catch (const err::AppError& e) {
            // The work file is the program's own; the user knows the copy by the target's name.
            throw err::AppError(e.number(), QString(e.description()).replace(work, target))
                .setSystemError(e.systemError());
        }
    }
}

namespace {

// The first rowid above after that the table's pages still lead to, when a read above after met a
// damaged page: the smallest start past the damage is searched for, doubling the step and then
// halving it back. Nullopt when nothing further can be read.
std::optional<qint64> nextReadableRowid(sqlite3* from, const QString& table, qint64 after) {
    const QByteArray sql = QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ? ORDER BY rowid LIMIT 1")
                               .arg(detail::quoteIdent(table))
                               .toUtf8();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(from, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return std::nullopt;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(s, sqlite3_finalize);
    // The next rowid above start: a value, "none" (no more rows), or a damaged page.
    enum class Read { Row, None, Damaged };
    qint64 found = 0;
    const auto read = [&](qint64 start) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, start);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            found = sqlite3_column_int64(s, 0);
            return Read::Row;
        }
        return rc == SQLITE_DONE ? Read::None : Read::Damaged;
    };
    qint64 good = 0; // a step that gets past the damage
    for (int bit = 0; bit < 63; ++bit) {
        const qint64 step = qint64(1) << bit;
        if (after > std::numeric_limits<qint64>::max() - step)
            break;
        if (read(after + step) != Read::Damaged) {
            good = step;
            break;
        }
    }
    if (good == 0)
        return std::nullopt;
    qint64 bad = good / 2; // steps up to here meet the damage
    while (good - bad > 1) {
        const qint64 mid = bad + (good - bad) / 2;
        (read(after + mid) == Read::Damaged ? bad : good) = mid;
    }
    if (read(after + good) != Read::Row)
        return std::nullopt;
    return found;
}

// What a rebuild made of one table.
struct Salvage {
    qint64 read = 0;    // rows read from the damaged file
    qint64 written = 0; // rows the new file took (a row that the damage doubled is taken once)
};

// Copies what can be read of one table, keeping each row's rowid (and so its stored order). A
// damaged page ends a read; reading goes on with the rows after it. Every write is checked: a write
// that fails (a full disk) fails the rebuild.
Salvage salvageRows(sqlite3* from, sqlite3* to, const QString& table) {
    Salvage salvage;
    const QByteArray select = QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid > ? ORDER BY rowid")
                                  .arg(detail::quoteIdent(table))
                                  .toUtf8();
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(from, select.constData(), -1, &read, nullptr) != SQLITE_OK) {
        sqlite3_finalize(read);
        return salvage;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> readOwner(read, sqlite3_finalize);
    const int n = sqlite3_column_count(read);
    QStringList names{QStringLiteral("rowid")};
    QStringList marks{QStringLiteral("?")};
    for (int i = 1; i < n; ++i) {
        names << detail::quoteIdent(QString::fromUtf8(sqlite3_column_name(read, i)));
        marks << QStringLiteral("?");
    }
    const QByteArray insert =
        QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
            .arg(detail::quoteIdent(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
            .toUtf8();
    sqlite3_stmt* write = nullptr;
    if (const int rc = sqlite3_prepare_v2(to, insert.constData(), -1, &write, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(write);
        detail::throwSqlite(to, rc);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> writeOwner(write, sqlite3_finalize);
    qint64 last = std::numeric_limits<qint64>::min();
    for (bool resumed = false;; resumed = true) {
        sqlite3_reset(read);
        sqlite3_bind_int64(read, 1, last);
        int rc;
        int copied = 0;
        while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            const int written = sqlite3_step(write);
            sqlite3_reset(write);
            if (written != SQLITE_DONE)
                detail::throwSqlite(to, written);
            salvage.written += sqlite3_changes(to);
            ++salvage.read;
            last = sqlite3_column_int64(read, 0);
            ++copied;
        }
        if (rc == SQLITE_DONE)
            return salvage;
        // A row whose rowid reads but whose values do not is passed over.
        if (resumed && copied == 0)
            ++last;
        const std::optional<qint64> next = nextReadableRowid(from, table, last);
        if (!next)
            return salvage;
        last = *next - 1;
    }
}

struct SchemaItem {
    QString type;
    QString name;
    QString table;
    QString sql;
};

bool isTableOrIndex(const SchemaItem& item) {
    return item.type == QLatin1String("table") || item.type == QLatin1String("index");
}

// Whether the definitions make up a file of their own: a table list that damage garbled (texts read
// under another encoding, a cut statement) does not.
bool buildsAlone(const QList<SchemaItem>& items) {
    sqlite3* scratch = nullptr;
    bool built = sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                 SQLITE_OK;
    if (built)
        detail::registerFunctions(scratch);
    for (const bool tablesFirst : {true, false}) {
        for (const SchemaItem& item : items) {
            if (built && isTableOrIndex(item) == tablesFirst)
                built = sqlite3_exec(scratch, item.sql.toUtf8().constData(), nullptr, nullptr, nullptr) ==
                        SQLITE_OK;
        }
    }
    sqlite3_close(scratch);
    return built;
}

// The file's table list, or nullopt when it cannot be read whole: a damaged page of it ends the
// read, or what was read does not make up a file.
std::optional<QList<SchemaItem>> readSchema(Database& database) {
    QList<SchemaItem> items;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(
        database.handle(),
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
        "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
        -1, &s, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(s)) != SQLITE_ROW)
            break;
        SchemaItem item;
        for (int i = 0; i < 4; ++i) {
            const QString v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            (i == 0 ? item.type : i == 1 ? item.name : i == 2 ? item.table : item.sql) = v;
        }
        items << item;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE || !buildsAlone(items))
        return std::nullopt;
    return items;
}

using Sequences = QList<QPair<QString, qint64>>;

// The highest number each auto-increment counter of the file gave, as far as it can be read.
Sequences readSequences(sqlite3* from) {
    Sequences sequences;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(from, "SELECT name, seq FROM sqlite_sequence", -1, &read, nullptr) == SQLITE_OK) {
        while (sqlite3_step(read) == SQLITE_ROW)
            sequences << qMakePair(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0))),
                qint64(sqlite3_column_int64(read, 1)));
    }
    sqlite3_finalize(read);
    return sequences;
}

// Auto-increment numbers go on from the highest ever given, not from the highest salvaged: a number
// that belonged to a lost or deleted row is not given again.
void keepCounterSequences(const Sequences& sequences, sqlite3* to) {
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* insert = nullptr;
    // No statement of the program or the user writes sqlite_sequence (UserSql.cpp); the connection to
    // the rebuilt file serves the repair alone, which writes it here as the damaged file held it.
    sqlite3_set_authorizer(to, nullptr, nullptr);
    int failed = sqlite3_prepare_v2(to, "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1", -1,
                                    &update, nullptr);
    if (failed == SQLITE_OK)
        failed = sqlite3_prepare_v2(to, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)", -1,
                                    &insert, nullptr);
    for (qsizetype i = 0; failed == SQLITE_OK && i < sequences.size(); ++i) {
        const QByteArray name = sequences[i].first.toUtf8();
        for (sqlite3_stmt* write : {update, insert}) {
            sqlite3_bind_text(write, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(write, 2, sequences[i].second);
        }
        int rc = sqlite3_step(update);
        if (rc == SQLITE_DONE && sqlite3_changes(to) == 0)
            rc = sqlite3_step(insert);
        if (rc != SQLITE_DONE)
            failed = rc;
        sqlite3_reset(update);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    if (failed != SQLITE_OK)
        detail::throwSqlite(to, failed);
}

// Rows the rebuilt file holds below the number written into it.
void compareRowCounts(const QString& work, const QHash<QString, Salvage>& salvaged) {
    auto rebuilt = Database::open(work, true);
    for (auto it = salvaged.constBegin(); it != salvaged.constEnd(); ++it) {
        const qint64 held =
            rebuilt->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(detail::quoteIdent(it.key())))
                .toLongLong();
        if (held != it->written)
            throw err::AppError(err::DiskError,
                                QStringLiteral("The repaired file holds %1 rows of %2, not the %3 "
                                               "that were written.")
                                    .arg(held)
                                    .arg(it.key())
                                    .arg(it->written));
    }
    rebuilt->close();
}

// The highest number the table's counter ever gave, or -1 (no counter, or it cannot be read).
qint64 highestCounterValue(Database& damaged, const QString& table) {
    try {
        const QVariant seq =
            damaged.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
        return seq.isNull() ? -1 : seq.toLongLong();
    } catch (const err::AppError&) {
        return -1;
    }
}

// What each table of the damaged file kept and lost: the rows it held less those read. A table whose
// own pages are too damaged to count had at most as many rows as its counter gave numbers.
QList<TableLoss> tableRows(Database& damaged, const QList<SchemaItem>& schema,
                           const QHash<QString, Salvage>& salvaged) {
    QList<TableLoss> tables;
    for (const SchemaItem& item : schema) {
        if (item.type != QLatin1String("table") || !salvaged.contains(item.name))
            continue;
        const Salvage salvage = salvaged.value(item.name);
        TableLoss loss{item.name};
        loss.recovered = salvage.written;
        try {
            const QString count =
                QStringLiteral("SELECT count(*) FROM %1").arg(detail::quoteIdent(item.name));
            loss.rows = qMax<qint64>(0, damaged.scalar(count).toLongLong() - salvage.read);
        } catch (const err::AppError&) {
            const qint64 highest = highestCounterValue(damaged, item.name);
            loss.counted = false;
            loss.rows = highest < 0 ? -1 : qMax<qint64>(0, highest - salvage.read);
        }
        tables << loss;
    }
    return tables;
}

qint64 totalLost(const QList<TableLoss>& tables) {
    qint64 total = 0;
    for (const TableLoss& loss : tables) {
        if (!loss.counted && loss.rows != 0)
            return -1;
        total += loss.rows;
    }
    return total;
}

void runChecked(Database& database, const QString& sql) {
    detail::check(database.handle(),
                  sqlite3_exec(database.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr));
}

// A new file at work with the tables and indexes of the schema, its own transaction begun.
std::shared_ptr<Database> startRebuild(const QString& work, const QList<SchemaItem>& schema,
                                       qint64 userVersion) {
    auto fresh = Database::create(work);
    if (g_repairPageLimit > 0)
        fresh->scalar(QStringLiteral("PRAGMA max_page_count=%1").arg(g_repairPageLimit));
    fresh->execute(QStringLiteral("PRAGMA user_version=%1").arg(userVersion));
    fresh->beginTrans(Database::Begin::Writing);
    for (const SchemaItem& item : schema) {
        if (isTableOrIndex(item))
            runChecked(*fresh, item.sql);
    }
    return fresh;
}

void addViewsAndTriggers(Database& fresh, const QList<SchemaItem>& schema) {
    for (const SchemaItem& item : schema) {
        if (!isTableOrIndex(item))
            runChecked(fresh, item.sql);
    }
}

// Builds a new file from what the damaged one still gives: its schema, then each table's rows.
// Indexes are made before the rows, so rows that the damage doubled do not break a unique index.
// Every statement is checked: a rebuild that cannot be finished fails.
QHash<QString, Salvage> rebuildInto(Database& damaged, const QList<SchemaItem>& schema, const QString& work) {
    QHash<QString, Salvage> salvaged;
    auto fresh =
        startRebuild(work, schema, damaged.scalar(QStringLiteral("PRAGMA user_version")).toLongLong());
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("table"))
            salvaged.insert(item.name, salvageRows(damaged.handle(), fresh->handle(), item.name));
    }
    keepCounterSequences(readSequences(damaged.handle()), fresh->handle());
    addViewsAndTriggers(*fresh, schema);
    fresh->commitTrans();
    fresh->close();
    return salvaged;
}

// A table of the definitions, as a row read from a page must fit it.
struct Shape {
    QString table;
    QList<FieldDef> fields;
    int rowidColumn = -1; // the INTEGER PRIMARY KEY column, whose value the record leaves Null
    bool counter = false;
};

QList<Shape> shapesOf(Database& fresh, const QList<SchemaItem>& schema) {
    QList<Shape> shapes;
    for (const SchemaItem& item : schema) {
        if (item.type != QLatin1String("table"))
            continue;
        Shape shape{item.name, fresh.fields(item.name)};
        const QVariant alias =
            fresh.scalar(QStringLiteral("SELECT CASE WHEN count(*) = 1 AND upper(max(type)) = 'INTEGER' THEN "
                                        "max(cid) END FROM pragma_table_info(?) WHERE pk > 0"),
                         {item.name});
        shape.rowidColumn = alias.isNull() ? -1 : alias.toInt();
        shape.counter = item.sql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
        shapes << shape;
    }
    return shapes;
}

// Whether the record's values can be a row of the table: as many values as it has columns, each of a
// storage class that the column's guard leaves in it (a whole number may stand for a Single or a
// Double, as SQLite stores a whole REAL as an integer).
bool fits(const pages::Row& row, const Shape& shape) {
    if (row.values.size() != shape.fields.size())
        return false;
    for (qsizetype i = 0; i < row.values.size(); ++i) {
        const QVariant& v = row.values[i];
        if (v.isNull())
            continue;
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
            held = type == QMetaType::LongLong || type == QMetaType::Double;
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

// A row of the file's table list: type, name, table, root page, statement.
bool isSchemaRow(const pages::Row& row) {
    static const QStringList types{QStringLiteral("table"), QStringLiteral("index"), QStringLiteral("view"),
                                   QStringLiteral("trigger")};
    const QVariantList& v = row.values;
    return v.size() == 5 && v[0].typeId() == QMetaType::QString && types.contains(v[0].toString()) &&
           v[1].typeId() == QMetaType::QString && v[3].typeId() == QMetaType::LongLong;
}

// A row of sqlite_sequence: the name of a table with a counter and the highest number it gave.
bool isSequenceRow(const pages::Row& row, const QList<Shape>& shapes) {
    const QVariantList& v = row.values;
    if (v.size() != 2 || v[0].typeId() != QMetaType::QString || v[1].typeId() != QMetaType::LongLong)
        return false;
    return std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) {
        return s.counter && s.table.compare(v[0].toString(), Qt::CaseInsensitive) == 0;
    });
}

// Writes one row read from a page into the rebuilt table, through its guards. A row that a guard or
// an index refuses is not written; a write that fails otherwise (a full disk) fails the rebuild.
bool writeRow(sqlite3* to, sqlite3_stmt* insert, const pages::Row& row, const Shape& shape) {
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, row.rowid);
    for (qsizetype i = 0; i < row.values.size(); ++i) {
        const QVariant& v = i == shape.rowidColumn ? QVariant(row.rowid) : row.values[i];
        const int at = int(i) + 2;
        switch (v.typeId()) {
        case QMetaType::LongLong:
            sqlite3_bind_int64(insert, at, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(insert, at, v.toDouble());
            break;
        case QMetaType::QString: {
            const QByteArray utf8 = v.toString().toUtf8();
            sqlite3_bind_text(insert, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            sqlite3_bind_blob(insert, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            sqlite3_bind_null(insert, at);
        }
    }
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    switch (rc & 0xff) {
    case SQLITE_DONE:
        return sqlite3_changes(to) > 0;
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
        return false;
    default:
        detail::throwSqlite(to, rc);
    }
}

// What a rebuild from the pages made of the file.
struct PageSalvage {
    QHash<QString, Salvage> salvaged;
    QList<TableLoss> tables;
    qint64 unplaced = 0;
};

// Builds a new file from the definitions of the schema and the rows read from the damaged file's
// pages. A leaf whose tree the table list names goes to that table; any other leaf's rows go to the
// one table they all fit. Rows that fit no table, or several, are counted and left out.
PageSalvage rebuildFromPages(const QString& path, const QList<SchemaItem>& schema, const QString& work) {
    const pages::File file = pages::readFile(path);
    auto fresh = startRebuild(work, schema, file.userVersion);
    // The guards hold each row read from a page to its column's rules.
    addViewsAndTriggers(*fresh, schema);
    const QList<Shape> shapes = shapesOf(*fresh, schema);
    const auto shapeNamed = [&](const QString& name) -> int {
        for (qsizetype i = 0; i < shapes.size(); ++i) {
            if (shapes[i].table.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    // What the table list still tells: the tree that holds each table, and its own leaves.
    QHash<quint32, int> treeOf;
    QSet<quint32> listTrees;
    quint32 sequenceTree = 0;
    for (const pages::Leaf& leaf : file.leaves) {
        for (const pages::Row& row : leaf.rows) {
            if (!isSchemaRow(row))
                continue;
            listTrees.insert(leaf.root);
            if (row.values[0].toString() != QLatin1String("table"))
                continue;
            const QString name = row.values[1].toString();
            const auto root = quint32(row.values[3].toLongLong());
            if (name == QLatin1String("sqlite_sequence"))
                sequenceTree = root;
            else if (const int shape = shapeNamed(name); shape >= 0)
                treeOf.insert(root, shape);
        }
    }
    std::vector<std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>> inserts;
    for (const Shape& shape : shapes) {
        QStringList names{QStringLiteral("rowid")};
        QStringList marks{QStringLiteral("?")};
        for (const FieldDef& f : shape.fields) {
            names << detail::quoteIdent(f.name);
            marks << QStringLiteral("?");
        }
        const QByteArray sql = QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                   .arg(detail::quoteIdent(shape.table), names.join(QLatin1Char(',')),
                                        marks.join(QLatin1Char(',')))
                                   .toUtf8();
        sqlite3_stmt* s = nullptr;
        if (const int rc = sqlite3_prepare_v2(fresh->handle(), sql.constData(), -1, &s, nullptr);
            rc != SQLITE_OK) {
            sqlite3_finalize(s);
            detail::throwSqlite(fresh->handle(), rc);
        }
        inserts.emplace_back(s, sqlite3_finalize);
    }
    PageSalvage result;
    QList<qint64> onLeaves(shapes.size(), 0); // rows and unread cells on the leaves of a named tree
    Sequences sequences;
    const auto place = [&](const pages::Row& row, int shape) {
        Salvage& salvage = result.salvaged[shapes[shape].table];
        ++salvage.read;
        if (writeRow(fresh->handle(), inserts[shape].get(), row, shapes[shape]))
            ++salvage.written;
    };
    for (const pages::Leaf& leaf : file.leaves) {
        if (listTrees.contains(leaf.root))
            continue;
        const int named = treeOf.value(leaf.root, -1);
        QList<QList<int>> fitting;
        QSet<int> common;
        bool first = true;
        for (const pages::Row& row : leaf.rows) {
            QList<int> fit;
            for (qsizetype i = 0; i < shapes.size(); ++i) {
                if (fits(row, shapes[i]))
                    fit << int(i);
            }
            fitting << fit;
            if (fit.isEmpty())
                continue;
            const QSet<int> set(fit.begin(), fit.end());
            common = first ? set : common & set;
            first = false;
        }
        if (named >= 0)
            onLeaves[named] += leaf.rows.size() + leaf.unread;
        else if (leaf.root != sequenceTree)
            result.unplaced += leaf.unread;
        for (qsizetype r = 0; r < leaf.rows.size(); ++r) {
            const pages::Row& row = leaf.rows[r];
            if (leaf.root == sequenceTree ||
                (named < 0 && fitting[r].isEmpty() && isSequenceRow(row, shapes))) {
                if (isSequenceRow(row, shapes))
                    sequences << qMakePair(row.values[0].toString(), row.values[1].toLongLong());
                continue;
            }
            // A leaf holds the rows of one table: the one that its tree names, else the one table
            // that every row of it fits, else the one table this row fits.
            int shape = named;
            if (shape < 0 && common.size() == 1)
                shape = *common.begin();
            if (shape < 0 && fitting[r].size() == 1)
                shape = fitting[r].first();
            if (shape >= 0 && fitting[r].contains(shape))
                place(row, shape);
            else if (named < 0)
                ++result.unplaced;
        }
    }
    keepCounterSequences(sequences, fresh->handle());
    fresh->commitTrans();
    fresh->close();
    // A table whose tree was read whole lost what its guards refused; another, what it cannot have
    // held below its counter's highest number, or an unknown number.
    QHash<QString, qint64> highest;
    for (const auto& [name, seq] : std::as_const(sequences))
        highest[name.toLower()] = qMax(highest.value(name.toLower()), seq);
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const Shape& shape = shapes[i];
        TableLoss loss{shape.table};
        loss.recovered = result.salvaged.value(shape.table).written;
        const quint32 root = treeOf.key(int(i), 0);
        if (root != 0 && file.wholeTrees.value(root, false)) {
            loss.rows = onLeaves[i] - loss.recovered;
        } else {
            loss.counted = false;
            loss.rows = shape.counter && highest.contains(shape.table.toLower())
                            ? qMax<qint64>(0, highest.value(shape.table.toLower()) - loss.recovered)
                            : -1;
        }
        result.salvaged[shape.table].written = loss.recovered;
        result.tables << loss;
    }
    return result;
}

// Keeps the damaged original beside the file under a name that no earlier repair took.
QString keptName(const QString& path) {
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".damaged%1").arg(n);
    return name;
}

// Puts the checked rebuilt file in the place of the damaged one, which keeps a second name first, so
// that the file's own name always holds a whole file. Returns the damaged file's new name.
QString putInPlace(const QString& work, const QString& path, const QHash<QString, Salvage>& salvaged) {
    checkFinished(work, QStringLiteral("The repaired file"));
    compareRowCounts(work, salvaged);
    const QString kept = keptName(path);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0) {
        files::copyFileToNew(path, kept);
        QFile::setPermissions(kept, QFile::permissions(path));
    }
    replaceDatabaseFile(work, path);
    return kept;
}

// The file to repair, opened for writing where it can be (a journal that a crash left is played back
// first); a file that the engine refuses as damaged at once (one cut short) is read as far as it goes.
std::shared_ptr<Database> openToRepair(const QString& path) {
    try {
        return Database::open(path);
    } catch (const err::AppError& e) {
        if (e.number() != err::DamagedFile)
            throw;
    }
    return Database::salvage(path);
}

// "ok" for a healthy file; a check that the damage stops half-way gives its error's words.
QString integrityVerdict(Database& database) {
    try {
        return firstRowText(database, QStringLiteral("PRAGMA integrity_check"));
    } catch (const err::AppError& e) {
        if (e.number() != err::DamagedFile)
            throw;
        return e.description();
    }
}

qint64 rowsWritten(const QHash<QString, Salvage>& salvaged) {
    qint64 rows = 0;
    for (const Salvage& salvage : salvaged)
        rows += salvage.written;
    return rows;
}

} // namespace

RepairResult repairDatabase(const QString& path, const QString& definitions) {
    RepairResult result;
    std::shared_ptr<Database> damaged;
    std::optional<QList<SchemaItem>> schema;
    try {
        damaged = openToRepair(path);
        if (integrityVerdict(*damaged) == QLatin1String("ok")) {
            result.healthy = true;
            return result;
        }
        schema = readSchema(*damaged);
    } catch (const err::AppError& e) {
        // A header that the engine refuses, in a file that begins as a data file does, is damage too.
        if (e.number() != err::DamagedFile &&
            !(e.number() == err::UnrecognisedFormat && isDatabaseFile(path)))
            throw;
    }
    const QString work = files::workFileBeside(path, QStringLiteral("repair"));
    try {
        QHash<QString, Salvage> salvaged;
        if (schema) {
            salvaged = rebuildInto(*damaged, *schema, work);
            result.tables = tableRows(*damaged, *schema, salvaged);
            result.unreadRows = totalLost(result.tables);
            damaged->close();
        } else {
            // The table list is lost (wholly or in part): the tables are made from the definitions
            // and the rows read from the pages.
            if (damaged)
                damaged->close();
            auto source = Database::open(definitions, true);
            const std::optional<QList<SchemaItem>> own = readSchema(*source);
            source->close();
            if (!own)
                throw err::AppError(
                    err::DamagedFile,
                    QStringLiteral("The table definitions in '%1' cannot be read.").arg(definitions));
            PageSalvage pageSalvage = rebuildFromPages(path, *own, work);
            salvaged = pageSalvage.salvaged;
            result.tables = pageSalvage.tables;
            result.fromPages = true;
            result.unplacedRows = pageSalvage.unplaced;
            result.unreadRows = totalLost(result.tables);
        }
        // A file of which nothing could be read stays as it was: a file with no rows serves no one.
        if (rowsWritten(salvaged) == 0) {
            QFile::remove(work);
            result.nothingRead = true;
            return result;
        }
        result.kept = putInPlace(work, path, salvaged);
    } catch (...) {
        QFile::remove(work);
        throw;
    }
    return result;
}

void setRepairPageLimit(int pages) {
    g_repairPageLimit = pages;
}

} // namespace db
