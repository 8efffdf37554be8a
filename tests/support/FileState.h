#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <sqlite3.h>

// What a database file is on disk: its bytes and journal mode (byte 18 of the header: 1 rollback
// journal, 2 WAL), the bytes of its journal and WAL files, and whether its WAL and shared-memory files
// exist (a reader marks its reads in the shared memory, as every reader of the file does).
struct FileState {
    QByteArray bytes;
    int journalMode;
    QByteArray journal;
    QByteArray wal;
    bool walExists;
    bool shmExists;
    bool operator==(const FileState&) const = default;
};

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline FileState stateOf(const QString& path) {
    const QByteArray bytes = bytesOf(path);
    return {bytes,
            bytes.size() > 18 ? int(bytes.at(18)) : -1,
            bytesOf(path + "-journal"),
            bytesOf(path + "-wal"),
            QFile::exists(path + "-wal"),
            QFile::exists(path + "-shm")};
}

// Runs SQL on a connection of SQLite's own, as another program would; the test fails with SQLite's
// message when it does.
inline void sqliteExec(sqlite3* handle, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
    const QByteArray text = message ? QByteArray(message) : QByteArray();
    sqlite3_free(message);
    QVERIFY2(rc == SQLITE_OK, text.constData());
}

// What a database file holds, whatever its bytes: its schema, then every row of every table in stored
// order (a copy made through the engine holds the same as its source, though some header bytes differ).
inline QStringList contentOf(const QString& path) {
    QStringList content;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(handle);
        return {QStringLiteral("unreadable")};
    }
    const auto rows = [&](const QByteArray& sql) {
        QStringList out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(handle, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            out << QString::fromUtf8(sqlite3_errmsg(handle));
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            QStringList values;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
            out << values.join(QLatin1Char('|'));
        }
        sqlite3_finalize(s);
        return out;
    };
    content = rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    for (const QString& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))
        content << table << rows("SELECT * FROM \"" + table.toUtf8() + "\" ORDER BY rowid");
    sqlite3_close(handle);
    return content;
}
