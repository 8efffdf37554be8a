/*
 * Tests a database layer built on SQLite by writing through one route and reading the result back
 * through another. Rows go in as SQL text, through recordsets or through a row writer, and are
 * then checked with scalar queries, a second recordset or the bytes of the file. Every test works
 * on files whose names come from one counter in a temporary folder, and most begin with the typed
 * table T or the generated Counts table. Failures are compared by number through errorOf, where 0
 * means that nothing was thrown. Where a test needs a state the layer itself would not leave, such
 * as a crash in the middle of a transaction, it goes to the SQLite library or to the file
 * directly.
 */
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/RowReader.h"
#include "platform/db/RowWriter.h"
#include "platform/db/Values.h"

#include "support/Errors.h"
#include "support/FaultVfs.h"
#include "support/FileState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cfloat>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sqlite3.h>

using db::Database;
using db::FieldDef;
using db::FieldType;
using db::IndexDef;
using db::OpenKind;

namespace {

// One column of each type, in a fixed order that other tests count on: the first column added
// later has index 10. The number after a type is the size, so Tx takes at most four characters,
// and the last item holds attributes such as the automatic numbering of Id.
QList<FieldDef> typedFields() {
    return {{"Id", FieldType::Long, 0, db::AutoIncrField},
            {"B", FieldType::Boolean},
            {"By", FieldType::Byte},
            {"Sh", FieldType::Integer},
            {"Lg", FieldType::Long},
            {"Si", FieldType::Single},
            {"Db", FieldType::Double},
            {"Dt", FieldType::Date},
            {"Tx", FieldType::Text, 4},
            {"Mm", FieldType::Memo}};
}

// Every value of every row, walked from the first row to the last.
QList<QVariantList> allRows(db::Recordset& rs) {
    QList<QVariantList> rows;
    // An empty recordset has no current row, and moves on one can raise error 3021, as
    // errorNumbers checks for moveNext, so it is left before any move.
    if (rs.recordCount() == 0)
        return rows;
    // The walk leaves the recordset past its last row. A caller that still needs a current row has
    // to position it again.
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs.fieldCount(); ++i)
            row << rs.value(i);
        rows << row;
    }
    return rows;
}

} // namespace

// A slot whose name has a twin ending in _data runs once for each row the twin adds, and fetches
// its values by column name. The other slots run once.
class TestDb : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_n = 0;
    // Only gives a name, t1.zdb first, and creates nothing, so the same helper serves tests that
    // need a missing file. The folder is shared by all slots, so a listing of it also shows files
    // from earlier tests.
    QString freshPath() { return m_dir.filePath(QStringLiteral("t%1.zdb").arg(++m_n)); }
    // T starts without rows and the file stays open as long as the returned pointer is held. Tests
    // that need a closed file keep its path and let the pointer go.
    std::shared_ptr<Database> typedDatabase() {
        auto database = Database::create(freshPath());
        database->createTable("T", typedFields());
        return database;
    }
    // Counts numbered 1..rows whose counters, in index order, are not in the order of the rows; people
    // for some of the counters; a table without rowid and a view.
    std::shared_ptr<Database> countsDatabase(int rows) {
        auto database = Database::create(freshPath());
        database->createTable("Counts",
                              {{"Id", FieldType::Long, 0, db::AutoIncrField},
                               {"Counter", FieldType::Text, 4},
                               {"WeekNo", FieldType::Integer},
                               {"Fibres", FieldType::Long},
                               {"Density", FieldType::Double},
                               {"Dated", FieldType::Date},
                               {"Comment", FieldType::Memo}},
                              {{"ByCounter", {"Counter"}}});
        // Each value is computed from the row number i, so expected counts can be worked out. The
        // counter letter is 'A' plus i * 7 % 5: rows 1 to 5 get C, E, B, D, A, and then it
        // repeats, giving each letter a fifth of the rows. WeekNo runs from 0 to 12, and Comment
        // is Null except in every ninth row.
        database->execute("with recursive k(i) as (select 1 union all select i + 1 from k where i < ?) "
                          "insert into Counts (Counter, WeekNo, Fibres, Density, Dated, Comment) "
                          "select char(65 + i * 7 % 5), i % 13, i * 37 % 101, (i * 37 % 101) / 0.785, "
                          "date('2020-01-01', '+' || (i % 50) || ' days'), "
                          "case when i % 9 = 0 then 'c, ' || i end from k",
                          {rows});
        database->createTable("People", {{"id", FieldType::Text, 4}, {"Name", FieldType::Text, 30}});
        // Counters C and E have no person. An inner join on People therefore keeps three fifths of
        // the counts, and an outer join gives Null names for the rest.
        database->execute("insert into People values ('A', 'Ann'), ('B', 'Bob'), ('D', 'Dee')");
        const char* made = "CREATE TABLE W (k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID;"
                           "INSERT INTO W VALUES ('x', 1), ('y', 2);"
                           "CREATE VIEW V AS SELECT Id, Counter FROM Counts WHERE WeekNo < 5";
        // These objects are made through the SQLite handle itself. A failure ends the program,
        // because Qt's check macros return without a value and so cannot be used in a function
        // that returns one.
        if (sqlite3_exec(database->handle(), made, nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(database->handle()));
        return database;
    }

private slots:
    void typeRules_data();
    void typeRules();
    void ddlThroughExecuteKeepsTypeRules();
    void tablesMadeBySqlTextKeepTypeRules();
    void severalStatementsAllOrNothing();
    void aTakenKeyIsNamedWithItsValues_data();
    void aTakenKeyIsNamedWithItsValues();
    void seekTiesAndMisses();
    void findWithCriteria();
    void bookmarkKeptAcrossClone();
    void keysetShowsTheRowsOfItsQuery_data();
    void keysetShowsTheRowsOfItsQuery();
    void keysetEditsAddsDeletesAndFinds();
    void keysetReadsRowsChangedByAnotherPath();
    void keysetOfAComputedQueryEditsAsItsDynaset();
    void longReadingStopsWhenAsked();
    void editingRowsOfAQueryWhileWalkingIt();
    void rowReaderReadsAsASnapshotAcrossCommits();
    void rowWriterStoresWhatGuardedWritesStore();
    void rowWriterRefusalsAndTriggers();
    void editOfARowDeletedBehindTheRecordset();
    void requeryReadsTheRowsAgain();
    void textComparesWithoutCase();
    void foreignAndMissingFiles();
    void lookingAtAFileChangesNothing_data();
    void lookingAtAFileChangesNothing();
    void autoIncrementColumnNumbersRowsInStoredOrder();
    void compaction();
    void transactionsAndGuard();
    void repair();
    void errorNumbers();
    void aFailedReadIsSaidAsARead();
    void writeToAFileReplacedUnderTheConnection();
};

// Every write path refuses what the column refuses and stores what the column stores.
void TestDb::typeRules_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("error");
    QTest::addColumn<QVariant>("readBack");
    QTest::addColumn<QString>("stored"); // storage class and stored value

    // An error of 0 means the value is stored, and then readBack and stored are compared. With any
    // other number the write must fail, and those two stay unused.
    struct Case {
        const char* name;
        const char* field;
        QVariant value;
        int error;
        QVariant readBack;
        const char* stored;
    };
    // The values sit on the edges of each rule. A Short of 2.5 becomes 2, since halves go to the
    // even number. 0.1 in a Single becomes the nearest float, 0.100000001490116. Text length
    // counts characters, so four emoji fit in Tx although they take eight UTF-16 units.
    const QList<Case> cases = {
        {"short max", "Sh", 32767, 0, 32767, "integer:32767"},
        {"short over", "Sh", 32768, 6, {}, ""},
        {"short half to even", "Sh", 2.5, 0, 2, "integer:2"},
        {"byte over", "By", 256, 6, {}, ""},
        {"byte negative", "By", -1, 6, {}, ""},
        {"long over", "Lg", 2147483648LL, 6, {}, ""},
        {"text too long", "Tx", "ABCDE", 3163, {}, ""},
        {"text fits", "Tx", "ABCD", 0, "ABCD", "text:ABCD"},
        {"single as float", "Si", 0.1, 0, QVariant(0.1f), "real:0.100000001490116"},
        {"bit non-zero", "B", 5, 0, true, "integer:1"},
        {"date as iso text", "Dt", QDate(2021, 3, 4), 0, QDate(2021, 3, 4), "text:2021-03-04"},
        {"date and time", "Dt", QDateTime(QDate(2021, 3, 4), QTime(9, 5, 7)), 0,
         QDateTime(QDate(2021, 3, 4), QTime(9, 5, 7)), "text:2021-03-04 09:05:07"},
        {"text into number", "Sh", "abc", 13, {}, ""},
        {"text into date", "Dt", "next week", 13, {}, ""},
        {"memo keeps text", "Mm", "007", 0, "007", "text:007"},
        // One text form per date, whichever way it was written, so that dates compare equal.
        {"date at midnight as text", "Dt", "2021-03-04 00:00:00", 0, QDate(2021, 3, 4), "text:2021-03-04"},
        {"date and time with T", "Dt", "2021-03-04T09:05:07", 0, QDateTime(QDate(2021, 3, 4), QTime(9, 5, 7)),
         "text:2021-03-04 09:05:07"},
        {"date with fraction", "Dt", "2021-03-04 09:05:07.250", 0,
         QDateTime(QDate(2021, 3, 4), QTime(9, 5, 7)), "text:2021-03-04 09:05:07"},
        {"date without seconds", "Dt", "2021-03-04 09:05", 0, QDateTime(QDate(2021, 3, 4), QTime(9, 5)),
         "text:2021-03-04 09:05:00"},
        {"date with spaces around", "Dt", " 2021-03-04 ", 0, QDate(2021, 3, 4), "text:2021-03-04"},
        {"no such day", "Dt", "2021-02-30", 13, {}, ""},
        {"double infinity", "Db", std::numeric_limits<double>::infinity(), 6, {}, ""},
        {"single not a number", "Si", std::numeric_limits<double>::quiet_NaN(), 6, {}, ""},
        {"text of characters beyond 16 bits", "Tx",
         QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600"), 0,
         QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600"),
         "text:\U0001F600\U0001F600\U0001F600\U0001F600"},
    };
    for (const char* path : {"recordset addnew", "recordset edit", "sql insert", "sql update",
                             "sql insert select", "sql update expression"}) {
        // Each case runs through each write path, so a new case is tested six times. The row's
        // name gives both, as in "sql insert: short over".
        for (const Case& c : cases)
            QTest::addRow("%s: %s", path, c.name)
                << path << c.field << c.value << c.error << c.readBack << QString::fromUtf8(c.stored);
    }
}

void TestDb::typeRules() {
    QFETCH(QString, path);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(int, error);
    QFETCH(QVariant, readBack);
    QFETCH(QString, stored);
    auto database = typedDatabase();
    // The update paths need a row to change, and a refused insert needs one to leave alone. Mm is
    // filled so that the row can be recognised afterwards.
    database->execute("INSERT INTO T (Mm) VALUES ('before')");
    // All paths write one value into one field. In the insert from a sub-select and the update
    // through CASE, the value reaches the column as the result of an expression, so a rule applied
    // only to directly bound parameters would let it through.
    const auto write = [&] {
        if (path == "recordset addnew" || path == "recordset edit") {
            auto rs = database->openRecordset("T");
            if (path == "recordset addnew") {
                rs->addNew();
            } else {
                rs->edit();
            }
            rs->setValue(field, value);
            rs->update();
        } else if (path == "sql insert") {
            database->execute(QStringLiteral("INSERT INTO T (%1) VALUES (?)").arg(field), {value});
        } else if (path == "sql insert select") {
            database->execute(QStringLiteral("INSERT INTO T (%1) SELECT v FROM (SELECT ? AS v)").arg(field),
                              {value});
        } else if (path == "sql update expression") {
            database->execute(QStringLiteral("UPDATE T SET %1 = CASE WHEN rowid > 0 THEN ? END").arg(field),
                              {value});
        } else {
            database->execute(QStringLiteral("UPDATE T SET %1 = ?").arg(field), {value});
        }
    };
    QCOMPARE(errorOf(write), error);
    // Paths that add a row end with two, those that change the existing row with one.
    const int rows = path.endsWith("addnew") || path.contains("insert") ? 2 : 1;
    if (error) {
        // A refused write must leave everything as it was: one row, its memo untouched and the
        // target field still Null.
        QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 1);
        QCOMPARE(database->scalar("SELECT Mm FROM T").toString(), QString("before"));
        QVERIFY(database->scalar(QStringLiteral("SELECT %1 FROM T").arg(field)).isNull());
        return;
    }
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), rows);
    auto rs = database->openRecordset("T");
    // The written row is the last in either case: the added one, or the only one.
    rs->moveLast();
    QCOMPARE(rs->value(field), readBack);
    // typeof shows the storage class, which the recordset's value would hide: a date has to be
    // stored as text and a Boolean as an integer. The descending order puts the written row first,
    // where scalar takes it.
    QCOMPARE(
        database
            ->scalar(QStringLiteral("SELECT typeof(%1) || ':' || %1 FROM T ORDER BY rowid DESC").arg(field))
            .toString(),
        stored);
}

void TestDb::ddlThroughExecuteKeepsTypeRules() {
    auto database = typedDatabase();
    database->execute("INSERT INTO T (Sh) VALUES (1)");
    database->execute("Alter Table T Add Column Pwd Text(32)");
    database->execute("Alter table T add column Rules integer");
    database->execute("Alter Table T Add Column pvpercent Single");
    const QList<FieldDef> fields = database->fields("T");
    QCOMPARE(fields.size(), typedFields().size() + 3);
    // The ten columns of typedFields come first, so Pwd is number 10, Rules 11 and pvpercent 12.
    QCOMPARE(fields[10].type, FieldType::Text);
    QCOMPARE(fields[10].size, 32);
    // The word integer in SQL text makes a Long, not the 16-bit type the program calls Integer.
    // Rules therefore overflows at 2147483648 and not already at 32768.
    QCOMPARE(fields[11].type, FieldType::Long);
    QCOMPARE(fields[12].type, FieldType::Single);
    QCOMPARE(errorOf([&] { database->execute("UPDATE T SET Pwd = ?", {QString(33, 'x')}); }), 3163);
    QCOMPARE(errorOf([&] { database->execute("UPDATE T SET Rules = 2147483648"); }), 6);
    database->execute("UPDATE T SET pvpercent = 0.1");
    // 0.1 is rounded to a float when stored, so what comes back is the float widened to a double,
    // which differs from the double 0.1.
    QCOMPARE(database->scalar("SELECT pvpercent FROM T").toDouble(), double(0.1f));
    database->execute("Alter Table T drop column Pwd");
    QVERIFY(!database->hasField("T", "Pwd"));
    QCOMPARE(errorOf([&] { database->execute("Alter Table T drop column Password"); }), 3265);
    // The guards follow the new column list.
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO T (Tx, Rules) VALUES ('ABCDE', 1)"); }), 3163);
    database->execute("INSERT INTO T (Tx, Rules) VALUES ('ABCD', 1)");
}

// Tables made by SQL text, also several statements in one text, hold the column rules as tables made
// through the table definitions do.
void TestDb::tablesMadeBySqlTextKeepTypeRules() {
    auto database = Database::create(freshPath());
    // The parameter belongs to the third statement, so values have to be handed out across the
    // whole text, past two statements that take none.
    database->execute("CREATE TABLE A (K Text(3), S Short, F Single); CREATE TABLE B (Y Short, Z Text); "
                      "INSERT INTO B (Y) VALUES (?)",
                      {7});
    QCOMPARE(database->scalar("SELECT Y FROM B").toInt(), 7);
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO B (Y) VALUES (40000)"); }), 6);
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO A (K) VALUES ('abcd')"); }), 3163);
    const QList<FieldDef> fields = database->fields("A");
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0].type, FieldType::Text);
    QCOMPARE(fields[0].size, 3);
    QCOMPARE(fields[1].type, FieldType::Integer);
    // Text without a length gets 255.
    QCOMPARE(database->fields("B")[1].size, 255);
    // Text compares without case, a whole-valued Single stays a real number in arithmetic.
    database->execute("INSERT INTO A (K, F) VALUES ('abc', 3)");
    QCOMPARE(database->scalar("SELECT count(*) FROM A WHERE K = 'ABC'").toInt(), 1);
    // Stored as the integer 3, the value would give 3 / 2 = 1, as SQLite divides two integers
    // without a fraction.
    QCOMPARE(database->scalar("SELECT F / 2 FROM A").toDouble(), 1.5);
    database->execute("CREATE TABLE IF NOT EXISTS A (Other Long)");
    // A already exists, so the statement does nothing, and A must not be taken to have the single
    // column of the new text.
    QCOMPARE(database->fields("A").size(), 3);
    database->execute("ALTER TABLE B ADD COLUMN P Text(2); UPDATE B SET P = 'ab'");
    QCOMPARE(errorOf([&] { database->execute("UPDATE B SET P = 'abc'"); }), 3163);
    // The comment in front must not keep the statement from being seen as one that adds a column,
    // or Q would get no guard and take 300.
    database->execute("-- a note first\nALTER TABLE B ADD COLUMN Q Byte");
    QCOMPARE(errorOf([&] { database->execute("UPDATE B SET Q = 300"); }), 6);
    // A definition the simple form does not cover runs as written and still gets its guards.
    database->execute("CREATE TABLE C (Id Long PRIMARY KEY, N Short NOT NULL)");
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO C VALUES (1, 99999)"); }), 6);
    // Its types are the program's all the same: text without case, a memo kept as text, a Single a
    // real number, a counter numbered.
    database->execute("CREATE TABLE D (Id Counter PRIMARY KEY, N Text(10) NOT NULL, M Memo DEFAULT '', S "
                      "Single, UNIQUE (N))");
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO D (N, M, S) VALUES ('abc', '007', 3)"); }), 0);
    // One string checks three types: Id was numbered although the insert gave none, the memo kept
    // its leading zeros, and 3 / 2 gave 1.5. The row is found by 'ABC' although 'abc' was stored.
    QCOMPARE(database->scalar("SELECT Id || '|' || M || '|' || (S / 2) FROM D WHERE N = 'ABC'").toString(),
             QString("1|007|1.5"));
    // The unique rule ignores case as well, so 'Abc' clashes with the stored 'abc'.
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO D (N) VALUES ('Abc')"); }), 3022);
    QCOMPARE(database->fields("D")[0].attributes, db::AutoIncrField);
    database->execute("ALTER TABLE D ADD COLUMN Extra Text(5) NOT NULL DEFAULT 'x'");
    // The existing row takes the default 'x' and is found by 'X', so a column added later also
    // compares without case.
    QCOMPARE(database->scalar("SELECT count(*) FROM D WHERE Extra = 'X'").toInt(), 1);
    QCOMPARE(errorOf([&] { database->execute("UPDATE D SET Extra = 'abcdef'"); }), 3163);
}

// A text of several statements is done whole or not at all.
// A row refused because another holds its key: the message names the table, the key's fields and the
// values, whichever way the row was written (typed with or without its fields named, bound, through a
// recordset, by an update); a statement of several rows names the fields alone.
void TestDb::aTakenKeyIsNamedWithItsValues_data() {
    // The column holds SQL text, or one of the words bound and recordset, for which the test makes
    // the write itself.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("said");
    // All the ways of writing a single row share this text, so a difference in wording between two
    // of them fails the test.
    const QString slide =
        QStringLiteral("The table 'Slides' already has a row with SlideNo 2, and no two of its "
                       "rows may have the same SlideNo: the row was not stored.");
    QTest::newRow("typed insert") << "INSERT INTO Slides (SlideID, SlideNo) VALUES ('X', 2)" << slide;
    QTest::newRow("typed insert, no fields named") << "INSERT INTO Slides VALUES (2, 'X')" << slide;
    QTest::newRow("bound insert") << "bound" << slide;
    QTest::newRow("recordset") << "recordset" << slide;
    QTest::newRow("update") << "UPDATE Slides SET SlideNo = 2 WHERE SlideNo = 1" << slide;
    QTest::newRow("two fields")
        << "INSERT INTO Sets (SlideNo, SetNo) VALUES (1, 1)"
        << QStringLiteral(
               "The table 'Sets' already has a row with SlideNo 1 and SetNo 1, and no two of its rows "
               "may have the same SlideNo and SetNo: the row was not stored.");
    // The first of the two rows, number 7, could be stored and the second clashes. The message
    // leaves out the value, since the statement wrote more than one.
    QTest::newRow("several rows")
        << "INSERT INTO Slides (SlideNo, SlideID) VALUES (7, 'Y'), (2, 'X')"
        << QStringLiteral(
               "The table 'Slides' already has a row with the same SlideNo as the one being stored, "
               "and no two of its rows may have the same SlideNo: the row was not stored.");
}

void TestDb::aTakenKeyIsNamedWithItsValues() {
    QFETCH(QString, write);
    QFETCH(QString, said);
    auto database = Database::create(freshPath());
    database->execute("CREATE TABLE Slides (SlideNo INTEGER PRIMARY KEY, SlideID TEXT(20))");
    database->execute("CREATE TABLE Sets (SlideNo INTEGER, SetNo INTEGER, PRIMARY KEY (SlideNo, SetNo))");
    database->execute("INSERT INTO Slides VALUES (1, 'A'), (2, 'B')");
    database->execute("INSERT INTO Sets VALUES (1, 1)");
    QString told;
    // If nothing is thrown, the number stays 0 and the text empty, and the comparisons after the
    // try block fail.
    int number = 0;
    try {
        if (write == QLatin1String("bound")) {
            database->execute("INSERT INTO Slides (SlideNo, SlideID) VALUES (?, ?)",
                              {2, QStringLiteral("X")});
        } else if (write == QLatin1String("recordset")) {
            auto rs = database->openRecordset("SELECT * FROM Slides");
            rs->addNew();
            rs->setValue("SlideNo", 2);
            rs->setValue("SlideID", QStringLiteral("X"));
            rs->update();
        } else {
            database->executeTyped(write);
        }
    } catch (const err::AppError& e) {
        told = e.description();
        number = e.number();
    }
    QCOMPARE(number, int(err::DuplicateValue));
    QCOMPARE(told, said);
    // Both rows are as they were inserted: the update changed nothing, and of the insert of two
    // rows the one that did not clash, number 7, is gone too.
    QCOMPARE(database->scalar("SELECT group_concat(SlideNo || SlideID) FROM Slides").toString(),
             QStringLiteral("1A,2B"));
}

void TestDb::severalStatementsAllOrNothing() {
    auto database = typedDatabase();
    database->execute("INSERT INTO T (Sh) VALUES (1); INSERT INTO T (Sh) VALUES (2); UPDATE T SET Lg = Sh");
    QCOMPARE(database->scalar("SELECT count(*) FROM T WHERE Lg = Sh").toInt(), 2);
    // Each text does something valid before it fails. The first inserts a 3 and then overflows, as
    // even 1 * 40000 is beyond 32767. The second deletes every row before a SELECT, which execute
    // refuses. The third inserts a 4 and then names a missing table.
    for (const char* refused :
         {"INSERT INTO T (Sh) VALUES (3); UPDATE T SET Sh = Sh * 40000", "DELETE FROM T; SELECT * FROM T",
          "INSERT INTO T (Sh) VALUES (4); INSERT INTO Nowhere VALUES (1)"}) {
        QVERIFY(errorOf([&] { database->execute(refused); }) != 0);
        QCOMPARE(database->scalar("SELECT group_concat(Sh) FROM T").toString(), QString("1,2"));
        // The failed text must not leave its own transaction open, or the next beginTrans would be
        // refused.
        QVERIFY(!database->inTransaction());
    }
    // Inside a transaction of the program the text's failure leaves the transaction's earlier work.
    database->beginTrans();
    database->execute("DELETE FROM T WHERE Sh = 2");
    // Only this text is undone. The delete of the row with 2, made earlier in the same
    // transaction, stays and is committed, which leaves the single row 1.
    QVERIFY(errorOf([&] { database->execute("DELETE FROM T; INSERT INTO T (Tx) VALUES ('ABCDE')"); }) != 0);
    QVERIFY(database->inTransaction());
    database->commitTrans();
    QCOMPARE(database->scalar("SELECT group_concat(Sh) FROM T").toString(), QString("1"));
    // A text that handles its own transaction runs as written.
    database->execute("BEGIN; INSERT INTO T (Sh) VALUES (5); COMMIT");
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 2);
}

// Rows in stored order: b, A, a, c (text keys, compared without case), with numbers 1..4.
void TestDb::seekTiesAndMisses() {
    auto database = Database::create(freshPath());
    // K is an ordinary index with repeated keys, PrimaryKey a unique one on the numbers. indexes()
    // gives them in this order, and the checks below read them by position.
    database->createTable("S", {{"K", FieldType::Text, 10}, {"N", FieldType::Integer}},
                          {{"K", {"K"}}, {"PrimaryKey", {"N"}, true, true}});
    const QList<QPair<QString, int>> rows = {{"b", 1}, {"A", 2}, {"a", 3}, {"c", 4}};
    for (const auto& [k, n] : rows)
        database->execute("INSERT INTO S VALUES (?, ?)", {k, n});
    const QList<IndexDef> indexes = database->indexes("S");
    QCOMPARE(indexes.size(), 2);
    QCOMPARE(indexes[1].name, QString("PrimaryKey"));
    QVERIFY(indexes[1].primary && indexes[1].unique);
    QVERIFY(!indexes[0].primary && !indexes[0].unique);

    auto rs = database->openRecordset("S", OpenKind::Table);
    // A seek needs an index to search, so without one chosen it is an error and not a miss.
    QCOMPARE(errorOf([&] { rs->seek("=", {"a"}); }), int(err::IndexNotSet));
    // The index was made as K: its name is matched without regard to case.
    rs->setIndex("k");
    struct Seek {
        const char* op;
        const char* key;
        int found; // N of the row found, 0 for no match
    };
    // With tied keys the operator decides the row. A and a count as equal and keep their stored
    // order, so "=" finds number 2, the first, while "<=" with a, and "<" with b, find number 3,
    // the last one before the limit.
    for (const Seek& s :
         {Seek{"=", "a", 2}, Seek{"=", "B", 1}, Seek{">=", "B", 1}, Seek{">", "b", 4}, Seek{"<=", "a", 3},
          Seek{"<", "a", 0}, Seek{"<", "b", 3}, Seek{"=", "z", 0}, Seek{">", "c", 0}}) {
        rs->seek(s.op, {s.key});
        // A seek that finds nothing sets noMatch and leaves the recordset at its end, so there is
        // no current row to read by mistake.
        QCOMPARE(rs->noMatch(), s.found == 0);
        if (s.found)
            QCOMPARE(rs->value("N").toInt(), s.found);
        else
            QVERIFY(rs->eof());
    }
    // Moving follows the index.
    rs->moveFirst();
    QStringList walked;
    for (; !rs->eof(); rs->moveNext())
        walked << rs->value("K").toString();
    QCOMPARE(walked, QStringList({"A", "a", "b", "c"}));
    rs->setIndex("PrimaryKey");
    // The key is given as text and the column is a number, so the seek has to convert "3" before
    // comparing.
    rs->seek("=", {"3"});
    QCOMPARE(rs->value("K").toString(), QString("a"));
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO S VALUES ('d', 3)"); }), 3022);
}

void TestDb::findWithCriteria() {
    auto database = Database::create(freshPath());
    database->createTable(
        "C",
        {{"Counter", FieldType::Text, 4}, {"WeekNo", FieldType::Integer}, {"DateCounted", FieldType::Date}});
    const QList<std::tuple<QString, int, QDate>> rows = {{"ABC", 5, QDate(2021, 2, 1)},
                                                         {"xyz", 5, QDate(2020, 2, 1)},
                                                         {"abc", 5, QDate(2021, 2, 3)},
                                                         {"ABC", 6, QDate(2021, 2, 9)}};
    for (const auto& [c, w, d] : rows)
        database->execute("INSERT INTO C VALUES (?, ?, ?)", {c, w, d});
    auto rs = database->openRecordset("SELECT * FROM C");
    const QString criteria = "year(DateCounted)=2021 and WeekNo=5";
    // Rows 0 and 2 have week 5 in 2021; row 1 is from 2020 and row 3 from week 6. The search thus
    // steps from 0 to 2 and then fails.
    rs->findFirst(criteria);
    QVERIFY(!rs->noMatch());
    QCOMPARE(rs->absolutePosition(), 0);
    rs->findNext(criteria);
    QCOMPARE(rs->absolutePosition(), 2);
    rs->findNext(criteria);
    QVERIFY(rs->noMatch());
    QCOMPARE(rs->absolutePosition(), 2); // a failed find keeps the current row
    // Text is compared without case, so 'abc' matches rows 0, 2 and 3. The last is 3, and the
    // search back from there gives 2.
    rs->findLast("Counter = ?", {"abc"});
    QCOMPARE(rs->absolutePosition(), 3);
    rs->findPrevious("Counter = ?", {"abc"});
    QCOMPARE(rs->absolutePosition(), 2);
    rs->findFirst("month(DateCounted) = 3");
    QVERIFY(rs->noMatch());
}

// A keyset shows the rows a recordset that reads every value shows, in the same order: plain tables
// (whose keys an index would give in another order), sorted, filtered, joined and limited queries,
// and the queries whose values do not come back by key.
void TestDb::keysetShowsTheRowsOfItsQuery_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<int>("rows");
    QTest::newRow("table") << "Select * from Counts" << QVariantList() << 3000;
    QTest::newRow("closing semicolon") << "Select * from Counts ;" << QVariantList() << 3000;
    QTest::newRow("closing comment") << "Select * from Counts -- every count" << QVariantList() << 3000;
    // The counters C, D and E each have 600 of the 3000 rows, which makes 1800. An index on
    // Counter could give them sorted by letter, and the keyset must still show the order of the
    // plain recordset.
    QTest::newRow("range of an index") << "SELECT * FROM Counts WHERE Counter >= 'C'" << QVariantList() << 1800;
    QTest::newRow("sorted, ties") << "SELECT * FROM Counts ORDER BY WeekNo, Dated DESC" << QVariantList()
                                  << 3000;
    QTest::newRow("parameters") << "SELECT Id, Comment FROM Counts WHERE Counter = ? ORDER BY Fibres DESC"
                                << QVariantList{"b"} << 600;
    QTest::newRow("outer join") << "SELECT c.Id, p.Name, c.Fibres FROM Counts c LEFT JOIN People p ON "
                                   "p.id = c.Counter ORDER BY p.Name, c.Id"
                                << QVariantList() << 3000;
    QTest::newRow("limit") << "SELECT * FROM Counts LIMIT 100 OFFSET 150" << QVariantList() << 100;
    QTest::newRow("computed") << "SELECT Id, Fibres * 2 AS Twice FROM Counts" << QVariantList() << 3000;
    QTest::newRow("groups") << "SELECT Counter, count(*) AS n FROM Counts GROUP BY Counter" << QVariantList()
                            << 5;
    QTest::newRow("sub-select")
        << "SELECT Id, (SELECT Name FROM People WHERE id = Counter) AS Who FROM Counts" << QVariantList()
        << 3000;
    // The view keeps weeks 0 to 4. 3000 rows are 230 full rounds of 13 weeks, giving 230 * 5 =
    // 1150, and the last ten rows have weeks 1 to 10, which adds 4.
    QTest::newRow("view") << "SELECT * FROM V" << QVariantList() << 1154;
    // 13 weeks and 5 counters share no factor, so every pair occurs, and 13 * 5 = 65 rows are
    // left.
    QTest::newRow("distinct") << "SELECT DISTINCT WeekNo, Counter FROM Counts ORDER BY Counter DESC, WeekNo"
                              << QVariantList() << 65;
    QTest::newRow("compound")
        << "SELECT Id, Dated FROM Counts WHERE Id < 5 UNION ALL SELECT 0, 'x' ORDER BY 1 DESC"
        << QVariantList() << 5;
    // Weeks 3 to 12 pass: ten in each of 230 rounds, and eight of the last ten rows, 2308 in all.
    // Both parameters have to reach the query in their order, the 4 in a column and the 2 in the
    // condition.
    QTest::newRow("computed join, parameters")
        << "SELECT c.Id, c.Fibres / ? AS Part, p.Name, c.Dated, c.Density FROM Counts c LEFT JOIN People p "
           "ON p.id = c.Counter WHERE c.WeekNo > ? ORDER BY p.Name DESC, c.Id"
        << QVariantList{4, 2} << 2308;
    // W has no rowid, so a keyset cannot rely on one to find its rows again.
    QTest::newRow("without rowid") << "SELECT * FROM W" << QVariantList() << 2;
    // The query must read the table in the file, even if the keyset's own store carries the same
    // names.
    QTest::newRow("table named as the store")
        << "SELECT c0 * 2 AS y FROM Lumeno_Rows ORDER BY c0 DESC" << QVariantList() << 3;
}

void TestDb::keysetShowsTheRowsOfItsQuery() {
    QFETCH(QString, query);
    QFETCH(QVariantList, params);
    QFETCH(int, rows);
    const auto database = countsDatabase(3000);
    database->execute("CREATE TABLE Lumeno_Rows (c0 LONG)");
    database->execute("INSERT INTO Lumeno_Rows VALUES (1), (2), (3)");
    auto keys = database->openRecordset(query, OpenKind::Keyset, params);
    // The dynaset is the yardstick: the same query and parameters on the same database, so any
    // difference in rows, names or updatable fields comes from the keyset.
    auto values = database->openRecordset(query, OpenKind::Dynaset, params);
    QCOMPARE(keys->recordCount(), rows);
    QCOMPARE(keys->fieldCount(), values->fieldCount());
    for (int i = 0; i < keys->fieldCount(); ++i) {
        QCOMPARE(keys->fieldName(i), values->fieldName(i));
        QCOMPARE(keys->fieldUpdatable(i), values->fieldUpdatable(i));
    }
    QCOMPARE(allRows(*keys), allRows(*values));
    // Jumps land on the same rows as a walk does.
    for (int pos : {rows - 1, 0, rows / 2}) {
        keys->setAbsolutePosition(pos);
        values->setAbsolutePosition(pos);
        QCOMPARE(keys->value(0), values->value(0));
        QCOMPARE(keys->absolutePosition(), pos);
    }
}

void TestDb::keysetEditsAddsDeletesAndFinds() {
    auto database = countsDatabase(300);
    auto rs = database->openRecordset("SELECT * FROM Counts ORDER BY Fibres DESC, Id", OpenKind::Keyset);
    // The clone is made before any change, so its finding the edited row below shows that both
    // look at the same set of rows.
    auto reader = rs->clone();
    rs->setAbsolutePosition(250);
    const int id = rs->value("Id").toInt();
    const QVariant week = rs->value("WeekNo");
    rs->edit();
    rs->setValue("Fibres", 5000);
    rs->update();
    QCOMPARE(rs->value("Fibres").toInt(), 5000);
    QCOMPARE(rs->absolutePosition(), 250); // the row keeps its place until the query runs again
    QCOMPARE(database->scalar("SELECT Fibres FROM Counts WHERE Id = ?", {id}).toInt(), 5000);
    // lastModified marks the row that was just written, and the mark is good in the clone as well
    // as in the recordset it came from.
    reader->setBookmark(rs->lastModified());
    QCOMPARE(reader->value("Fibres").toInt(), 5000);
    rs->edit();
    // The overflow is raised when the value is set, not when the row is written. The edit is still
    // open after it, so it has to be cancelled.
    QCOMPARE(errorOf([&] { rs->setValue("WeekNo", 70000); }), int(err::Overflow));
    rs->cancelUpdate();
    QCOMPARE(rs->value("WeekNo"), week);

    rs->addNew();
    rs->setValue("Counter", "ZZ");
    rs->setValue("Fibres", 7);
    rs->update();
    QCOMPARE(rs->recordCount(), 301);
    // The query sorts by Fibres from high to low, but an added row goes to the end and stays there
    // until the query runs again. It gets number 301, after the 300 rows there are.
    rs->moveLast();
    QCOMPARE(rs->value("Counter").toString(), QString("ZZ"));
    QCOMPARE(rs->value("Id").toInt(), 301);

    rs->setAbsolutePosition(11);
    const QVariant twelfth = rs->value("Id");
    rs->setAbsolutePosition(10);
    rs->deleteRow();
    // After a delete the recordset still stands on the deleted row, which can no longer be read.
    // The count drops at once, and a move leads to the row that followed.
    QCOMPARE(errorOf([&] { rs->value("Id"); }), int(err::RecordDeleted));
    QCOMPARE(rs->recordCount(), 300);
    QCOMPARE(database->scalar("SELECT count(*) FROM Counts").toInt(), 300);
    rs->moveNext();
    QCOMPARE(rs->value("Id"), twelfth);
    // The row that was at 11 has moved up to 10, the place of the deleted one.
    QCOMPARE(rs->absolutePosition(), 10);
    rs->setAbsolutePosition(299);
    QCOMPARE(rs->value("Counter").toString(), QString("ZZ"));
    // 299 - 289 = 10, so a relative move must not count the deleted row either.
    rs->move(-289);
    QCOMPARE(rs->value("Id"), twelfth);

    rs->findFirst("Fibres = ?", {5000});
    QVERIFY(!rs->noMatch());
    QCOMPARE(rs->value("Id").toInt(), id);
    // The edited row stood at 250. Deleting the row at 10 moved it up by one.
    QCOMPARE(rs->absolutePosition(), 249); // one row above it went
    rs->findNext("Fibres = ?", {5000});
    QVERIFY(rs->noMatch());
    rs->findLast("Counter = 'zz'");
    QCOMPARE(rs->absolutePosition(), 299);
}

// Values are read from the file when a row is read, so a change by another connection shows; a row
// that connection deleted reads as deleted and cannot be edited, and the rows around it stay.
void TestDb::keysetReadsRowsChangedByAnotherPath() {
    auto database = countsDatabase(300);
    auto rs = database->openRecordset("Select * from Counts", OpenKind::Keyset);
    // A second connection to the same file: the keyset learns nothing of its writes except by
    // reading the rows.
    auto other = Database::open(database->path());
    other->execute("UPDATE Counts SET Fibres = 4242 WHERE Id = 201");
    other->execute("DELETE FROM Counts WHERE Id = 151");
    // The rows come in the order of Id, counted from 0, so position 200 is Id 201 and position 150
    // is the deleted Id 151.
    rs->setAbsolutePosition(200);
    QCOMPARE(rs->value("Fibres").toInt(), 4242);
    rs->setAbsolutePosition(150);
    QCOMPARE(errorOf([&] { rs->value("Fibres"); }), int(err::RecordDeleted));
    QCOMPARE(errorOf([&] { rs->edit(); }), int(err::RecordDeleted));
    // The keyset still counts the row deleted behind its back; only requery drops it. A row
    // deleted through the recordset itself leaves the count at once.
    QCOMPARE(rs->recordCount(), 300);
    rs->moveNext();
    QCOMPARE(rs->value("Id").toInt(), 152);
    // The search passes over the deleted row, whose Id would have matched, and stops at 152.
    rs->findFirst("Id > 150");
    QCOMPARE(rs->value("Id").toInt(), 152);
    rs->requery();
    QCOMPARE(rs->recordCount(), 299);
}

// A keyset of rows that cannot be read again by key holds them in a temporary store: edits that reach
// two tables, additions and deletions give the rows a recordset holding every value gives, and the
// table rows change as they do there.
void TestDb::keysetOfAComputedQueryEditsAsItsDynaset() {
    const QString query = "SELECT c.Id, c.Fibres, c.Fibres * 2 AS Twice, c.Dated, p.Name FROM Counts c "
                          "JOIN People p ON p.id = c.Counter ORDER BY c.Fibres DESC, c.Id";
    // Two files with the same generated rows, one changed through a keyset and the other through a
    // dynaset. Every step has to be done to both, or the comparison has no meaning.
    auto keysFile = countsDatabase(300);
    auto valuesFile = countsDatabase(300);
    auto keys = keysFile->openRecordset(query, OpenKind::Keyset);
    auto values = valuesFile->openRecordset(query, OpenKind::Dynaset);
    // Compares the rows shown and then the tables beneath them, since a recordset could show an
    // edit that never reached its file. A check that fails in here returns from the lambda only,
    // so the steps after the call still run. The walk also leaves both recordsets at their end.
    const auto same = [&] {
        QCOMPARE(keys->recordCount(), values->recordCount());
        QCOMPARE(allRows(*keys), allRows(*values));
        const QString stored =
            "SELECT group_concat(Id || ':' || Fibres || ':' || ifnull(Dated, '')) FROM Counts";
        QCOMPARE(keysFile->scalar(stored), valuesFile->scalar(stored));
        QCOMPARE(keysFile->scalar("SELECT group_concat(Name) FROM People"),
                 valuesFile->scalar("SELECT group_concat(Name) FROM People"));
    };
    // Of the 300 counts, those of A, B and D have a person: three fifths, or 180.
    QCOMPARE(keys->recordCount(), 180);
    // Fibres and Name come straight from a table column and can be written, each into its own
    // table. Twice is computed, so there is nothing to write it to.
    QVERIFY(keys->fieldUpdatable(1) && !keys->fieldUpdatable(2) && keys->fieldUpdatable(4));
    same();
    for (db::Recordset* rs : {keys.get(), values.get()}) {
        rs->setAbsolutePosition(150);
        rs->edit();
        rs->setValue("Fibres", 5000);
        rs->setValue("Dated", QDate(2021, 2, 3));
        rs->setValue("Name", "Zed");
        rs->update();
        QCOMPARE(rs->value("Fibres").toInt(), 5000);
        QCOMPARE(rs->absolutePosition(), 150);
        // The edit itself begins normally, and the error comes from setting the computed field.
        // That leaves an edit open, which is cancelled afterwards.
        QCOMPARE(errorOf([&] {
                     rs->edit();
                     rs->setValue("Twice", 1);
                 }),
                 int(err::FieldNotUpdatable));
        rs->cancelUpdate();
    }
    same();
    const auto reader = keys->clone();
    reader->setBookmark(keys->lastModified());
    QCOMPARE(reader->value("Dated"), QVariant(QDate(2021, 2, 3)));
    for (db::Recordset* rs : {keys.get(), values.get()}) {
        // No counter is given, so the new row has no person and would not come out of the join.
        // Both recordsets have to treat it alike, before the requery and after it.
        rs->addNew();
        rs->setValue("Fibres", 7);
        rs->setValue("Dated", QDate(2022, 1, 1));
        rs->update();
        rs->setAbsolutePosition(10);
        rs->deleteRow();
        QCOMPARE(errorOf([&] { rs->value("Id"); }), int(err::RecordDeleted));
        rs->moveNext();
    }
    // After the deletion and the move, both must stand on the same row. This is read before same()
    // walks them to the end.
    QCOMPARE(keys->value("Id"), values->value("Id"));
    same();
    keys->requery();
    values->requery();
    same();
}

// A long reading asks now and then whether to go on; told to stop, it ends with error 18 and opens
// nothing, and the connection reads on.
void TestDb::longReadingStopsWhenAsked() {
    auto database = countsDatabase(10);
    // Sorting means that the engine has to produce all the rows before it can give the first one,
    // so the question whether to go on has to be asked during that work as well.
    const QString query = "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                          "SELECT i, i % 7 AS r FROM k ORDER BY r, i DESC";
    int asked = 0;
    // Says yes twice and no the third time. The count of exactly 3 afterwards shows that nobody
    // asks again once told to stop.
    const db::ReadProgress stopAtThird = [&] { return ++asked < 3; };
    QCOMPARE(errorOf([&] { database->openRecordset(query, OpenKind::Keyset, {5000000}, stopAtThird); }),
             int(err::UserInterrupt));
    QCOMPARE(asked, 3);
    asked = 0;
    const db::ReadProgress goOn = [&] { return ++asked > 0; };
    auto rs = database->openRecordset(query, OpenKind::Keyset, {300000}, goOn);
    QCOMPARE(rs->recordCount(), 300000);
    // The rows are sorted by the remainder of 7 and then from high to low. The first is the
    // largest multiple of 7 up to 300000, which is 42857 * 7 = 299999, and the last is the
    // smallest number with remainder 6.
    QCOMPARE(rs->value("i").toInt(), 299999);
    rs->moveLast();
    QCOMPARE(rs->value("i").toInt(), 6);
    QCOMPARE(database->scalar("SELECT count(*) FROM Counts").toInt(), 10);
}

void TestDb::bookmarkKeptAcrossClone() {
    auto database = typedDatabase();
    for (int i = 1; i <= 5; ++i)
        database->execute("INSERT INTO T (Sh) VALUES (?)", {i * 10});
    auto rs = database->openRecordset("SELECT * FROM T ORDER BY Sh DESC");
    // The values run 50, 40, 30 and so on, and the recordset starts on the first row, so a move by
    // 2 lands on 30.
    rs->move(2);
    const db::Bookmark mark = rs->bookmark();
    auto copy = rs->clone();
    copy->setBookmark(mark);
    QCOMPARE(copy->value("Sh").toInt(), 30);
    copy->moveLast();
    QCOMPARE(rs->value("Sh").toInt(), 30); // the clone's moves are its own
    QVERIFY(copy->bookmark() != rs->bookmark());
    copy->setBookmark(rs->bookmark());
    QCOMPARE(copy->bookmark(), rs->bookmark());
    // Rows added through one are rows of the other, and the clone's changes are seen by the source.
    rs->addNew();
    rs->setValue("Sh", 99);
    rs->update();
    QCOMPARE(copy->recordCount(), 6);
    copy->setBookmark(rs->lastModified());
    QCOMPARE(copy->value("Sh").toInt(), 99);
    copy->edit();
    copy->setValue("Sh", 98);
    copy->update();
    rs->setBookmark(copy->lastModified());
    QCOMPARE(rs->value("Sh").toInt(), 98);
    auto other = database->openRecordset("SELECT * FROM T");
    // A bookmark belongs to the recordset and its clones. Another recordset refuses it, even one
    // on the same table with the same rows.
    QCOMPARE(errorOf([&] { other->setBookmark(mark); }), int(err::InvalidBookmark));
}

void TestDb::rowReaderReadsAsASnapshotAcrossCommits() {
    auto database = typedDatabase();
    database->beginTrans();
    // Si gets tenths that a float cannot hold exactly, and Tx is Null in every third row, so the
    // comparison covers rounding and Nulls as well as plain values.
    for (int i = 1; i <= 300; ++i)
        database->execute("INSERT INTO T (B, Sh, Si, Db, Dt, Tx) VALUES (?, ?, ?, ?, ?, ?)",
                          {i % 2, i, i / 10.0, i / 7.0, QDate(2020, 1, 1).addDays(i),
                           i % 3 ? QVariant(QStringLiteral("t%1").arg(i % 100)) : QVariant()});
    database->commitTrans();
    const QString query = "SELECT rowid, B, Sh, Si, Db, Dt, Tx FROM T WHERE Sh > ? ORDER BY Sh DESC";

    // Every value as the snapshot recordset of the query gives it, type included, also where the
    // rows come through a table the engine makes of them first.
    const QString throughCopy = "WITH C AS MATERIALIZED (SELECT rowid AS RowNo, B, Sh, Si, Db, Dt, Tx FROM T "
                                "WHERE Sh > ?) SELECT * FROM C ORDER BY Sh DESC";
    // The snapshot is always opened with the plain query, while the reader takes each form in
    // turn. In the second form the rows come out of an intermediate table, and a Boolean or a date
    // must still come back as that type.
    for (const QString& read : {query, throughCopy}) {
        auto snapshot = database->openRecordset(query, OpenKind::Snapshot, {10});
        db::RowReader reader(*database, read, {10});
        int rows = 0;
        for (; !snapshot->eof(); snapshot->moveNext(), ++rows) {
            QVERIFY(reader.next());
            for (int c = 0; c < 7; ++c) {
                QCOMPARE(reader.value(c), snapshot->value(c));
                QCOMPARE(reader.value(c).typeId(), snapshot->value(c).typeId());
                QCOMPARE(reader.isNull(c), snapshot->value(c).isNull());
            }
            QCOMPARE(reader.integer(2), snapshot->value(2).toLongLong());
            QCOMPARE(float(reader.real(3)), snapshot->value(3).toFloat());
        }
        // Sh runs from 1 to 300 and the query takes those above 10, which makes 290.
        QCOMPARE(rows, 290);
        QVERIFY(!reader.next());
    }

    // Rows written and committed in batches while the reading goes on, statement by statement and
    // through a row writer (which holds the guards back while it writes): the reading still meets
    // every row once, and every write is kept.
    {
        db::RowReader reader(*database, "SELECT rowid, Sh FROM T ORDER BY rowid");
        db::RowWriter writer(*database);
        int rows = 0;
        database->beginTrans();
        while (reader.next()) {
            ++rows;
            // Two hundred characters make each row much longer than when the reading began, so
            // rows change their place in the file under the open query. None may be met twice or
            // be missed because of that.
            database->execute("UPDATE T SET Mm = ? WHERE rowid = ?",
                              {QString(200, QLatin1Char('x')), reader.integer(0)});
            const QVariant value = -reader.real(1);
            writer.set("T", reader.integer(0), {"Db"}, {&value, 1});
            if (rows % 50 == 0) {
                // The queued rows have to be written before the commit, or they would fall into
                // the next transaction. A new one is begun at once because the loop goes on
                // writing.
                writer.write();
                database->commitTrans();
                database->beginTrans();
            }
        }
        // Row 300 already wrote its batch and began a new transaction, so this writes an empty
        // queue, which must do no harm, and the commit ends that last transaction.
        writer.write();
        database->commitTrans();
        QCOMPARE(rows, 300);
    }
    QCOMPARE(database->scalar("SELECT count(*) FROM T WHERE Db = -Sh AND length(Mm) = 200").toInt(), 300);

    // Only a query that reads, and a broken one gives the engine's error.
    QCOMPARE(errorOf([&] { db::RowReader(*database, "UPDATE T SET Sh = 1 RETURNING Sh"); }),
             int(err::NotSupported));
    QVERIFY(errorOf([&] { db::RowReader(*database, "SELECT Nope FROM T"); }) != 0);
}

void TestDb::rowWriterStoresWhatGuardedWritesStore() {
    auto database = typedDatabase();
    // The index on Si and Sh gives the writer something to keep in step beyond the rows. The last
    // two checks look at it.
    database->createTable("U", typedFields(), {{"BySi", {"Si", "Sh"}}});
    database->beginTrans();
    for (int i = 0; i < 300; ++i) {
        database->execute("INSERT INTO T (Mm) VALUES ('x')");
        database->execute("INSERT INTO U (Mm) VALUES ('x')");
    }
    database->commitTrans();
    // Values of every kind a column converts, written to T through statements (the guards run) and
    // to U through the writer: a run of rows long enough to go many to a statement, rows set twice,
    // and rows whose columns differ from their neighbours'.
    const QStringList all = {"B", "By", "Sh", "Lg", "Si", "Db", "Dt", "Tx"};
    const QStringList some = {"Si", "Sh"};
    // Gives the values in the order of the list all. The ordinary ones include what a column has
    // to convert: 2 for a Boolean, halves for a Short, a date written as text with spaces around
    // it.
    const auto valuesOf = [](int i) -> QVariantList {
        // The ends of each number's range.
        if (i == 299)
            return {true, 255, -32768, qint64(std::numeric_limits<qint32>::min()), double(FLT_MAX),
                    -DBL_MAX, QVariant(), QString()};
        if (i == 298)
            return {false, 0, 32767, qint64(std::numeric_limits<qint32>::max()), -double(FLT_MIN), -0.0,
                    QDate(1899, 12, 30), QStringLiteral("é€")};
        return {i % 3,
                i % 256,
                i % 7 == 0 ? QVariant(2.5 + i) : QVariant(i - 150),
                qint64(i) * 1000,
                i % 5 == 0 ? QVariant() : QVariant(i / 10.0 + 0.1),
                i / 7.0,
                i % 2 ? QVariant(QDate(2020, 1, 1).addDays(i))
                      : QVariant(QStringLiteral(" 2021-03-04 12:30 ")),
                QStringLiteral("t%1").arg(i % 100)};
    };
    db::RowWriter writer(*database);
    database->beginTrans();
    // The second pass shifts the values by 11, so each row is set twice and the later values must
    // win. Every fourth row then gets only Si and Sh and keeps the rest from the first pass. The
    // extreme values of 298 and 299 end up in rows 287 and 288, the latter taking just those two
    // columns.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 1; i <= 300; ++i) {
            const bool fewer = pass == 1 && i % 4 == 0;
            const QStringList& columns = fewer ? some : all;
            QVariantList values = valuesOf(i + pass * 11);
            // Picks Si and then Sh out of the full row, matching the order of the names in some.
            if (fewer)
                values = {values[4], values[2]};
            QStringList sets;
            for (const QString& c : columns)
                sets << c + " = ?";
            database->execute("UPDATE T SET " + sets.join(", ") + " WHERE rowid = ?",
                              values + QVariantList{i});
            writer.set("U", i, columns, {values.constData(), size_t(values.size())});
        }
    }
    QVERIFY(!writer.isEmpty());
    writer.write();
    QVERIFY(writer.isEmpty());
    database->commitTrans();
    for (const QString& c : all) {
        // IS NOT treats two Nulls as equal, where the ordinary comparison would give Null and hide
        // the row from the count. The storage classes are compared too, as 1 and 1.0 are equal in
        // SQL.
        const QString differing = QStringLiteral("SELECT count(*) FROM T JOIN U ON T.rowid = U.rowid WHERE "
                                                 "typeof(T.%1) IS NOT typeof(U.%1) OR T.%1 IS NOT U.%1")
                                      .arg(c);
        QCOMPARE(database->scalar(differing).toInt(), 0);
    }
    // Row 1 holds the values of 12 from the second pass: 12 / 10 + 0.1 = 1.3, which as a float is
    // 1.29999995231628.
    QCOMPARE(database->scalar("SELECT typeof(Si) || ':' || Si FROM U WHERE rowid = 1").toString(),
             QString("real:1.29999995231628"));
    QCOMPARE(database->scalar("PRAGMA integrity_check").toString(), QString("ok"));
    // INDEXED BY makes the engine count through the index, so entries the writer forgot or left
    // behind make the two counts differ.
    QCOMPARE(database->scalar("SELECT count(*) FROM U INDEXED BY \"U.BySi\" WHERE Si > 10").toInt(),
             database->scalar("SELECT count(*) FROM T WHERE Si > 10").toInt());
}

void TestDb::rowWriterRefusalsAndTriggers() {
    auto database = typedDatabase();
    database->createTable("Log", {{"What", FieldType::Text, 50}});
    database->createIndex("T", {"OneTx", {"Tx"}, false, true});
    // The rows get the row numbers 1 to 3, with Sh one less and the texts t0 to t2.
    for (int i = 0; i < 3; ++i)
        database->execute("INSERT INTO T (Sh, Tx) VALUES (?, ?)", {i, QStringLiteral("t%1").arg(i)});
    db::RowWriter writer(*database);
    const auto set = [&](qint64 rowid, const QString& column, const QVariant& value) {
        writer.set("T", rowid, {column}, {&value, 1});
    };
    // Tells whether the column guards are at work: with them 0.1 is rounded to a float, without
    // them it stays the double. It is called after each kind of write, since the writer holds the
    // guards back while it works.
    const auto guardsRun = [&] {
        database->execute("UPDATE T SET Si = 0.1 WHERE rowid = 1");
        return database->scalar("SELECT Si + 0 FROM T WHERE rowid = 1").toDouble() == double(0.1f);
    };

    // A value its column refuses is refused when it is queued, with the column's error; nothing is queued.
    QCOMPARE(errorOf([&] { set(1, "Sh", 40000); }), int(err::Overflow));
    QCOMPARE(errorOf([&] { set(1, "Tx", "ABCDE"); }), int(err::FieldTooSmall));
    QCOMPARE(errorOf([&] { set(1, "Sh", "abc"); }), int(err::TypeMismatch));
    QCOMPARE(errorOf([&] { set(1, "Nope", 1); }), int(err::ItemNotFound));
    QVERIFY(writer.isEmpty());

    // An auto-increment number keeps its guard.
    set(2, "Id", 99);
    // Unlike the values above, a number for Id can be queued and is refused only when written. The
    // queue is empty afterwards all the same, so the refused value cannot come back with the next
    // write.
    QCOMPARE(errorOf([&] { writer.write(); }), int(err::FieldNotUpdatable));
    QVERIFY(writer.isEmpty());
    QVERIFY(guardsRun());

    // A write the engine refuses (a second row with the same unique text) leaves the guards running.
    set(1, "Tx", "t2");
    // Row 3 already holds t2. The value is valid for its column, so only the engine can find the
    // clash, at the time of writing.
    QVERIFY(errorOf([&] { writer.write(); }) != 0);
    QVERIFY(guardsRun());
    QCOMPARE(database->scalar("SELECT Tx FROM T WHERE rowid = 1").toString(), QString("t0"));

    // A table with a trigger of its own (made by another program: typed SQL makes none) is written
    // through every trigger.
    database->execute("CREATE TRIGGER Mine AFTER UPDATE OF Sh ON T BEGIN INSERT INTO Log (What) VALUES "
                      "('Sh ' || NEW.Sh); END");
    set(3, "Sh", 7.5);
    writer.write();
    // 7.5 was rounded to the even 8 before the trigger saw it, so the log shows the stored value
    // and not the one given.
    QCOMPARE(database->scalar("SELECT group_concat(What) FROM Log").toString(), QString("Sh 8"));
    QVERIFY(guardsRun());

    // Also one this connection keeps to itself.
    database->executeTyped("DROP TRIGGER Mine");
    database->execute("CREATE TEMP TRIGGER Mine AFTER UPDATE OF Sh ON T BEGIN INSERT INTO Log (What) "
                      "VALUES ('temp ' || NEW.Sh); END");
    set(3, "Sh", 9);
    writer.write();
    // The log grew by one line, so the temporary trigger ran too, and ran once.
    QCOMPARE(database->scalar("SELECT group_concat(What) FROM Log").toString(), QString("Sh 8,temp 9"));
}

void TestDb::editingRowsOfAQueryWhileWalkingIt() {
    auto database = Database::create(freshPath());
    database->createTable("Slides", {{"SlideNo", FieldType::Integer}, {"SlideID", FieldType::Text, 30}});
    database->createTable("CountData", {{"CountNo", FieldType::Long, 0, db::AutoIncrField},
                                        {"SlideNo", FieldType::Integer},
                                        {"Density", FieldType::Single}});
    database->execute("INSERT INTO Slides VALUES (1, 'one'), (2, 'two')");
    // The densities are 20 down to 1, and the slides alternate, so each slide has ten counts.
    for (int i = 0; i < 20; ++i)
        database->execute("INSERT INTO CountData (SlideNo, Density) VALUES (?, ?)", {1 + i % 2, 20 - i});
    auto rs =
        database->openRecordset("Select slides.SlideID, CountData.* from countdata inner join slides on "
                                "countdata.slideno=Slides.slideno order by Density");
    QVERIFY(rs->fieldUpdatable(rs->fieldIndex("Density")));
    int visited = 0;
    // The rows are sorted by the very field the loop changes. If the order were live, each edited
    // row, 100 higher, would move to the end and come round again. Twenty visits and a highest
    // value of 20 + 100 = 120 show that each was changed once.
    for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
        rs->edit();
        rs->setValue("Density", rs->value("Density").toFloat() + 100);
        rs->update();
        ++visited;
    }
    QCOMPARE(visited, 20);
    QCOMPARE(database->scalar("SELECT min(Density) FROM CountData").toDouble(), 101.0);
    QCOMPARE(database->scalar("SELECT max(Density) FROM CountData").toDouble(), 120.0);
    // A field of the joined table writes that table's row.
    rs->moveFirst();
    rs->edit();
    rs->setValue("SlideID", "renamed");
    rs->update();
    QCOMPARE(
        database->scalar("SELECT SlideID FROM Slides WHERE SlideNo = ?", {rs->value("SlideNo")}).toString(),
        QString("renamed"));
    // With no edit begun, that is the error reported, even though the field could not be written
    // in any case. Once an edit is open, the field's own error shows.
    QCOMPARE(errorOf([&] { rs->setValue("CountNo", 5); }), int(err::UpdateWithoutEdit));
    rs->edit();
    QCOMPARE(errorOf([&] { rs->setValue("CountNo", 5); }), int(err::FieldNotUpdatable));
    rs->cancelUpdate();
    // Deleting takes the row out of its own table only.
    rs->deleteRow();
    // The row belongs to the counts, and its slide still serves the other counts, so the slide has
    // to remain.
    QCOMPARE(database->scalar("SELECT count(*) FROM CountData").toInt(), 19);
    QCOMPARE(database->scalar("SELECT count(*) FROM Slides").toInt(), 2);
    QCOMPARE(rs->recordCount(), 19);
}

// An edit of a row that an SQL statement deleted behind the recordset's back is not reported as done.
void TestDb::editOfARowDeletedBehindTheRecordset() {
    auto database = typedDatabase();
    database->execute("INSERT INTO T (Sh) VALUES (1), (2)");
    // The recordset has read both rows and stands on the one with 1, which the next statement
    // deletes from the table.
    auto rs = database->openRecordset("SELECT Sh FROM T ORDER BY Sh");
    database->execute("DELETE FROM T WHERE Sh = 1");
    rs->edit();
    rs->setValue("Sh", 5);
    QCOMPARE(errorOf([&] { rs->update(); }), int(err::RecordDeleted));
    // The refused update leaves the edit pending with its value of 5. Cancelling drops it, and the
    // value read at the start shows again.
    rs->cancelUpdate();
    QCOMPARE(rs->value("Sh").toInt(), 1); // the recordset shows what it read, not what was refused
    QCOMPARE(database->scalar("SELECT group_concat(Sh) FROM T").toString(), QString("2"));
}

void TestDb::requeryReadsTheRowsAgain() {
    auto database = typedDatabase();
    for (int i = 1; i <= 3; ++i)
        database->execute("INSERT INTO T (Sh) VALUES (?)", {i});
    auto rs = database->openRecordset("SELECT * FROM T WHERE Sh >= ? ORDER BY Sh", OpenKind::Dynaset, {2});
    QCOMPARE(rs->recordCount(), 2);
    rs->moveLast();
    const db::Bookmark old = rs->bookmark();
    database->execute("INSERT INTO T (Sh) VALUES (5)");
    // The row still fits the condition but moves to the other end of the order, so a later reading
    // has to sort afresh and not just add the new row.
    database->execute("UPDATE T SET Sh = 20 WHERE Sh = 2");
    QCOMPARE(rs->recordCount(), 2); // the rows read stay as they were until Requery
    rs->requery();
    QCOMPARE(rs->recordCount(), 3);
    // Requery puts the recordset on its first row again, so the loop below can start without a
    // move.
    QVERIFY(!rs->bof());
    QStringList values;
    for (; !rs->eof(); rs->moveNext())
        values << rs->value("Sh").toString();
    QCOMPARE(values, QStringList({"3", "5", "20"})); // the parameters are bound again
    // Marks from before the requery are refused rather than led to whichever row now has that
    // place, and the mark of the last change is emptied as well.
    QCOMPARE(errorOf([&] { rs->setBookmark(old); }), int(err::InvalidBookmark));
    QVERIFY(rs->lastModified().isEmpty());
    // A Requery that fails half way keeps the rows it had, whole.
    auto failing = database->openRecordset(
        "SELECT Sh, CASE WHEN Sh > 50 THEN abs(-9223372036854775807 - 1) END AS Bad FROM T ORDER BY Sh");
    // abs of the smallest 64-bit integer has no result and is an error in SQLite. The expression
    // is reached only for values above 50, so the query opened without trouble, and now fails on
    // its last row after the other four were read.
    database->execute("INSERT INTO T (Sh) VALUES (60)");
    QVERIFY(errorOf([&] { failing->requery(); }) != 0);
    QCOMPARE(failing->recordCount(), 4);
    failing->moveLast();
    QCOMPARE(failing->value("Sh").toInt(), 20);
}

void TestDb::textComparesWithoutCase() {
    auto database = typedDatabase();
    for (const char* t : {"b", "ABC", "abc", "C"})
        database->execute("INSERT INTO T (Tx, Mm) VALUES (?, ?)", {t, t});
    QCOMPARE(database->scalar("SELECT count(*) FROM T WHERE Tx = 'Abc'").toInt(), 2);
    QCOMPARE(database->scalar("SELECT count(*) FROM T WHERE Mm = 'ABC'").toInt(), 2);
    // b, C and the two forms of abc: the forms count as one, which leaves 3.
    QCOMPARE(database->scalar("SELECT count(DISTINCT Tx) FROM T").toInt(), 3);
    // ABC and abc are equal in the order, so the row number decides between them and keeps the
    // result fixed.
    QCOMPARE(database->scalar("SELECT group_concat(Tx, ',') FROM (SELECT Tx FROM T ORDER BY Tx, rowid)")
                 .toString(),
             QString("ABC,abc,b,C"));
}

void TestDb::foreignAndMissingFiles() {
    // The empty file matters as much as the text: SQLite takes a file of no bytes for a new, empty
    // database, so the refusal has to come from the program.
    for (const QByteArray& content : {QByteArray("not a data file, just some text\n"), QByteArray()}) {
        const QString path = freshPath();
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QCOMPARE(errorOf([&] { Database::open(path); }), 3343);
        try {
            Database::open(path);
        } catch (const err::AppError& e) {
            QVERIFY(e.description().contains(path));
        }
        // Being refused must leave no trace: the same bytes, and no journal beside the file.
        QCOMPARE(bytesOf(path), content);
        QVERIFY(!QFile::exists(path + "-journal"));
    }
    const QString missing = freshPath();
    QCOMPARE(errorOf([&] { Database::open(missing); }), 3024);
    // SQLite creates a missing file by default, so a mistyped path could quietly turn into an
    // empty database.
    QVERIFY(!QFile::exists(missing));
    const QString made = freshPath();
    Database::create(made)->close();
    QVERIFY(db::isDatabaseFile(made));
    // Creating over an existing file is refused, so its data cannot be wiped by mistake.
    QCOMPARE(errorOf([&] { Database::create(made); }), int(err::DatabaseExists));
    auto database = Database::open(made);
    QCOMPARE(database->scalar("PRAGMA journal_mode").toString(), QString("delete"));
    // 2 is SQLite's FULL setting, with which a commit waits until the disk has the data.
    QCOMPARE(database->scalar("PRAGMA synchronous").toInt(), 2);
}

// Another program's file, as it may be found: closed in WAL mode, open in that program with its last
// commits still in the WAL, left by a crash with a WAL that holds commits (no shared memory) or with a
// rollback journal of an unfinished transaction. Looking at it reads its last committed rows and
// changes nothing; a connection for writing then takes it into the program's journal mode.
void TestDb::lookingAtAFileChangesNothing_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"WAL, closed", "WAL, open in its program", "WAL left by a crash", "journal left by a crash"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestDb::lookingAtAFileChangesNothing() {
    QFETCH(QString, kind);
    const bool wal = kind.startsWith("WAL");
    const QString made = freshPath();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(made).constData(), &other), SQLITE_OK);
    sqliteExec(other, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    // With automatic checkpoints off, the commits stay in the WAL and do not reach the main file,
    // so a reader that ignores the WAL would miss the notes.
    sqliteExec(other, "PRAGMA wal_autocheckpoint=0; CREATE TABLE Notes (Line TEXT); "
                      "INSERT INTO Notes VALUES ('a'), ('b'), ('c')");
    QString path = made;
    if (kind == "WAL left by a crash" || kind == "journal left by a crash") {
        if (!wal)
            sqliteExec(
                other,
                "PRAGMA cache_size=2; BEGIN; CREATE TABLE Filler (x); WITH RECURSIVE n(i) AS (SELECT 1 "
                "UNION ALL SELECT i+1 FROM n WHERE i<500) INSERT INTO Filler SELECT randomblob(300) "
                "FROM n; DELETE FROM Notes");
        path = freshPath();
        const QString companion = wal ? "-wal" : "-journal";
        // The pair is copied while the other connection still has it open, which is how a crash
        // would leave it. The shared memory file is not copied.
        QVERIFY(QFile::copy(made, path) && QFile::copy(made + companion, path + companion));
        QVERIFY(QFileInfo(path + companion).size() > 0);
    }
    if (kind != "WAL, open in its program") {
        // For the closed case this matters: the last connection to leave moves the WAL into the
        // main file and removes it, but the file's header still says WAL.
        sqlite3_close(other);
        other = nullptr;
    }
    const FileState before = stateOf(path);
    // The header marks a WAL file with 2 and one with a rollback journal with 1.
    QCOMPARE(before.journalMode, wal ? 2 : 1);
    {
        auto database = Database::inspect(path);
        QCOMPARE(database->scalar("SELECT group_concat(Line, '') FROM Notes").toString(), QString("abc"));
        // The delete is tried on purpose: a connection for looking has to refuse writes itself.
        QCOMPARE(errorOf([&] { database->execute("DELETE FROM Notes"); }), int(err::ReadOnlyDatabase));
        QCOMPARE(database->path(), path);
    }
    // Compared after the block, so that closing the connection is covered too; a last connection
    // that closes may otherwise tidy up the WAL.
    QVERIFY(stateOf(path) == before);
    // The journal mode of a file can only be changed while no other connection has it open.
    if (other)
        sqlite3_close(other);
    // Taken into use, the file gets the program's journal mode and keeps its last committed rows.
    auto database = Database::open(path);
    QCOMPARE(database->scalar("PRAGMA journal_mode").toString(), QString("delete"));
    QCOMPARE(database->scalar("SELECT count(*) FROM Notes").toInt(), 3);
    database->close();
    QCOMPARE(stateOf(path).journalMode, 1);
    QVERIFY(!QFile::exists(path + "-wal") && !QFile::exists(path + "-shm"));
}

void TestDb::autoIncrementColumnNumbersRowsInStoredOrder() {
    auto database = Database::create(freshPath());
    database->createTable("R", {{"Name", FieldType::Text, 10}}, {{"Name", {"Name"}, false, true}});
    for (const char* n : {"zeta", "alpha", "mid", "gone"})
        database->execute("INSERT INTO R VALUES (?)", {n});
    // The deleted row came last, so the three that remain should be numbered 1 to 3 without a gap.
    database->execute("DELETE FROM R WHERE Name = 'gone'");
    // Adding a numbered column to a table that has rows must number those rows. The names are
    // neither in alphabetical order nor numbered before, so zeta getting 1 shows that the stored
    // order was used and not the unique index.
    database->appendField("R", {"Ref", FieldType::Long, 0, db::AutoIncrField});
    const QList<FieldDef> fields = database->fields("R");
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[1].attributes & db::AutoIncrField, db::AutoIncrField);
    auto rs = database->openRecordset("R");
    QStringList rows;
    for (; !rs->eof(); rs->moveNext())
        rows << rs->value("Name").toString() + rs->value("Ref").toString();
    QCOMPARE(rows, QStringList({"zeta1", "alpha2", "mid3"}));
    // The table's index, its unique rule and its length limit all have to survive the change; the
    // two refused inserts below test the latter two.
    QCOMPARE(database->indexes("R").size(), 1);
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO R (Name) VALUES ('alpha')"); }), 3022);
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO R (Name) VALUES ('far too long')"); }), 3163);
    rs->addNew();
    rs->setValue("Name", "new");
    rs->update();
    rs->setBookmark(rs->lastModified());
    // A new row goes on from the highest number given to the old ones.
    QCOMPARE(rs->value("Ref").toInt(), 4);
}

void TestDb::compaction() {
    const QString path = freshPath();
    {
        auto database = typedDatabase();
        database->close();
        QFile::remove(path);
        QVERIFY(QFile::rename(database->path(), path));
    }
    {
        auto database = Database::open(path);
        db::TransactionGuard trans(*database);
        for (int i = 0; i < 2000; ++i)
            database->execute("INSERT INTO T (Mm) VALUES (?)", {QString(200, 'm')});
        trans.commit();
        // Deleting frees pages inside the file without making it shorter, which gives the
        // compaction something to gain.
        database->execute("DELETE FROM T WHERE Id > 10");
    }
    const qint64 before = QFileInfo(path).size();
    const QString copy = freshPath();
    db::compactDatabase(path, copy);
    QCOMPARE(QFileInfo(path).size(), before); // the source is not changed
    // Source and target are the same file here, so the result has to take the place of the
    // original.
    db::compactDatabase(path, path);
    // Some 2000 memos of 200 characters shrink to ten rows, so a quarter of the old size is a
    // generous limit.
    QVERIFY(QFileInfo(path).size() < before / 4);
    auto database = Database::open(path);
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 10);
    QCOMPARE(database->scalar("PRAGMA quick_check").toString(), QString("ok"));
    QCOMPARE(errorOf([&] { database->execute("UPDATE T SET Sh = 40000"); }), 6); // guards came along
    // The folder is searched for files with compact in their name, hidden ones too, so nothing may
    // be left over from the work.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter("compact").size(), 0);
    QCOMPARE(errorOf([&] { db::compactDatabase(m_dir.filePath("missing.zdb"), copy); }), 3024);
    // A journal that a failure left beside a work file that is gone (or was never a data file) belongs
    // to nothing: it must not stop the compaction, nor stay to be played into the new file.
    const QString work = m_dir.filePath("db.tmp");
    // The first round has a stray journal alone, the second a stray journal beside a half-written
    // file of the same name. Both must end in a good file with no journal.
    for (const bool workExists : {false, true}) {
        QFile journal(work + "-journal");
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(4096, '\x01'));
        journal.close();
        if (workExists) {
            QFile half(work);
            QVERIFY(half.open(QIODevice::WriteOnly));
            half.write("half written");
        }
        db::compactDatabase(path, work);
        QVERIFY(!QFileInfo::exists(work + "-journal"));
        QCOMPARE(Database::open(work)->scalar("SELECT count(*) FROM T").toInt(), 10);
        // The next round needs the name free again. The database opened in the line above is
        // already closed, as nothing kept hold of it.
        QVERIFY(QFile::remove(work));
    }
    // A source that a crash left in the middle of a transaction (its journal beside it, holding pages
    // the transaction had already written into the file) compacts to its last committed state.
    const QString live = typedDatabase()->path();
    {
        auto database = Database::open(live);
        db::TransactionGuard trans(*database);
        // These rows are committed, and they are many more than the small cache below can hold, so
        // that the later update has to spill.
        for (int i = 0; i < 2000; ++i)
            database->execute("INSERT INTO T (Mm) VALUES (?)", {QString(200, 'm')});
        trans.commit();
    }
    const QString crashed = m_dir.filePath("crashed.zdb");
    {
        sqlite3* open = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(live).constData(), &open), SQLITE_OK);
        db::detail::registerFunctions(open); // the column guards, which a Memo has too, call them
        // The cache of two pages pushes changed memos into the file while the transaction is still
        // open. The copy made next thus has 'lost' in its pages and the old values in its journal.
        QCOMPARE(sqlite3_exec(open, "PRAGMA cache_size=2; BEGIN; UPDATE T SET Mm = 'lost'", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        QVERIFY(QFile::copy(live, crashed) && QFile::copy(live + "-journal", crashed + "-journal"));
        // The original goes back to its old state; only the copy keeps the look of a crash.
        sqlite3_exec(open, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(open);
    }
    db::compactDatabase(crashed, work);
    auto compacted = Database::open(work);
    // No memo says 'lost' and all 2000 rows are there, so the journal was played back before the
    // rows were copied.
    QCOMPARE(compacted->scalar("SELECT count(*) FROM T WHERE Mm = 'lost'").toInt(), 0);
    QCOMPARE(compacted->scalar("SELECT count(*) FROM T").toInt(), 2000);
}

void TestDb::transactionsAndGuard() {
    auto database = typedDatabase();
    {
        db::TransactionGuard trans(*database);
        database->execute("INSERT INTO T (Sh) VALUES (1)");
        // Transactions do not nest: a second begin is an error, and the first one stays open.
        QCOMPARE(errorOf([&] { database->beginTrans(); }), int(err::DatabaseError));
    }
    // The guard was never told to commit, so leaving its block undid the insert and closed the
    // transaction.
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 0);
    QVERIFY(!database->inTransaction());
    {
        db::TransactionGuard trans(*database);
        // Rows written through a recordset belong to the open transaction just as those of SQL
        // text do.
        auto rs = database->openRecordset("T");
        rs->addNew();
        rs->setValue("Sh", 2);
        rs->update();
        trans.commit();
    }
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 1);
    QCOMPARE(errorOf([&] { database->commitTrans(); }), int(err::NoTransaction));
    database->beginTrans();
    database->execute("DELETE FROM T");
    database->rollback();
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 1);
}

void TestDb::repair() {
    const QString path = freshPath();
    {
        auto database = Database::create(path);
        database->createTable("P", {{"K", FieldType::Long}, {"V", FieldType::Memo}},
                              {{"K", {"K"}, true, true}});
        db::TransactionGuard trans(*database);
        for (int i = 0; i < 3000; ++i)
            database->execute("INSERT INTO P VALUES (?, ?)", {i, QStringLiteral("value %1").arg(i)});
        // Numbers given and deleted since are not given again after a repair.
        database->createTable("Q", {{"Id", FieldType::Long, 0, db::AutoIncrField}, {"V", FieldType::Long}});
        // Ids 1 to 3 are given out and only 1 remains, so a repair that looks at the rows alone
        // would give 2 again.
        database->execute("INSERT INTO Q (V) VALUES (1), (2), (3); DELETE FROM Q WHERE Id > 1");
        trans.commit();
    }
    const QByteArray healthy = bytesOf(path);
    // A copy taken while the file is whole, from which the repair can learn the tables and indexes
    // even when the damaged file no longer tells them.
    const QString definitions = freshPath();
    QVERIFY(QFile::copy(path, definitions));
    QVERIFY(db::repairDatabase(path, definitions).healthy);
    // A healthy file has to come through without a single byte changed.
    QCOMPARE(bytesOf(path), healthy);
    // Damage a leaf page of the index: the table's rows stay readable.
    int page = 0;
    int pageSize = 0;
    {
        auto database = Database::open(path);
        // dbstat lists which page belongs to which table or index, so the damage can be aimed. The
        // index has the name of its table in front.
        page = database
                   ->scalar("SELECT max(pageno) FROM dbstat WHERE name = 'P.K.primary' AND pagetype = 'leaf'")
                   .toInt();
        pageSize = database->scalar("PRAGMA page_size").toInt();
    }
    if (page == 0)
        QSKIP("dbstat is not available in this SQLite");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Pages are numbered from 1, so page 3 of 4096 bytes starts at 2 * 4096. The first 8 bytes,
    // the header of a leaf page, are kept, and the write is 8 bytes shorter so that it stops at
    // the end of the page.
    f.seek(qint64(page - 1) * pageSize + 8);
    f.write(QByteArray(pageSize - 8, '\x5a'));
    f.close();
    // A disk that fills during the rebuild fails the repair and leaves the damaged file in place.
    const QByteArray damagedIndex = bytesOf(path);
    // A limit of 20 pages stands for the full disk: the rebuilt file would need more. The limit
    // belongs to the program and not to one call, so it has to be set back to 0 before the next
    // repair.
    db::setRepairPageLimit(20);
    try {
        db::repairDatabase(path, definitions);
        QFAIL("a rebuild on a full disk was reported as done");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), int(err::DiskFull));
        QCOMPARE(e.description(), QStringLiteral("Not enough space on disk."));
    }
    db::setRepairPageLimit(0);
    QCOMPARE(bytesOf(path), damagedIndex);
    // The failed rebuild must also clear away its own work file.
    QVERIFY(
        QDir(QFileInfo(path).absolutePath()).entryList({"*.repair-*"}, QDir::Files | QDir::Hidden).isEmpty());
    const db::RepairResult indexRepair = db::repairDatabase(path, definitions);
    QVERIFY(!indexRepair.healthy);
    // The damage is in the index alone, so every row can still be read and the index is built anew
    // from them.
    QCOMPARE(indexRepair.unreadRows, 0);
    QCOMPARE(indexRepair.kept, path + ".damaged");
    // The file as it was before the repair is kept beside the new one, at its full size.
    QCOMPARE(bytesOf(path + ".damaged").size(), healthy.size());
    auto database = Database::open(path);
    QCOMPARE(database->scalar("PRAGMA integrity_check").toString(), QString("ok"));
    QCOMPARE(database->scalar("SELECT count(*) FROM P").toInt(), 3000);
    QCOMPARE(database->indexes("P").size(), 1);
    database->execute("INSERT INTO Q (V) VALUES (4)");
    // Number 4 follows the highest number ever given, not the 1 that is still in the table.
    QCOMPARE(database->scalar("SELECT max(Id) FROM Q").toInt(), 4);
    database->close();
    // Damage a leaf page in the middle of the table: its rows are lost, the rows after it are not, and
    // the rows keep their stored order.
    int first = 0;
    int pages = 0;
    {
        auto damaged = Database::open(path);
        pages = damaged->scalar("SELECT count(*) FROM dbstat WHERE name = 'P' AND pagetype = 'leaf'").toInt();
        first =
            damaged->scalar("SELECT min(pageno) FROM dbstat WHERE name = 'P' AND pagetype = 'leaf'").toInt();
    }
    QVERIFY(pages > 10);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Aims at the middle of the table's leaf pages, counting on their lying one after another in
    // the rebuilt file. With first = 5 and 20 pages it is page 15, which starts at 14 times the
    // page size. The header is overwritten this time, so the whole page is unreadable.
    f.seek(qint64(first + pages / 2 - 1) * pageSize);
    f.write(QByteArray(pageSize, '\xee'));
    f.close();
    const db::RepairResult tableRepair = db::repairDatabase(path, definitions);
    QVERIFY(!tableRepair.healthy);
    auto rebuilt = Database::open(path);
    QCOMPARE(rebuilt->scalar("PRAGMA integrity_check").toString(), QString("ok"));
    const int rows = rebuilt->scalar("SELECT count(*) FROM P").toInt();
    // One page holds about 3000 / pages rows, and up to two pages' worth may be lost. With 20
    // pages, more than 2700 rows must remain, and fewer than 3000, or the damage missed.
    QVERIFY2(rows > 3000 - 2 * 3000 / pages && rows < 3000, qPrintable(QString::number(rows)));
    // The repair may answer -1 in place of a count, but if it gives a count it has to be exact.
    QVERIFY(tableRepair.unreadRows == -1 || tableRepair.unreadRows == 3000 - rows);
    // The highest key was stored last, so finding it shows that reading went on after the bad
    // page.
    QCOMPARE(rebuilt->scalar("SELECT max(K) FROM P").toInt(), 2999);
    // Joins each row to the one with the next row number. A pair whose keys run backwards would
    // mean that the repair changed the stored order.
    QCOMPARE(
        rebuilt->scalar("SELECT count(*) FROM P a JOIN P b ON b.rowid = a.rowid + 1 WHERE b.K < a.K").toInt(),
        0);
    // The copy kept by the first repair is not overwritten; the second gets a number.
    QVERIFY(QFileInfo::exists(path + ".damaged2"));
}

void TestDb::errorNumbers() {
    {
        // A file another connection is writing: the program's own text, not the engine's.
        auto writer = typedDatabase();
        auto other = Database::open(writer->path());
        writer->beginTrans();
        // This write takes the lock on the file and holds it until the rollback, so the other
        // connection's insert cannot go through.
        writer->execute("INSERT INTO T (Sh) VALUES (1)");
        try {
            other->execute("INSERT INTO T (Sh) VALUES (2)");
            QFAIL("a locked file took a write");
        } catch (const err::AppError& e) {
            QCOMPARE(e.number(), int(err::FileLocked));
            QCOMPARE(e.description(), err::description(err::FileLocked));
        }
        writer->rollback();
    }
    auto database = typedDatabase();
    QCOMPARE(errorOf([&] { database->execute("SELECT * FROM T"); }), 3065);
    // A value missing for a placeholder is an error, never a Null written in its place.
    QCOMPARE(errorOf([&] { database->execute("INSERT INTO T (Sh, Lg) VALUES (?, ?)", {1}); }), 3061);
    // Values are counted for the whole text: one value for two placeholders is refused, though it
    // would be enough for the first statement.
    QCOMPARE(errorOf([&] {
                 database->execute("INSERT INTO T (Sh) VALUES (?); INSERT INTO T (Lg) VALUES (?)", {1});
             }),
             3061);
    QCOMPARE(errorOf([&] { database->openRecordset("SELECT * FROM T WHERE Sh = ?"); }), 3061);
    QCOMPARE(errorOf([&] { database->openRecordset("T")->findFirst("Sh = ? or Lg = ?", {1}); }), 3061);
    // None of the refused texts left a row, not even the one whose first statement had its value.
    QCOMPARE(database->scalar("SELECT count(*) FROM T").toInt(), 0);
    database->execute("INSERT INTO T (Id, Sh) VALUES (7, 0)"); // a kept number may be written once
    QCOMPARE(errorOf([&] { database->execute("UPDATE T SET Id = 8"); }), int(err::FieldNotUpdatable));
    database->execute("DELETE FROM T");
    QCOMPARE(errorOf([&] { database->openRecordset("Nowhere", OpenKind::Table); }), 3078);
    QCOMPARE(errorOf([&] { database->openRecordset("SELECT * FROM Nowhere"); }), 3078);
    QCOMPARE(errorOf([&] { database->fields("Nowhere"); }), 3078);
    auto rs = database->openRecordset("T");
    // Without rows the recordset is before its start and past its end at once.
    QVERIFY(rs->bof() && rs->eof());
    QCOMPARE(errorOf([&] { rs->value("Sh"); }), 3021);
    QCOMPARE(errorOf([&] { rs->moveNext(); }), 3021);
    // An unknown field name is reported as such even when there is no current row to read.
    QCOMPARE(errorOf([&] { rs->value("Nothing"); }), 3265);
    // The index is made while the recordset is open, and its rows have to obey it from then on.
    database->createIndex("T", {"Sh", {"Sh"}, false, true});
    rs->addNew();
    rs->setValue("Sh", 1);
    rs->update();
    rs->addNew();
    rs->setValue("Sh", 1);
    QCOMPARE(errorOf([&] { rs->update(); }), 3022);
    QCOMPARE(rs->editMode(), db::EditMode::AddNew); // the pending row is kept for the user to mend
    rs->cancelUpdate();
    QCOMPARE(errorOf([&] { database->deleteIndex("T", "Nothing"); }), 3265);
    database->deleteIndex("T", "sh");
    QVERIFY(database->indexes("T").isEmpty());
    auto readOnly = database->openRecordset("SELECT * FROM T", OpenKind::Snapshot);
    // A snapshot is read-only by nature: the edit is refused at its start, though the file itself
    // can be written.
    QCOMPARE(errorOf([&] { readOnly->edit(); }), int(err::ReadOnlyDatabase));
}

// Another program renamed a file over the data file while a connection kept it open: a write through
// any path says what happened, and the file in its place is not written.
void TestDb::writeToAFileReplacedUnderTheConnection() {
    auto database = typedDatabase();
    const QString path = database->path();
    auto rs = database->openRecordset("T", OpenKind::Table);
    const QString other = freshPath();
    QVERIFY(QFile::copy(path, other));
    // The plain rename replaces an existing file in one step, where QFile::rename would refuse.
    // The open connection still holds the old file, which no longer has a name, so a write there
    // would be lost.
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    const QString told = QStringLiteral("The data file was replaced by another program while this window was "
                                        "open, so what you entered could not be saved.\n\nClose the window "
                                        "and open it again.");
    // Gives the number and the text in one string, or an empty string if the write went through,
    // so a write that wrongly succeeds fails the comparison.
    const auto refusal = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const err::AppError& e) {
            return QStringLiteral("%1 %2").arg(e.number()).arg(e.description());
        }
        return QString();
    };
    QCOMPARE(refusal([&] { database->execute("INSERT INTO T (Sh) VALUES (1)"); }), "3027 " + told);
    QCOMPARE(refusal([&] {
                 rs->addNew();
                 rs->setValue("Sh", 2);
                 rs->update();
             }),
             "3027 " + told);
    // The new file was a copy of the empty table and must still be empty, so neither write reached
    // it.
    QCOMPARE(Database::open(path, true)->scalar("SELECT count(*) FROM T").toInt(), 0);
}

// A disk that fails a read changed nothing: the message names the file, the cause and says so, never
// that the file could not be written.
void TestDb::aFailedReadIsSaidAsARead() {
    QString path;
    {
        auto database = typedDatabase();
        database->execute("INSERT INTO T (Sh) VALUES (1)");
        path = database->path();
        database->close();
    }
    const QByteArray before = bytesOf(path);
    bool failing = false;
    // Stands between SQLite and the file. The second function is asked about reads and answers
    // with an error as long as failing is set. It has to exist before the database is opened, so
    // that the connection goes through it.
    FaultVfs disk([] { return SQLITE_OK; }, [&] { return failing ? SQLITE_IOERR_READ : SQLITE_OK; });
    auto database = Database::open(path);
    // Set only after opening, which has to read the file itself and would otherwise be what fails.
    failing = true;
    try {
        database->scalar("SELECT count(*) FROM T");
        QFAIL("a read of a failing disk gave a value");
    } catch (const err::AppError& e) {
        QCOMPARE(e.systemError(), EIO);
        QCOMPARE(
            e.description(),
            QStringLiteral("'%1' could not be read: the disk that holds it failed to read or write (%2). The "
                           "file was left as it was.\n\nCheck that disk, or ask whoever manages it, then try "
                           "again.")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(EIO))));
    }
    // The disk works again before the connection closes, so that the comparison of the bytes is
    // about the failed read alone.
    failing = false;
    database->close();
    QCOMPARE(bytesOf(path), before);
}

// These tests need no window, so a main without the GUI is enough and they can run on a machine
// without a display.
QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
