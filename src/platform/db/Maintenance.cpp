// Compaction and repair of whole data files.
#include "platform/db/Database.h"

#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace db {

namespace {

// A name beside target that no file has yet.
QString freshNameBeside(const QString& target, const QString& tag) {
    const QFileInfo info(target);
    for (;;) {
        const QString name = info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                             tag + QUuid::createUuid().toString(QUuid::Id128).left(8);
        if (!QFileInfo::exists(name))
            return name;
    }
}

[[noreturn]] void fileError(const QString& path) {
    throw err::AppError(err::FileAccess, err::description(err::FileAccess) +
                                             QStringLiteral(" (%1: %2)").arg(path, strerror(errno)));
}

void syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        fileError(path);
    }
    ::close(fd);
}

void syncFolder(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Renames from over to, atomically; the folder entry is synced so the rename survives a power cut.
void renameOver(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fileError(to);
    syncFolder(to);
}

QString firstRowText(Database& database, const QString& sql) {
    return database.scalar(sql).toString();
}

// A rollback journal left beside a file belongs to that file: replacing the file under it would let
// SQLite play the old journal into the new file. Opening the file rolls the journal back.
void settleJournal(const QString& path) {
    const QString journal = path + QStringLiteral("-journal");
    if (!QFileInfo::exists(journal))
        return;
    if (isDatabaseFile(path)) {
        auto database = Database::open(path);
        database->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        database->close();
    }
    if (QFileInfo::exists(journal) && QFileInfo(journal).size() > 0)
        throw err::AppError(err::DiskError, QStringLiteral("The journal of '%1' could not be resolved.").arg(path));
    QFile::remove(journal);
}

// Checks a finished file and makes it durable before it takes a place.
void checkAndSync(const QString& path) {
    auto database = Database::open(path);
    const QString verdict = firstRowText(*database, QStringLiteral("PRAGMA quick_check"));
    database->close();
    if (verdict != QLatin1String("ok"))
        throw err::AppError(err::DamagedFile, QStringLiteral("The compacted file failed its check: %1").arg(verdict));
    syncFile(path);
}

} // namespace

void compactDatabase(const QString& source, const QString& target) {
    const QString work = freshNameBeside(target, QStringLiteral(".compact-"));
    try {
        {
            auto database = Database::open(source, true);
            database->execute(QStringLiteral("VACUUM INTO ?"), {QFileInfo(work).absoluteFilePath()});
            database->close();
        }
        checkAndSync(work);
        settleJournal(target);
        renameOver(work, target);
    } catch (...) {
        QFile::remove(work);
        throw;
    }
}

namespace {

// Copies what can be read of one table; reading stops at the first damaged page of the table.
void salvageRows(sqlite3* from, sqlite3* to, const QString& table) {
    const QByteArray select = QStringLiteral("SELECT * FROM %1").arg(detail::quoteIdent(table)).toUtf8();
    sqlite3_stmt* read = nullptr;
    if (sqlite3_prepare_v2(from, select.constData(), -1, &read, nullptr) != SQLITE_OK) {
        sqlite3_finalize(read);
        return;
    }
    const int n = sqlite3_column_count(read);
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    const QByteArray insert = QStringLiteral("INSERT OR IGNORE INTO %1 VALUES (%2)")
                                  .arg(detail::quoteIdent(table), marks.join(QLatin1Char(',')))
                                  .toUtf8();
    sqlite3_stmt* write = nullptr;
    if (sqlite3_prepare_v2(to, insert.constData(), -1, &write, nullptr) == SQLITE_OK) {
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            sqlite3_step(write);
            sqlite3_reset(write);
        }
    }
    sqlite3_finalize(write);
    sqlite3_finalize(read);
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

// Builds a new file from what the damaged one still gives: its schema, then each table's rows.
// Indexes are made before the rows, so rows that the damage doubled do not break a unique index.
void rebuildInto(Database& damaged, const QString& work) {
    const QList<SchemaItem> schema = readSchema(damaged);
    auto fresh = Database::create(work);
    fresh->execute(QStringLiteral("PRAGMA user_version=%1")
                       .arg(damaged.scalar(QStringLiteral("PRAGMA user_version")).toInt()));
    fresh->beginTrans();
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("table") || item.type == QLatin1String("index"))
            sqlite3_exec(fresh->handle(), item.sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("table"))
            salvageRows(damaged.handle(), fresh->handle(), item.name);
    }
    for (const SchemaItem& item : schema) {
        if (item.type == QLatin1String("view") || item.type == QLatin1String("trigger"))
            sqlite3_exec(fresh->handle(), item.sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    fresh->commitTrans();
    fresh->close();
}

// Keeps the damaged original beside the file under a name that no earlier repair took.
QString keptName(const QString& path) {
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".damaged%1").arg(n);
    return name;
}

} // namespace

bool repairDatabase(const QString& path) {
    auto damaged = Database::open(path);
    const QString verdict = firstRowText(*damaged, QStringLiteral("PRAGMA integrity_check"));
    if (verdict == QLatin1String("ok"))
        return true;
    const QString work = freshNameBeside(path, QStringLiteral(".repair-"));
    try {
        rebuildInto(*damaged, work);
        damaged->close();
        checkAndSync(work);
        // The original keeps a second name first, so the file's own name always holds a whole file.
        const QString kept = keptName(path);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) != 0 &&
            !QFile::copy(path, kept))
            fileError(kept);
        settleJournal(path);
        renameOver(work, path);
    } catch (...) {
        QFile::remove(work);
        throw;
    }
    return false;
}

} // namespace db
