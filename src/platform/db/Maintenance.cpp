// Compaction and repair of whole data files.
#include "platform/db/Database.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>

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
                                .arg(source, QString(e.description()).replace(copy.path(), source)));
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
            throw err::AppError(e.number(), QString(e.description()).replace(work, target));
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

QList<SchemaItem> readSchema(Database& damaged) {
    QList<SchemaItem> items;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(
        damaged.handle(),
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
        "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
        -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        SchemaItem item;
        for (int i = 0; i < 4; ++i) {
            const QString v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            (i == 0 ? item.type : i == 1 ? item.name : i == 2 ? item.table : item.sql) = v;
        }
        items << item;
    }
    sqlite3_finalize(s);
    return items;
}

// Auto-increment numbers go on from the highest ever given, not from the highest salvaged: a number
// that belonged to a lost or deleted row is not given again.
void keepCounterSequences(sqlite3* from, sqlite3* to) {
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* insert = nullptr;
    int failed = SQLITE_OK;
    // No statement of the program or the user writes sqlite_sequence (UserSql.cpp); the connection to
    // the rebuilt file serves the repair alone, which writes it here as the damaged file held it.
    sqlite3_set_authorizer(to, nullptr, nullptr);
    if (sqlite3_prepare_v2(from, "SELECT name, seq FROM sqlite_sequence", -1, &read, nullptr) == SQLITE_OK) {
        failed = sqlite3_prepare_v2(to, "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1", -1,
                                    &update, nullptr);
        if (failed == SQLITE_OK)
            failed = sqlite3_prepare_v2(to, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)", -1,
                                        &insert, nullptr);
        while (failed == SQLITE_OK && sqlite3_step(read) == SQLITE_ROW) {
            for (sqlite3_stmt* write : {update, insert}) {
                sqlite3_bind_value(write, 1, sqlite3_column_value(read, 0));
                sqlite3_bind_value(write, 2, sqlite3_column_value(read, 1));
            }
            int rc = sqlite3_step(update);
            if (rc == SQLITE_DONE && sqlite3_changes(to) == 0)
                rc = sqlite3_step(insert);
            if (rc != SQLITE_DONE)
                failed = rc;
            sqlite3_reset(update);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(read);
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

// What each table of the damaged file lost: the rows it held less those read. A table whose own pages
// are too damaged to count had at most as many rows as its counter gave numbers.
QList<TableLoss> lostRows(Database& damaged, const QHash<QString, Salvage>& salvaged) {
    QList<TableLoss> lost;
    for (const SchemaItem& item : readSchema(damaged)) {
        if (item.type != QLatin1String("table") || !salvaged.contains(item.name))
            continue;
        const qint64 read = salvaged.value(item.name).read;
        TableLoss loss{item.name};
        try {
            const QString count =
                QStringLiteral("SELECT count(*) FROM %1").arg(detail::quoteIdent(item.name));
            loss.rows = qMax<qint64>(0, damaged.scalar(count).toLongLong() - read);
        } catch (const err::AppError&) {
            const qint64 highest = highestCounterValue(damaged, item.name);
            loss.counted = false;
            loss.rows = highest < 0 ? -1 : qMax<qint64>(0, highest - read);
        }
        if (loss.rows != 0)
            lost << loss;
    }
    return lost;
}

qint64 totalOf(const QList<TableLoss>& lost) {
    qint64 total = 0;
    for (const TableLoss& loss : lost) {
        if (!loss.counted)
            return -1;
        total += loss.rows;
    }
    return total;
}

void runChecked(Database& database, const QString& sql) {
    detail::check(database.handle(),
                  sqlite3_exec(database.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr));
}

// Builds a new file from what the damaged one still gives: its schema, then each table's rows.
// Indexes are made before the rows, so rows that the damage doubled do not break a unique index.
// Every statement is checked: a rebuild that cannot be finished fails.
QHash<QString, Salvage> rebuildInto(Database& damaged, const QString& work) {
    const QList<SchemaItem> schema = readSchema(damaged);
    QHash<QString, Salvage> salvaged;
    auto fresh = Database::create(work);
    if (g_repairPageLimit > 0)
        fresh->scalar(QStringLiteral("PRAGMA max_page_count=%1").arg(g_repairPageLimit));
    fresh->execute(QStringLiteral("PRAGMA user_version=%1")
                       .arg(damaged.scalar(QStringLiteral("PRAGMA user_version")).toInt()));
    fresh->beginTrans(Database::Begin::Writing);
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("table") || item.type == QLatin1String("index"))
            runChecked(*fresh, item.sql);
    }
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("table"))
            salvaged.insert(item.name, salvageRows(damaged.handle(), fresh->handle(), item.name));
    }
    keepCounterSequences(damaged.handle(), fresh->handle());
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("view") || item.type == QLatin1String("trigger"))
            runChecked(*fresh, item.sql);
    }
    fresh->commitTrans();
    fresh->close();
    return salvaged;
}

// Keeps the damaged original beside the file under a name that no earlier repair took.
QString keptName(const QString& path) {
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".damaged%1").arg(n);
    return name;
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

} // namespace

RepairResult repairDatabase(const QString& path) {
    RepairResult result;
    auto damaged = openToRepair(path);
    if (integrityVerdict(*damaged) == QLatin1String("ok")) {
        result.healthy = true;
        return result;
    }
    const QString work = files::workFileBeside(path, QStringLiteral("repair"));
    try {
        const QHash<QString, Salvage> salvaged = rebuildInto(*damaged, work);
        result.lost = lostRows(*damaged, salvaged);
        result.unreadRows = totalOf(result.lost);
        damaged->close();
        checkFinished(work, QStringLiteral("The repaired file"));
        compareRowCounts(work, salvaged);
        // The original keeps a second name first, so the file's own name always holds a whole file.
        result.kept = keptName(path);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(result.kept).constData()) != 0) {
            files::copyFileToNew(path, result.kept);
            QFile::setPermissions(result.kept, QFile::permissions(path));
        }
        replaceDatabaseFile(work, path);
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
