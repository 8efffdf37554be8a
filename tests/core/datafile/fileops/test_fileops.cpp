#include "core/datafile/DataFileOps.h"
#include "core/datafile/DataFileVersion.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/settings/DataFileLocation.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/ui/TestDriver.h"

#include "support/BuildFolders.h"
#include "support/FaultVfs.h"
#include "support/FileState.h"
#include "support/WorkFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

void updateVals(const QString& assignments) {
    db::Database::open(g_DatabasePath)->execute(QStringLiteral("UPDATE Vals SET ") + assignments);
}

QString binFolder() {
    return build::binFolder();
}

// Overwrites the file's second page with noise, so that a quick check fails.
void damageSecondPage(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.size() > 8192);
    f.seek(4096);
    f.write(QByteArray(4096, '\x5a'));
}

// The first column of what the statement gives on the file at path, read by SQLite alone.
QStringList firstColumn(const QString& path, const QString& sql) {
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// Every row of every table of the data file, as "rowid|value|value..." in SQL's quoted form, sorted.
QHash<QString, QStringList> rowsByTable(const QString& path) {
    QHash<QString, QStringList> rows;
    for (const QString& table : firstColumn(
             path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                  "'sqlite%'"))) {
        QStringList parts{QStringLiteral("quote(rowid)")};
        for (const QString& name :
             firstColumn(path, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table)))
            parts << QStringLiteral("quote(\"%1\")").arg(name);
        QStringList values = firstColumn(
            path, QStringLiteral("SELECT %1 FROM \"%2\"").arg(parts.join(QLatin1String("||'|'||")), table));
        values.sort();
        rows.insert(table, values);
    }
    return rows;
}

// The pages of the data file that hold the named tree.
QList<int> pagesOf(const QString& tree, const QString& pageType) {
    QList<int> pages;
    for (const QString& page : firstColumn(
             g_DatabasePath, QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype "
                                            "LIKE '%2' ORDER BY pageno")
                                 .arg(tree, pageType)))
        pages << page.toInt();
    return pages;
}

// Zeroes a page; page 1 keeps the file's header.
void zeroPage(QByteArray& bytes, int page) {
    const int pageSize = 4096;
    const int from = page == 1 ? 100 : 0;
    bytes.replace(qsizetype(page - 1) * pageSize + from, pageSize - from, QByteArray(pageSize - from, '\0'));
}

// The rows of a small lab: a few counters, slides and sets, a hundred counts and a count whose
// comment fills several overflow pages, trend counts and recounts.
void fillSmallLab(const QString& longComment) {
    auto database = db::Database::open(g_DatabasePath);
    database->beginTrans();
    database->execute(QStringLiteral("UPDATE Vals SET UPVL = 2.5"));
    database->execute(QStringLiteral("INSERT INTO Counters VALUES ('AB', 'Ann Bell', 'M1', 0, 1), "
                                     "('CD', 'Carl Dunn', 'M2', 1, 1), ('EF', 'Eve Fox', NULL, 0, 0)"));
    for (int slide = 1; slide <= 3; ++slide) {
        database->execute(QStringLiteral("INSERT INTO Slides VALUES (?, ?, 1, 1, 20, 1, 2, 5, ?)"),
                          {slide, QStringLiteral("REF-%1").arg(slide),
                           slide == 2 ? QVariant() : QVariant(QStringLiteral("kept"))});
        database->execute(QStringLiteral("INSERT INTO SlideSets VALUES (?, 1, ?, 0.5, 1.25, 80, 1, NULL)"),
                          {slide, 10.5 * slide});
    }
    for (int i = 1; i <= 100; ++i)
        database->execute(
            QStringLiteral(
                "INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, Area, NoOfFields, "
                "Fibres, Density, PV, Status, Comment) VALUES (?, ?, ?, ?, ?, 0.785, 100, ?, ?, ?, ?, ?)"),
            {i % 3 + 1, i % 4 + 1, QString::fromLatin1(i % 2 ? "AB" : "CD"), i,
             QStringLiteral("2024-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')), i * 1.5, i * 0.125,
             i % 5 ? QVariant(-3.75 + i) : QVariant(), i % 3,
             i % 4 ? QVariant(QStringLiteral("count %1").arg(i)) : QVariant()});
    database->execute(
        QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter, Comment) VALUES (1, 9, 'EF', ?)"),
        {longComment});
    for (int i = 1; i <= 5; ++i)
        database->execute(
            QStringLiteral("INSERT INTO TrendData (DateCounted, SlideID, Counter, Fibres, Scheme, "
                           "WeekNo) VALUES ('2024-04-02', ?, 'AB', ?, 1, ?)"),
            {QStringLiteral("T%1").arg(i), 20.5 + i, i});
    for (int i = 1; i <= 3; ++i)
        database->execute(
            QStringLiteral("INSERT INTO Recounts (Date, SampleID, Analyst1, Fibres1, Fields1, "
                           "Analyst2, Fibres2, Fields2, Status, Rules) VALUES ('2024-05-01', ?, "
                           "'AB', ?, 100, 'CD', 31, 100, 1, 1)"),
            {QStringLiteral("S%1").arg(i), 30 + i});
    database->commitTrans();
    database->close();
}

QString longCommentText() {
    QString text;
    for (int i = 0; text.size() < 10000; ++i)
        text +=
            QStringLiteral("Field %1 held a bundle of fibres; counted again by the second analyst. ").arg(i);
    return text;
}

// --- Seeded damage of a lab's data file, for the repair's table of damaged copies ---

constexpr int DamagePageSize = 4096;

quint32 bigEndianAt(const QByteArray& bytes, qsizetype at, int width) {
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(bytes[at + i]);
    return v;
}

// A varint of the file format at at; its length is added to at.
qint64 varintAt(const QByteArray& bytes, qsizetype& at) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        const quint8 b = quint8(bytes[at++]);
        if (i == 8)
            return qint64((v << 8) | b);
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80))
            break;
    }
    return qint64(v);
}

// A row on a leaf page of a table of the undamaged file: its rowid, and the pages its record spills
// onto.
struct LeafCell {
    qint64 rowid = 0;
    QList<int> overflow;
};

// The leaf pages of each table of the undamaged file, each with its cells.
struct FileMap {
    QHash<QString, QMap<int, QList<LeafCell>>> leaves; // table -> leaf page -> cells
    QHash<QString, QList<int>> pages;                  // tree name -> every page of the tree, in order
    QHash<QString, int> roots;                         // tree name -> its first page
};

FileMap mapFile(const QString& path, const QByteArray& bytes) {
    FileMap map;
    const QStringList rows = firstColumn(
        path, QStringLiteral("SELECT name || '|' || pageno || '|' || pagetype FROM dbstat ORDER BY pageno"));
    for (const QString& row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        map.pages[parts[0]] << parts[1].toInt();
    }
    for (const QString& row : firstColumn(
             path, QStringLiteral("SELECT name || '|' || rootpage FROM sqlite_master WHERE rootpage > 0")))
        map.roots.insert(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1).toInt());
    const QStringList tables = firstColumn(
        path,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"));
    const int usable = DamagePageSize;
    for (const QString& row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        if (parts[2] != QLatin1String("leaf") || !tables.contains(parts[0]))
            continue;
        const int page = parts[1].toInt();
        const qsizetype base = qsizetype(page - 1) * DamagePageSize;
        const qsizetype header = base + (page == 1 ? 100 : 0);
        QList<LeafCell> cells;
        const int count = int(bigEndianAt(bytes, header + 3, 2));
        for (int c = 0; c < count; ++c) {
            qsizetype at = base + bigEndianAt(bytes, header + 8 + 2 * c, 2);
            const qint64 payload = varintAt(bytes, at);
            LeafCell cell;
            cell.rowid = varintAt(bytes, at);
            const qint64 most = usable - 35;
            if (payload > most) {
                const qint64 least = (usable - 12) * 32 / 255 - 23;
                const qint64 k = least + (payload - least) % (usable - 4);
                quint32 next = bigEndianAt(bytes, at + (k <= most ? k : least), 4);
                while (next != 0 && cell.overflow.size() < bytes.size() / DamagePageSize) {
                    cell.overflow << int(next);
                    next = bigEndianAt(bytes, qsizetype(next - 1) * DamagePageSize, 4);
                }
            }
            cells << cell;
        }
        map.leaves[parts[0]].insert(page, cells);
    }
    return map;
}

// The lab for the damage table, filled through the program's engine: counters, reference and test
// slides with their sets, counts (a few with comments long enough to spill over several pages), trend
// counts, recounts, a rule and schemes of its own, and counts deleted with secure_delete off, so that
// free pages still hold deleted rows.
void fillLabForDamage(const QString& longComment) {
    auto database = db::Database::open(g_DatabasePath);
    database->beginTrans();
    database->execute(
        QStringLiteral("UPDATE Vals SET UPVL = 2.5, LPVL = -2.5, NextSlide = 13, TestSlideNo = -3"));
    for (int i = 1; i <= 6; ++i)
        database->execute(QStringLiteral("INSERT INTO Counters VALUES (?, ?, 'M1', 0, 1)"),
                          {QStringLiteral("C%1").arg(i), QStringLiteral("Counter %1").arg(i)});
    for (int slide = -2; slide <= 12; ++slide) {
        if (slide == 0)
            continue;
        database->execute(QStringLiteral("INSERT INTO Slides VALUES (?, ?, 1, 1, 20, 1, 3, 5, 'kept')"),
                          {slide, QStringLiteral("REF-%1").arg(slide)});
        for (int set = 1; set <= 2; ++set)
            database->execute(
                QStringLiteral("INSERT INTO SlideSets VALUES (?, ?, 0.5, 1.25, 80, 1, 1, NULL)"),
                {slide, set});
    }
    database->execute(QStringLiteral("INSERT INTO Rules (Name, Description) VALUES ('LAB', 'Our own rule')"));
    database->execute(
        QStringLiteral("INSERT INTO Schemes (Name, Description) VALUES ('NEAR', 'A near scheme'), "
                       "('FAR', 'A far scheme')"));
    for (int i = 1; i <= 750; ++i)
        database->execute(
            QStringLiteral(
                "INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, Area, NoOfFields, "
                "Fibres, Density, PV, Status, Comment) VALUES (?, ?, ?, ?, ?, 0.785, 100, ?, ?, ?, ?, ?)"),
            {i % 12 + 1, i % 2 + 1, QStringLiteral("C%1").arg(i % 6 + 1), i % 52 + 1,
             QStringLiteral("2024-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')), i * 1.5, i * 0.125,
             i % 5 ? QVariant(-3.75 + i % 40) : QVariant(), i % 3,
             i % 100 == 0 ? QVariant(longComment + longComment.left(5000) + QString::number(i))
                          : QVariant(QStringLiteral("count %1").arg(i))});
    for (int i = 1; i <= 60; ++i)
        database->execute(
            QStringLiteral("INSERT INTO TrendData (DateCounted, SlideID, Counter, Fibres, Scheme, "
                           "WeekNo) VALUES ('2024-04-02', ?, 'C1', ?, ?, ?)"),
            {QStringLiteral("T%1").arg(i), 20.5 + i, i % 3 + 1, i % 52 + 1});
    for (int i = 1; i <= 20; ++i)
        database->execute(
            QStringLiteral("INSERT INTO Recounts (Date, SampleID, Analyst1, Fibres1, Fields1, "
                           "Analyst2, Fibres2, Fields2, Status, Rules) VALUES ('2024-05-01', ?, "
                           "'C1', ?, 100, 'C2', 31, 100, 1, 1)"),
            {QStringLiteral("S%1").arg(i), 30 + i});
    database->commitTrans();
    database->scalar(QStringLiteral("PRAGMA secure_delete = 0"));
    database->execute(QStringLiteral("DELETE FROM CountData WHERE CountNo > 600"));
    database->close();
}

// The pages of the file that a damage of the table touched, and how many rows it may have changed in
// place (bytes flipped, rowids moved) rather than made unreadable.
struct Damage {
    QSet<int> pages;
    int changedRows = 0;
    bool tableList = false; // a page of the table list was touched
};

// Writes the named damage into bytes (the undamaged file) and tells what it touched.
Damage damageFile(QByteArray& bytes, const QString& kind, const FileMap& map) {
    Damage damage;
    const int pages = int(bytes.size() / DamagePageSize);
    const QStringList part = kind.split(QLatin1Char(':'));
    const auto pageAt = [&](int page) { return qsizetype(page - 1) * DamagePageSize; };
    const auto zero = [&](int page) {
        damage.pages.insert(page);
        zeroPage(bytes, page);
    };
    if (part[0] == QLatin1String("header")) {
        const QByteArray value = QByteArray::fromHex(part[2].toLatin1());
        bytes.replace(part[1].toInt(), value.size(), value);
    } else if (part[0] == QLatin1String("page1")) {
        bytes.replace(100, DamagePageSize - 100, QByteArray(DamagePageSize - 100, '\x5a'));
        damage.pages.insert(1);
    } else if (part[0] == QLatin1String("cut")) {
        const int kept = pages * part[1].toInt() / 100;
        bytes.truncate(qsizetype(kept) * DamagePageSize);
        for (int page = kept + 1; page <= pages; ++page)
            damage.pages.insert(page);
    } else if (part[0] == QLatin1String("first") || part[0] == QLatin1String("middle")) {
        const QList<int> leaves = map.leaves.value(part[1]).keys();
        zero(part[0] == QLatin1String("first") ? leaves.first() : leaves[leaves.size() / 2]);
    } else if (part[0] == QLatin1String("root")) {
        zero(map.roots.value(part[1]));
    } else if (part[0] == QLatin1String("overflow")) {
        // The middle page of the third long comment's chain (a last page zeroed leaves a chain that
        // SQLite's check finds whole).
        QList<int> chains;
        for (const QList<LeafCell>& cells : map.leaves.value(QStringLiteral("CountData"))) {
            for (const LeafCell& cell : cells) {
                if (cell.overflow.size() >= 3)
                    chains << cell.overflow[cell.overflow.size() / 2];
            }
        }
        if (!chains.isEmpty())
            zero(chains.value(2, chains.value(0)));
    } else if (part[0] == QLatin1String("list")) {
        for (const int page : map.pages.value(QStringLiteral("sqlite_schema")) +
                                  map.pages.value(QStringLiteral("sqlite_master")))
            zero(page);
    } else if (part[0] == QLatin1String("flip")) {
        // A byte of each of n pages changed, pages and bytes drawn with a fixed seed.
        QRandomGenerator random(part[2].toUInt());
        QList<int> order;
        for (int page = 1; page <= pages; ++page)
            order << page;
        std::shuffle(order.begin(), order.end(), random);
        for (int i = 0; i < qMin(part[1].toInt(), pages); ++i) {
            const int page = order[i];
            const qsizetype at =
                pageAt(page) + (page == 1 ? 100 : 0) + random.bounded(page == 1 ? 3996 : 4096);
            bytes[at] = char(quint8(bytes[at]) ^ quint8(1 + random.bounded(255)));
            damage.pages.insert(page);
        }
        damage.changedRows = qMin(part[1].toInt(), pages);
    } else if (part[0] == QLatin1String("name")) {
        // A column's name in the table list changed, the list still read whole.
        const qsizetype at = bytes.indexOf("\"Fibres\" SINGLE");
        if (at > 0) {
            bytes[at + 6] = 'z';
            damage.pages.insert(int(at / DamagePageSize) + 1);
        }
    } else if (part[0] == QLatin1String("trunk")) {
        const int trunk = int(bigEndianAt(bytes, 32, 4));
        if (trunk > 0 && trunk <= pages) {
            const QByteArray noise = part[1] == QLatin1String("noise") ? QByteArray(DamagePageSize, '\x5a')
                                                                       : QByteArray(DamagePageSize, '\0');
            bytes.replace(pageAt(trunk), DamagePageSize, noise);
            damage.pages.insert(trunk);
        }
    } else if (part[0] == QLatin1String("copy")) {
        // The file's last table leaf copied over another page: the middle leaf of CountData, or the page
        // of Vals.
        int last = 0;
        for (const QMap<int, QList<LeafCell>>& leaves : map.leaves)
            last = qMax(last, leaves.lastKey());
        const QList<int> leaves = map.leaves.value(QStringLiteral("CountData")).keys();
        const int target = part[1] == QLatin1String("Vals") ? map.roots.value(QStringLiteral("Vals"))
                                                            : leaves[leaves.size() / 2];
        bytes.replace(pageAt(target), DamagePageSize, bytes.mid(pageAt(last), DamagePageSize));
        damage.pages.insert(target);
    } else if (part[0] == QLatin1String("order")) {
        // The rowids of a middle leaf of CountData moved below those of the leaves before it, each
        // written in as many bytes as before.
        const QList<int> leaves = map.leaves.value(QStringLiteral("CountData")).keys();
        const int page = leaves[leaves.size() / 2];
        const qsizetype base = pageAt(page);
        const int count = int(bigEndianAt(bytes, base + 3, 2));
        for (int c = 0; c < count; ++c) {
            qsizetype at = base + bigEndianAt(bytes, base + 8 + 2 * c, 2);
            varintAt(bytes, at);
            const qsizetype rowidAt = at;
            const qint64 rowid = varintAt(bytes, at);
            if (at - rowidAt != 2 || rowid - part[1].toInt() < 128)
                continue;
            const qint64 moved = rowid - part[1].toInt();
            bytes[rowidAt] = char(0x80 | (moved >> 7));
            bytes[rowidAt + 1] = char(moved & 0x7f);
            ++damage.changedRows;
        }
        if (damage.changedRows == 0)
            qFatal("no rowid of page %d was moved", page);
        damage.pages.insert(page);
        // With the next leaf damaged, a reading that goes on from the last rowid read would go back.
        if (part.value(2) == QLatin1String("next"))
            zero(leaves[leaves.size() / 2 + 1]);
    }
    const QList<int> list =
        map.pages.value(QStringLiteral("sqlite_schema")) + map.pages.value(QStringLiteral("sqlite_master"));
    for (const int page : std::as_const(damage.pages))
        damage.tableList = damage.tableList || page == 1 || list.contains(page);
    return damage;
}

// Runs f, ending the whole test program with a message when it has not returned within seconds: a
// repair that never ends fails the run instead of hanging it.
template <typename F> void withinSeconds(int seconds, const char* what, F f) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; })) {
            std::fprintf(stderr, "FAIL: %s did not end within %d seconds\n", what, seconds);
            std::_Exit(1);
        }
    });
    f();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watch.join();
}

} // namespace

class TestFileOps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::TestDriver> m_ui;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QStringList folderEntries() const {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The work files of the program are hidden files.
    QStringList allEntries() const {
        return QDir(m_dir->path())
            .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A data file copied from the prototype, made current without the settings file.
    void makeCurrent(const QString& name) {
        QVERIFY(QFile::copy(core::prototypePath(), path(name)));
        QFile(path(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        core::setCurrentDataFile({m_dir->path() + QLatin1Char('/'), name});
    }

private slots:
    void init() {
        resetGlobals();
        m_dir = std::make_unique<QTemporaryDir>();
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(binFolder());
        m_ui = std::make_unique<ui::TestDriver>();
        m_ui->setNow(QDateTime(QDate(2024, 5, 6), QTime(10, 20, 30)));
    }

    // The driver goes before any check, so that a failed check leaves the next test a clean start.
    void cleanup() {
        const QStringList unexpected = m_ui->unexpected;
        const int pendingAnswers = m_ui->pendingAnswers();
        m_ui.reset();
        m_dir.reset();
        QCOMPARE(unexpected, QStringList());
        QCOMPARE(pendingAnswers, 0);
    }

    void companionNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<QString>("log");
        QTest::newRow("extension") << "/data/Lab.zdb"
                                   << "/data/"
                                   << "/data/Lab.bak"
                                   << "/data/Lab.log";
        QTest::newRow("several points") << "/data/Lab.2024.zdb"
                                        << "/data/"
                                        << "/data/Lab.bak"
                                        << "/data/Lab.2024.log";
        QTest::newRow("no point") << "/data/Laboratory"
                                  << "/data/"
                                  << "/data/bak"
                                  << "/data/Labora.log";
    }

    // One value gives the folder, name, baseline and log, and the globals mirror it.
    void companionNames() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, baseline);
        QFETCH(QString, log);
        const core::DataFileLocation location = core::DataFileLocation::ofPath(path);
        QCOMPARE(location.folder, folder);
        QCOMPARE(location.path(), path);
        QCOMPARE(location.baseline(), baseline);
        QCOMPARE(location.auditLog(), log);
        core::setCurrentDataFile(location);
        QCOMPARE(g_DatabasePath, path);
        QCOMPARE(g_DataFolder + g_DataFileName, path);
        QCOMPARE(g_AuditLogPath, log);
        QCOMPARE(core::currentDataFile().baseline(), baseline);
    }

    void backupReplacesBaselineWithExactCopy() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        writeBytes(path(QStringLiteral("Lab.bak")), "an older baseline");
        core::BackupDataFile();
        QCOMPARE(contentOf(path(QStringLiteral("Lab.bak"))), contentOf(g_DatabasePath));
        QCOMPARE(folderEntries(), QStringList({"Lab.bak", "Lab.zdb"}));
    }

    void failedBaselineCopyIsReported() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Lab.bak"))); // nothing can replace it
        m_ui->answer(ui::Result::Ignore);                              // its date cannot be read
        m_ui->answer(ui::Result::Yes);                                 // commit anyway
        m_ui->answer(ui::Result::Abort);                               // the copy fails
        QVERIFY(!core::CommitChanges());
        QCOMPARE(m_ui->messages.size(), 3);
        QVERIFY(m_ui->messages[2].title.endsWith(QLatin1String("/102")));
        QCOMPARE(folderEntries(), QStringList({"Lab.bak", "Lab.zdb"}));
    }

    void limitsNullGiveEmptyText() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        updateVals(QStringLiteral("UPVL=2.5, LPVL=NULL, UPVWL=1.5, LPVWL=-1.25, MML=NULL, MMWL=0.75"));
        g_LPVL = QStringLiteral("stale");
        QVERIFY(core::LoadLimitValues());
        const QStringList limits{g_UPVL, g_LPVL, g_UPVWL, g_LPVWL, g_MML, g_MMWL};
        QCOMPARE(limits, QStringList({"2.5", "", "1.5", "-1.25", "", "0.75"}));
    }

    // A program that ended in the middle of a write (a crash, a power cut) leaves the file with its
    // rollback journal. The next start-up reads the limits first: they are those last saved, with no
    // error prompt, and the journal is played back.
    void limitsOfAFileLeftWithItsJournal() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        updateVals(QStringLiteral("UPVL=2.5"));
        const QString live = path(QStringLiteral("live.zdb"));
        QVERIFY(QFile::copy(g_DatabasePath, live));
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(live).constData(), &writer), SQLITE_OK);
        sqlite3_create_function(
            writer, "lumeno_fix", -1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_value(c, v[0]); }, nullptr,
            nullptr);
        QCOMPARE(sqlite3_exec(writer,
                              "PRAGMA cache_size=2; BEGIN; UPDATE Vals SET UPVL=9; CREATE TABLE Filler(x); "
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                              "INSERT INTO Filler SELECT randomblob(200) FROM n",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY(QFile::remove(g_DatabasePath));
        QVERIFY(QFile::copy(live, g_DatabasePath));
        QVERIFY(QFile::copy(live + "-journal", g_DatabasePath + "-journal"));
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);

        QVERIFY(core::LoadLimitValues());
        QCOMPARE(g_UPVL, QStringLiteral("2.5"));
        QVERIFY(!QFile::exists(g_DatabasePath + "-journal"));
    }

    void newRefusesExistingFileUntilCancelled() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QByteArray before = readBytes(g_DatabasePath);
        FrmMain main;
        // The same name typed without its extension is the same file.
        for (const char* name : {"Lab.zdb", "Lab"}) {
            m_ui->answerFile(path(QLatin1String(name)));
            m_ui->answer(ui::Result::OK);
        }
        m_ui->answerFile(QString());
        main.MnuFileNew_Click();
        QCOMPARE(m_ui->beeps, 2);
        QCOMPARE(m_ui->messages.size(), 2);
        QCOMPARE(
            m_ui->messages[0].text,
            QStringLiteral(
                "Overwrite refused!\n\nThe system will not permit the overwriting of existing data files."));
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Error"));
        QCOMPARE(m_ui->messages[0].icon, ui::Icon::Critical);
        QCOMPARE(m_ui->fileBoxes.size(), 3);
        QCOMPARE(m_ui->fileBoxes[0].title, QStringLiteral("Enter new Lumeno database name"));
        QCOMPARE(readBytes(g_DatabasePath), before);
        QCOMPARE(folderEntries(), QStringList({"Lab.zdb"}));
    }

    void newCopiesPrototypeAndAdoptsIt() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        FrmMain main;
        m_ui->answerFile(path(QStringLiteral("Second.zdb")));
        m_ui->answer(ui::Result::OK);
        main.MnuFileNew_Click();
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(
            m_ui->messages[0].text,
            QStringLiteral(
                "New file created successfully!\n\nThe default data file has been set to: 'Second.zdb'"));
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("New"));
        QCOMPARE(g_DatabasePath, path(QStringLiteral("Second.zdb")));
        QCOMPARE(g_AuditLogPath, path(QStringLiteral("Second.log")));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Second.zdb]"));
        QCOMPARE(db::Database::open(g_DatabasePath)
                     ->scalar(QStringLiteral("SELECT FileVersion FROM Vals"))
                     .toInt(),
                 32);
        QCOMPARE(contentOf(path(QStringLiteral("Second.bak"))), contentOf(g_DatabasePath));
        const QByteArray ini = readBytes(core::settingsFilePath());
        QVERIFY(ini.contains("Database=Second"));
        QVERIFY(ini.contains("Path=" + (m_dir->path() + QLatin1Char('/')).toUtf8()));

        // A name without an extension gets ".zdb", so the next start-up finds the file by its name.
        m_ui->answerFile(path(QStringLiteral("Third")));
        m_ui->answer(ui::Result::OK);
        main.MnuFileNew_Click();
        QCOMPARE(g_DatabasePath, path(QStringLiteral("Third.zdb")));
        QCOMPARE(core::currentDataFile().baseline(), path(QStringLiteral("Third.bak")));
        QVERIFY(readBytes(core::settingsFilePath()).contains("Database=Third\r\n"));
        QCOMPARE(folderEntries(),
                 QStringList({"Lab.zdb", "Second.bak", "Second.zdb", "Third.bak", "Third.zdb", "kvx.ini"}));
    }

    void newWithoutPrototypeReportsNoSuccess() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::setProgramFolder(path(QStringLiteral("nowhere")));
        FrmMain main;
        m_ui->answerFile(path(QStringLiteral("Second.zdb")));
        m_ui->answer(ui::Result::Ignore);
        main.MnuFileNew_Click();
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(m_ui->messages[0].title.endsWith(QLatin1String("/15")));
        QVERIFY(!QFile::exists(path(QStringLiteral("Second.zdb"))));
        QCOMPARE(g_DatabasePath, path(QStringLiteral("Lab.zdb")));
    }

    void commitThenIgnoreRestoresBaselineAndLogs() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        setModified(core::currentDataFile().baseline(), QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        updateVals(QStringLiteral("UPVL=9"));

        m_ui->answer(ui::Result::Yes);
        QVERIFY(core::CommitChanges());
        QCOMPARE(m_ui->messages[0].text,
                 QStringLiteral("You are about to commit all changes made to the database "
                                "since  05/03/2024 14:30:00.\nDo you wish to continue?"));
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Commit changes"));
        QCOMPARE(m_ui->messages[0].icon, ui::Icon::Question);
        const QStringList committed = contentOf(g_DatabasePath);
        QCOMPARE(contentOf(core::currentDataFile().baseline()), committed);

        setModified(core::currentDataFile().baseline(), QDateTime(QDate(2024, 3, 6), QTime(9, 0)));
        updateVals(QStringLiteral("UPVL=4"));
        QVERIFY(core::LoadLimitValues());
        QCOMPARE(g_UPVL, QStringLiteral("4"));

        m_ui->clearRecord();
        m_ui->answer(ui::Result::No);
        QVERIFY(!core::IgnoreChanges());
        QVERIFY(!QFile::exists(g_AuditLogPath));

        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::Yes);
        QVERIFY(core::IgnoreChanges());
        QVERIFY(core::IgnoreChanges());
        QCOMPARE(m_ui->messages[1].text,
                 QStringLiteral(
                     "Caution!!  You are about to discard changes made to the database.  All data added "
                     "since  06/03/2024 09:00:00 will be lost.\nAre you sure you wish to continue?"));
        QCOMPARE(m_ui->messages[1].title, QStringLiteral("Ignore Changes"));
        QCOMPARE(m_ui->messages[1].icon, ui::Icon::Exclamation);
        QCOMPARE(contentOf(g_DatabasePath), committed);
        QCOMPARE(g_UPVL, QStringLiteral("9"));
        const QByteArray entry =
            "\r\n06/05/2024 10:20:30 - Database rolled back to state at 06/03/2024 09:00:00\r\n";
        QCOMPARE(readBytes(g_AuditLogPath), entry + entry);
        QVERIFY(QFile::exists(core::currentDataFile().baseline()));
    }

    // The restored file is in place when only the folder could not be synced after the rename: Ignore
    // Changes carries on (the log line, the limits read again) and says the file may not survive a
    // power cut, instead of failing.
    void ignoreChangesWithAnUnsyncedFolderGoesOn() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        updateVals(QStringLiteral("UPVL=9"));
        core::BackupDataFile();
        updateVals(QStringLiteral("UPVL=4"));
        QVERIFY(core::LoadLimitValues());
        QCOMPARE(g_UPVL, QStringLiteral("4"));
        files::setFaultHook([](files::Step s, const QString& p) {
            return s == files::Step::SyncFolder && p == g_DatabasePath ? EIO : 0;
        });
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::OK);
        const bool rolledBack = core::IgnoreChanges();
        files::setFaultHook({});
        QVERIFY(rolledBack);
        QCOMPARE(m_ui->messages.size(), 2);
        QCOMPARE(m_ui->messages[1].icon, ui::Icon::Exclamation);
        QVERIFY2(m_ui->messages[1].text.contains(g_DatabasePath) &&
                     m_ui->messages[1].text.contains(QLatin1String("Input/output error")) &&
                     m_ui->messages[1].text.contains(QLatin1String("power cut")),
                 qPrintable(m_ui->messages[1].text));
        QCOMPARE(g_UPVL, QStringLiteral("9"));
        QVERIFY(readBytes(g_AuditLogPath).contains("Database rolled back to state at"));
        QVERIFY(m_ui->unexpected.isEmpty());
    }

    // Times in the general form: whole seconds, and at midnight the date alone.
    void ignoreChangesAtMidnightShowsTheDateAlone() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        setModified(core::currentDataFile().baseline(), QDateTime(QDate(2024, 3, 6), QTime(0, 0, 0, 400)));
        m_ui->setNow(QDateTime(QDate(2024, 5, 7), QTime(0, 0)));
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::Yes);
        QVERIFY(core::CommitChanges());
        QCOMPARE(m_ui->messages[0].text,
                 QStringLiteral("You are about to commit all changes made to the database since  "
                                "06/03/2024.\nDo you wish to continue?"));
        setModified(core::currentDataFile().baseline(), QDateTime(QDate(2024, 3, 6), QTime(9, 5, 7, 999)));
        QVERIFY(core::IgnoreChanges());
        QVERIFY(m_ui->messages[1].text.contains(QLatin1String("since  06/03/2024 09:05:07 will be lost.")));
        QCOMPARE(readBytes(g_AuditLogPath),
                 QByteArray("\r\n07/05/2024 - Database rolled back to state at 06/03/2024 09:05:07\r\n"));
    }

    void ignoreRefusesMissingBaseline() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QByteArray before = readBytes(g_DatabasePath);
        m_ui->answer(ui::Result::Ignore);
        QVERIFY(!core::IgnoreChanges());
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(m_ui->messages[0].title.endsWith(QLatin1String("/100")));
        QCOMPARE(readBytes(g_DatabasePath), before);
        QVERIFY(!QFile::exists(g_AuditLogPath));
    }

    // An Ignore answer to a failed roll-back must not write a roll-back line into the log.
    void ignoreChangesThatCannotRestoreLogsNothing() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        QVERIFY(QFile::remove(g_DatabasePath));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Lab.zdb"))); // nothing can replace it
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::Ignore);
        QVERIFY(!core::IgnoreChanges());
        QCOMPARE(m_ui->messages.size(), 2);
        QVERIFY(m_ui->messages[1].title.endsWith(QLatin1String("/100")));
        QVERIFY(!QFile::exists(g_AuditLogPath));
        QCOMPARE(folderEntries(), QStringList({"Lab.bak", "Lab.zdb"}));
    }

    // Each data file keeps the file as it was before its last Compact under a name of its own, with the
    // data file's mode and owner whatever the umask and whatever the previous backup had; another data
    // file's backup in the folder and the baseline are not touched.
    void compactKeepsTheFileBeforeAsItsBackup() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        QVERIFY(QFile::setPermissions(g_DatabasePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup));
        // Where the program may hand a file over (run by root), another user's data file stays theirs.
        const uint owner = ::geteuid() == 0 ? 65534 : ::geteuid();
        QCOMPARE(::chown(QFile::encodeName(g_DatabasePath).constData(), owner, gid_t(-1)), 0);
        const QString backup = path(QStringLiteral("Lab.zdb.compact.bak"));
        writeBytes(backup, "an older compaction");
        QVERIFY(QFile::setPermissions(backup, QFileDevice::ReadOwner));
        writeBytes(path(QStringLiteral("OA4.zdb.compact.bak")), "another file's compaction");
        const QByteArray baseline = readBytes(core::currentDataFile().baseline());
        const mode_t umaskBefore = ::umask(077);
        for (const char* upvl : {"3", "5"}) {
            updateVals(QStringLiteral("UPVL=") + QLatin1String(upvl));
            const QByteArray before = readBytes(g_DatabasePath);
            m_ui->answer(ui::Result::OK);
            QVERIFY(core::CompactDataFile());
            QCOMPARE(m_ui->messages.last().text, QStringLiteral("Database compacted successfully."));
            QCOMPARE(m_ui->messages.last().title, QStringLiteral("Compact"));
            QCOMPARE(readBytes(backup), before);
            QCOMPARE(QFile::permissions(backup), QFile::permissions(g_DatabasePath));
            QCOMPARE(QFileInfo(g_DatabasePath).ownerId(), owner);
            QCOMPARE(QFileInfo(backup).ownerId(), owner);
            QCOMPARE(QFileInfo(g_DatabasePath).permissions() & QFileDevice::WriteGroup,
                     QFileDevice::WriteGroup);
            QCOMPARE(db::Database::open(g_DatabasePath)
                         ->scalar(QStringLiteral("SELECT UPVL FROM Vals"))
                         .toString(),
                     QLatin1String(upvl));
        }
        ::umask(umaskBefore);
        QCOMPARE(readBytes(core::currentDataFile().baseline()), baseline);
        QCOMPARE(readBytes(path(QStringLiteral("OA4.zdb.compact.bak"))),
                 QByteArray("another file's compaction"));
        QCOMPARE(allEntries(),
                 QStringList({"Lab.bak", "Lab.zdb", "Lab.zdb.compact.bak", "OA4.zdb.compact.bak"}));
    }

    void compactFailureLeavesEverything() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        writeBytes(g_DatabasePath, "not a data file");
        writeBytes(path(QStringLiteral("Lab.zdb.compact.bak")), "the previous compaction");
        m_ui->answer(ui::Result::Ignore);
        QVERIFY(!core::CompactDataFile());
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(m_ui->messages[0].title.endsWith(QLatin1String("/36")));
        QCOMPARE(readBytes(g_DatabasePath), QByteArray("not a data file"));
        QCOMPARE(readBytes(path(QStringLiteral("Lab.zdb.compact.bak"))),
                 QByteArray("the previous compaction"));
        QCOMPARE(allEntries(), QStringList({"Lab.zdb", "Lab.zdb.compact.bak"}));
    }

    void repairReportsSuccessOnlyWhenItRan() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        QCOMPARE(m_ui->messages[0].text, QStringLiteral("Repair procedure completed successfully"));
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Repair"));

        m_ui->clearRecord();
        QFile::remove(g_DatabasePath);
        m_ui->answer(ui::Result::Ignore);
        QVERIFY(!core::RepairDataFile());
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(m_ui->messages[0].title.endsWith(QLatin1String("/37")));
    }

    // A repair that lost rows names each table that lost them and how many: the trend counts whose
    // only page was overwritten (the table cannot be counted any more; its counter says how many it
    // can have held), and the counts of a lost page of CountData.
    void repairNamesTheRowsLost() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        int pageSize = 0;
        int trendRoot = 0;
        int countLeaf = 0;
        {
            auto database = db::Database::open(g_DatabasePath);
            database->beginTrans();
            for (int i = 1; i <= 8; ++i)
                database->execute(QStringLiteral("INSERT INTO TrendData (Scheme, WeekNo) VALUES (1, ?)"),
                                  {i});
            for (int i = 1; i <= 2000; ++i)
                database->execute(QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter, Comment) "
                                                 "VALUES (?, 1, 'AB', 'a comment to fill the pages')"),
                                  {i});
            database->commitTrans();
            pageSize = database->scalar(QStringLiteral("PRAGMA page_size")).toInt();
            trendRoot =
                database
                    ->scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'TrendData'"))
                    .toInt();
            const int leaves =
                database
                    ->scalar(QStringLiteral(
                        "SELECT count(*) FROM dbstat WHERE name = 'CountData' AND pagetype = 'leaf'"))
                    .toInt();
            QVERIFY(leaves > 10);
            countLeaf = database
                            ->scalar(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'CountData' AND "
                                                    "pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET ?"),
                                     {leaves / 2})
                            .toInt();
            database->close();
        }
        QFile f(g_DatabasePath);
        QVERIFY(f.open(QIODevice::ReadWrite));
        for (const int page : {trendRoot, countLeaf}) {
            f.seek(qint64(page - 1) * pageSize);
            f.write(QByteArray(pageSize, '\xee'));
        }
        f.close();

        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        auto repaired = db::Database::open(g_DatabasePath, true);
        const int countsLost =
            2000 - repaired->scalar(QStringLiteral("SELECT count(*) FROM CountData")).toInt();
        QVERIFY(countsLost > 0);
        QCOMPARE(repaired->scalar(QStringLiteral("SELECT count(*) FROM TrendData")).toInt(), 0);
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Repair"));
        QCOMPARE(m_ui->messages[0].text,
                 QStringLiteral(
                     "Repair procedure completed successfully\n\nThe data file was damaged and has "
                     "been rebuilt from what could be read. Rows recovered:\n    CountData: %1 rows, %2 "
                     "rows lost\n    Slides: 0 rows, none lost\n    SlideSets: 0 rows, none lost\n    "
                     "Counters: 0 rows, none lost\n    Vals: 1 row, none lost\n    Recounts: 0 rows, "
                     "none lost\n    Rules: 2 rows, none lost\n    Schemes: 1 row, none lost\n    "
                     "TrendData: 0 rows, up to 8 rows lost (the table could not be counted)\n\nThe "
                     "damaged file was kept as '%3.damaged'.")
                     .arg(2000 - countsLost)
                     .arg(countsLost)
                     .arg(g_DatabasePath));
    }

    // A data file cut short at a page boundary, as a full disk or a copy broken off leaves it: the start
    // names the file once and points to File > Repair, with no word of a baseline kept where there is
    // none; the repair rebuilds it from what can still be read and names what each table lost.
    void repairRecoversAFileCutShort() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        int pageSize = 0;
        int pages = 0;
        {
            auto database = db::Database::open(g_DatabasePath);
            database->execute(QStringLiteral("UPDATE Vals SET UPVL=2.5"));
            database->beginTrans();
            for (int i = 1; i <= 2000; ++i)
                database->execute(QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter, Comment) "
                                                 "VALUES (?, 1, 'AB', ?)"),
                                  {i, QString(300, QLatin1Char('c'))});
            database->commitTrans();
            pageSize = database->scalar(QStringLiteral("PRAGMA page_size")).toInt();
            pages = database->scalar(QStringLiteral("PRAGMA page_count")).toInt();
            database->close();
        }
        QVERIFY(pages > 100);
        QVERIFY(QFile::resize(g_DatabasePath, qint64(pages * 7 / 10) * pageSize));
        const QByteArray cut = readBytes(g_DatabasePath);

        core::WriteSetting(QStringLiteral("Path"), m_dir->path() + QLatin1Char('/'));
        core::WriteSetting(QStringLiteral("Database"), QStringLiteral("Lab"));
        FrmMain main;
        m_ui->answer(ui::Result::OK);
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 1);
        const QString said = m_ui->messages[0].text;
        QVERIFY2(said.startsWith(QStringLiteral("The data file '%1' is damaged (").arg(g_DatabasePath)),
                 qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("Choose File > Repair")), qPrintable(said));
        QVERIFY(!said.contains(QLatin1String("last one")));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
        QVERIFY(main.hasDataFile());
        QVERIFY(!QFile::exists(core::currentDataFile().baseline()));
        QCOMPARE(readBytes(g_DatabasePath), cut);

        m_ui->clearRecord();
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        auto repaired = db::Database::open(g_DatabasePath, true);
        QCOMPARE(repaired->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const int countsKept = repaired->scalar(QStringLiteral("SELECT count(*) FROM CountData")).toInt();
        QVERIFY(countsKept > 500 && countsKept < 2000);
        QCOMPARE(repaired->scalar(QStringLiteral("SELECT UPVL FROM Vals")).toString(), QStringLiteral("2.5"));
        repaired->close();
        QCOMPARE(g_UPVL, QStringLiteral("2.5"));
        const QString report = m_ui->messages[0].text;
        QVERIFY2(
            report.startsWith(QStringLiteral(
                "Repair procedure completed successfully\n\nThe data file was damaged and has been rebuilt "
                "from what could be read. Rows recovered:\n")),
            qPrintable(report));
        QVERIFY2(report.contains(
                     QStringLiteral("\n    CountData: %1 rows, up to %2 rows lost (the table could not be "
                                    "counted)")
                         .arg(countsKept)
                         .arg(2000 - countsKept)),
                 qPrintable(report));
        QVERIFY(report.endsWith(
            QStringLiteral("The damaged file was kept as '%1.damaged'.").arg(g_DatabasePath)));
        QCOMPARE(readBytes(g_DatabasePath + QStringLiteral(".damaged")), cut);
    }

    // A small lab's data file, damaged where SQLite can no longer read its list of tables (or, for the
    // zeroed page, one page of the counts): Repair rebuilds it, and every row it kept is a row of the
    // undamaged file, column by column, in the same table. A comment long enough to spill over pages
    // comes back whole where its pages are intact.
    void repairRecoversRowsFromDamagedPages_data() {
        QTest::addColumn<QString>("damage");
        // The rows of the pages that the damage spared: the 100 counts lie on the last pages of the
        // file, the few rows of the other tables each on a page of its own further up.
        QTest::addColumn<int>("leastKept");
        QTest::addColumn<bool>("fromPages");
        QTest::newRow("header encoding 2") << "byte56=2" << 122 << true;
        QTest::newRow("header encoding 7") << "byte56=7" << 122 << true;
        QTest::newRow("page 1 garbage") << "page1" << 122 << true;
        QTest::newRow("cut at 30%") << "cut30" << 3 << true;
        QTest::newRow("cut at 70%") << "cut70" << 13 << true;
        QTest::newRow("cut at 95%") << "cut95" << 121 << false;
        QTest::newRow("zeroed page of CountData") << "zeroed" << 77 << false;
    }

    void repairRecoversRowsFromDamagedPages() {
        QFETCH(QString, damage);
        QFETCH(int, leastKept);
        QFETCH(bool, fromPages);
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QString longComment = longCommentText();
        fillSmallLab(longComment);
        const QHash<QString, QStringList> original = rowsByTable(g_DatabasePath);
        const QList<int> countLeaves = pagesOf(QStringLiteral("CountData"), QStringLiteral("leaf"));
        QVERIFY(countLeaves.size() >= 3);
        qsizetype originalRows = 0;
        for (const QStringList& rows : original)
            originalRows += rows.size();
        QByteArray bytes = readBytes(g_DatabasePath);
        const int pageSize = 4096;
        const int pages = int(bytes.size() / pageSize);
        if (damage.startsWith(QLatin1String("byte56=")))
            bytes.replace(56, 4, QByteArray("\0\0\0", 3) + char(damage.right(1).toInt()));
        else if (damage == QLatin1String("page1"))
            bytes.replace(100, pageSize - 100, QByteArray(pageSize - 100, '\x5a'));
        else if (damage.startsWith(QLatin1String("cut")))
            bytes.truncate(qsizetype(pages * damage.mid(3).toInt() / 100) * pageSize);
        else
            zeroPage(bytes, countLeaves[1]);
        writeBytes(g_DatabasePath, bytes);

        // A cut that takes the settings row with it: the repaired file gets a new data file's, and the
        // report says that the limits must be set again.
        const bool valsLost = damage == QLatin1String("cut30");
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        QCOMPARE(m_ui->messages.size(), 1);
        const QString report = m_ui->messages.last().text;
        QVERIFY2(report.contains(QLatin1String("Set the limit values again")) == valsLost,
                 qPrintable(report));
        QCOMPARE(m_ui->messages.last().title, QStringLiteral("Repair"));
        QVERIFY2(report.contains(fromPages ? QLatin1String("its list of tables could not be read")
                                           : QLatin1String("rebuilt from what could be read")),
                 qPrintable(report));
        QCOMPARE(readBytes(g_DatabasePath + QStringLiteral(".damaged")), bytes);
        auto repaired = db::Database::open(g_DatabasePath, true);
        QCOMPARE(repaired->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        repaired->close();
        const QHash<QString, QStringList> kept = rowsByTable(g_DatabasePath);
        QCOMPARE(kept.size(), original.size());
        qsizetype keptRows = 0;
        for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
            const QStringList rowsBefore = original.value(it.key());
            const QSet<QString> before(rowsBefore.begin(), rowsBefore.end());
            // A settings row put in is a new data file's, and not counted as recovered.
            if (valsLost && it.key() == QLatin1String("Vals")) {
                QCOMPARE(it.value().size(), 1);
                QVERIFY2(report.contains(QLatin1String("\n    Vals: 0 rows")), qPrintable(report));
                continue;
            }
            for (const QString& row : it.value())
                QVERIFY2(before.contains(row), qPrintable(it.key() + QStringLiteral(": ") + row.left(200)));
            keptRows += it.value().size();
            // The report gives each table's rows as the rebuilt file holds them.
            QVERIFY2(report.contains(QStringLiteral("\n    %1: %2 row").arg(it.key()).arg(it.value().size())),
                     qPrintable(report));
        }
        QVERIFY2(keptRows >= leastKept,
                 qPrintable(QStringLiteral("%1 of %2 rows kept").arg(keptRows).arg(originalRows)));
        if (leastKept == originalRows) {
            QCOMPARE(kept, original);
            QVERIFY2(report.contains(QLatin1String("CountData: 101 rows, none lost")), qPrintable(report));
        }
        if (damage.startsWith(QLatin1String("byte56=")) || damage == QLatin1String("page1")) {
            const QStringList counts = kept.value(QStringLiteral("CountData"));
            QVERIFY(std::any_of(counts.begin(), counts.end(),
                                [&](const QString& row) { return row.contains(longComment); }));
        }
        // The rebuilt file serves: its limits are read, and a new count takes the next number.
        QCOMPARE(g_UPVL, valsLost ? QString() : QStringLiteral("2.5"));
        auto writable = db::Database::open(g_DatabasePath);
        writable->execute(
            QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter) VALUES (1, 1, 'AB')"));
        QCOMPARE(writable->scalar(QStringLiteral("SELECT max(CountNo) FROM CountData")).toInt(), 102);
    }

    // The damage a data file meets (every header field set wrong, page 1 overwritten, cuts, a zeroed
    // page of each table, the root of the counts' tree, an overflow page, the table list, bytes changed
    // in 1, 10 and 100 pages, a damaged free-list trunk, a page copied over another, rowids out of order),
    // each repaired through File > Repair on copies of one lab: the repair ends; every row it keeps is a
    // row of the lab in the same table (but for rows that the damage changed in place, no more than it
    // changed), no table keeps fewer rows than its undamaged pages hold, the report gives each table's
    // rows as the file holds them and what it says was lost is true, and the program can use the file.
    void repairHoldsOnEveryDamage_data() {
        QTest::addColumn<QString>("damage");
        const char* headers[] = {"0:58",        "16:0300",     "16:8000",     "16:0001",     "18:05",
                                 "19:ff",       "20:01",       "20:20",       "20:ff",       "21:00",
                                 "22:ff",       "23:00",       "24:ffffffff", "28:00000001", "28:7fffffff",
                                 "32:7fffffff", "36:ffffffff", "40:ffffffff", "44:00000009", "48:ffffffff",
                                 "52:00000007", "56:00000002", "56:00000007", "60:ffffffff", "64:00000009",
                                 "68:deadbeef", "72:ff",       "92:ffffffff", "96:ffffffff"};
        for (const char* header : headers)
            QTest::newRow(qPrintable(QStringLiteral("header byte %1").arg(QLatin1String(header))))
                << QStringLiteral("header:") + QLatin1String(header);
        QTest::newRow("page 1 garbage") << "page1";
        for (const int percent : {10, 30, 50, 70, 90})
            QTest::newRow(qPrintable(QStringLiteral("cut at %1%").arg(percent)))
                << QStringLiteral("cut:%1").arg(percent);
        for (const QString& table : {"CountData", "Slides", "SlideSets", "Counters", "Vals", "Recounts",
                                     "Rules", "Schemes", "TrendData"})
            QTest::newRow(qPrintable(QStringLiteral("first leaf of ") + table))
                << QStringLiteral("first:") + table;
        QTest::newRow("middle leaf of CountData") << "middle:CountData";
        QTest::newRow("root of CountData") << "root:CountData";
        QTest::newRow("overflow page") << "overflow";
        QTest::newRow("table list") << "list";
        QTest::newRow("a column's name in the table list") << "name";
        for (const int pages : {1, 10, 100}) {
            for (const int seed : {1, 2, 3})
                QTest::newRow(
                    qPrintable(QStringLiteral("bytes changed in %1 pages, seed %2").arg(pages).arg(seed)))
                    << QStringLiteral("flip:%1:%2").arg(pages).arg(seed);
        }
        QTest::newRow("free-list trunk noise") << "trunk:noise";
        QTest::newRow("free-list trunk zeroed") << "trunk:zero";
        QTest::newRow("last leaf over a leaf of CountData") << "copy:middle";
        QTest::newRow("last leaf over Vals") << "copy:Vals";
        QTest::newRow("rowids 40 down") << "order:40";
        QTest::newRow("rowids 5 down") << "order:5";
        QTest::newRow("rowids 40 down, next leaf zeroed") << "order:40:next";
        QTest::newRow("rowids 5 down, next leaf zeroed") << "order:5:next";
    }

    void repairHoldsOnEveryDamage() {
        QFETCH(QString, damage);
        static struct {
            QByteArray bytes;
            QHash<QString, QStringList> rows;
            FileMap map;
        } lab;
        if (lab.bytes.isEmpty()) {
            makeCurrent(QStringLiteral("Lab.zdb"));
            fillLabForDamage(longCommentText());
            lab.rows = rowsByTable(g_DatabasePath);
            lab.bytes = readBytes(g_DatabasePath);
            lab.map = mapFile(g_DatabasePath, lab.bytes);
            QVERIFY(QFile::remove(g_DatabasePath));
        }
        QVERIFY(lab.map.leaves.value(QStringLiteral("CountData")).size() > 5);
        QVERIFY(!lab.map.pages.value(QStringLiteral("CountData")).isEmpty());
        QByteArray bytes = lab.bytes;
        const Damage done = damageFile(bytes, damage, lab.map);
        QVERIFY(!done.pages.isEmpty() || damage.startsWith(QLatin1String("header")));
        writeBytes(path(QStringLiteral("Lab.zdb")), bytes);
        // For a comparison with other recovery tools by hand: REPAIR_KEEP names a folder that takes the
        // damaged, the original and the repaired file of a row, REPAIR_REPORT shows the report.
        if (qEnvironmentVariableIsSet("REPAIR_KEEP")) {
            writeBytes(qEnvironmentVariable("REPAIR_KEEP") + QStringLiteral("/damaged.zdb"), bytes);
            writeBytes(qEnvironmentVariable("REPAIR_KEEP") + QStringLiteral("/original.zdb"), lab.bytes);
        }
        core::setCurrentDataFile({m_dir->path() + QLatin1Char('/'), QStringLiteral("Lab.zdb")});

        m_ui->answer(ui::Result::OK);
        bool repaired = false;
        withinSeconds(60, "Repair", [&] { repaired = core::RepairDataFile(); });
        QCOMPARE(m_ui->messages.size(), 1);
        const QString report = m_ui->messages[0].text;
        if (qEnvironmentVariableIsSet("REPAIR_REPORT"))
            qDebug().noquote() << report;
        // Where no row of a table can be read, the file stays exactly as it was.
        const bool nothingRead = report.contains(QLatin1String("not one row of it could be read"));
        QCOMPARE(repaired, !nothingRead);
        const bool healthy = report == QLatin1String("Repair procedure completed successfully");
        if (qEnvironmentVariableIsSet("REPAIR_KEEP"))
            writeBytes(qEnvironmentVariable("REPAIR_KEEP") + QStringLiteral("/repaired.zdb"),
                       readBytes(g_DatabasePath));
        if (nothingRead || healthy)
            QCOMPARE(readBytes(g_DatabasePath), bytes);
        const QHash<QString, QStringList> kept =
            nothingRead ? QHash<QString, QStringList>() : rowsByTable(g_DatabasePath);
        if (!nothingRead) {
            QCOMPARE(m_ui->messages[0].title, QStringLiteral("Repair"));
            QCOMPARE(kept.size(), lab.rows.size());
        }
        const bool settingsPutIn = report.contains(QLatin1String("Set the limit values again"));
        const bool everyRow = healthy || report.contains(QLatin1String("every row could be read"));
        const QRegularExpressionMatch partly =
            QRegularExpression(
                QStringLiteral("Of the rows recovered, ([0-9,]+) rows? could be read only in part"))
                .match(report);
        const qint64 saidInPart =
            partly.hasMatch() ? partly.captured(1).remove(QLatin1Char(',')).toLongLong() : 0;
        int changed = 0;
        int inPart = 0;
        for (auto it = lab.rows.constBegin(); it != lab.rows.constEnd(); ++it) {
            const QString& table = it.key();
            const QSet<QString> before(it.value().begin(), it.value().end());
            QHash<qint64, QStringList> byRowid;
            for (const QString& row : it.value())
                byRowid.insert(row.section(QLatin1Char('|'), 0, 0).toLongLong(), row.split(QLatin1Char('|')));
            const QStringList rows = kept.value(table);
            const bool newSettings = settingsPutIn && table == QLatin1String("Vals");
            QSet<qint64> rowids;
            qsizetype same = 0;
            for (const QString& row : rows) {
                const qint64 rowid = row.section(QLatin1Char('|'), 0, 0).toLongLong();
                rowids.insert(rowid);
                if (before.contains(row)) {
                    ++same;
                    continue;
                }
                if (newSettings)
                    continue;
                // A row read in part: each value it has is the row's own.
                const QStringList values = row.split(QLatin1Char('|'));
                const QStringList own = byRowid.value(rowid);
                bool part = saidInPart > 0 && own.size() == values.size();
                for (qsizetype v = 0; part && v < values.size(); ++v)
                    part = values[v] == QLatin1String("NULL") || values[v] == own[v];
                if (part) {
                    ++inPart;
                    ++same;
                } else {
                    ++changed;
                }
            }
            // The rows of the pages the damage spared, where the table they belong to can be told.
            const bool twin = table == QLatin1String("Rules") || table == QLatin1String("Schemes");
            if (!(twin && done.tableList) && !newSettings) {
                const QMap<int, QList<LeafCell>> leaves = lab.map.leaves.value(table);
                for (auto leaf = leaves.constBegin(); leaf != leaves.constEnd(); ++leaf) {
                    if (done.pages.contains(leaf.key()))
                        continue;
                    for (const LeafCell& cell : leaf.value()) {
                        const bool spared = std::none_of(cell.overflow.begin(), cell.overflow.end(),
                                                         [&](int page) { return done.pages.contains(page); });
                        QVERIFY2(!spared || rowids.contains(cell.rowid),
                                 qPrintable(QStringLiteral("%1 lost row %2 of spared page %3")
                                                .arg(table)
                                                .arg(cell.rowid)
                                                .arg(leaf.key())));
                    }
                }
            }
            if (nothingRead)
                continue;
            if (everyRow) {
                QCOMPARE(rows.size(), it.value().size());
                continue;
            }
            // The report's line of the table: the rows the file holds, and a loss that is so.
            const QRegularExpression line(QStringLiteral("\n    %1: ([0-9,]+) rows?, ([^\n]*)").arg(table));
            const QRegularExpressionMatch m = line.match(report);
            QVERIFY2(m.hasMatch(), qPrintable(table + QStringLiteral(" missing from: ") + report));
            QCOMPARE(m.captured(1).remove(QLatin1Char(',')).toLongLong(),
                     rows.size() - (newSettings ? 1 : 0));
            if (newSettings)
                continue;
            const qsizetype lost = it.value().size() - same;
            const QString loss = m.captured(2);
            const QRegularExpression counted(QStringLiteral("^([0-9,]+) rows? lost$"));
            const QRegularExpression most(QStringLiteral("^up to ([0-9,]+) rows? lost"));
            const QString said = table + QStringLiteral(": ") + loss + QStringLiteral(", lost %1").arg(lost);
            if (loss == QLatin1String("none lost"))
                QVERIFY2(lost <= done.changedRows && rows.size() >= same, qPrintable(said));
            else if (const QRegularExpressionMatch c = counted.match(loss); c.hasMatch())
                QVERIFY2(qAbs(c.captured(1).remove(QLatin1Char(',')).toLongLong() - lost) <= done.changedRows,
                         qPrintable(said));
            else if (const QRegularExpressionMatch u = most.match(loss); u.hasMatch())
                QVERIFY2(lost <= u.captured(1).remove(QLatin1Char(',')).toLongLong() + done.changedRows,
                         qPrintable(said));
            else
                QVERIFY2(loss.startsWith(QLatin1String("an unknown number lost")), qPrintable(said));
        }
        QVERIFY2(changed <= done.changedRows, qPrintable(QStringLiteral("%1 rows changed").arg(changed)));
        QVERIFY(inPart <= saidInPart);
        if (nothingRead)
            return;

        // The program uses the repaired file as it takes it at start-up: its check, its settings row, its
        // limits, the next count's and the next slide's numbers taken by no kept row.
        QVERIFY(core::dataFileOpens());
        QVERIFY(core::CheckDataFileVersion());
        QVERIFY(core::LoadLimitValues());
        auto database = db::Database::open(g_DatabasePath);
        QCOMPARE(database->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM Vals")).toInt(), 1);
        for (const core::schema::TableDef& table : core::schema::tables()) {
            QStringList columns;
            for (const db::FieldDef& field : database->fields(table.name))
                columns << field.name;
            QStringList wanted;
            for (const db::FieldDef& field : table.fields)
                wanted << field.name;
            QCOMPARE(columns, wanted);
        }
        QCOMPARE(g_UPVL, settingsPutIn ? QString() : QStringLiteral("2.5"));
        const qint64 highestCount =
            database->scalar(QStringLiteral("SELECT max(CountNo) FROM CountData")).toLongLong();
        database->execute(
            QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter) VALUES (1, 1, 'C1')"));
        QVERIFY(database->scalar(QStringLiteral("SELECT max(CountNo) FROM CountData")).toLongLong() >
                highestCount);
        const qint64 nextSlide = database->scalar(QStringLiteral("SELECT NextSlide FROM Vals")).toLongLong();
        for (const char* table : {"Slides", "SlideSets", "CountData"})
            QVERIFY(database->scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE SlideNo >= ?")
                                         .arg(QLatin1String(table)),
                                     {qMax<qint64>(nextSlide, 1)})
                            .toInt() == 0 ||
                    !settingsPutIn);
        database->close();
    }

    // A repair whose rebuilt file cannot take the data file's place leaves the data file as it was and
    // no second name of it. One broken off (the program killed) while the rebuilt file was put in place
    // is settled by the next repair: a second name of the data file goes, and a damaged original left
    // under that name is kept under the kept name.
    void repairLeavesNoSecondNameOfTheDataFile() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        damageSecondPage(g_DatabasePath);
        const QByteArray damaged = readBytes(g_DatabasePath);
        files::setFaultHook([&](files::Step step, const QString& target) {
            return step == files::Step::Rename && target == g_DatabasePath ? EIO : 0;
        });
        m_ui->answer(ui::Result::Abort);
        const bool repaired = core::RepairDataFile();
        files::setFaultHook({});
        QVERIFY(!repaired);
        QCOMPARE(readBytes(g_DatabasePath), damaged);
        QCOMPARE(allEntries(), QStringList({"Lab.zdb"}));

        // Broken off before the rebuilt file took the place.
        const QString pending = g_DatabasePath + QStringLiteral(".damaged-pending");
        QCOMPARE(
            ::link(QFile::encodeName(g_DatabasePath).constData(), QFile::encodeName(pending).constData()), 0);
        m_ui->clearRecord();
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        QCOMPARE(allEntries(), QStringList({"Lab.zdb", "Lab.zdb.damaged"}));
        QCOMPARE(readBytes(g_DatabasePath + QStringLiteral(".damaged")), damaged);
        QVERIFY(m_ui->messages[0].text.endsWith(
            QStringLiteral("The damaged file was kept as '%1.damaged'.").arg(g_DatabasePath)));

        // Broken off after: the pending name holds a damaged original of its own.
        writeBytes(pending, damaged);
        m_ui->clearRecord();
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        QCOMPARE(m_ui->messages[0].text, QStringLiteral("Repair procedure completed successfully"));
        QCOMPARE(allEntries(), QStringList({"Lab.zdb", "Lab.zdb.damaged", "Lab.zdb.damaged2"}));
        QCOMPARE(readBytes(g_DatabasePath + QStringLiteral(".damaged2")), damaged);
    }

    // A file of which not one row can be read (cut to its first page) is left exactly as it was, and
    // the message says so and names File > Restore.
    void repairLeavesAFileWithNothingToReadAsItWas() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        fillSmallLab(longCommentText());
        QVERIFY(QFile::resize(g_DatabasePath, 4096));
        const QByteArray cut = readBytes(g_DatabasePath);
        m_ui->answer(ui::Result::OK);
        QVERIFY(!core::RepairDataFile());
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(
            m_ui->messages[0].text,
            QStringLiteral("The data file '%1' is too damaged to be repaired: not one row of it could be "
                           "read. It has been left exactly as it was.\n\nChoose File > Restore to put back "
                           "a copy you archived.")
                .arg(g_DatabasePath));
        QCOMPARE(readBytes(g_DatabasePath), cut);
        QCOMPARE(allEntries(), QStringList({"Lab.zdb"}));
    }

    // Two tables of the same columns (Rules and Schemes) cannot be told apart by their rows alone:
    // where the list of tables is lost with the page that named their pages, their rows are left out
    // and counted, and no row goes to the other table.
    void repairLeavesOutRowsThatFitTwoTables() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QHash<QString, QStringList> original = rowsByTable(g_DatabasePath);
        QByteArray bytes = readBytes(g_DatabasePath);
        const QList<int> listPages = pagesOf(QStringLiteral("sqlite_schema"), QStringLiteral("%")) +
                                     pagesOf(QStringLiteral("sqlite_master"), QStringLiteral("%"));
        QVERIFY(!listPages.isEmpty());
        for (const int page : listPages)
            zeroPage(bytes, page);
        writeBytes(g_DatabasePath, bytes);
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::RepairDataFile());
        const QString report = m_ui->messages[0].text;
        const QHash<QString, QStringList> kept = rowsByTable(g_DatabasePath);
        QCOMPARE(kept.value(QStringLiteral("Rules")), QStringList());
        QCOMPARE(kept.value(QStringLiteral("Schemes")), QStringList());
        QCOMPARE(kept.value(QStringLiteral("Vals")), original.value(QStringLiteral("Vals")));
        QVERIFY2(
            report.contains(QLatin1String("\n    Rules: 0 rows, up to 2 rows lost (the table could not be "
                                          "counted)")),
            qPrintable(report));
        QVERIFY2(
            report.contains(QLatin1String("\n\n3 rows more could not be read whole or told to which table "
                                          "they belong, and were left out.")),
            qPrintable(report));
    }

    void ignoreChangesRefusesAnUnusableBaseline_data() {
        QTest::addColumn<QByteArray>("baseline");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Slide counts, typed in a text editor\r\n");
        QTest::newRow("truncated") << QByteArray("cut");
    }

    // Ignore Changes copies nothing over the data file unless the baseline opens and passes a check.
    void ignoreChangesRefusesAnUnusableBaseline() {
        QFETCH(QByteArray, baseline);
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        const QString bak = core::currentDataFile().baseline();
        if (baseline == "cut")
            baseline = readBytes(bak).left(readBytes(bak).size() / 2);
        writeBytes(bak, baseline);
        const QByteArray before = readBytes(g_DatabasePath);
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::Abort);
        QVERIFY(!core::IgnoreChanges());
        QVERIFY(m_ui->messages[1].title.endsWith(QLatin1String("/100")));
        QVERIFY2(m_ui->messages[1].text.contains(QLatin1String("Lab.bak")),
                 qPrintable(m_ui->messages[1].text));
        QCOMPARE(readBytes(g_DatabasePath), before);
        QCOMPARE(folderEntries(), QStringList({"Lab.bak", "Lab.zdb"}));
    }

    // A damaged data file does not overwrite the good baseline, and the user is told why.
    void damagedDataFileKeepsTheBaseline() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        const QByteArray good = readBytes(core::currentDataFile().baseline());
        damageSecondPage(g_DatabasePath);
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::OK);
        QVERIFY(!core::CommitChanges());
        QVERIFY(m_ui->messages[1].text.contains(QLatin1String("the baseline was not taken again")));
        QVERIFY(m_ui->messages[1].text.contains(QLatin1String("Choose File > Repair")));
        QCOMPARE(readBytes(core::currentDataFile().baseline()), good);

        // Without a baseline none is said to be kept; the message names the file and the way to mend it.
        QVERIFY(QFile::remove(core::currentDataFile().baseline()));
        try {
            core::BackupDataFile();
            QFAIL("a damaged data file was copied");
        } catch (const err::AppError& e) {
            const QString said = e.description();
            QVERIFY2(
                said.startsWith(QLatin1String("The data file failed its check, so no baseline was taken.")),
                qPrintable(said));
            QVERIFY(said.contains(g_DatabasePath) && said.contains(QLatin1String("Choose File > Repair")));
        }
        QVERIFY(!QFile::exists(core::currentDataFile().baseline()));
    }

    // File > Select of a file that is no data file: nothing is adopted, no baseline or setting made,
    // and the message names the user's file.
    void selectRefusesAFileThatIsNoDataFile() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        writeBytes(path(QStringLiteral("notes.zdb")), "Slide counts, typed in a text editor\r\n");
        FrmMain main;
        m_ui->answer(ui::Result::OK);
        QVERIFY(!main.UseSelectedDataFile(path(QStringLiteral("notes.zdb"))).adopted);
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(m_ui->messages[0].text.startsWith("'" + path(QStringLiteral("notes.zdb")) + "'"));
        QVERIFY(!m_ui->messages[0].text.contains(QLatin1String("db.tmp")));
        QCOMPARE(g_DatabasePath, path(QStringLiteral("Lab.zdb")));
        QCOMPARE(g_AuditLogPath, path(QStringLiteral("Lab.log")));
        QCOMPARE(folderEntries(), QStringList({"Lab.zdb", "notes.zdb"}));
    }

    // File > Select of another program's file in WAL mode, made with SQLite itself: until the file is
    // accepted, looking at it changes nothing of it. A file of some other program is refused so; a
    // data file of another version is unchanged while the upgrade question is up, and once accepted
    // (No: used as it is; Yes: upgraded, with the commits that a crash left in its WAL) it is in the
    // program's own journal mode.
    void selectLooksAtAWalFileBeforeTakingIt_data() {
        QTest::addColumn<bool>("dataFile");
        QTest::addColumn<bool>("commitsInWal");
        QTest::addColumn<int>("answer");
        QTest::newRow("another program's file") << false << false << int(ui::Result::OK);
        QTest::newRow("another version, used as it is") << true << false << int(ui::Result::No);
        QTest::newRow("another version, commits in its WAL, upgraded")
            << true << true << int(ui::Result::Yes);
    }
    void selectLooksAtAWalFileBeforeTakingIt() {
        QFETCH(bool, dataFile);
        QFETCH(bool, commitsInWal);
        QFETCH(int, answer);
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QString made = path(QStringLiteral("made.db"));
        const QString other = path(QStringLiteral("Other.zdb"));
        if (dataFile)
            QVERIFY(QFile::copy(core::prototypePath(), made) &&
                    QFile::setPermissions(made, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(made).constData(), &writer), SQLITE_OK);
        sqlite3_create_function(
            writer, "lumeno_fix", -1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_value(c, v[0]); }, nullptr,
            nullptr);
        sqliteExec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
        sqliteExec(writer, dataFile ? "UPDATE Vals SET FileVersion=31" : "CREATE TABLE Notes (Line TEXT)");
        if (commitsInWal) {
            sqliteExec(writer, "UPDATE Vals SET UPVL=7.5");
            QVERIFY(QFile::copy(made, other) && QFile::copy(made + "-wal", other + "-wal"));
        }
        sqlite3_close(writer);
        if (!commitsInWal)
            QVERIFY(QFile::copy(made, other));
        const FileState before = stateOf(other);
        QCOMPARE(before.journalMode, 2);

        FrmMain main;
        std::optional<FileState> whileAsked;
        m_ui->whileMessageShown = [&](const ui::RecordedMessage&) {
            if (!whileAsked)
                whileAsked = stateOf(other);
        };
        m_ui->answer(ui::Result(answer));
        if (commitsInWal)
            m_ui->answer(ui::Result::OK); // updated successfully
        QCOMPARE(main.UseSelectedDataFile(other).adopted, dataFile);
        QVERIFY(whileAsked && *whileAsked == before);
        if (!dataFile) {
            QVERIFY(stateOf(other) == before);
            QCOMPARE(g_DatabasePath, path(QStringLiteral("Lab.zdb")));
            return;
        }
        QCOMPARE(g_DatabasePath, other);
        QCOMPARE(stateOf(other).journalMode, 1);
        QVERIFY(!QFile::exists(other + "-wal") && !QFile::exists(other + "-shm"));
        auto database = db::Database::open(other);
        QCOMPARE(database->scalar("SELECT FileVersion FROM Vals").toInt(), commitsInWal ? 32 : 31);
        if (commitsInWal)
            QCOMPARE(database->scalar("SELECT UPVL FROM Vals").toDouble(), 7.5);
    }

    // A failure while the compacted file is put in place, answered Abort: neither the compacted file
    // nor the copy of the file as it was stays, and the message names the data file.
    void compactAbortLeavesNoWorkFile() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QByteArray before = readBytes(g_DatabasePath);
        files::setFaultHook([](files::Step s, const QString& p) {
            return s == files::Step::Sync && p.contains(QLatin1String("~lumeno3-compact~")) ? EIO : 0;
        });
        m_ui->answer(ui::Result::Abort);
        const bool compacted = core::CompactDataFile();
        files::setFaultHook({});
        QVERIFY(!compacted);
        QVERIFY(m_ui->messages[0].text.startsWith(
            QStringLiteral("'%1' could not be compacted: the disk that holds it failed to read or write "
                           "(Input/output error). The data file was left as it was.")
                .arg(g_DatabasePath)));
        QCOMPARE(readBytes(g_DatabasePath), before);
        QCOMPARE(allEntries(), QStringList({"Lab.zdb"}));
    }

    // Work files that a crash on this computer left in the data folder go at the next operation there.
    void leftWorkFilesGoAtTheNextOperation() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        const QString ended = workfiles::endedProcessId();
        QStringList left;
        for (const auto& [name, tag] :
             {std::pair{"Lab.zdb", "compact"}, {"Lab.zdb", "repair"}, {"Lab.zdb.compact.bak", "copy"}})
            left << path(
                workfiles::workName(QLatin1String(name), QLatin1String(tag), files::thisComputer(), ended));
        for (const QString& name : left)
            writeBytes(name, "left by a crash");
        core::BackupDataFile();
        for (const QString& name : left)
            QVERIFY2(!QFileInfo::exists(name), qPrintable(name));
        QCOMPARE(folderEntries(), QStringList({"Lab.bak", "Lab.zdb"}));
    }

    // A full disk, or one that fails a write, under each operation that replaces a file: the message
    // names the file, says the cause in words and that the data file was left as it was; it was.
    void diskFaultsLeaveTheDataFileAsItWas_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("cause");
        const QString full = QStringLiteral("the disk that holds it is full.");
        const QString failed =
            QStringLiteral("the disk that holds it failed to read or write (Input/output error).");
        for (const char* operation : {"compact", "repair", "commit", "upgrade"}) {
            QTest::addRow("%s, disk full", operation)
                << QString::fromLatin1(operation) << SQLITE_FULL << full;
            QTest::addRow("%s, I/O error", operation)
                << QString::fromLatin1(operation) << SQLITE_IOERR_WRITE << failed;
        }
    }
    void diskFaultsLeaveTheDataFileAsItWas() {
        QFETCH(QString, operation);
        QFETCH(int, fault);
        QFETCH(QString, cause);
        makeCurrent(QStringLiteral("Lab.zdb"));
        core::BackupDataFile();
        if (operation == QLatin1String("repair"))
            damageSecondPage(g_DatabasePath);
        if (operation == QLatin1String("upgrade"))
            updateVals(QStringLiteral("FileVersion=31"));
        const QByteArray before = readBytes(g_DatabasePath);
        const QByteArray baseline = readBytes(core::currentDataFile().baseline());
        const QStringList entries = allEntries();
        QString file = g_DatabasePath;
        QString done;
        QString state = QStringLiteral("The data file was left as it was.");
        {
            FaultVfs disk([fault] { return fault; });
            if (operation == QLatin1String("compact")) {
                done = QStringLiteral("compacted");
                m_ui->answer(ui::Result::Abort);
                QVERIFY(!core::CompactDataFile());
            } else if (operation == QLatin1String("repair")) {
                done = QStringLiteral("repaired");
                m_ui->answer(ui::Result::Abort);
                QVERIFY(!core::RepairDataFile());
            } else if (operation == QLatin1String("commit")) {
                file = core::currentDataFile().baseline();
                done = QStringLiteral("written");
                state =
                    QStringLiteral("The data file was left as it was, and the baseline was not taken again; "
                                   "the last one is kept.");
                m_ui->answer(ui::Result::Yes);
                m_ui->answer(ui::Result::Abort);
                QVERIFY(!core::CommitChanges());
            } else {
                done = QStringLiteral("updated");
                m_ui->answer(ui::Result::Yes);
                m_ui->answer(ui::Result::OK);
                QVERIFY(!core::CheckDataFileVersion());
            }
        }
        const QString told = m_ui->messages.last().text;
        QVERIFY2(told.startsWith(QStringLiteral("'%1' could not be %2: %3 %4").arg(file, done, cause, state)),
                 qPrintable(told));
        QVERIFY2(!told.contains(QLatin1String("more than once")), qPrintable(told));
        QCOMPARE(readBytes(g_DatabasePath), before);
        QCOMPARE(readBytes(core::currentDataFile().baseline()), baseline);
        QCOMPARE(allEntries(), entries);
    }

    // New: the default is claimed only when the settings were written.
    void newTellsWhenItCouldNotBeMadeTheDefault() {
        makeCurrent(QStringLiteral("Lab.zdb"));
        writeBytes(core::settingsFilePath(), "Database=Lab\r\n");
        QFile::setPermissions(core::settingsFilePath(), QFileDevice::ReadOwner);
        FrmMain main;
        m_ui->answerFile(path(QStringLiteral("Second.zdb")));
        m_ui->answer(ui::Result::OK); // Error Accessing ini file
        m_ui->answer(ui::Result::OK);
        main.MnuFileNew_Click();
        QFile::setPermissions(core::settingsFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(m_ui->messages[0].text.startsWith(QLatin1String("Error Accessing ini file")));
        QCOMPARE(m_ui->messages.last().title, QStringLiteral("New"));
        QVERIFY(m_ui->messages.last().text.startsWith(QLatin1String("New file created successfully!")));
        QVERIFY(m_ui->messages.last().text.contains(QLatin1String("could not be made the default")));
        QCOMPARE(g_DatabasePath, path(QStringLiteral("Second.zdb")));
    }
};

QTEST_MAIN(TestFileOps)
#include "test_fileops.moc"
