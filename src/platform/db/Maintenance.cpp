// Compaction and repair of whole data files.
#include "platform/db/Database.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/PageReader.h"
#include "platform/db/Rebuild.h"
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
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

namespace {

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

using rebuild::Rebuilt;
using rebuild::SchemaItem;
using rebuild::Sequences;
using rebuild::Stored;
using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepareRead(sqlite3* from, const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(from, utf8.constData(), int(utf8.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    return Statement(s, sqlite3_finalize);
}

// Where reading a table on from a rowid stands.
enum class Read { Row, None, Damaged };

// Past a damaged page: the smallest start above after from which the table reads again, searched for
// by doubling the step up to the largest rowid and then halving it back. Gives that start (reading
// "rowid > start" goes on from there) and whether a row lies above it; nullopt when no start above
// after reads. Each probe is one descent of the table's tree.
std::optional<std::pair<qint64, bool>> nextReadableStart(sqlite3_stmt* probe, qint64 after) {
    const auto read = [&](qint64 start) {
        sqlite3_reset(probe);
        sqlite3_bind_int64(probe, 1, start);
        const int rc = sqlite3_step(probe);
        sqlite3_reset(probe);
        return rc == SQLITE_ROW ? Read::Row : rc == SQLITE_DONE ? Read::None : Read::Damaged;
    };
    // The distance to the largest rowid, in unsigned arithmetic: from the smallest rowid it is 2^64 - 1.
    const quint64 room = quint64(std::numeric_limits<qint64>::max()) - quint64(after);
    if (room == 0)
        return std::nullopt;
    const auto at = [&](quint64 step) { return qint64(quint64(after) + step); };
    quint64 bad = 0;
    quint64 good = 0;
    Read found = Read::Damaged;
    for (int bit = 0; bit < 64; ++bit) {
        const quint64 step = qMin(quint64(1) << bit, room);
        if ((found = read(at(step))) != Read::Damaged) {
            good = step;
            break;
        }
        bad = step;
        if (step == room)
            break;
    }
    if (good == 0)
        return std::nullopt;
    while (good - bad > 1) {
        const quint64 mid = bad + (good - bad) / 2;
        const Read r = read(at(mid));
        if (r == Read::Damaged) {
            bad = mid;
        } else {
            good = mid;
            found = r;
        }
    }
    return std::make_pair(at(good), found == Read::Row);
}

// A value as SQLite read it; nullopt for a text that is no UTF-8 (damage), which no row of the
// program holds.
std::optional<QVariant> readValue(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(s, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, col));
    case SQLITE_TEXT: {
        const QByteArray bytes(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                               sqlite3_column_bytes(s, col));
        const QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes)
            return std::nullopt;
        return QVariant(text);
    }
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char*>(sqlite3_column_blob(s, col)), sqlite3_column_bytes(s, col)));
    default:
        return QVariant();
    }
}

// Reads through SQLite what it can of one table, in rowid order, and stores each row that reading the
// pages did not give (a row it refused or passed over stays out). A damaged page ends a read; reading
// goes on past it. The rowid read on from only ever grows, so rows out of order (a damaged tree) cannot
// bring the reading back; the rows and the resumptions are bounded by the file's size. Marks the
// table whole when SQLite read it to its end, in order, without damage.
void salvageRows(sqlite3* from, Rebuilt& to, int shape, qint64 fileSize) {
    const QString table = detail::quoteIdent(to.shapes()[shape].table);
    Statement read = prepareRead(
        from, QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid > ? ORDER BY rowid").arg(table));
    Statement probe = prepareRead(
        from, QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ? ORDER BY rowid LIMIT 1").arg(table));
    if (!read || !probe)
        return;
    const int columns = sqlite3_column_count(read.get()) - 1;
    const int alias = to.shapes()[shape].rowidColumn;
    rebuild::Tally& tally = to.tally(shape);
    // A row takes at least four bytes of a page (its cell pointer, sizes and rowid); a damaged page
    // costs a resumption, and a file has no more pages than it has 512-byte blocks.
    qint64 rowsLeft = fileSize / 4 + 1;
    qint64 resumptionsLeft = fileSize / 512 + 1;
    bool whole = true;
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        sqlite3_reset(read.get());
        sqlite3_bind_int64(read.get(), 1, after);
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            if (--rowsLeft < 0)
                return;
            const qint64 rowid = sqlite3_column_int64(read.get(), 0);
            if (rowid <= after)
                whole = false; // out of order: taken all the same, as one row per rowid
            after = qMax(after, rowid);
            if (tally.refused.contains(rowid) || tally.passedOver.contains(rowid) || to.holds(shape, rowid))
                continue;
            QVariantList values;
            bool readable = true;
            for (int i = 0; i < columns && readable; ++i) {
                const std::optional<QVariant> v = readValue(read.get(), i + 1);
                readable = v.has_value();
                values << (i == alias ? QVariant() : v.value_or(QVariant()));
            }
            if (readable)
                to.store(shape, rowid, values);
            else
                tally.refused.insert(rowid);
        }
        if (rc == SQLITE_DONE) {
            if (whole)
                tally.whole = true;
            return;
        }
        whole = false;
        if (--resumptionsLeft < 0)
            return;
        const std::optional<std::pair<qint64, bool>> next = nextReadableStart(probe.get(), after);
        if (!next || !next->second)
            return;
        after = next->first;
    }
}

// The rows of a table as its indexes count them, where each index that reads to its end gives the same
// number; -1 when none does or they differ. An index has an entry for each row, so it counts a table
// whose own pages are damaged.
qint64 indexedRows(sqlite3* from, const QList<SchemaItem>& schema, const QString& table) {
    qint64 rows = -1;
    for (const SchemaItem& item : schema) {
        if (item.type != QLatin1String("index") || item.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        Statement count =
            prepareRead(from, QStringLiteral("SELECT count(*) FROM %1 INDEXED BY %2")
                                  .arg(detail::quoteIdent(table), detail::quoteIdent(item.name)));
        if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
            continue;
        const qint64 n = sqlite3_column_int64(count.get(), 0);
        if (rows >= 0 && rows != n)
            return -1;
        rows = n;
    }
    return rows;
}

// A database in memory made of the table list's tables and indexes (and, with everything, its views
// and triggers); null when a statement of it fails.
std::unique_ptr<sqlite3, int (*)(sqlite3*)> buildInMemory(const QList<SchemaItem>& items, bool everything) {
    sqlite3* scratch = nullptr;
    bool built = sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                 SQLITE_OK;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(scratch, sqlite3_close);
    if (built)
        detail::registerFunctions(scratch);
    for (const bool tablesFirst : {true, false}) {
        for (const SchemaItem& item : items) {
            if (built && rebuild::isTableOrIndex(item) == tablesFirst && (everything || tablesFirst))
                built = sqlite3_exec(scratch, item.sql.toUtf8().constData(), nullptr, nullptr, nullptr) ==
                        SQLITE_OK;
        }
    }
    if (!built)
        owner.reset();
    return owner;
}

// Whether the definitions make up a file of their own: a table list that damage garbled (texts read
// under another encoding, a cut statement) does not.
bool buildsAlone(const QList<SchemaItem>& items) {
    return buildInMemory(items, true) != nullptr;
}

// The names of a built table's columns, in order and in lower case.
QStringList columnNames(sqlite3* db, const QString& table) {
    QStringList names;
    Statement s = prepareRead(db, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    if (!s)
        return names;
    const QByteArray utf8 = table.toUtf8();
    sqlite3_bind_text(s.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))).toLower();
    return names;
}

// Whether damage changed the text of the file's table list where it still reads: a table of the
// definitions that the file holds with as many columns, but not of the same names, would give a file
// that the program cannot use. A table with other columns (one that an older version made, or that its
// users added fields to) is the file's own.
bool garbledTables(const QList<SchemaItem>& file, const QList<SchemaItem>& definitions) {
    auto own = buildInMemory(file, false);
    auto wanted = buildInMemory(definitions, false);
    if (!own || !wanted)
        return true;
    for (const SchemaItem& item : definitions) {
        if (item.type != QLatin1String("table"))
            continue;
        const QStringList have = columnNames(own.get(), item.name);
        const QStringList want = columnNames(wanted.get(), item.name);
        if (have.size() == want.size() && have != want)
            return true;
    }
    return false;
}

// The file's table list with the page that heads each tree, or nullopt when it cannot be read whole:
// a damaged page of it ends the read, or what was read does not make up a file.
std::optional<QList<SchemaItem>> readSchema(Database& database) {
    QList<SchemaItem> items;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(
        database.handle(),
        "SELECT type, name, tbl_name, sql, rootpage FROM sqlite_master WHERE sql IS NOT NULL AND name NOT "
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
        const qint64 root = sqlite3_column_int64(s, 4);
        item.root = root > 0 && root <= std::numeric_limits<quint32>::max() ? quint32(root) : 0;
        items << item;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE || !buildsAlone(items))
        return std::nullopt;
    return items;
}

// The page of sqlite_sequence's tree, 0 when it cannot be read.
quint32 sequenceRoot(sqlite3* from) {
    Statement s = prepareRead(
        from, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_sequence'"));
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return 0;
    const qint64 root = sqlite3_column_int64(s.get(), 0);
    return root > 0 && root <= std::numeric_limits<quint32>::max() ? quint32(root) : 0;
}

// The highest number each auto-increment counter of the file gave, as far as SQLite reads it.
Sequences readSequences(sqlite3* from) {
    Sequences sequences;
    Statement read = prepareRead(from, QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
    while (read && sqlite3_step(read.get()) == SQLITE_ROW) {
        if (sqlite3_column_type(read.get(), 0) == SQLITE_TEXT &&
            sqlite3_column_type(read.get(), 1) == SQLITE_INTEGER)
            sequences << qMakePair(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), 0))),
                qint64(sqlite3_column_int64(read.get(), 1)));
    }
    return sequences;
}

// Rows the rebuilt file holds other than the number stored in it.
void compareRowCounts(const QString& work, const QList<TableLoss>& tables) {
    auto rebuilt = Database::open(work, true);
    for (const TableLoss& table : tables) {
        const qint64 held =
            rebuilt->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(detail::quoteIdent(table.table)))
                .toLongLong();
        if (held != table.recovered)
            throw err::AppError(err::DiskError,
                                QStringLiteral("The repaired file holds %1 rows of %2, not the %3 "
                                               "that were written.")
                                    .arg(held)
                                    .arg(table.table)
                                    .arg(table.recovered));
    }
    rebuilt->close();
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

// Keeps the damaged original beside the file under a name that no earlier repair took.
QString keptName(const QString& path) {
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".damaged%1").arg(n);
    return name;
}

// The name that the damaged file takes while its repaired file is put in its place.
QString pendingName(const QString& path) {
    return path + QStringLiteral(".damaged-pending");
}

// Whether the two names are one file.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Puts the checked rebuilt file in the place of the damaged one, so that the file's own name always
// holds a whole file. The damaged file first takes a second name, the pending one, which only a repair
// gives; once the rebuilt file has its place that name holds the damaged file alone and becomes the
// kept name. A failure before that takes the second name away again; a repair broken off in between
// leaves the pending name, which the next repair settles. Returns the damaged file's new name.
QString putInPlace(const QString& work, const QString& path) {
    checkFinished(work, QStringLiteral("The repaired file"));
    const QString pending = pendingName(path);
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(pending).constData()) != 0) {
        files::copyFileToNew(path, pending);
        QFile::setPermissions(pending, QFile::permissions(path));
    }
    try {
        replaceDatabaseFile(work, path);
    } catch (...) {
        QFile::remove(pending);
        throw;
    }
    const QString kept = keptName(path);
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(kept).constData()) != 0)
        return pending;
    return kept;
}

// The file to repair, opened for writing where it can be (a journal that a crash left is played back
// first); a file that the engine refuses as damaged at once (one cut short, or whose header counts more
// pages than it holds) is read as far as it goes, and is damaged whatever its check says. salvaged
// tells which.
std::shared_ptr<Database> openToRepair(const QString& path, bool& salvaged) {
    salvaged = false;
    try {
        return Database::open(path);
    } catch (const err::AppError& e) {
        if (e.number() != err::DamagedFile)
            throw;
    }
    salvaged = true;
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

// The table list the rebuilt file is made from: the damaged file's own, else the one of the file at
// definitions.
QList<SchemaItem> definitionsOf(const QString& definitions) {
    auto source = Database::open(definitions, true);
    const std::optional<QList<SchemaItem>> own = readSchema(*source);
    source->close();
    if (!own)
        throw err::AppError(err::DamagedFile,
                            QStringLiteral("The table definitions in '%1' cannot be read.").arg(definitions));
    return *own;
}

// Reads the damaged file both ways into the new file at work: page by page always, then through
// SQLite where SQLite reads its table list. What each table kept and lost goes into result.
void rebuildInto(const QString& path, Database* damaged, const std::optional<QList<SchemaItem>>& schema,
                 const QString& definitions, const QString& work, RepairResult& result) {
    pages::Reader reader(path);
    const qint64 userVersion = damaged && schema
                                   ? damaged->scalar(QStringLiteral("PRAGMA user_version")).toLongLong()
                                   : reader.userVersion();
    Rebuilt rebuilt(work, schema ? *schema : definitionsOf(definitions), userVersion);
    const quint32 sequencePage = damaged && schema ? sequenceRoot(damaged->handle()) : 0;
    rebuild::PagesRead fromPages = rebuild::storeFromPages(reader, rebuilt, schema, sequencePage);
    Sequences sequences = fromPages.sequences;
    if (damaged && schema) {
        const qint64 fileSize = QFileInfo(path).size();
        for (int shape = 0; shape < int(rebuilt.shapes().size()); ++shape) {
            salvageRows(damaged->handle(), rebuilt, shape, fileSize);
            if (!rebuilt.tally(shape).whole || rebuilt.tally(shape).doubtful)
                rebuilt.tally(shape).indexed =
                    indexedRows(damaged->handle(), *schema, rebuilt.shapes()[shape].table);
        }
        sequences += readSequences(damaged->handle());
    }
    rebuilt.storePartialRows();
    result.tables = rebuilt.losses(sequences);
    result.fromPages = !schema;
    result.unplacedRows = fromPages.unplaced;
    result.unreadRows = totalLost(result.tables);
    rebuilt.finish(sequences);
}

} // namespace

void settleInterruptedRepair(const QString& path) {
    const QString pending = pendingName(path);
    if (!QFileInfo::exists(pending))
        return;
    // Broken off before the rebuilt file took its place: the pending name is a second name of the data
    // file, and goes. After: it names the damaged original, which is kept.
    if (sameFile(pending, path))
        QFile::remove(pending);
    else
        QFile::rename(pending, keptName(path));
}

RepairResult repairDatabase(const QString& path, const QString& definitions, const RepairFinish& finish) {
    settleInterruptedRepair(path);
    RepairResult result;
    std::shared_ptr<Database> damaged;
    std::optional<QList<SchemaItem>> schema;
    try {
        bool salvaged = false;
        damaged = openToRepair(path, salvaged);
        const bool checked = integrityVerdict(*damaged) == QLatin1String("ok");
        schema = readSchema(*damaged);
        // Without definitions to hold it to (a prototype that cannot be read) the file's own list stands.
        std::optional<QList<SchemaItem>> wanted;
        try {
            wanted = definitionsOf(definitions);
        } catch (const err::AppError&) {
        }
        const bool garbled = schema && wanted && garbledTables(*schema, *wanted);
        if (garbled)
            schema.reset();
        if (checked && !salvaged && !garbled) {
            result.healthy = true;
            return result;
        }
    } catch (const err::AppError& e) {
        // A header that the engine refuses is damage too (the first bytes included): what the pages
        // still hold is read, and a file that holds no row of a table is left as it was.
        if (e.number() != err::DamagedFile && e.number() != err::UnrecognisedFormat)
            throw;
    }
    const QString work = files::workFileBeside(path, QStringLiteral("repair"));
    try {
        rebuildInto(path, damaged.get(), schema, definitions, work, result);
        if (damaged)
            damaged->close();
        // A file of which nothing could be read stays as it was: a file with no rows serves no one.
        if (std::all_of(result.tables.begin(), result.tables.end(),
                        [](const TableLoss& t) { return t.recovered == 0; })) {
            QFile::remove(work);
            result.nothingRead = true;
            return result;
        }
        compareRowCounts(work, result.tables);
        if (finish) {
            auto rebuilt = Database::open(work);
            finish(*rebuilt, result);
            rebuilt->close();
        }
        result.kept = putInPlace(work, path);
    } catch (...) {
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-journal"));
        throw;
    }
    return result;
}

} // namespace db
