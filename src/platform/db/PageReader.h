#pragma once

// Reads the rows of a damaged data file straight from its pages, by the SQLite file format, for a
// repair whose file has lost its table list: SQLite itself reads no table whose definition it cannot
// read. Nothing here writes.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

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
    // Of the unread cells, those whose overflow chain broke off (a page lost, cut off, or another
    // cell's) but whose record's header agrees with its size: each row's values that lay on the pages
    // read are as stored, the others null.
    QList<Row> partial;
};

// The table leaves of one file, read a leaf at a time: the reader holds the leaf being visited and a
// few bytes per page, never the file's rows, so a file of any size is read in little memory. Every
// loop over pages, cells and overflow chains is bounded by the file's size, whatever its bytes say.
class Reader {
public:
    // Opens the file and maps its pages (their kinds, the free pages, the interior pages' children);
    // reads no rows yet. A file that cannot be opened gives no pages.
    explicit Reader(const QString& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    quint32 pageSize() const; // 0: no page size gave any table page
    quint32 pages() const;
    qint64 userVersion() const; // from the header, 0 when the header is not a data file's

    // Calls visit once per table leaf page, in page order, free pages left out, holding only the leaf
    // being visited. Can be called more than once; each call reads the file again.
    void forEachLeaf(const std::function<void(const Leaf&)>& visit);

    // After a forEachLeaf: for each page that heads a tree of a leaf visited, true when every page
    // under it was read and every cell whole.
    const QHash<quint32, bool>& wholeTrees() const;

    // After a forEachLeaf: for each page that heads a tree (of a leaf visited, or an interior page no
    // page leads to), the pages under it that could not be read as a table's pages: lost, free, or
    // named by its interior pages where the file holds none (cut off).
    const QHash<quint32, int>& unreadPages() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct File {
    quint32 pageSize = 0; // 0: no page size gave any table page
    quint32 pages = 0;
    qint64 userVersion = 0; // from the header, 0 when the header is not a data file's
    QList<Leaf> leaves;     // in page order
    // For each page that heads a tree: true when every page under it was read, every cell whole.
    QHash<quint32, bool> wholeTrees;
};

// Every table leaf page of the file at path, free pages left out, all held at once. A file that cannot
// be opened gives no leaves.
File readFile(const QString& path);

} // namespace db::pages
