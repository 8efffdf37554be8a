// The page reader of Repair on files damaged in the ways that once made it hang, crash, read the same
// pages again and again, drop a page for one bad cell, bring deleted rows back, or lose long records:
// each fixture is small, made through SQLite or byte by byte, and each read has a time limit.
#include "platform/db/PageReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using db::pages::Leaf;
using db::pages::Reader;

namespace {

using Rows = QMap<qint64, QVariantList>;

sqlite3* openFile(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    return db;
}

void exec(sqlite3* db, const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), error);
}

// A new file of the given page size, reserving reserve bytes at the end of each page, made by sql.
void makeFile(const QString& path, int pageSize, const QStringList& sql, int reserve = 0) {
    sqlite3* db = openFile(path);
    exec(db, QStringLiteral("PRAGMA page_size=%1").arg(pageSize));
    if (reserve > 0)
        sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    for (const QString& statement : sql)
        exec(db, statement);
    sqlite3_close(db);
}

QList<QVariantList> query(const QString& path, const QString& sql) {
    sqlite3* db = openFile(path);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
    QList<QVariantList> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                row << QVariant(qint64(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row << QVariant(sqlite3_column_double(statement, i));
                break;
            case SQLITE_TEXT:
                row << QVariant(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                      sqlite3_column_bytes(statement, i)));
                break;
            case SQLITE_BLOB:
                row << QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, i)),
                                           sqlite3_column_bytes(statement, i)));
                break;
            default:
                row << QVariant();
            }
        }
        rows << row;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The rows of a table by rowid; the table's columns are an integer key and others.
Rows tableRows(const QString& path, const QString& table) {
    Rows rows;
    for (QVariantList row : query(path, QStringLiteral("SELECT rowid, * FROM %1").arg(table))) {
        const qint64 rowid = row.takeFirst().toLongLong();
        row[0] = QVariant(); // the key column is stored as null, its value being the rowid
        rows.insert(rowid, row);
    }
    return rows;
}

QList<int> leavesOf(const QString& path, const QString& table) {
    QList<int> pages;
    for (const QVariantList& row :
         query(path, QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = 'leaf' "
                                    "ORDER BY pageno")
                         .arg(table)))
        pages << row[0].toInt();
    return pages;
}

int scalar(const QString& path, const QString& sql) {
    return query(path, sql).value(0).value(0).toInt();
}

QByteArray readAt(const QString& path, qint64 at, int size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(at))
        return {};
    return f.read(size);
}

void writeAt(const QString& path, qint64 at, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray be(quint64 v, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

// What the reader gives of a file, and how long it took.
struct Read {
    QList<Leaf> leaves;
    QHash<quint32, bool> wholeTrees;
    QHash<quint32, int> unreadPages;
    qint64 ms = 0;

    // The rows of every tree but the table list's (page 1), by rowid.
    Rows rows() const {
        Rows out;
        for (const Leaf& leaf : leaves) {
            if (leaf.root != 1) {
                for (const db::pages::Row& row : leaf.rows)
                    out.insert(row.rowid, row.values);
            }
        }
        return out;
    }
    int unread() const {
        int n = 0;
        for (const Leaf& leaf : leaves)
            n += leaf.unread;
        return n;
    }
    const Leaf* leaf(quint32 page) const {
        for (const Leaf& l : leaves) {
            if (l.page == page)
                return &l;
        }
        return nullptr;
    }
};

Read readPages(const QString& path) {
    Read read;
    QElapsedTimer timer;
    timer.start();
    Reader reader(path);
    reader.forEachLeaf([&](const Leaf& leaf) { read.leaves << leaf; });
    read.wholeTrees = reader.wholeTrees();
    read.unreadPages = reader.unreadPages();
    read.ms = timer.elapsed();
    return read;
}

// Pages made byte by byte, for shapes SQLite never writes.
namespace build {

QByteArray varint(quint64 v) { // of fewer than 57 bits
    QByteArray out;
    out.prepend(char(v & 0x7f));
    for (v >>= 7; v; v >>= 7)
        out.prepend(char(0x80 | (v & 0x7f)));
    return out;
}

// A record of an integer and a blob.
QByteArray record(qint64 n, const QByteArray& blob) {
    const QByteArray types = varint(6) + varint(12 + 2 * quint64(blob.size()));
    QByteArray header = varint(quint64(types.size()) + 1) + types;
    if (header.size() != types.size() + 1)
        header = varint(quint64(types.size()) + 2) + types;
    return header + be(quint64(n), 8) + blob;
}

// The first 100 bytes of page 1 of a file of pages of the given size, its encoding field as given.
QByteArray fileHeader(quint32 pageSize, quint32 pages, quint32 encoding = 1) {
    QByteArray h(100, '\0');
    h.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    h.replace(16, 2, be(pageSize == 65536 ? 1 : pageSize, 2));
    h[18] = 1;
    h[19] = 1;
    h[21] = 64;
    h[22] = 32;
    h[23] = 32;
    h.replace(28, 4, be(pages, 4));
    h.replace(44, 4, be(4, 4));
    h.replace(56, 4, be(encoding, 4));
    return h;
}

// A table leaf (at offset h of its page) holding the cells, their content at the page's end.
QByteArray leafPage(quint32 pageSize, const QList<QByteArray>& cells, int h = 0) {
    QByteArray page(int(pageSize), '\0');
    page[h] = 0x0D;
    page.replace(h + 3, 2, be(quint64(cells.size()), 2));
    int content = int(pageSize);
    for (int i = 0; i < cells.size(); ++i) {
        content -= cells[i].size();
        page.replace(content, cells[i].size(), cells[i]);
        page.replace(h + 8 + 2 * i, 2, be(quint64(content), 2));
    }
    page.replace(h + 5, 2, be(quint64(content), 2));
    return page;
}

QByteArray interiorPage(quint32 pageSize, quint32 rightChild) {
    QByteArray page(int(pageSize), '\0');
    page[0] = 0x05;
    page.replace(5, 2, be(pageSize == 65536 ? 0 : pageSize, 2));
    page.replace(8, 4, be(rightChild, 4));
    return page;
}

// The bytes of a record that stay on a leaf of pages of usable size u, as the file format places them.
int localBytes(quint64 payload, quint64 u) {
    const quint64 x = u - 35;
    if (payload <= x)
        return int(payload);
    const quint64 m = ((u - 12) * 32 / 255) - 23;
    const quint64 k = m + ((payload - m) % (u - 4));
    return int(k <= x ? k : m);
}

} // namespace build

} // namespace

class TestPageReader : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString file(const QString& name) const { return m_dir->filePath(name); }

    // A table T of count rows (an integer key and a text), on pages of the given size.
    QString tableFile(const QString& name, int pageSize, int count, const QString& text) {
        const QString path = file(name);
        makeFile(
            path, pageSize,
            {QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, b TEXT)"),
             QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                            "INSERT INTO T SELECT i, %2 FROM k")
                 .arg(count)
                 .arg(text)});
        return path;
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // Cells whose rowids run backwards on their page are rows like any other: each is read once.
    void readsRowsOutOfOrder() {
        const QString path = tableFile(QStringLiteral("order.zdb"), 4096, 600, QStringLiteral("'row ' || i"));
        const Rows original = tableRows(path, QStringLiteral("T"));
        const int leaf = leavesOf(path, QStringLiteral("T")).value(2);
        QVERIFY(leaf > 0);
        const qint64 pointers = qint64(leaf - 1) * 4096 + 8;
        const QByteArray second = readAt(path, pointers + 2, 2);
        writeAt(path, pointers + 2, readAt(path, pointers + 20, 2));
        writeAt(path, pointers + 20, second);
        QVERIFY(query(path, QStringLiteral("PRAGMA integrity_check"))
                    .value(0)
                    .value(0)
                    .toString()
                    .contains(QLatin1String("out of order")));

        const Read read = readPages(path);
        QCOMPARE(read.rows(), original);
        QCOMPARE(read.unread(), 0);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
    }

    // Interior pages chained 200,000 deep, each leading only to the next, then a leaf: the leaf's rows
    // are read, its root is the top of the chain, and nothing recurses once per page.
    void readsAChainOfInteriorPagesOfAnyDepth() {
        constexpr quint32 PageSize = 512;
        constexpr quint32 Depth = 200000;
        const quint32 pages = Depth + 2;
        const QString path = file(QStringLiteral("deep.zdb"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray first = build::leafPage(PageSize, {}, 100);
            first.replace(0, 100, build::fileHeader(PageSize, pages, 0x07000000));
            QByteArray block = first;
            for (quint32 n = 2; n <= Depth + 1; ++n) {
                block += build::interiorPage(PageSize, n + 1);
                if (block.size() >= (1 << 20)) {
                    QCOMPARE(f.write(block), block.size());
                    block.clear();
                }
            }
            QList<QByteArray> cells;
            for (int i = 1; i <= 3; ++i) {
                const QByteArray payload = build::record(i * 10, QByteArray(20, char('a' + i)));
                cells << build::varint(quint64(payload.size())) + build::varint(quint64(i)) + payload;
            }
            block += build::leafPage(PageSize, cells);
            QCOMPARE(f.write(block), block.size());
        }
        QCOMPARE(QFileInfo(path).size(), qint64(pages) * PageSize);

        const Read read = readPages(path);
        QVERIFY2(read.ms < 20000, qPrintable(QString::number(read.ms)));
        const Leaf* leaf = read.leaf(pages);
        QVERIFY(leaf);
        QCOMPARE(leaf->rows.size(), 3);
        QCOMPARE(leaf->rows[2].rowid, 3);
        QCOMPARE(leaf->rows[2].values, (QVariantList{qint64(30), QByteArray(20, 'd')}));
        QCOMPARE(leaf->root, 2u);
        QCOMPARE(read.wholeTrees.value(2), true);
    }

    // Two thousand cells whose overflow pointers all lead into one chain of 400 pages: the chain serves
    // the first cell; the others are counted unread, each found so at its first page, not after
    // reading the chain again.
    void readsASharedOverflowChainOnce() {
        constexpr quint32 PageSize = 4096;
        constexpr int Leaves = 250;
        constexpr int CellsPerLeaf = 8;
        constexpr int Chain = 400;
        const QByteArray blob = QByteArray(Chain * int(PageSize - 4), 'z');
        const QByteArray payload = build::record(7, blob);
        const int local = build::localBytes(quint64(payload.size()), PageSize);
        const quint32 chainStart = 2 + Leaves;
        const QString path = file(QStringLiteral("shared.zdb"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray first = build::leafPage(PageSize, {}, 100);
            first.replace(0, 100, build::fileHeader(PageSize, chainStart + Chain));
            f.write(first);
            for (int l = 0; l < Leaves; ++l) {
                QList<QByteArray> cells;
                for (int c = 0; c < CellsPerLeaf; ++c)
                    cells << build::varint(quint64(payload.size())) +
                                 build::varint(quint64(l * CellsPerLeaf + c + 1)) + payload.left(local) +
                                 be(chainStart, 4);
                f.write(build::leafPage(PageSize, cells));
            }
            int at = local;
            for (int c = 0; at < payload.size(); ++c) {
                QByteArray page(int(PageSize), '\0');
                const QByteArray part = payload.mid(at, int(PageSize) - 4);
                at += part.size();
                page.replace(0, 4, be(at < payload.size() ? chainStart + c + 1 : 0, 4));
                page.replace(4, part.size(), part);
                f.write(page);
            }
        }

        const Read read = readPages(path);
        QVERIFY2(read.ms < 3000, qPrintable(QString::number(read.ms)));
        const Rows rows = read.rows();
        QCOMPARE(rows.keys(), QList<qint64>{1});
        QCOMPARE(rows.value(1), (QVariantList{qint64(7), blob}));
        QCOMPARE(read.unread(), Leaves * CellsPerLeaf - 1);
        int partial = 0;
        for (const Leaf& leaf : read.leaves) {
            for (const db::pages::Row& row : leaf.partial) {
                QCOMPARE(row.values, (QVariantList{qint64(7), QVariant()}));
                ++partial;
            }
        }
        QCOMPARE(partial, Leaves * CellsPerLeaf - 1);
    }

    // A record whose overflow chain breaks off, at a lost page or where the file was cut, is counted
    // unread and given apart with the values on its leaf; the other rows read whole.
    void brokenOverflowChainKeepsTheValuesOnTheLeaf_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("an overflow page zeroed") << false;
        QTest::newRow("the file cut in the chain") << true;
    }
    void brokenOverflowChainKeepsTheValuesOnTheLeaf() {
        QFETCH(bool, cut);
        const QString path = file(QStringLiteral("broken.zdb"));
        makeFile(
            path, 1024,
            {QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, n INTEGER, b TEXT)"),
             QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 30) "
                            "INSERT INTO T SELECT i, i * 3, 'short ' || i FROM k"),
             QStringLiteral("INSERT INTO T VALUES (101, 303, replace(hex(zeroblob(4134)), '0', 'q'))")});
        Rows original = tableRows(path, QStringLiteral("T"));
        const QList<QVariantList> overflow =
            query(path, QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'T' AND pagetype = 'overflow' "
                                       "ORDER BY pageno"));
        QCOMPARE(overflow.size(), 8);
        const int lost = overflow.last().value(0).toInt();
        QCOMPARE(lost, scalar(path, QStringLiteral("PRAGMA page_count"))); // the chain ends the file
        if (cut)
            QVERIFY(QFile::resize(path, qint64(lost - 1) * 1024));
        else
            writeAt(path, qint64(overflow[4].value(0).toInt() - 1) * 1024, QByteArray(1024, '\0'));

        const Read read = readPages(path);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
        QCOMPARE(read.unread(), 1);
        original.remove(101);
        QCOMPARE(read.rows(), original);
        QList<db::pages::Row> partial;
        for (const Leaf& leaf : read.leaves)
            partial << leaf.partial;
        QCOMPARE(partial.size(), 1);
        QCOMPARE(partial[0].rowid, 101);
        QCOMPARE(partial[0].values, (QVariantList{QVariant(), qint64(303), QVariant()}));
    }

    // One cell pointer that leads nowhere sound loses that cell alone; the leaf's other rows are read
    // and its tree is no longer whole.
    void badCellPointerLosesOnlyItsCell_data() {
        QTest::addColumn<int>("pointer");
        QTest::newRow("beyond the page") << 0xFFFF;
        QTest::newRow("into the page header") << 1;
        QTest::newRow("into the cell pointers") << 10;
        QTest::newRow("zero") << 0;
    }
    void badCellPointerLosesOnlyItsCell() {
        QFETCH(int, pointer);
        const QString path = tableFile(QStringLiteral("cell.zdb"), 4096, 600, QStringLiteral("'row ' || i"));
        const Rows original = tableRows(path, QStringLiteral("T"));
        const int root = scalar(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'T'"));
        QCOMPARE(readPages(path).wholeTrees.value(quint32(root)), true);
        const int leaf = leavesOf(path, QStringLiteral("T")).value(1);
        const qint64 at = qint64(leaf - 1) * 4096;
        const int cells = int(readAt(path, at + 3, 2).toHex().toInt(nullptr, 16));
        QVERIFY(cells > 50);
        writeAt(path, at + 8 + 2 * 3, be(quint64(pointer), 2));

        const Read read = readPages(path);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
        const Leaf* damaged = read.leaf(quint32(leaf));
        QVERIFY(damaged);
        QCOMPARE(damaged->rows.size(), cells - 1);
        QCOMPARE(damaged->unread, 1);
        QCOMPARE(damaged->root, quint32(root));
        QCOMPARE(read.wholeTrees.value(quint32(root)), false);
        const Rows rows = read.rows();
        QCOMPARE(rows.size(), original.size() - 1);
        for (auto row = rows.begin(); row != rows.end(); ++row)
            QCOMPARE(row.value(), original.value(row.key()));
    }

    // A leaf lost, or cut off with the file's end, is counted against the tree that led to it; with
    // the root lost, each leaf heads a tree of its own and every row is still read.
    void countsThePagesATreeLost_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a middle leaf zeroed") << QStringLiteral("leaf");
        QTest::newRow("the file cut") << QStringLiteral("cut");
        QTest::newRow("the root zeroed") << QStringLiteral("root");
    }
    void countsThePagesATreeLost() {
        QFETCH(QString, damage);
        const QString path = tableFile(QStringLiteral("lost.zdb"), 1024, 2000, QStringLiteral("'row ' || i"));
        const Rows original = tableRows(path, QStringLiteral("T"));
        const quint32 root =
            quint32(scalar(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'T'")));
        const QList<int> leaves = leavesOf(path, QStringLiteral("T"));
        QVERIFY(leaves.size() > 20);
        QCOMPARE(leaves.last(), scalar(path, QStringLiteral("PRAGMA page_count")));
        const auto cellsOn = [&](int page) {
            return int(readAt(path, qint64(page - 1) * 1024 + 3, 2).toHex().toInt(nullptr, 16));
        };
        int lostRows = 0;
        int lostPages = 0;
        if (damage == QLatin1String("leaf")) {
            lostRows = cellsOn(leaves[10]);
            lostPages = 1;
            writeAt(path, qint64(leaves[10] - 1) * 1024, QByteArray(1024, '\0'));
        } else if (damage == QLatin1String("cut")) {
            for (const int leaf : leaves.mid(leaves.size() - 5)) {
                lostRows += cellsOn(leaf);
                ++lostPages;
            }
            QVERIFY(QFile::resize(path, qint64(leaves[leaves.size() - 5] - 1) * 1024));
        } else {
            writeAt(path, qint64(root - 1) * 1024, QByteArray(1024, '\0'));
        }

        const Read read = readPages(path);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
        const Rows rows = read.rows();
        QCOMPARE(rows.size(), original.size() - lostRows);
        for (auto row = rows.begin(); row != rows.end(); ++row)
            QCOMPARE(row.value(), original.value(row.key()));
        if (damage == QLatin1String("root")) {
            for (const Leaf& leaf : read.leaves) {
                QCOMPARE(leaf.root, leaf.page);
                QCOMPARE(read.wholeTrees.value(leaf.page), true);
                QCOMPARE(read.unreadPages.value(leaf.page), 0);
            }
        } else {
            QCOMPARE(read.unreadPages.value(root), lostPages);
            QCOMPARE(read.wholeTrees.value(root), false);
        }
    }

    // A file written with secure delete off keeps what 500 deleted rows held on its free pages: none
    // of them comes back, whole freelist or damaged trunk, and every kept row is read.
    void freePagesGiveNoDeletedRows_data() {
        QTest::addColumn<int>("trunkCount"); // -1: as written, -2: as written, the header's count zeroed
        QTest::addColumn<int>("trunkNext");  // -1: as written, 0: itself, else that page
        QTest::newRow("as written") << -1 << -1;
        QTest::newRow("trunk lists too many pages") << int(0x7FFFFFFF) << -1;
        QTest::newRow("trunk leads to itself") << -1 << 0;
        QTest::newRow("trunk leads to a live leaf") << -1 << 2;
        QTest::newRow("header counts no free page") << -2 << -1;
    }
    void freePagesGiveNoDeletedRows() {
        QFETCH(int, trunkCount);
        QFETCH(int, trunkNext);
        const QString path = file(QStringLiteral("free.zdb"));
        makeFile(
            path, 1024,
            {QStringLiteral("PRAGMA secure_delete=0"),
             QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, b TEXT)"),
             QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
                            "INSERT INTO T SELECT i, printf('deleted or kept %05d', i) || ' ' || "
                            "hex(randomblob(50)) FROM k"),
             QStringLiteral("DELETE FROM T WHERE id BETWEEN 301 AND 740 OR (id <= 300 AND id % 5 = 0)")});
        const Rows kept = tableRows(path, QStringLiteral("T"));
        QCOMPARE(kept.size(), 500);
        QVERIFY(scalar(path, QStringLiteral("PRAGMA freelist_count")) > 10);
        const QByteArray bytes = readAt(path, 0, int(QFileInfo(path).size()));
        QVERIFY(bytes.contains("deleted or kept 00500")); // what a deleted row held is still there
        const quint32 trunk = quint32(bytes.mid(32, 4).toHex().toUInt(nullptr, 16));
        QVERIFY(trunk >= 2);
        if (trunkCount >= 0)
            writeAt(path, qint64(trunk - 1) * 1024 + 4, be(quint64(trunkCount), 4));
        if (trunkCount == -2)
            writeAt(path, 36, be(0, 4));
        if (trunkNext >= 0)
            writeAt(path, qint64(trunk - 1) * 1024, be(trunkNext == 0 ? trunk : quint32(trunkNext), 4));

        const Read read = readPages(path);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
        QCOMPARE(read.rows(), kept);
    }

    // A page size in the header that is possible but not the one the file was written with: the
    // reader finds the true size and reads every row, as it does with the header's size right.
    void findsThePageSizeTheHeaderGetsWrong_data() {
        QTest::addColumn<int>("pageSize"); // the file's true page size
        QTest::addColumn<int>("header");   // what bytes 16 and 17 say
        QTest::newRow("4096 as written") << 4096 << 0x1000;
        QTest::newRow("4096 said to be 32768") << 4096 << 0x8000;
        QTest::newRow("4096 said to be 65536") << 4096 << 0x0001;
        QTest::newRow("4096 said to be 8192") << 4096 << 0x2000;
        QTest::newRow("4096 said to be 512") << 4096 << 0x0200;
        QTest::newRow("1024 said to be 4096") << 1024 << 0x1000;
    }
    void findsThePageSizeTheHeaderGetsWrong() {
        QFETCH(int, pageSize);
        QFETCH(int, header);
        const QString path = tableFile(QStringLiteral("size.zdb"), pageSize, 5000,
                                       QStringLiteral("printf('row %05d of T', i)"));
        const Rows original = tableRows(path, QStringLiteral("T"));
        QVERIFY(QFileInfo(path).size() > 65536);
        writeAt(path, 16, be(quint64(header), 2));

        const Read read = readPages(path);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
        QCOMPARE(Reader(path).pageSize(), quint32(pageSize));
        QCOMPARE(read.unread(), 0);
        QCOMPARE(read.rows(), original);
    }

    // Long records whose overflow pages hold most of them, read whole whatever the reserved-space
    // byte of the header says: set by damage on a file whose pages reserve nothing, or true.
    void readsLongRecordsWhateverTheReservedByte_data() {
        QTest::addColumn<int>("reserved"); // the bytes the pages truly reserve
        QTest::addColumn<int>("header");   // what the header's byte says
        QTest::newRow("damaged to 1") << 0 << 1;
        QTest::newRow("damaged to 32") << 0 << 32;
        QTest::newRow("damaged to 255") << 0 << 255;
        QTest::newRow("32 reserved") << 32 << 32;
    }
    void readsLongRecordsWhateverTheReservedByte() {
        QFETCH(int, reserved);
        QFETCH(int, header);
        const QString path = file(QStringLiteral("reserved.zdb"));
        makeFile(
            path, 1024,
            {QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, b TEXT)"),
             QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2000) "
                            "INSERT INTO T SELECT i, CASE WHEN i % 100 = 0 THEN "
                            "replace(hex(zeroblob(4500)), '0', char(65 + i % 26)) ELSE 'a count''s comment ' "
                            "|| i END FROM k")},
            reserved);
        QCOMPARE(int(uchar(readAt(path, 20, 1).at(0))), reserved);
        const Rows original = tableRows(path, QStringLiteral("T"));
        writeAt(path, 20, QByteArray(1, char(header)));

        const Read read = readPages(path);
        QVERIFY2(read.ms < 2000, qPrintable(QString::number(read.ms)));
        QCOMPARE(read.unread(), 0);
        QCOMPARE(read.rows(), original);
    }
};

QTEST_GUILESS_MAIN(TestPageReader)
#include "test_pagereader.moc"
