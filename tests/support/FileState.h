#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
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
