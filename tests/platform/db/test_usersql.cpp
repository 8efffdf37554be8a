// SQL a user types: what it may not do to the data file, and queries opened as rows that must only
// read.
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/Errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sqlite3.h>

using db::Database;
using db::FieldDef;
using db::FieldType;

namespace {

// Byte 18 of the header: 1 for a rollback journal, 2 once the file was put into WAL mode.
int journalFormat(const QString& path) {
    QFile f(path);
    // read(19) returns bytes 0 to 18, so at(18) is the last of them and the file must hold at
    // least 19 bytes. A file that cannot be opened gives -1, which matches neither format and so
    // fails a comparison with 1.
    return f.open(QIODevice::ReadOnly) ? int(f.read(19).at(18)) : -1;
}

} // namespace

// Qt Test calls the private slots one by one, with init and cleanup around each test and around
// each row of a _data table. Every case therefore starts from the same two rows in a newly made
// file and may break or close the database freely.
class TestUserSql : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run and is removed with the test object; the tests follow
    // each other in it under one file name.
    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<Database> m_db;

    // Lists every trigger of the main schema, not only the guards, so a stray trigger of the
    // user's also breaks a comparison. Temporary triggers are kept in another schema table and do
    // not show here.
    QStringList guardNames() {
        QStringList names;
        auto rs = m_db->openRecordset(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name"));
        for (; !rs->eof(); rs->moveNext())
            names << rs->value(0).toString();
        return names;
    }

    // Reads one field of T, a value per row in key order. The name goes into the SQL as it stands,
    // so pass a plain identifier, and call this only while the table is still named T.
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
        // The path is the same for each test, so the file left by the one before has to go before
        // create.
        QFile::remove(m_path);
        m_db = Database::create(m_path);
        // Gives T four guards: one for inserts and one per column for updates. The tests compare
        // their names, so another field here changes the expected lists as well.
        m_db->createTable(QStringLiteral("T"), {{"Id", FieldType::Long, 0, db::AutoIncrField},
                                                {"By", FieldType::Byte},
                                                {"Tx", FieldType::Text, 4}});
        // No Id is given, so the engine numbers the rows 1 and 2; later checks count on those
        // keys.
        m_db->execute(QStringLiteral("INSERT INTO T (By, Tx) VALUES (1, 'a'), (2, 'b')"));
    }
    void cleanup() { m_db.reset(); }

    // Several rows put an acceptable UPDATE to 9 before the refused statement. If the text were
    // run piece by piece, By would read 9, 9 afterwards instead of 1, 2.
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
        // Row 1 would become 255, which still fits a Byte, and row 2 would become 256, which does
        // not. A change already made to one row has to be undone too.
        QTest::newRow("byte overflow") << "UPDATE T SET By=By+254" << 6;
        QTest::newRow("text too long") << "INSERT INTO T (Tx) VALUES ('abcde')" << 3163;
        // 256 is one more than a Byte holds; the first statement is valid and must not survive the
        // second.
        QTest::newRow("second statement refused")
            << "UPDATE T SET By=9; INSERT INTO T (By) VALUES (256)" << 6;
        QTest::newRow("default over a byte's range") << "ALTER TABLE T ADD COLUMN B2 BYTE DEFAULT 300" << 6;
        QTest::newRow("default longer than its text")
            << "UPDATE T SET By=9; ALTER TABLE T ADD T2 TEXT(3) NOT NULL DEFAULT 'abcd'" << 3163;
        QTest::newRow("default that is no date")
            << "ALTER TABLE T ADD COLUMN D DATETIME DEFAULT 'soon'" << 13;
        QTest::newRow("new table's default") << "CREATE TABLE U (Id LONG, B BYTE DEFAULT -1)" << 6;
        QTest::newRow("drop a guard") << "DROP TRIGGER lumeno_ins_T" << 3251;
        // SQLite compares names without regard to case, so the quoted upper-case spelling means
        // the same guard.
        QTest::newRow("drop a guard, other case") << "DROP TRIGGER IF EXISTS \"LUMENO_UPD_T_By\"" << 3251;
        // Ending with a trigger of the right name is not enough: the new one would do nothing, and
        // the list of names alone could not tell.
        QTest::newRow("drop, then make again")
            << "DROP TRIGGER lumeno_upd_T_By; CREATE TRIGGER lumeno_upd_T_By AFTER UPDATE ON T BEGIN "
               "SELECT 1; END"
            << 3251;
        // T has no column Sh, so this name is free; it is refused for its prefix.
        QTest::newRow("a guard's name taken")
            << "CREATE TRIGGER lumeno_upd_T_Sh AFTER UPDATE ON T BEGIN SELECT 1; END" << 3251;
        QTest::newRow("a temporary guard")
            << "CREATE TEMP TRIGGER lumeno_x BEFORE INSERT ON main.T BEGIN SELECT 1; END" << 3251;
        // RAISE(IGNORE) abandons the triggers still to come for that row without undoing the
        // change. Run before the guard, it would let 300 stay in a Byte column.
        QTest::newRow("a trigger that skips the guards")
            << "CREATE TRIGGER zz AFTER UPDATE ON T BEGIN SELECT RAISE(IGNORE); END; UPDATE T SET By=300"
            << 3251;
        // guardNames cannot see this trigger. It would show in the INSERT of -1 further down,
        // which would be skipped silently and report no error instead of 6.
        QTest::newRow("a temporary trigger")
            << "CREATE TEMP TRIGGER zz BEFORE INSERT ON T BEGIN SELECT RAISE(IGNORE); END" << 3251;
        // Dropping a table takes its own triggers along, but that must not open the way to a guard
        // of T in the same text.
        QTest::newRow("drop a table's guard while dropping another table")
            << "CREATE TABLE U (B BYTE); DROP TABLE U; DROP TRIGGER lumeno_ins_T" << 3251;
    }
    // A refused text changes nothing, leaves no transaction open, the column rules in force and the
    // journal as it was.
    void typedStatementsThatEscapeTheRules() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        // errorOf gives the number of the error thrown, or 0 when the call succeeds.
        QCOMPARE(errorOf([&] { m_db->executeTyped(sql); }), error);
        QVERIFY(!m_db->inTransaction());
        QCOMPARE(column("By"), (QVariantList{1, 2}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
        // A new file has user_version 0; the row that sets it to 7 behind an UPDATE would show
        // here.
        QCOMPARE(m_db->scalar(QStringLiteral("PRAGMA user_version")).toInt(), 0);
        // Only the main database is listed; a successful ATTACH would add a second entry.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM pragma_database_list")).toInt(), 1);
        // The ALTER TABLE rows would leave a fourth field if their column were added before its
        // default was checked.
        QCOMPARE(m_db->fields(QStringLiteral("T")).size(), 3);
        QVERIFY(!m_db->hasTable(QStringLiteral("U")));
        QCOMPARE(guardNames(),
                 QStringList({"lumeno_ins_T", "lumeno_upd_T_By", "lumeno_upd_T_Id", "lumeno_upd_T_Tx"}));
        // The names being there does not prove that the guards work, so values beyond both ends of
        // a Byte are tried: 300 on update and -1 on insert.
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE T SET By=300")); }), 6);
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("INSERT INTO T (By) VALUES (-1)")); }), 6);
        // The header is read from the file once the connection is closed, so all checks that query
        // m_db have to come before this.
        m_db->close();
        QCOMPARE(journalFormat(m_path), 1);
        // The names in the SQL are relative, so the files would appear in the working directory of
        // the process and not in m_dir.
        QVERIFY(!QFile::exists(QStringLiteral("other.zdb")) && !QFile::exists(QStringLiteral("copy.zdb")));
    }

    void typedStatementsRun() {
        // The rows become 11 and 12, then the one with 'b' goes, which leaves the single value 11.
        m_db->executeTyped(QStringLiteral("UPDATE T SET By=By+10; DELETE FROM T WHERE Tx='b'"));
        QCOMPARE(column("By"), QVariantList{11});
        // The engine's own transactions still work after typed text.
        m_db->beginTrans();
        // Sets By to 0 inside the transaction; only a rollback that works brings 11 back.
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
        // SQLite adds a NOT NULL column only with a default that is not null, as rows already
        // there need a value; here that default must also be put in the column's form.
        m_db->executeTyped(
            QStringLiteral("ALTER TABLE T ADD COLUMN Sh SHORT DEFAULT 7; "
                           "ALTER TABLE T ADD Lg LONG NOT NULL DEFAULT 2.6; "
                           "ALTER TABLE T ADD COLUMN Dt DATETIME DEFAULT '2024-01-05 00:00:00'"));
        QCOMPARE(column("Sh"), (QVariantList{7, 7}));
        // 2.6 is rounded to the integer 3, and a date at midnight loses its time part. Each row
        // thus reads 'integer' + '3' + '2024-01-05'.
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT group_concat(typeof(Lg) || Lg || Dt) FROM T")).toString(),
            QStringLiteral("integer32024-01-05,integer32024-01-05"));
        // A Short ends at 32767, so 40000 shows that the added column got a guard of its own.
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE T SET Sh=40000")); }), 6);
        // The defaults must hold for rows added later as well as for the two that were there.
        m_db->executeTyped(QStringLiteral("INSERT INTO T (By) VALUES (3)"));
        QCOMPARE(column("Sh"), (QVariantList{7, 7, 7}));
        QCOMPARE(column("Lg"), (QVariantList{3, 3, 3}));

        // Not only the reserved names are refused: this trigger has a name of its own and is
        // turned down with the same number.
        QCOMPARE(errorOf([&] {
                     m_db->executeTyped(QStringLiteral("CREATE TRIGGER mine AFTER INSERT ON T BEGIN UPDATE T "
                                                       "SET By=NEW.By+250 WHERE Id=NEW.Id; END"));
                 }),
                 3251);
        QCOMPARE(column("By"), (QVariantList{1, 2, 3}));

        // A guard's name contains its table's name, so renaming the table has to rename the guards
        // too. From here on column() cannot be used, as it reads T.
        m_db->executeTyped(QStringLiteral("ALTER TABLE T RENAME TO V"));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE V SET By=256")); }), 6);
        // Seven names: the insert guard and one update guard for each of the six columns, the
        // three added ones included.
        QCOMPARE(guardNames(),
                 QStringList({"lumeno_ins_V", "lumeno_upd_V_By", "lumeno_upd_V_Dt", "lumeno_upd_V_Id",
                              "lumeno_upd_V_Lg", "lumeno_upd_V_Sh", "lumeno_upd_V_Tx"}));
        m_db->executeTyped(QStringLiteral("DROP TABLE V"));
        QCOMPARE(guardNames(), QStringList());
        // Takes the old name again, so the new table must get guards of its own although V was
        // used before.
        m_db->executeTyped(QStringLiteral("CREATE TABLE V (By BYTE)"));
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("INSERT INTO V VALUES (256)")); }), 6);
    }

    // A kept table, its fields and indexes stay; the user's own tables, views and indexes, fields added
    // to a kept table among them, may be made, renamed and dropped.
    void keptTablesStayAndTheUsersOwnGo() {
        // The index is listed under its short name, while the file holds it as "T.ByTx", the name
        // the DROP INDEX below has to use.
        m_db->createIndex(QStringLiteral("T"),
                          {QStringLiteral("ByTx"), {QStringLiteral("By"), QStringLiteral("Tx")}});
        // For each table the program keeps: its name, its fields and its indexes. Whatever is not
        // listed counts as the user's.
        const QList<db::KeptTable> kept = {{QStringLiteral("T"), {"Id", "By", "Tx"}, {"ByTx"}}};
        // A fingerprint of the schema: kind, name and table of every entry, sorted first so that
        // two readings can be compared as text. Column names enter it through the guards, since
        // each column has one named after it.
        const QString schema = QStringLiteral("SELECT group_concat(type || name || tbl_name, ',') FROM "
                                              "(SELECT * FROM sqlite_master ORDER BY name)");
        const QString before = m_db->scalar(schema).toString();
        // The same refusal is tried through other spellings: lower case, a schema prefix, a quoted
        // field, and a DROP behind a valid CREATE. The last would leave U behind if the text were
        // not undone as a whole.
        for (const char* sql : {"DROP TABLE t", "ALTER TABLE T RENAME TO T2",
                                "ALTER TABLE main.T RENAME By TO B", "ALTER TABLE T DROP COLUMN \"tx\"",
                                "DROP INDEX \"T.ByTx\"", "CREATE TABLE U (n SHORT); DROP TABLE T"}) {
            try {
                m_db->executeTyped(QLatin1String(sql), kept);
                // Reached only when the statement was accepted; it ends the test and names the SQL
                // at fault.
                QFAIL(sql);
            } catch (const err::AppError& e) {
                QCOMPARE(e.number(), 3251);
                // 3251 also stands for other refusals, so the wording shows that the list of kept
                // tables caused this one.
                QVERIFY2(e.description().contains(QLatin1String("belongs to the program")), sql);
            }
        }
        QCOMPARE(m_db->scalar(schema).toString(), before);

        // A text made only of definitions returns -1. That differs from 0, which a DELETE that
        // finds no row returns.
        QCOMPARE(
            m_db->executeTyped(QStringLiteral("CREATE TABLE U (n SHORT); CREATE INDEX Un ON U (n); "
                                              "CREATE VIEW V AS SELECT * FROM U; ALTER TABLE T ADD COLUMN "
                                              "Extra SHORT; CREATE INDEX Mine ON T (Extra)"),
                               kept),
            -1);
        // A user's field on a kept table is guarded like any other: 40000 is beyond a Short.
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE T SET Extra=40000"), kept); }), 6);
        // The order matters: SQLite does not drop a column that an index uses, so Mine goes before
        // Extra2. Each later statement also has to find the names the renames before it have made.
        m_db->executeTyped(QStringLiteral("ALTER TABLE U RENAME TO U2; ALTER TABLE U2 RENAME COLUMN n TO m; "
                                          "DROP INDEX Un; DROP VIEW V; DROP INDEX Mine; ALTER TABLE T RENAME "
                                          "Extra TO Extra2; ALTER TABLE T DROP COLUMN Extra2; DROP TABLE U2"),
                           kept);
        // Equal again means that the guards of Extra, U and U2 went with them and that nothing of
        // T was lost.
        QCOMPARE(m_db->scalar(schema).toString(), before);
        QCOMPARE(column("By"), (QVariantList{1, 2}));
    }

    // Every name of the rowid sets the integer key only under the key's rules: an UPDATE is refused, an
    // INSERT meets the key's guard. An Execute counts the rows its statements wrote.
    void rowidNamesAndRowsWritten() {
        // K has a plain integer key, T an auto-number. Both are names for the rowid, but their
        // rules differ, so both are tried.
        m_db->executeTyped(QStringLiteral("CREATE TABLE K (Id INTEGER PRIMARY KEY, B BYTE)"));
        // Setting oid to itself changes no value and is still refused, so the name decides and not
        // the number. The last text must also undo its valid first statement.
        for (const char* sql :
             {"UPDATE T SET rowid=-1", "UPDATE T SET _ROWID_=7 WHERE Id=1", "UPDATE T SET oid=oid",
              "UPDATE K SET rowid=4000000000", "UPDATE T SET By=3; UPDATE T SET oid=9"}) {
            QVERIFY2(errorOf([&] { m_db->executeTyped(QLatin1String(sql)); }) == 3251, sql);
        }
        // One below the smallest Long, -2147483648. An INSERT may use the name rowid, but the
        // number is checked as if written to Id.
        QCOMPARE(errorOf([&] {
                     m_db->executeTyped(QStringLiteral("INSERT INTO T (rowid, By) VALUES (-2147483649, 1)"));
                 }),
                 6);
        QCOMPARE(errorOf([&] {
                     m_db->executeTyped(QStringLiteral("INSERT INTO K (oid, B) VALUES (4000000000, 1)"));
                 }),
                 6);
        // Each row gives its key followed by By: 1 and 1, 2 and 2. A key that had moved or a By
        // left at 3 would show.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT group_concat(rowid || By) FROM T")).toString(),
                 QStringLiteral("11,22"));
        // The key by its own name meets its rules.
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE T SET Id=9")); }), 3164);
        // Puts a row into K so that the next UPDATE has something to change; on an empty table no
        // guard would fire.
        m_db->executeTyped(QStringLiteral("INSERT INTO K (Id, B) VALUES (5, 1)"));
        // K's key is no auto-number, so it is the range that refuses here, with 6, where T's key
        // refuses the change itself with 3164.
        QCOMPARE(errorOf([&] { m_db->executeTyped(QStringLiteral("UPDATE K SET Id=4000000000")); }), 6);

        // K holds B=1 from before and gets 2 and 3, so B > 2 deletes one row. The DELETE counts
        // although it starts with WITH, and the CREATE TABLE adds nothing to the sum.
        QCOMPARE(m_db->executeTyped(QStringLiteral("UPDATE T SET By=By+1; INSERT INTO K (B) VALUES (2), (3); "
                                                   "WITH d AS (SELECT 1) DELETE FROM K WHERE B > 2; "
                                                   "CREATE TABLE X (n SHORT)")),
                 5); // 2 changed, 2 added, 1 deleted
        QCOMPARE(m_db->executeTyped(QStringLiteral("DELETE FROM T WHERE By > 100")), 0);
    }

    // A refusal says what was refused and why.
    void refusalsSayWhy() {
        // Returns the description of the error, or an empty string when the text was accepted,
        // which then fails the comparison.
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
        // No guard is called lumeno_a; the prefix alone is enough for the refusal.
        QCOMPARE(
            messageOf("CREATE TRIGGER lumeno_a AFTER INSERT ON T BEGIN SELECT 1; END"),
            QStringLiteral("Trigger names beginning with \"lumeno_\" belong to the rules of the columns: "
                           "'lumeno_a' cannot be made."));
    }

    // Each type's refusal of a value written by typed SQL says which column of which table refused
    // which value; the row stays as it was.
    void refusalsNameColumnAndValue_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        const QString tooSmall =
            QStringLiteral("The field is too small to accept the amount of data you attempted to add: ");
        QTest::newRow("short") << "UPDATE W SET Sh=99999" << 6 << "Overflow: W.Sh cannot hold 99999";
        // The message shows the value as SQLite writes it, not as it was typed: 1e39 becomes
        // 1.0e+39.
        QTest::newRow("long from a real")
            << "UPDATE W SET Lg=1e39" << 6 << "Overflow: W.Lg cannot hold 1.0e+39";
        QTest::newRow("long from text")
            << "UPDATE W SET Lg='abc'" << 13 << "Type mismatch: W.Lg cannot hold 'abc'";
        // The value is shown as an SQL literal, so its quote is doubled again.
        QTest::newRow("quote in the value")
            << "UPDATE W SET Lg='it''s'" << 13 << "Type mismatch: W.Lg cannot hold 'it''s'";
        // The largest Single is about 3.4e38.
        QTest::newRow("single too large")
            << "UPDATE W SET Sg=-1e39" << 6 << "Overflow: W.Sg cannot hold -1.0e+39";
        // As a Single this would turn into 0; it is refused rather than stored as another number.
        QTest::newRow("single too small")
            << "UPDATE W SET Sg=1e-50" << 6 << "Overflow: W.Sg cannot hold 1.0e-50";
        // Below about 1.2e-38 a Single keeps fewer digits, so a value that would not become 0 is
        // refused as well.
        QTest::newRow("single's digits lost")
            << "UPDATE W SET Sg=-1e-40" << 6 << "Overflow: W.Sg cannot hold -1.0e-40";
        // The product exceeds the largest Double, and SQLite carries it on as infinity.
        QTest::newRow("double infinite")
            << "UPDATE W SET Db=1e308*10" << 6 << "Overflow: W.Db cannot hold Inf";
        QTest::newRow("date") << "UPDATE W SET Dt='31/02/2021'" << 13
                              << "Type mismatch: W.Dt cannot hold '31/02/2021'";
        QTest::newRow("date from bytes")
            << "UPDATE W SET Dt=x'32303231'" << 13 << "Type mismatch: W.Dt cannot hold x'32303231'";
        QTest::newRow("text too long")
            << "UPDATE W SET Tx='abcde'" << 3163 << tooSmall + "W.Tx cannot hold 'abcde'";
        // Only the first 40 characters are quoted, followed by the full length, so a long value
        // cannot swell the message.
        QTest::newRow("long text shortened")
            << "INSERT INTO W (Tx) VALUES ('" + QString(45, 'x') + "')" << 3163
            << tooSmall + "W.Tx cannot hold '" + QString(40, 'x') + "'... (45 characters)";
        QTest::newRow("blob into text")
            << "UPDATE W SET Tx=x'00FF41'" << 13 << "Type mismatch: W.Tx cannot hold x'00FF41'";
        QTest::newRow("blob into memo")
            << "INSERT INTO W (Mm) VALUES (x'41')" << 13 << "Type mismatch: W.Mm cannot hold x'41'";
        // CAST turns bytes into text without checking them. C3 must be followed by a continuation
        // byte, which 28 is not. Such text cannot be quoted as characters, so the message gives
        // its bytes in hex.
        QTest::newRow("no UTF-8 in memo")
            << "UPDATE W SET Mm=CAST(x'41C328' AS TEXT)" << 13 << "Type mismatch: W.Mm cannot hold x'41C328'";
        QTest::newRow("overlong UTF-8")
            << "UPDATE W SET Tx=CAST(x'C0AF' AS TEXT)" << 13 << "Type mismatch: W.Tx cannot hold x'C0AF'";
        QTest::newRow("UTF-8 of a surrogate")
            << "UPDATE W SET Mm=CAST(x'EDA080' AS TEXT)" << 13 << "Type mismatch: W.Mm cannot hold x'EDA080'";
        // F0 announces four bytes and only three follow. The hex covers the whole value, so the
        // valid 'ok' before them appears as 6F6B.
        QTest::newRow("UTF-8 cut short") << "UPDATE W SET Mm='ok' || CAST(x'F09F98' AS TEXT)" << 13
                                         << "Type mismatch: W.Mm cannot hold x'6F6BF09F98'";
        // These four bytes would encode U+110000, the first number past the end of Unicode.
        QTest::newRow("beyond U+10FFFF") << "UPDATE W SET Mm=CAST(x'F4908080' AS TEXT)" << 13
                                         << "Type mismatch: W.Mm cannot hold x'F4908080'";
        // The NUL is spelled as char(0), so the message holds none itself and reads as an SQL
        // expression.
        QTest::newRow("NUL inside a memo") << "UPDATE W SET Mm='a'||char(0)||'b'" << 13
                                           << "Type mismatch: W.Mm cannot hold 'a'||char(0)||'b'";
        QTest::newRow("NUL alone in a text")
            << "UPDATE W SET Tx=char(0)" << 13 << "Type mismatch: W.Tx cannot hold char(0)";
        // One day before 30 December 1899. It is a real date, so the answer is overflow and not a
        // type mismatch.
        QTest::newRow("date before 1900")
            << "UPDATE W SET Dt='1899-12-29 10:00'" << 6 << "Overflow: W.Dt cannot hold '1899-12-29 10:00'";
        QTest::newRow("auto-number beyond a Long") << "INSERT INTO W (Id, Sh) VALUES (4000000000, 1)" << 6
                                                   << "Overflow: W.Id cannot hold 4000000000";
        // 2.5 in a Short needs rounding, so the insert guard has a correction to make and a key to
        // refuse in the same row; the refusal must win.
        QTest::newRow("auto-number below a Long, another value put right")
            << "INSERT INTO W (Id, Sh) VALUES (-2147483649, 2.5)" << 6
            << "Overflow: W.Id cannot hold -2147483649";
        QTest::newRow("auto-number changed")
            << "UPDATE W SET Id=7" << 3164
            << "Field can't be updated: W.Id cannot hold another number than "
               "the one given";
    }
    void refusalsNameColumnAndValue() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        QFETCH(QString, message);
        // One column for each type tested, besides the auto-number.
        m_db->createTable(QStringLiteral("W"), {{"Id", FieldType::Long, 0, db::AutoIncrField},
                                                {"Sh", FieldType::Integer},
                                                {"Lg", FieldType::Long},
                                                {"Sg", FieldType::Single},
                                                {"Db", FieldType::Double},
                                                {"Dt", FieldType::Date},
                                                {"Tx", FieldType::Text, 4},
                                                {"Mm", FieldType::Memo}});
        // Without a row the UPDATE statements would touch nothing and no guard would fire. Each
        // value here is one its column accepts.
        m_db->executeTyped(QStringLiteral("INSERT INTO W (Sh, Lg, Sg, Db, Dt, Tx, Mm) VALUES "
                                          "(1, 2, 0.5, 0.25, '2021-02-03', 'abcd', 'memo')"));
        // quote() turns NULL into the text 'NULL'; a bare NULL would make the whole concatenation
        // NULL and hide the other columns. An INSERT that got through would add a second part to
        // the result.
        const QString row =
            QStringLiteral("SELECT group_concat(quote(Id) || quote(Sh) || quote(Lg) || quote(Sg) "
                           "|| quote(Db) || quote(Dt) || quote(Tx) || quote(Mm)) FROM W");
        const QString before = m_db->scalar(row).toString();
        try {
            m_db->executeTyped(sql);
            QFAIL("the value was stored");
        } catch (const err::AppError& e) {
            QCOMPARE(e.number(), error);
            QCOMPARE(e.description(), message);
        }
        QCOMPARE(m_db->scalar(row).toString(), before);
    }

    // A recordset's write meets the same guards as typed SQL: a text holding a NUL is refused by name,
    // and a time alone (held on 30 December 1899) is no date before 1900.
    void recordsetWritesMeetTheTextAndDateGuards() {
        m_db->createTable(QStringLiteral("W"), {{"Dt", FieldType::Date}, {"Mm", FieldType::Memo}});
        auto rs = m_db->openRecordset(QStringLiteral("W"), db::OpenKind::Table);
        rs->addNew();
        rs->setValue(QStringLiteral("Mm"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        try {
            // setValue accepts the text; the refusal comes only when update writes the record.
            rs->update();
            QFAIL("a NUL was stored");
        } catch (const err::AppError& e) {
            QCOMPARE(e.number(), 13);
            QCOMPARE(e.description(), QStringLiteral("Type mismatch: W.Mm cannot hold 'a'||char(0)||'b'"));
        }
        // Gives up the refused record before the next addNew.
        rs->cancelUpdate();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM W")).toInt(), 0);
        rs->addNew();
        // The very day before which dates are refused: 30 December 1899 at 8:30 is stored, while
        // 29 December is turned down above.
        rs->setValue(QStringLiteral("Dt"), QDateTime(QDate(1899, 12, 30), QTime(8, 30)));
        rs->update();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Dt FROM W")).toDateTime(),
                 QDateTime(QDate(1899, 12, 30), QTime(8, 30)));
    }

    // Values at the edges of their columns are stored; an auto-number is a Long whether it was
    // written or given by the engine, and the engine's own record of the numbers is not written.
    void autoNumbersStayLongs() {
        // The text is four characters, but five UTF-16 units and eight bytes of UTF-8. That it
        // fits TEXT(4) shows that characters are counted. The keys are a negative one and the
        // largest Long.
        m_db->executeTyped(QStringLiteral("INSERT INTO T (Id, By, Tx) VALUES (-5, 3, 'é😀ab'); "
                                          "INSERT INTO T (Id, By) VALUES (2147483647, 4)"));
        // The row with key -5 sorts first.
        QCOMPARE(column("Tx").first(), QVariant(QStringLiteral("é😀ab")));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='T'")).toLongLong(),
                 2147483647LL);
        try {
            // The engine goes on from 2147483647 and gives 2147483648, so here a number nobody
            // wrote has to be refused.
            m_db->executeTyped(QStringLiteral("INSERT INTO T (By) VALUES (5)"));
            QFAIL("a number beyond a Long was given");
        } catch (const err::AppError& e) {
            QCOMPARE(e.number(), 6);
            QCOMPARE(e.description(), QStringLiteral("Overflow: T.Id cannot hold 2147483648"));
        }
        // Through a recordset too.
        auto rs = m_db->openRecordset(QStringLiteral("T"), db::OpenKind::Table);
        rs->addNew();
        rs->setValue(QStringLiteral("By"), 5);
        QCOMPARE(errorOf([&] { rs->update(); }), 6);
        // Two rows from init and two from this test; both refused inserts left nothing.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 4);

        // If seq could be lowered or raised, the engine would give out numbers against the key's
        // rules. The texts vary the verb, the schema prefix and the case, and the last hides the
        // write behind a valid UPDATE.
        const QStringList sequenceWrites = {
            "UPDATE sqlite_sequence SET seq=3000000000",
            "UPDATE main.sqlite_sequence SET seq=0 WHERE name='T'",
            "DELETE FROM sqlite_sequence",
            "INSERT INTO sqlite_sequence (name, seq) VALUES ('U', 1)",
            "UPDATE sqlite_sequence SET name='U'",
            "UPDATE T SET By=9; REPLACE INTO SQLITE_SEQUENCE (rowid, name, seq) VALUES (1, 'T', 1)",
        };
        for (const QString& sql : sequenceWrites)
            QVERIFY2(errorOf([&] { m_db->executeTyped(sql); }) == 3251, qPrintable(sql));
        // The grid writes a cell through a recordset of the query.
        auto sequence = m_db->openRecordset(QStringLiteral("SELECT * FROM sqlite_sequence"));
        // The recordset opens on the only row, the one for T. As above, the refusal comes from
        // update and not from setValue.
        sequence->edit();
        sequence->setValue(QStringLiteral("seq"), 3000000000LL);
        QCOMPARE(errorOf([&] { sequence->update(); }), 3251);
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT group_concat(name || seq) FROM sqlite_sequence")).toString(),
            QStringLiteral("T2147483647"));
        // In key order the rows are -5, 1, 2 and 2147483647, hence 3, 1, 2, 4; the UPDATE to 9 was
        // undone.
        QCOMPARE(column("By"), (QVariantList{3, 1, 2, 4}));
        // Renaming and dropping a table with an auto-number keep the engine's record right.
        m_db->executeTyped(QStringLiteral("ALTER TABLE T RENAME TO V"));
        // A single name proves that the entry was renamed and not joined by a second one.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT group_concat(name) FROM sqlite_sequence")).toString(),
                 QStringLiteral("V"));
        m_db->executeTyped(QStringLiteral("DROP TABLE V"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_sequence")).toInt(), 0);
    }

    // Where one statement runs, more are refused; SQL text with a NUL character runs nowhere.
    void textIsTakenWhole_data() {
        // asRows chooses the way in: openRecordset when true, executeTyped when false.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("asRows");
        QTest::addColumn<int>("error");
        QTest::newRow("second statement in a query") << "SELECT * FROM T; DROP TABLE T" << true << 3142;
        QTest::newRow("after a comment") << "SELECT * FROM T; /* x */ ; DELETE FROM T -- y" << true << 3142;
        // The text after the query has only a comment and an empty statement, so nothing more
        // would run and it is accepted.
        QTest::newRow("comments and separators only") << "SELECT * FROM T ; -- the end\n ;" << true << 0;
        // SQLite stops reading at a NUL, so what follows would be dropped without a word; the text
        // is refused instead.
        QTest::newRow("NUL in a query")
            << QStringLiteral("SELECT * FROM T WHERE Tx='a") + QChar(0) + "'; DROP TABLE T" << true << 3075;
        QTest::newRow("NUL in a statement")
            << QStringLiteral("DELETE FROM T WHERE Tx='a") + QChar(0) + "'" << false << 3075;
        // The part before the NUL is a complete statement, which could run alone and set By to 9.
        QTest::newRow("NUL before a second statement")
            << QStringLiteral("UPDATE T SET By=9;") + QChar(0) + "DELETE FROM T" << false << 3075;
    }
    void textIsTakenWhole() {
        QFETCH(QString, sql);
        QFETCH(bool, asRows);
        QFETCH(int, error);
        try {
            if (asRows)
                QCOMPARE(m_db->openRecordset(sql)->recordCount(), 2);
            else
                m_db->executeTyped(sql);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            QCOMPARE(error, 0);
        } catch (const err::AppError& e) {
            QCOMPARE(e.number(), error);
            // The message must tell the user that the first statement did not run either.
            QVERIFY2(e.description().endsWith(QLatin1String("Nothing was run.")),
                     qPrintable(e.description()));
        }
        QCOMPARE(column("By"), (QVariantList{1, 2}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
    }

    // The guards spelled out in olderGuardsAreRenewed find the row to correct by its rowid, which
    // such a table does not have.
    void tablesWithoutRowidAreRefused() {
        // The second text writes the clause in lower case, after a comment and over a line break,
        // and adds an INSERT that a missing guard would let through.
        for (const char* sql : {"CREATE TABLE X (K LONG PRIMARY KEY, B BYTE) WITHOUT ROWID",
                                "CREATE TABLE X (K LONG, B BYTE, PRIMARY KEY (K)) /* c */ without\nrowid; "
                                "INSERT INTO X VALUES (1, 300)"}) {
            try {
                m_db->executeTyped(QLatin1String(sql));
                QFAIL("a table without rowid was made");
            } catch (const err::AppError& e) {
                QCOMPARE(e.number(), 3251);
                QVERIFY2(e.description().startsWith(QLatin1String("Table 'X' is WITHOUT ROWID")),
                         qPrintable(e.description()));
            }
            QVERIFY(!m_db->hasTable(QStringLiteral("X")));
        }
    }

    // A file whose guards an earlier version made keeps them working until they are renewed, once;
    // current guards are not written again.
    void olderGuardsAreRenewed() {
        // A file just created has current guards, so there is nothing to renew and the answer is
        // false.
        QVERIFY(!m_db->renewColumnGuards());
        // executeTyped refuses to drop or make triggers of these names, so the older state is set
        // up on the SQLite handle directly.
        sqlite3* handle = m_db->handle();
        const auto exec = [&](const char* sql) {
            QCOMPARE(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), 0);
        };
        exec("DROP TRIGGER lumeno_ins_T; DROP TRIGGER lumeno_upd_T_Id; DROP TRIGGER lumeno_upd_T_By; "
             "DROP TRIGGER lumeno_upd_T_Tx");
        // The guard fires only when lumeno_fix returns something other than the value written, and
        // then stores that result. IS NOT compares NULL like any value, where != would give NULL.
        // Id is not checked here.
        exec("CREATE TRIGGER \"lumeno_ins_T\" AFTER INSERT ON \"T\" WHEN lumeno_fix(NEW.\"By\", 2, 1) IS NOT "
             "NEW.\"By\" OR lumeno_fix(NEW.\"Tx\", 10, 4) IS NOT NEW.\"Tx\" BEGIN UPDATE \"T\" SET \"By\" = "
             "lumeno_fix(NEW.\"By\", 2, 1), \"Tx\" = lumeno_fix(NEW.\"Tx\", 10, 4) WHERE rowid = NEW.rowid; "
             "END");
        exec("CREATE TRIGGER \"lumeno_upd_T_By\" AFTER UPDATE OF \"By\" ON \"T\" WHEN lumeno_fix(NEW.\"By\", "
             "2, 1) IS NOT NEW.\"By\" BEGIN UPDATE \"T\" SET \"By\" = lumeno_fix(NEW.\"By\", 2, 1) WHERE "
             "rowid "
             "= NEW.rowid; END");
        // The error number travels in the RAISE text after 'lumeno:' and comes out as the number
        // of the AppError. No guard is made again for updates of Tx, so the renewal also has to
        // supply a missing one.
        exec("CREATE TRIGGER \"lumeno_upd_T_Id\" BEFORE UPDATE OF \"Id\" ON \"T\" WHEN NEW.\"Id\" IS NOT "
             "OLD.\"Id\" BEGIN SELECT RAISE(ABORT, 'lumeno:3164'); END");
        for (const auto& [sql, number] :
             {std::pair{"UPDATE T SET By=256", 6}, std::pair{"UPDATE T SET Id=9", 3164}}) {
            try {
                m_db->executeTyped(QLatin1String(sql));
                QFAIL("the older guard let the value in");
            } catch (const err::AppError& e) {
                QCOMPARE(e.number(), number);
                // The older guards refuse with the general text of the error, without column or
                // value.
                QCOMPARE(e.description(), err::description(number));
            }
        }
        // SQLite raises schema_version with each change of the schema, so it shows whether
        // triggers were written.
        const int schema = m_db->scalar(QStringLiteral("PRAGMA schema_version")).toInt();
        QVERIFY(m_db->renewColumnGuards());
        // All four names are back, the one for Tx included.
        QCOMPARE(guardNames(),
                 QStringList({"lumeno_ins_T", "lumeno_upd_T_By", "lumeno_upd_T_Id", "lumeno_upd_T_Tx"}));
        QVERIFY(!m_db->renewColumnGuards());
        QVERIFY(m_db->scalar(QStringLiteral("PRAGMA schema_version")).toInt() > schema);
        // Read again after the renewal: a further call must leave this number as it is, which
        // proves more than its false result.
        const int renewed = m_db->scalar(QStringLiteral("PRAGMA schema_version")).toInt();
        QVERIFY(!m_db->renewColumnGuards());
        QCOMPARE(m_db->scalar(QStringLiteral("PRAGMA schema_version")).toInt(), renewed);
        // The refusals now name column and value. The last text is new in kind: the older insert
        // guard did not look at Id at all.
        for (const auto& [sql, message] :
             {std::pair{"UPDATE T SET By=256", "Overflow: T.By cannot hold 256"},
              std::pair{"UPDATE T SET Id=9",
                        "Field can't be updated: T.Id cannot hold another number than the "
                        "one given"},
              std::pair{"INSERT INTO T (Id) VALUES (2147483648)", "Overflow: T.Id cannot hold 2147483648"}}) {
            try {
                m_db->executeTyped(QLatin1String(sql));
                QFAIL(sql);
            } catch (const err::AppError& e) {
                QCOMPARE(e.description(), QLatin1String(message));
            }
        }
        QCOMPARE(column("By"), (QVariantList{1, 2}));
    }

    // The refused statements all return rows in SQLite, so yielding rows is not enough to make a
    // text a query.
    void queriesOpenedAsRowsOnlyRead_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("error");
        QTest::newRow("update returning") << "UPDATE T SET By=99 RETURNING By" << 3251;
        QTest::newRow("insert returning") << "INSERT INTO T (By) VALUES (5) RETURNING Id" << 3251;
        QTest::newRow("journal mode") << "PRAGMA journal_mode=WAL" << 3251;
        // With an exclusive lock the connection would keep the file to itself; the write from a
        // second connection at the end of the test covers that.
        QTest::newRow("locking mode") << "PRAGMA locking_mode=EXCLUSIVE" << 3251;
        QTest::newRow("with") << "WITH c AS (SELECT By FROM T) SELECT By FROM c" << 0;
        QTest::newRow("select") << "SELECT By FROM T ORDER BY Id" << 0;
    }
    void queriesOpenedAsRowsOnlyRead() {
        QFETCH(QString, sql);
        QFETCH(int, error);
        // The recordset is not kept, so an accepted query is released again before the next check.
        QCOMPARE(errorOf([&] { m_db->openRecordset(sql); }), error);
        QCOMPARE(column("By"), (QVariantList{1, 2}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
        m_db->close();
        QCOMPARE(journalFormat(m_path), 1);
        // The data file is not held locked: another connection writes it.
        auto other = Database::open(m_path);
        // Throws, and so fails the test, if the file is still locked.
        other->execute(QStringLiteral("UPDATE T SET By=3"));
    }
};

// Makes a main with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestUserSql)
#include "test_usersql.moc"
