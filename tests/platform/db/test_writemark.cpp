// The write marker's contract with two connections to one data file: a write is marked once, from its
// first statement that writes, and its mark ends once, where the write ends: committed, rolled back, or
// refused before it held the file; the end goes to the marker that marked.
#include "platform/db/Database.h"

#include "support/Errors.h"
#include "support/FaultVfs.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using db::Database;

namespace {

// What a marker was told, in order: "+" a write began, "-" it ended, each with the file's name.
class Recorder {
public:
    db::WriteMarker marker(const QString& name = QString()) {
        return [this, name](const QString& path, bool writing) {
            calls << name + (writing ? u'+' : u'-') + QFileInfo(path).fileName();
            return true;
        };
    }
    // Marks begun and not yet ended.
    int held() const {
        int n = 0;
        for (const QString& call : calls)
            n += call.contains(u'+') ? 1 : -1;
        return n;
    }
    QStringList calls;
};

} // namespace

class TestWriteMark : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    Recorder m_marks;

    QString file(const QString& name) const { return m_dir->filePath(name); }

    std::shared_ptr<Database> made(const QString& name) {
        auto database = Database::create(file(name));
        database->execute(QStringLiteral("CREATE TABLE T (X INTEGER)"));
        return database;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_marks.calls.clear();
        made(QStringLiteral("a.zdb"))->close();
        db::setWriteMarker(m_marks.marker());
    }

    void cleanup() { db::setWriteMarker({}); }

    // Reads mark nothing; a transaction that takes the write lock at once is marked from its start, one
    // that writes later from its first write, until the commit, however many writes follow; a write
    // outside a transaction is marked while it runs.
    void aWriteIsMarkedUntilItsCommit() {
        auto a = Database::open(file(QStringLiteral("a.zdb")));
        a->scalar(QStringLiteral("SELECT count(*) FROM T"));
        a->beginTrans();
        a->scalar(QStringLiteral("SELECT count(*) FROM T"));
        QCOMPARE(m_marks.calls, QStringList());
        a->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        a->execute(QStringLiteral("INSERT INTO T VALUES (2); INSERT INTO T VALUES (3)"));
        QCOMPARE(m_marks.calls, QStringList{"+a.zdb"});
        a->commitTrans();
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "-a.zdb"}));

        m_marks.calls.clear();
        a->beginTrans(Database::Begin::Writing);
        QCOMPARE(m_marks.calls, QStringList{"+a.zdb"});
        a->execute(QStringLiteral("INSERT INTO T VALUES (4)"));
        a->commitTrans();
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "-a.zdb"}));

        m_marks.calls.clear();
        a->execute(QStringLiteral("UPDATE T SET X = X + 1"));
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "-a.zdb"}));
    }

    void aRollbackEndsTheMark_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("rollback") << "rollback";
        QTest::newRow("guard left uncommitted") << "guard";
        QTest::newRow("connection closed") << "close";
    }

    // A write that is undone ends its mark once, however it is undone; a savepoint rolled back inside
    // it ends nothing.
    void aRollbackEndsTheMark() {
        QFETCH(QString, how);
        auto a = Database::open(file(QStringLiteral("a.zdb")));
        {
            std::optional<db::TransactionGuard> guard;
            if (how == QLatin1String("guard"))
                guard.emplace(*a);
            else
                a->beginTrans();
            a->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
            // A text whose second statement fails is undone to its savepoint; the transaction goes on.
            QCOMPARE(errorOf([&] {
                         a->execute(QStringLiteral("INSERT INTO T VALUES (2); INSERT INTO U VALUES (3)"));
                     }),
                     int(err::TableNotFound));
            QCOMPARE(m_marks.held(), 1);
            if (how == QLatin1String("rollback"))
                a->rollback();
            else if (how == QLatin1String("close"))
                a->close();
        }
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "-a.zdb"}));
    }

    void theEnginesOwnRollbackEndsTheMark_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("undoneByTheEngine"); // else the program's rollback undoes it
        QTest::newRow("an I/O error in a transaction's write") << "write" << SQLITE_IOERR_WRITE << true;
        QTest::newRow("a commit that cannot sync") << "commit" << SQLITE_IOERR_FSYNC << true;
        QTest::newRow("a full disk in a write on its own") << "alone" << SQLITE_FULL << true;
        QTest::newRow("a full disk in a transaction's write") << "write" << SQLITE_FULL << false;
    }

    // A write the engine undoes itself after a failure of the disk ends its mark when the failed
    // statement ends, with no rollback from the program. A failure that undoes only the statement
    // leaves the transaction, and its mark, to the program's rollback.
    void theEnginesOwnRollbackEndsTheMark() {
        QFETCH(QString, how);
        QFETCH(int, fault);
        QFETCH(bool, undoneByTheEngine);
        int failing = SQLITE_OK;
        FaultVfs disk([&] { return failing; });
        auto a = Database::open(file(QStringLiteral("a.zdb")));
        const QString many = QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                                            "WHERE i < 100000) INSERT INTO T SELECT i FROM k");
        if (how == QLatin1String("alone")) {
            failing = fault;
            QVERIFY(errorOf([&] { a->execute(many); }) != 0);
        } else {
            a->beginTrans();
            a->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
            failing = fault;
            QVERIFY(errorOf([&] {
                        if (how == QLatin1String("commit"))
                            a->commitTrans();
                        else
                            a->execute(many);
                    }) != 0);
        }
        failing = SQLITE_OK;
        QCOMPARE(sqlite3_get_autocommit(a->handle()) != 0, undoneByTheEngine);
        QCOMPARE(m_marks.held(), undoneByTheEngine ? 0 : 1);
        if (!undoneByTheEngine)
            a->rollback();
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "-a.zdb"}));
        QCOMPARE(a->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 0);
    }

    void aBusyRefusalEndsTheMark_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a write on its own") << "write";
        QTest::newRow("a transaction that read first") << "read, then write";
        QTest::newRow("a writing transaction") << "writing transaction";
    }

    // While the other connection holds the file for writing, a write refused as busy ends its own mark
    // at once (the copy does not stay named as saving), and the other's mark stays until its commit.
    void aBusyRefusalEndsTheMark() {
        QFETCH(QString, how);
        auto holder = Database::open(file(QStringLiteral("a.zdb")));
        auto refused = Database::open(file(QStringLiteral("a.zdb")));
        sqlite3_busy_timeout(refused->handle(), 50);
        holder->beginTrans(Database::Begin::Writing);
        holder->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        QCOMPARE(m_marks.held(), 1);

        const bool readFirst = how == QLatin1String("read, then write");
        if (readFirst) {
            refused->beginTrans();
            refused->scalar(QStringLiteral("SELECT count(*) FROM T"));
        }
        QCOMPARE(errorOf([&] {
                     if (how == QLatin1String("writing transaction"))
                         refused->beginTrans(Database::Begin::Writing);
                     else
                         refused->execute(QStringLiteral("INSERT INTO T VALUES (2)"));
                 }),
                 int(err::FileLocked));
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "+a.zdb", "-a.zdb"}));
        if (readFirst)
            refused->rollback();
        QCOMPARE(m_marks.held(), 1);

        holder->commitTrans();
        QCOMPARE(m_marks.held(), 0);
        // The refused connection writes once the file is free, marked as any write.
        refused->execute(QStringLiteral("INSERT INTO T VALUES (2)"));
        QCOMPARE(m_marks.calls.size(), 6);
        QCOMPARE(m_marks.held(), 0);
    }

    // Marks of two connections nest (one file's write inside another's) and each ends on its own; a
    // marker installed while a write is marked is not told of that write's end, the one that marked is.
    void nestedMarksEndEachOnItsOwn() {
        made(QStringLiteral("b.zdb"))->close();
        m_marks.calls.clear();
        auto a = Database::open(file(QStringLiteral("a.zdb")));
        auto b = Database::open(file(QStringLiteral("b.zdb")));
        a->beginTrans(Database::Begin::Writing);
        a->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        b->beginTrans(Database::Begin::Writing);
        b->execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        db::setWriteMarker(m_marks.marker(QStringLiteral("new")));
        b->commitTrans();
        a->execute(QStringLiteral("INSERT INTO T VALUES (2)"));
        a->rollback();
        QCOMPARE(m_marks.calls, (QStringList{"+a.zdb", "+b.zdb", "-b.zdb", "-a.zdb"}));
        a->execute(QStringLiteral("INSERT INTO T VALUES (3)"));
        QCOMPARE(m_marks.calls.mid(4), (QStringList{"new+a.zdb", "new-a.zdb"}));
    }
};

QTEST_GUILESS_MAIN(TestWriteMark)
#include "test_writemark.moc"
