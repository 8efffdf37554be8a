#pragma once

// Reads the rows of a damaged data file straight from its pages, by the SQLite file format, for a
// repair whose file has lost its table list: SQLite itself reads no table whose definition it cannot
// read. Nothing here writes.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace db::pages {

// One row of a table: its rowid and its values in column order (a null QVariant, qint64, double,
// QString or QByteArray).
struct Row {
    qint64 rowid = 0;
    QVariantList values;
};

// A leaf page of a table's tree and the rows it gave.
struct Leaf {
    quint32 page = 0;
    quint32 root = 0; // the highest page its interior pages lead up to (itself when none leads to it)
    QList<Row> rows;
    int unread = 0; // cells whose record or overflow chain could not be read
};

struct File {
    quint32 pageSize = 0; // 0: no page size gave any table page
    quint32 pages = 0;
    qint64 userVersion = 0; // from the header, 0 when the header is not a data file's
    QList<Leaf> leaves;     // in page order
    // For each page that heads a tree: true when every page under it was read, every cell whole.
    QHash<quint32, bool> wholeTrees;
};

// Every table leaf page of the file at path, free pages left out. A file that cannot be opened
// gives no leaves.
File readFile(const QString& path);

} // namespace db::pages
