// The comment editor on the opener's current record, and on the slide set window's comment box.

#include "core/windows/FrmComments.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/ui/TestDriver.h"

#include "support/Modes.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using db::FieldDef;
using db::FieldType;

namespace {

// Drives the comment window through its own widgets and handlers, then reads the tables back with
// separate queries to see what really arrived. A test sets g_Mode first, then positions a
// recordset on a fixture row, then builds the window, because caption and text are already
// expected right after construction. The recordset is declared before the window that receives its
// raw pointer, so it outlives the window. Rows written are measured as a difference in the
// connection's running change count, and prompts are caught and answered by a test driver.
// Database, directory and globals are renewed around every test function and data row.
const FieldDef CommentField{QStringLiteral("Comment"), FieldType::Memo};

// The six tables whose records carry a comment, with two rows each; the second row is the one the
// editor works on, so a write to the wrong row shows.
void createTables(db::Database& d) {
    d.createTable(tbl::Slides, {{QStringLiteral("SlideNo"), FieldType::Integer},
                                {QStringLiteral("SlideID"), FieldType::Text, 30},
                                CommentField});
    // Slide 12 gets two sets, 0 and 3, so a criterion must name both SlideNo and SetNo to find one
    // row. Set 0 is the one captioned "Initial".
    d.createTable(tbl::SlideSets, {{QStringLiteral("SlideNo"), FieldType::Integer},
                                   {QStringLiteral("SetNo"), FieldType::Integer},
                                   CommentField});
    // CountNo is filled in by the database, which is why the inserts below leave it out.
    d.createTable(tbl::CountData, {{QStringLiteral("CountNo"), FieldType::Long, 0, db::AutoIncrField},
                                   {QStringLiteral("SlideNo"), FieldType::Integer},
                                   CommentField});
    d.createTable(tbl::Recounts, {{QStringLiteral("SampleID"), FieldType::Text, 30}, CommentField});
    d.createTable(tbl::Schemes, {{QStringLiteral("Name"), FieldType::Text, 20}, CommentField});
    d.createTable(tbl::TrendData, {{QStringLiteral("CountNo"), FieldType::Long, 0, db::AutoIncrField},
                                   {QStringLiteral("SlideID"), FieldType::Text, 20},
                                   CommentField});
    // The text 'first' occurs once in each table, in a row the editor is not placed on;
    // captionAndColumn counts it afterwards to detect a write that went too far. The NULL comments
    // check that Null is shown as empty text. The row with SlideNo -4 is for the test slide mode,
    // whose caption shows the SlideID instead of the number.
    const char* rows[] = {
        "INSERT INTO Slides (SlideNo, SlideID, Comment) VALUES (11, 'A', 'first'), (12, 'B', 'slide note')",
        "INSERT INTO Slides (SlideNo, SlideID, Comment) VALUES (-4, 'TS-9', NULL)",
        "INSERT INTO SlideSets (SlideNo, SetNo, Comment) VALUES (11, 0, 'first'), (12, 0, 'initial note'), "
        "(12, 3, 'set note')",
        "INSERT INTO CountData (SlideNo, Comment) VALUES (11, 'first'), (12, 'count note')",
        "INSERT INTO Recounts (SampleID, Comment) VALUES ('S1', 'first'), ('S77', 'recount note')",
        "INSERT INTO Schemes (Name, Comment) VALUES ('AAA', 'first'), ('RICE', NULL)",
        "INSERT INTO TrendData (SlideID, Comment) VALUES ('X', 'first'), ('Y', 'trend note')",
    };
    for (const char* sql : rows)
        d.execute(QString::fromLatin1(sql));
}

// SQLite counts the rows inserted, updated or deleted since the connection was opened, so the
// fixture inserts are already included and only a difference between two calls means anything. An
// UPDATE that stores the same value again also counts, which a comparison of the stored text could
// not reveal.
int totalChanges(db::Database& d) {
    return sqlite3_total_changes(d.handle());
}

} // namespace

// Lets QtTest carry ui::Result in a data column; it has to stand at global scope, before the first
// addColumn with that type.
Q_DECLARE_METATYPE(ui::Result)

class TestComments : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionAndColumn_data();
    void captionAndColumn();
    void unchangedWritesNothing();
    void anyChangeWrites();
    void storedText_data();
    void storedText();
    void cancelStoresNothing();
    void enterPressesOk();
    void setCommentMode_data();
    void setCommentMode();
    void noCurrentRecordOnLoad();
    void abortAfterEditLeavesNoPendingEdit_data();
    void abortAfterEditLeavesNoPendingEdit();

private:
    // The opener's recordset standing on the row that criteria finds.
    std::unique_ptr<db::Recordset> openerAt(const QString& table, const QString& criteria);
    QVariant stored(const QString& table, const QString& criteria);

    // Declared before m_db so that implicit destruction, which runs in reverse order, also
    // releases the database before its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<db::Database> m_db;
};

// QtTest calls this before each data row as well as before each plain test, so a row cannot see
// what an earlier one stored. If the directory is not valid, QVERIFY leaves here before the
// database is created, and QtTest does not run the test function.
void TestComments::init() {
    resetGlobals();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = db::Database::create(m_dir->filePath(QStringLiteral("c.zdb")));
    createTables(*m_db);
}

// The database reference goes first, because on Windows a file that is still open cannot be
// deleted with its directory. The tests' recordsets are locals and are already gone by now.
void TestComments::cleanup() {
    m_db.reset();
    m_dir.reset();
    resetGlobals();
}

// The criteria are a condition without the word WHERE, so the same string also serves stored(). A
// missing row ends the whole run with qFatal: QVERIFY returns without a value and so does not fit
// a function that returns a recordset.
std::unique_ptr<db::Recordset> TestComments::openerAt(const QString& table, const QString& criteria) {
    auto rs = m_db->openRecordset(QStringLiteral("SELECT * FROM ") + table, db::OpenKind::Dynaset);
    rs->findFirst(criteria);
    if (rs->noMatch())
        qFatal("fixture row missing");
    return rs;
}

// Queries the table afresh instead of asking the opener, so a value held only in the recordset's
// edit state would not pass as stored. A Null comment comes back as a null QVariant, which the
// callers tell apart from an empty string.
QVariant TestComments::stored(const QString& table, const QString& criteria) {
    return m_db->scalar(QStringLiteral("SELECT Comment FROM ") + table + QStringLiteral(" WHERE ") +
                        criteria);
}

void TestComments::captionAndColumn_data() {
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");

    // The values must follow the column order above. QtTest turns the plain string literals into
    // QString, matching the declared column type.
    QTest::newRow("S slide") << Mode::SlideComment << tbl::Slides << "SlideNo=12"
                             << "Comments - Slide No 12"
                             << "slide note";
    QTest::newRow("I initial set") << Mode::SetComment << tbl::SlideSets << "SlideNo=12 AND SetNo=0"
                                   << "Comments - Slide No: 12, Set: Initial"
                                   << "initial note";
    QTest::newRow("I later set") << Mode::SetComment << tbl::SlideSets << "SlideNo=12 AND SetNo=3"
                                 << "Comments - Slide No: 12, Set: 3"
                                 << "set note";
    QTest::newRow("T test slide, Null comment") << Mode::TestSlideComment << tbl::Slides << "SlideNo=-4"
                                                << "Comments - Test Slide TS-9"
                                                << "";
    QTest::newRow("C count") << Mode::CountComment << tbl::CountData << "SlideNo=12"
                             << "Comments - Count Data"
                             << "count note";
    QTest::newRow("E recount") << Mode::RecountComment << tbl::Recounts << "SampleID='S77'"
                               << "Comments - Recount Data, Sample: S77"
                               << "recount note";
    QTest::newRow("H scheme, Null comment") << Mode::SchemeComment << tbl::Schemes << "Name='RICE'"
                                            << "Comments - Scheme: RICE"
                                            << "";
    // This caption ends in a space; the comparison is exact, so trimming the caption fails the
    // row.
    QTest::newRow("R trend count") << Mode::TrendComment << tbl::TrendData << "SlideID='Y'"
                                   << "Comments - Trend Data "
                                   << "trend note";
}

// Each mode shows its caption and the record's comment, and OK writes the Comment of that record only.
void TestComments::captionAndColumn() {
    QFETCH(Mode, mode);
    QFETCH(QString, table);
    QFETCH(QString, row);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    ui::TestDriver driver;
    g_Mode = mode;
    auto opener = openerAt(table, row);
    FrmComments w(opener.get());
    QCOMPARE(w.windowTitle(), caption);
    QCOMPARE(w.txtComment->toPlainText(), shown);

    w.txtComment->setPlainText(QStringLiteral("new note"));
    w.cmdOK_Click();
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(stored(table, row).toString(), QStringLiteral("new note"));
    // One untouched 'first' must remain. An update without a row condition, or one that hit the
    // first row, would leave 0.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM ") + table +
                          QStringLiteral(" WHERE Comment='first'"))
                 .toInt(),
             1);
    QCOMPARE(opener->editMode(), db::EditMode::None);
    QCOMPARE(g_Mode, mode);
    QVERIFY(driver.messages.isEmpty());
}

// The record's comment is Null and shows as an empty box. Pressing OK at once must leave the
// change count as it was and the field Null, so showing the Null as text must not by itself count
// as a change.
void TestComments::unchangedWritesNothing() {
    g_Mode = Mode::SchemeComment;
    auto opener = openerAt(tbl::Schemes, QStringLiteral("Name='RICE'"));
    const int before = totalChanges(*m_db);
    FrmComments w(opener.get());
    w.cmdOK_Click();
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(totalChanges(*m_db), before);
    QVERIFY(stored(tbl::Schemes, QStringLiteral("Name='RICE'")).isNull());
}

// A change typed and taken back still counts: the same text is written back.
void TestComments::anyChangeWrites() {
    g_Mode = Mode::CountComment;
    auto opener = openerAt(tbl::CountData, QStringLiteral("SlideNo=12"));
    const int before = totalChanges(*m_db);
    FrmComments w(opener.get());
    // After these two keys the text equals the loaded one, so comparing old and new text would
    // find no change; the expected count of before + 1 shows that one row is still written.
    QTest::keyClick(w.txtComment, Qt::Key_X);
    QTest::keyClick(w.txtComment, Qt::Key_Backspace);
    QCOMPARE(w.txtComment->toPlainText(), QStringLiteral("count note"));
    w.cmdOK_Click();
    QCOMPARE(totalChanges(*m_db), before + 1);
    QCOMPARE(stored(tbl::CountData, QStringLiteral("SlideNo=12")).toString(), QStringLiteral("count note"));
}

// Text that is empty or holds nothing but spaces becomes Null. Tabs and line breaks do count as
// content, and spaces around text are not trimmed. The box separates lines with \n while the table
// holds \r\n, so two typed breaks are stored as four characters.
void TestComments::storedText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("comment");
    QTest::newRow("emptied") << "" << QVariant();
    QTest::newRow("spaces only") << "    " << QVariant();
    QTest::newRow("spaces kept around text") << "  a note  " << QVariant(QStringLiteral("  a note  "));
    QTest::newRow("line breaks only") << "\n\n" << QVariant(QStringLiteral("\r\n\r\n"));
    QTest::newRow("tab only") << "\t" << QVariant(QStringLiteral("\t"));
    QTest::newRow("several lines") << "one\n two " << QVariant(QStringLiteral("one\r\n two "));
}

void TestComments::storedText() {
    QFETCH(QString, typed);
    QFETCH(QVariant, comment);
    g_Mode = Mode::SlideComment;
    auto opener = openerAt(tbl::Slides, QStringLiteral("SlideNo=12"));
    FrmComments w(opener.get());
    w.txtComment->setPlainText(typed);
    w.cmdOK_Click();
    const QVariant s = stored(tbl::Slides, QStringLiteral("SlideNo=12"));
    // Null is compared first because toString() gives an empty string for a null QVariant, which
    // would hide the difference between Null and "".
    QCOMPARE(s.isNull(), comment.isNull());
    if (!comment.isNull())
        QCOMPARE(s.toString(), comment.toString());
    // The opener must show the new value without being queried again.
    QCOMPARE(opener->value(QStringLiteral("Comment")).isNull(), comment.isNull());
}

void TestComments::cancelStoresNothing() {
    g_Mode = Mode::TrendComment;
    auto opener = openerAt(tbl::TrendData, QStringLiteral("SlideID='Y'"));
    const int before = totalChanges(*m_db);
    FrmComments w(opener.get());
    w.show();
    w.txtComment->setPlainText(QStringLiteral("changed"));
    // Covers both ways out without storing: the button here, and closing the window further down.
    // Cancel hides the window, hence the second show(), and the change count is checked once for
    // both.
    w.cmdCancel->click();
    QCOMPARE(w.result(), int(QDialog::Rejected));
    w.show();
    w.txtComment->setPlainText(QStringLiteral("changed again"));
    w.close();
    QCOMPARE(totalChanges(*m_db), before);
    QCOMPARE(stored(tbl::TrendData, QStringLiteral("SlideID='Y'")).toString(), QStringLiteral("trend note"));
}

// Enter in the comment presses the default button OK; Ctrl+Enter starts a new line.
void TestComments::enterPressesOk() {
    g_Mode = Mode::CountComment;
    auto opener = openerAt(tbl::CountData, QStringLiteral("SlideNo=12"));
    FrmComments w(opener.get());
    w.show();
    // Selecting everything makes the first typed letter replace the loaded note.
    w.txtComment->selectAll();
    QTest::keyClicks(w.txtComment, QStringLiteral("one"));
    QTest::keyClick(w.txtComment, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(w.txtComment, QStringLiteral("two"));
    // Qt has separate codes for the main Return key and the keypad Enter, so both are tried with
    // Ctrl. The window must still be visible afterwards, and the second break stays as the
    // trailing \r\n in the stored text.
    QTest::keyClick(w.txtComment, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QVERIFY(w.isVisible());
    QTest::keyClick(w.txtComment, Qt::Key_Return);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(stored(tbl::CountData, QStringLiteral("SlideNo=12")).toString(), QStringLiteral("one\r\ntwo\r\n"));
}

// The rules of storedText do not apply here: three spaces stay three spaces instead of becoming
// Null, and "a\n b" keeps its plain \n.
void TestComments::setCommentMode_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("plainBox");
    QTest::newRow("spaces handed over as typed") << "   " << false;
    QTest::newRow("lines in a multi-line box") << "a\n b" << true;
}

// Mode "L" hands the text to the slide set window's box, exactly as typed, and touches no record.
void TestComments::setCommentMode() {
    QFETCH(QString, typed);
    QFETCH(bool, plainBox);
    g_Mode = Mode::HeldSetComment;
    QLineEdit line(QStringLiteral("set note"));
    QPlainTextEdit plain(QStringLiteral("set note"));
    // Both boxes exist in each row, but the window gets only the chosen one. The cast gives the
    // two branches a common pointer type.
    QWidget* box = plainBox ? static_cast<QWidget*>(&plain) : &line;
    auto boxText = [&] { return plainBox ? plain.toPlainText() : line.text(); };
    const int before = totalChanges(*m_db);

    FrmComments unchanged(box, QStringLiteral("New"), QStringLiteral("Initial"));
    QCOMPARE(unchanged.windowTitle(), QStringLiteral("Comments - Slide No: New, Set: Initial"));
    QCOMPARE(unchanged.txtComment->toPlainText(), QStringLiteral("set note"));
    // The spies start after the window has loaded and cover OK without a change. They can catch a
    // needless write of the same text, which comparing the box's content would miss.
    QSignalSpy lineChanged(&line, &QLineEdit::textChanged);
    QSignalSpy plainChanged(&plain, &QPlainTextEdit::textChanged);
    unchanged.cmdOK_Click();
    QCOMPARE(lineChanged.count() + plainChanged.count(), 0);

    // A second window on the same box, which still holds "set note" because the first one handed
    // nothing back.
    FrmComments w(box, QStringLiteral("12"), QStringLiteral("3"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Comments - Slide No: 12, Set: 3"));
    w.txtComment->setPlainText(typed);
    w.cmdOK_Click();
    QCOMPARE(boxText(), typed);
    QCOMPARE(totalChanges(*m_db), before);
}

// An opener list without a current record: the prompt names the loading place; the window still opens.
void TestComments::noCurrentRecordOnLoad() {
    ui::TestDriver driver;
    // The answer has to be queued before the window is built, since the prompt appears during
    // construction.
    driver.answer(ui::Result::Abort);
    g_Mode = Mode::SlideComment;
    // No row matches, so the recordset opens without a current record. openerAt() cannot be used
    // for this because it ends the run when nothing is found.
    auto opener = m_db->openRecordset(QStringLiteral("SELECT * FROM Slides WHERE SlideNo=999"));
    FrmComments w(opener.get());
    QCOMPARE(driver.messages.size(), 1);
    // The part after the slash tells the place: 66 while loading here, 65 while storing in
    // abortAfterEditLeavesNoPendingEdit.
    QCOMPARE(driver.messages[0].title, QStringLiteral("Error 3021/66"));
    QCOMPARE(w.txtComment->toPlainText(), QString());
}

void TestComments::abortAfterEditLeavesNoPendingEdit_data() {
    QTest::addColumn<ui::Result>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("abort keeps the window open") << ui::Result::Abort << false;
    QTest::newRow("ignore closes it") << ui::Result::Ignore << true;
}

// The record is locked meanwhile: the update fails after the record went into editing. Whatever the
// answer, the opener's record must not be left with a pending edit.
void TestComments::abortAfterEditLeavesNoPendingEdit() {
    QFETCH(ui::Result, answer);
    QFETCH(bool, closes);
    // RAISE(ABORT) makes an UPDATE of Slides fail and undoes what that statement did, while
    // reading still works. The window therefore loads normally and fails only when it stores.
    m_db->execute(QStringLiteral("CREATE TRIGGER locked BEFORE UPDATE ON Slides "
                                 "BEGIN SELECT RAISE(ABORT, 'record locked'); END"));
    ui::TestDriver driver;
    driver.answer(answer);
    g_Mode = Mode::SlideComment;
    auto opener = openerAt(tbl::Slides, QStringLiteral("SlideNo=12"));
    FrmComments w(opener.get());
    w.txtComment->setPlainText(QStringLiteral("cannot be stored"));
    w.cmdOK_Click();

    QCOMPARE(driver.messages.size(), 1);
    // Only the place is checked; the error number before the slash is left open.
    QVERIFY(driver.messages[0].title.endsWith(QStringLiteral("/65")));
    QCOMPARE(opener->editMode(), db::EditMode::None);
    // The opener must be back at the old value as well as out of editing, otherwise it would show
    // text that the table does not hold.
    QCOMPARE(opener->value(QStringLiteral("Comment")).toString(), QStringLiteral("slide note"));
    QCOMPARE(stored(tbl::Slides, QStringLiteral("SlideNo=12")).toString(), QStringLiteral("slide note"));
    QCOMPARE(w.result() == QDialog::Accepted, closes);
    // The typed text stays in the box, so after Abort the user can try again without retyping it.
    QCOMPARE(w.txtComment->toPlainText(), QStringLiteral("cannot be stored"));
    // Moving on is what an opener would do next; it must work and must not bring back an edit
    // state.
    opener->moveNext();
    QCOMPARE(opener->editMode(), db::EditMode::None);
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestComments)
#include "test_comments.moc"
