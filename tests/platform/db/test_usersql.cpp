// SQL a user types: what it may not do to the data file, and queries opened as rows that must only
// read.
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/Errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using db::Database;
using db::FieldDef;
using db::FieldType;

namespace {

// Byte 18 of the header: 1 for a rollback journal, 2 once the file was put into WAL mode.
int journalFormat(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.read(19).at(18)) : -1;
}

} // namespace

class TestUserSql : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<Database> m_db;

    QStringList guardNames() {
        QStringList names;
        auto rs = m_db->openRecordset(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name"));
        for (; !rs->eof(); rs->moveNext())
            names << rs->value(0).toString();
        return names;
    }

    QVariantList column(const QString& field) {
        QVariantList out;
        auto rs = m_db->openRecordset(QStringLiteral("SELECT %1 FROM T ORDER BY Id").arg(field));
        for (; !rs->eof(); rs->moveNext())
            out << rs->value(0);
        return out;
    }

private slots:
    void init() {
        m_path = m_dir.filePath(QStringLiteral("user.zdb"));
        QFile::remove(m_path);
        m_db = Database::create(m_path);
        m_db->createTable(QStringLiteral("T"), {{"Id", FieldType::Long, 0, db::AutoIncrField},
                                                {"By", FieldType::Byte},
                                                {"Tx", FieldType::Text, 4}});
        m_db->execute(QStringLiteral("INSERT INTO T (By, Tx) VALUES (1, 'a'), (2, 'b')"));
    }
    void cleanup() { m_db.reset(); }

    void typedStatementsThatEscapeTheRules_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("error");
        QTest::newRow("journal mode") << "PRAGMA journal_mode=WAL" << 3251;
        QTest::newRow("pragma in a list") << "UPDATE T SET By=9; PRAGMA user_version=7" << 3251;
        QTest::newRow("attach") << "ATTACH 'other.zdb' AS o" << 3251;
        QTest::newRow("detach") << "DETACH main" << 3251;
        QTest::newRow("begin") << "BEGIN" << 3251;
        QTest::newRow("begin immediate") << "UPDATE T SET By=9; BEGIN IMMEDIATE" << 3251;
        QTest::newRow("commit") << "COMMIT" << 3251;
        QTest::newRow("savepoint") << "SAVEPOINT s" << 3251;
        QTest::newRow("release engine's") << "RELEASE lumeno_op" << 3251;
        QTest::newRow("vacuum") << "  vacuum" << 3251;
        QTest::newRow("vacuum into") << "UPDATE T SET By=9;\n/* c */ VACUUM INTO 'copy.zdb'" << 3251;
        QTest::newRow("select") << "SELECT * FROM T" << 3065;
        QTest::newRow("byte overflow") << "UPDATE T SET By=By+254" << 6;
        QTest::newRow("text too long") << "INSERT INTO T (Tx) VALUES ('abcde')" << 3163;
        QTest::newRow("second statement refused")
            << "UPDATE T SET By=9; INSERT INTO T (By) VALUES (256)" << 6;
        QTest::newRow("default over a byte's range") << "ALTER TABLE T ADD COLUMN B2 BYTE DEFAULT 300" << 6;
        QTest::newRow("default longer than its text")
            << "UPDATE T SET By=9; ALTER TABLE T ADD T2 TEXT(3) NOT NULL DEFAULT 'abcd'" << 3163;
        QTest::newRow("default that is no date")
            << "ALTER TABLE T ADD COLUMN D DATETIME DEFAULT 'soon'" << 13;
        QTest::newRow("new table's default") << "CREATE TABLE U (Id LONG, B BYTE DEFAULT -1)" << 6;
        QTest::newRow("drop a guard") << "DROP TRIGGER lumeno_ins_T" << 3251;
        QTest::newRow("drop a guard, other case") << "DROP TRIGGER IF EXISTS \"LUMENO_UPD_T_By\"" << 3251;
        QTest::newRow("drop, then make again")
            << "DROP TRIGGER lumeno_upd_T_By; CREATE TRIGGER lumeno_upd_T_By AFTER UPDATE ON T BEGIN "
               "SELECT 1; END"
            << 3251;
        QTest::newRow("a guard's name taken")
            << "CREATE TRIGGER lumeno_upd_T_Sh AFTER UPDATE ON T BEGIN SELECT 1; END" << 3251;
        QTest::newRow("a temporary guard")
            << "CREATE TEMP TRIGGER lumeno_x BEFORE INSERT ON main.T BEGIN SELECT 1; END" << 3251;
        QTest::newRow("a trigger that skips the guards")
            << "CREATE TRIGGER zz AFTER UPDATE ON T BEGIN SELECT RAISE(IGNORE); END; UPDATE T SET By=300"
            << 3251;
        QTest::newRow("a temporary trigger")
            << "CREATE TEMP TRIGGER zz BEFORE INSERT ON T BEGIN SELECT RAISE(IGNORE); END" << 3251;
        QTest::newRow("drop a table's guard while dropping another table")
            << "CREATE TABLE U (B BYTE); DROP TABLE U; DROP TRIGGER lumeno_ins_T" << 3251;
    }
    // A refused text changes nothing, leaves no transaction open, the column rules in force and the
    // journal as it was.
    void typedStatementsThatEscapeTheRules() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        QCOMPARE(errorOf([&] { m_db->executeTyped(sql); }), error);
        QVERIFY(!m_db->inTransaction());
        QCOMPARE(column("By"), (QVariantList{1, 2}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
        QCOMPARE(m_db->scalar(QStringLiteral("PRAGMA user_version")).toInt(), 0);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM pragma_database_list")).toInt(), 1);
        QCOMPARE(m_db->fields(QStringLiteral("T")).size(), 3);
        QVERIFY(!m_db->hasTable(QStringLiteral("U")));
        QCOMPARE(guardNames(),
                 QStringList({"lumeno_ins_T", "lumeno_upd_T_By", "lumeno_upd_T_Id", "lumeno_upd_T_Tx"}));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE T SET By=300")); }), 6);
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("INSERT INTO T (By) VALUES (-1)")); }), 6);
        m_db->close();
        QCOMPARE(journalFormat(m_path), 1);
        QVERIFY(!QFile::exists(QStringLiteral("other.zdb")) && !QFile::exists(QStringLiteral("copy.zdb")));
    }

    void typedStatementsRun() {
        m_db->executeTyped(QStringLiteral("UPDATE T SET By=By+10; DELETE FROM T WHERE Tx='b'"));
        QCOMPARE(column("By"), QVariantList{11});
        // The engine's own transactions still work after typed text.
        m_db->beginTrans();
        m_db->execute(QStringLiteral("UPDATE T SET By=0"));
        m_db->rollback();
        QCOMPARE(column("By"), QVariantList{11});
        // A table made by typed text has the column rules too.
        m_db->executeTyped(QStringLiteral("CREATE TABLE U (B BYTE)"));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("INSERT INTO U VALUES (300)")); }), 6);
    }

    // Typed definitions that keep the column rules: a new column with a default its rules accept (the
    // rows already there hold the default as the column stores it) is guarded as any other; no trigger
    // of the user's is made; a table renamed or dropped takes its guards along.
    void typedDefinitionsKeepTheRules() {
        m_db->executeTyped(
            QStringLiteral("ALTER TABLE T ADD COLUMN Sh SHORT DEFAULT 7; "
                           "ALTER TABLE T ADD Lg LONG NOT NULL DEFAULT 2.6; "
                           "ALTER TABLE T ADD COLUMN Dt DATETIME DEFAULT '2024-01-05 00:00:00'"));
        QCOMPARE(column("Sh"), (QVariantList{7, 7}));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT group_concat(typeof(Lg) || Lg || Dt) FROM T")).toString(),
            QStringLiteral("integer32024-01-05,integer32024-01-05"));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE T SET Sh=40000")); }), 6);
        m_db->executeTyped(QStringLiteral("INSERT INTO T (By) VALUES (3)"));
        QCOMPARE(column("Sh"), (QVariantList{7, 7, 7}));
        QCOMPARE(column("Lg"), (QVariantList{3, 3, 3}));

        QCOMPARE(errorOf([&] {
                     m_db->executeTyped(QStringLiteral("CREATE TRIGGER mine AFTER INSERT ON T BEGIN UPDATE T "
                                                       "SET By=NEW.By+250 WHERE Id=NEW.Id; END"));
                 }),
                 3251);
        QCOMPARE(column("By"), (QVariantList{1, 2, 3}));

        m_db->executeTyped(QStringLiteral("ALTER TABLE T RENAME TO V"));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE V SET By=256")); }), 6);
        QCOMPARE(guardNames(),
                 QStringList({"lumeno_ins_V", "lumeno_upd_V_By", "lumeno_upd_V_Dt", "lumeno_upd_V_Id",
                              "lumeno_upd_V_Lg", "lumeno_upd_V_Sh", "lumeno_upd_V_Tx"}));
        m_db->executeTyped(QStringLiteral("DROP TABLE V"));
        QCOMPARE(guardNames(), QStringList());
        m_db->executeTyped(QStringLiteral("CREATE TABLE V (By BYTE)"));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("INSERT INTO V VALUES (256)")); }), 6);
    }

    // A refusal says what was refused and why.
    void refusalsSayWhy() {
        const auto messageOf = [&](const char* sql) {
            try {
                m_db->executeTyped(QLatin1String(sql));
            } catch (const err::AppError& e) {
                return e.description();
            }
            return QString();
        };
        QCOMPARE(messageOf("ALTER TABLE T ADD COLUMN B2 BYTE DEFAULT 300"),
                 QStringLiteral("The default value 300 of field 'B2' is refused: Overflow"));
        QCOMPARE(messageOf("DROP TRIGGER lumeno_ins_T"),
                 QStringLiteral("Trigger 'lumeno_ins_T' holds the values of table 'T' to the rules of its "
                                "columns: it cannot be dropped."));
        QCOMPARE(
            messageOf("CREATE TRIGGER lumeno_a AFTER INSERT ON T BEGIN SELECT 1; END"),
            QStringLiteral("Trigger names beginning with \"lumeno_\" belong to the rules of the columns: "
                           "'lumeno_a' cannot be made."));
    }

    void queriesOpenedAsRowsOnlyRead_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("error");
        QTest::newRow("update returning") << "UPDATE T SET By=99 RETURNING By" << 3251;
        QTest::newRow("insert returning") << "INSERT INTO T (By) VALUES (5) RETURNING Id" << 3251;
        QTest::newRow("journal mode") << "PRAGMA journal_mode=WAL" << 3251;
        QTest::newRow("locking mode") << "PRAGMA locking_mode=EXCLUSIVE" << 3251;
        QTest::newRow("with") << "WITH c AS (SELECT By FROM T) SELECT By FROM c" << 0;
        QTest::newRow("select") << "SELECT By FROM T ORDER BY Id" << 0;
    }
    void queriesOpenedAsRowsOnlyRead() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        QCOMPARE(errorOf([&] { m_db->openRecordset(sql); }), error);
        QCOMPARE(column("By"), (QVariantList{1, 2}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
        m_db->close();
        QCOMPARE(journalFormat(m_path), 1);
        // The data file is not held locked: another connection writes it.
        auto other = Database::open(m_path);
        other->execute(QStringLiteral("UPDATE T SET By=3"));
    }
};

QTEST_GUILESS_MAIN(TestUserSql)
#include "test_usersql.moc"
