// The data grid: the table chooser, the statement window in its two modes, edits through the grid,
// the audit advice on closing, and the CSV export read back as a CSV reader reads it.

#include "admin/FrmGridStatement.h"
#include "admin/FrmSelectTable.h"
#include "admin/Frmdatagrid.h"
#include "admin/GridCsv.h"
#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "core/registers/WindowRegistry.h"
#include "core/startup/FrmMain.h"
#include "core/windows/FrmPassword.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataNavigator.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"

#include "support/Prototype.h"
#include "support/WorkFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Message text that closingAlwaysAdvisesTheAudit compares word for word. The advice appears when a
// grid is closed through File Exit or its close box, so a test that ends a grid that way must
// queue an OK answer first. Tests that end with hide(), or just let the grid go out of scope,
// queue none.
const QString Advice = QStringLiteral("If you have made any changes, you should run the database audit "
                                      "procedure to ensure the integrity of the data.");

// A copy of the prototype data file as the data file in use.
class DataFile {
public:
    // The copy has to exist before it is opened, and the two globals are set here because the
    // forms take the data file and folder from them, not from a parameter. init() clears the
    // globals before each test, so a DataFile must be made inside the test function. The folder
    // ends in a slash, and the export test expects the Save As box to open on exactly this string.
    DataFile() {
        path = dir.filePath(QStringLiteral("grid.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        g_DataFolder = dir.path() + QLatin1Char('/');
    }
    // Reads through the fixture's own database object instead of the grid's records, so an
    // assertion on it checks what is stored in the file and not merely what the grid displays.
    QVariant scalar(const QString& sql) { return database->scalar(sql); }

    // Declared before database on purpose: members are destroyed in reverse order, so the fixture
    // lets go of its database before the temporary folder and the file in it are removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// Reads CSV text as RFC 4180 gives it: records end in CR LF, a quoted field may hold commas, line
// breaks and doubled quotation marks.
QList<QStringList> readCsv(const QString& text) {
    // A one-pass state machine: characters collect in field, a comma moves field into record, and
    // CR LF moves record into records. The text a,b CR LF c CR LF gives two records, the first
    // with two fields and the second with one.
    QList<QStringList> records;
    QStringList record;
    QString field;
    // Survives line breaks and commas: while it is set, only a quotation mark has a meaning and
    // everything else is data.
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a pair of marks stands for one. The field "say ""hi""" is read as say
            // "hi": at each inner pair one mark is kept and the second is skipped, and the last
            // mark, with no partner after it, closes the field.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                // Closing the quotes does not end the field; the comma or CR LF that follows does.
                // That is how "" before a comma becomes an empty field and not a missing one.
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            // Appended even when empty, so two commas in a row give an empty field and a record
            // keeps its column count.
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            // Only CR directly followed by LF ends a record. A lone CR or LF outside quotes drops
            // to the last branch and is kept as data, so an export that ended its lines
            // differently would come back with the wrong number of records.
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Picks up a last record that has no CR LF after it. When the text does end in CR LF, both
    // field and record are empty here and no blank record is added.
    if (!field.isEmpty() || !record.isEmpty())
        records << (record << field);
    return records;
}

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Comparisons with expected content therefore fail without a separate existence check.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The chooser, when it opens, picks the table (none: Cancel).
void chooseTable(ui::TestDriver& driver, const QString& table) {
    // Registers the answer before the chooser exists, because the chooser is modal and the caller
    // is blocked while it is open; Frmdatagrid opens it in its constructor. One registration
    // serves several openings, and a later one for the same window takes over. The table name is
    // captured by value since the handler runs after this function has returned.
    driver.onModal(QStringLiteral("FrmSelectTable"), [table](QDialog* d) {
        auto* chooser = static_cast<FrmSelectTable*>(d);
        const auto found = chooser->List1->findItems(table, Qt::MatchExactly);
        // A name that is not in the list is treated like no name: the chooser is cancelled and the
        // grid stays on what it had. A mistyped table name therefore shows up later, as an empty
        // grid, and not here.
        if (table.isEmpty() || found.isEmpty()) {
            chooser->cmdCancel_Click();
            return;
        }
        // The item must be current before OK is pressed; OK with nothing selected shows a message
        // and leaves the chooser open.
        chooser->List1->setCurrentItem(found.first());
        chooser->cmdOK_Click();
    });
}

// The statement window, when it opens, records the text it offers and confirms the typed one; a
// window that stays open (an aborted statement) is cancelled after its state was recorded.
struct StatementWindow {
    QString offered;
    QString caption;
    QString label;
    // Written only when a statement was confirmed. A cancelled opening leaves it at the value of
    // the previous one, so check it only after a call that typed something.
    bool stayedOpen = false;
};
// Like chooseTable, this only prepares the answer; the caller opens the window afterwards with
// MnuSql or MnuExecute. The text is copied into the handler, but seen is held by reference, so it
// must still exist when the window opens.
void typeStatement(ui::TestDriver& driver, const QString& typed, StatementWindow& seen) {
    driver.onModal(QStringLiteral("FrmGridStatement"), [typed, &seen](QDialog* d) {
        auto* w = static_cast<FrmGridStatement*>(d);
        seen.offered = w->TxtStatement->toPlainText();
        seen.caption = w->windowTitle();
        seen.label = w->LblEnter->text();
        // Tests for a null string, not an empty one: QString() means Cancel after recording what
        // the window offered, while a text of spaces only is typed and confirmed like any other.
        if (typed.isNull()) {
            w->cmdCancel_Click();
            return;
        }
        w->TxtStatement->setPlainText(typed);
        w->cmdOK_Click();
        // An accepted window has hidden itself by now. If it is still visible, OK was refused, and
        // it has to be cancelled below or the modal call that opened it would never return.
        seen.stayedOpen = w->isVisible();
        if (seen.stayedOpen) {
            // A refusal must not cost the user the statement, so the text has to be exactly what
            // was typed.
            QCOMPARE(w->TxtStatement->toPlainText(), typed);
            w->cmdCancel_Click();
        }
    });
}

// Values of one column from the top row to the bottom, with their types, as the grid itself hands
// them out. A grid without rows gives an empty list. Since the list keeps row order, comparing it
// also checks the sorting.
QVariantList column(const Frmdatagrid& grid, int col) {
    QVariantList values;
    for (int r = 0; r < grid.Table1->rowCount(); ++r)
        values << grid.Table1->cellValue(r, col);
    return values;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the slot of the same name, which then runs once per row. A
// new test must be declared here to be run at all.
class TestDataGrid : public QObject {
    Q_OBJECT

private slots:
    // Called before each test function and again before each data row. The statement kept for
    // Execute lives in a global, so without this a test that runs one would change what the next
    // test's window offers.
    void init() { resetGlobals(); }

    void systemDataGridIsBehindThePassword();
    void valueForms_data();
    void valueForms();
    void quotingOfFields();
    void chooserListsTablesAndOpensOne();
    void closingAlwaysAdvisesTheAudit();
    void sqlModeShowsAQuery();
    void executeModeRunsAndRemembers();
    void aLongStatementKeepsTheWindowsQuick();
    void refusedStatementsChangeNothing_data();
    void refusedStatementsChangeNothing();
    void refusalsSayWhatWasRefused_data();
    void refusalsSayWhatWasRefused();
    void virtualTablesAreRead();
    void rowsWrittenAreTold_data();
    void rowsWrittenAreTold();
    void aRefusedQueryLeavesTheGridAsItWas();
    void typedTriggersCannotSkipTheRules_data();
    void typedTriggersCannotSkipTheRules();
    void editsKeepTheColumnRules();
    void exportOfTheRulesTable();
    void exportReadsBackAsCsv();
    void exportWithNoTableSaysSo();
    void failedExportLeavesNoFile();
    void exportWritesTheGridRowsAsBefore();
    void exportWritesDatesOfEveryForm();
    void navigationBarMovesTheGrid();
    void aLargeTableIsWalkedEditedAndQueried();
    void computedGroupedAndJoinedQueries_data();
    void computedGroupedAndJoinedQueries();
    void editsOfAComputedQueryReachTheTableRows();
    void cancelWhileTheRowsAreRead();
    void theStoreOfALargeResultIsOnDiskAndGoesWithTheGrid();
    void aKilledGridLeavesNothingBehind();
    void refusedCellsSayWhatTheColumnCannotHold_data();
    void refusedCellsSayWhatTheColumnCannotHold();
    void computedNumberColumnsAreSizedAsTableColumns();
};

// Three passes over the same handlers: the password prompt cancelled, the password given, and the
// grid opened with the data file moved away. The list shown grows only when a grid really opens,
// so its size tells the passes apart.
void TestDataGrid::systemDataGridIsBehindThePassword() {
    DataFile file;
    // The stored hash is of the word in capitals while the test types it in small letters, so the
    // prompt has to accept the entry whatever its case.
    file.database->execute(QStringLiteral("UPDATE Vals SET Pwd=?"),
                           {core::ComputeMd5Hex(QStringLiteral("SECRET"))});
    // The main window's menu command reaches the grid through the registry under this name, so it
    // must be registered before the menu is clicked. It is cleared again at the end because the
    // registry outlives the test.
    core::registerWindow(QStringLiteral("MnuSystemData"), admin::showDataGrid);
    ui::TestDriver driver;
    FrmMain main;
    main.UseSelectedDataFile(file.path);
    // Captured by reference, so one handler covers both attempts: empty at the first click, which
    // cancels the prompt, and filled in before the second.
    QString entry;
    driver.onModal(QStringLiteral("FrmPassword"), [&entry](QDialog* d) {
        auto* gate = static_cast<FrmPassword*>(d);
        if (entry.isEmpty()) {
            gate->cmdCancel_Click();
            return;
        }
        gate->TxtPassword->setText(entry);
        gate->cmdOK_Click();
    });
    chooseTable(driver, QStringLiteral("Rules"));
    QStringList shown;
    // Runs while the grid is open as a modal window. File Exit at its end is what lets the menu
    // click below return.
    driver.onModal(QStringLiteral("Frmdatagrid"), [&](QDialog* d) {
        auto* grid = static_cast<Frmdatagrid*>(d);
        shown << grid->Data1Bar->lblCaption->text();
        grid->MnuFileExit_Click();
    });
    main.MnuSystemData_Click();
    // With the prompt cancelled neither the chooser nor the grid may appear, although both
    // handlers are ready for them.
    QVERIFY(shown.isEmpty());

    entry = QStringLiteral("secret");
    // Answers the audit advice that closing the grid brings up. It has to be queued before the
    // click, because the click returns only after the grid has closed.
    driver.answer(ui::Result::OK);
    main.MnuSystemData_Click();
    QCOMPARE(shown, QStringList{"Rules"});
    QCOMPARE(driver.messages.last().title, QStringLiteral("Data Changes"));

    // A data file that cannot be opened is reported by the command's prompt; Retry tries again.
    QVERIFY(QFile::rename(file.path, file.path + QStringLiteral(".away")));
    // The file is still away when Retry is answered, so the same error comes a second time and
    // Abort ends it. With the advice from the earlier pass that makes three messages.
    driver.answer(ui::Result::Retry);
    driver.answer(ui::Result::Abort);
    admin::showDataGrid(&main);
    QCOMPARE(driver.messages.size(), 3);
    QCOMPARE(driver.messages.last().title, QStringLiteral("Error 3024/0"));
    // Still the one entry from the second pass: the failed opening never got as far as showing a
    // grid.
    QCOMPARE(shown.size(), 1);
    core::clearRegisteredWindows();
    QVERIFY(driver.unexpected.isEmpty());
}

// The forms a value takes in the CSV. A number has a leading place for its sign, blank when
// positive, and a trailing blank, so 57 becomes " 57 " and -1.5 becomes "-1.5 ". The zero before a
// decimal point is dropped. Text, truth values and dates have no padding, and null gives nothing.
void TestDataGrid::valueForms_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("text") << QVariant("ERM") << "ERM";
    QTest::newRow("whole") << QVariant(57) << " 57 ";
    // Beyond 32 bits, so a conversion through a plain int would change it.
    QTest::newRow("negative whole") << QVariant(qint64(-5000000000)) << "-5000000000 ";
    // Large and tiny numbers take an exponent with its sign always written: 1E+20 here and -3E-20
    // in the next row.
    QTest::newRow("large double") << QVariant(1e20) << " 1E+20 ";
    QTest::newRow("tiny negative single") << QVariant(-3e-20f) << "-3E-20 ";
    // Exactly representable in a Single and exactly halfway at seven digits: 3.0078125 has to
    // round up to 3.007813, not to the even 3.007812.
    QTest::newRow("single halfway") << QVariant(3.0078125f) << " 3.007813 ";
    QTest::newRow("negative double") << QVariant(-1.5) << "-1.5 ";
    QTest::newRow("below one") << QVariant(0.25) << " .25 ";
    QTest::newRow("negative below one") << QVariant(-0.5) << "-.5 ";
    // A Single widened to a Double would read 0.100000001490116. Seven significant digits give .1
    // again, and turn 12.345678 in the next row into 12.34568.
    QTest::newRow("single") << QVariant(0.1f) << " .1 ";
    QTest::newRow("single digits") << QVariant(12.345678f) << " 12.34568 ";
    QTest::newRow("zero") << QVariant(0.0) << " 0 ";
    QTest::newRow("true") << QVariant(true) << "True";
    QTest::newRow("false") << QVariant(false) << "False";
    QTest::newRow("date") << QVariant(QDate(2021, 3, 4)) << "04/03/2021";
    // A time of midnight is left out, so a date with and without a time part of zero looks the
    // same.
    QTest::newRow("midnight") << QVariant(QDateTime(QDate(2021, 3, 4), QTime(0, 0))) << "04/03/2021";
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2021, 3, 4), QTime(14, 5, 9)))
                                   << "04/03/2021 14:05:09";
    // 30 December 1899 is day zero of the date type, so a value on that day is taken as a time
    // with no date, and only the time is written.
    QTest::newRow("time alone") << QVariant(QDateTime(QDate(1899, 12, 30), QTime(8, 30))) << "08:30:00";
}

void TestDataGrid::valueForms() {
    QFETCH(QVariant, value);
    QFETCH(QString, written);
    QCOMPARE(admin::csvValue(value), written);
}

void TestDataGrid::quotingOfFields() {
    // Quotes go only round fields that hold a comma, a quotation mark, a CR or an LF, even when CR
    // or LF stands alone. The blanks of " 5 " do not call for quotes, so numbers stay bare, and an
    // empty field gives two commas in a row.
    QCOMPARE(admin::csvLine({"a,b", "say \"hi\"", "one\r\ntwo", "cr\rlf\n", "plain", "", " 5 "}),
             QStringLiteral("\"a,b\",\"say \"\"hi\"\"\",\"one\r\ntwo\",\"cr\rlf\n\",plain,, 5 \r\n"));
    // A record without fields is still a record: it writes its line end.
    QCOMPARE(admin::csvLine({}), QStringLiteral("\r\n"));
}

void TestDataGrid::chooserListsTablesAndOpensOne() {
    DataFile file;
    // The blank in the name means the table can be opened only if the grid quotes the name in the
    // statement it builds.
    file.database->execute(QStringLiteral("CREATE TABLE \"My Table\" (Name TEXT(10))"));
    file.database->execute(QStringLiteral("INSERT INTO \"My Table\" VALUES ('spaced')"));
    ui::TestDriver driver;
    QStringList listed;
    driver.onModal(QStringLiteral("FrmSelectTable"), [&](QDialog* d) {
        auto* chooser = static_cast<FrmSelectTable*>(d);
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Table"));
        for (int i = 0; i < chooser->List1->count(); ++i)
            listed << chooser->List1->item(i)->text();
        // Taking the focus marks no row as current: nothing looks chosen while nothing is.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(chooser->List1, &focusIn);
        QVERIFY(!chooser->List1->currentIndex().isValid());
        // Queued inside the handler, right before OK is pressed with nothing selected, because the
        // message that follows is modal too and would otherwise find no answer.
        driver.answer(ui::Result::OK);
        chooser->cmdOK_Click();
        QVERIFY2(chooser->isVisible(), "nothing selected keeps the chooser open");
        chooser->cmdCancel_Click();
    });
    // The constructor opens the chooser and returns when it is closed, so the handler above has
    // already filled listed when the next line reads it.
    Frmdatagrid grid;
    QVERIFY(listed.contains(QStringLiteral("CountData")) && listed.contains(QStringLiteral("Rules")));
    QVERIFY(listed.contains(QStringLiteral("My Table")));
    QVERIFY2(!listed.contains(QStringLiteral("sqlite_sequence")), "no tables of the engine");
    QCOMPARE(driver.messages.first().text, QStringLiteral("Nothing selected"));
    QCOMPARE(driver.messages.first().title, QStringLiteral("Error"));
    QCOMPARE(driver.messages.first().icon, ui::Icon::Exclamation);
    QCOMPARE(grid.windowTitle(), QStringLiteral("Data Grid [") + file.path + QLatin1Char(']'));
    QCOMPARE(grid.Table1->rowCount(), 0);
    // The row count alone would also be zero for an empty table; an empty record source shows that
    // no table was opened.
    QVERIFY2(grid.Data1->recordSource().isEmpty(), "Cancel leaves the grid empty");

    // A double click opens the table at once.
    driver.onModal(QStringLiteral("FrmSelectTable"), [](QDialog* d) {
        auto* chooser = static_cast<FrmSelectTable*>(d);
        QListWidgetItem* item = chooser->List1->findItems(QStringLiteral("Rules"), Qt::MatchExactly).first();
        chooser->List1->setCurrentItem(item);
        // Emits the signal that a double click gives, so this checks that the chooser is connected
        // to it. The item is made current first, as a real double click would do.
        emit chooser->List1->itemDoubleClicked(item);
    });
    grid.MnuTable_Click();
    QCOMPARE(grid.Data1->recordSource(), QStringLiteral("Select * from Rules"));
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("Rules"));
    // The rows in stored order. These two rules come with the prototype file and serve many of the
    // other tests as known content.
    QCOMPARE(column(grid, 0), (QVariantList{"ERM", "WHO"}));

    // A name that SQL would not read as one name still opens; Cancel keeps what the grid shows.
    chooseTable(driver, QStringLiteral("My Table"));
    grid.MnuTable_Click();
    QCOMPARE(column(grid, 0), QVariantList{"spaced"});
    chooseTable(driver, QString());
    grid.MnuTable_Click();
    QCOMPARE(column(grid, 0), QVariantList{"spaced"});
    // Only the "Nothing selected" message from the first chooser: opening tables and cancelling
    // again say nothing.
    QCOMPARE(driver.messages.size(), 1);
}

// Closes one grid through the menu and one as the close box would, expecting the same advice each
// time. One chooseTable call is enough for the three grids made here.
void TestDataGrid::closingAlwaysAdvisesTheAudit() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    for (int way = 0; way < 2; ++way) {
        Frmdatagrid grid;
        grid.show();
        // Queued anew for each closing; the count of messages, way + 1, shows that a closing gives
        // the advice once and not twice.
        driver.answer(ui::Result::OK);
        if (way == 0)
            grid.MnuFileExit_Click();
        else
            grid.close(); // the close box
        QVERIFY(!grid.isVisible());
        QCOMPARE(driver.messages.size(), way + 1);
        QCOMPARE(driver.messages.last().text, Advice);
        QCOMPARE(driver.messages.last().title, QStringLiteral("Data Changes"));
        QCOMPARE(driver.messages.last().icon, ui::Icon::Exclamation);
    }
    // Esc does not close the window; a low window leaves the grid and its bar where they were.
    Frmdatagrid grid;
    grid.show();
    QTest::keyClick(&grid, Qt::Key_Escape);
    QVERIFY(grid.isVisible());
    grid.resize(grid.width(), 500);
    // Lets the resize and the layout that follows from it take effect before the positions are
    // read.
    QCoreApplication::processEvents();
    const QRect table = grid.Table1->geometry();
    const QRect bar = grid.Data1Bar->geometry();
    QVERIFY(bar.top() > table.bottom() && bar.bottom() <= grid.client->height());
    // Leaves a client area of 40 pixels, from 600 / 1440 inch * 96. At that height the grid and
    // its bar must keep the rectangles measured at the height of 500, so they are compared as a
    // whole and not only for overlap.
    grid.resize(grid.width(), grid.menuBar->height() + 40); // 600 twips at 96 dots an inch
    QCoreApplication::processEvents();
    QCOMPARE(grid.Table1->geometry(), table);
    QCOMPARE(grid.Data1Bar->geometry(), bar);
    // Hidden, not closed, so no advice comes up and nothing unexpected is recorded.
    grid.hide();
    QVERIFY(driver.unexpected.isEmpty());
}

// Follows what the SQL window offers: first the statement behind the chosen table, then the last
// query shown. The text kept for Execute is a separate one, which a query must not fill.
void TestDataGrid::sqlModeShowsAQuery() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Counters"));
    Frmdatagrid grid;
    StatementWindow seen;
    // A null text cancels the window after its caption, label and offered statement were recorded,
    // so this opening only looks.
    typeStatement(driver, QString(), seen);
    grid.MnuSql_Click();
    QCOMPARE(seen.offered, QStringLiteral("Select * from Counters"));
    QCOMPARE(seen.caption, QStringLiteral("SQL"));
    QCOMPARE(seen.label, QStringLiteral("&Enter SQL Statement:"));

    // The line break is part of the statement and has to survive being run and offered again, as
    // the comparison further down checks.
    typeStatement(driver, QStringLiteral("SELECT Name, Ref FROM Rules\nWHERE Ref = 2"), seen);
    grid.MnuSql_Click();
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("SQL"));
    QCOMPARE(column(grid, 0), QVariantList{"WHO"});
    QCOMPARE(grid.Table1->columnCount(), 2);
    typeStatement(driver, QString(), seen);
    grid.MnuSql_Click();
    QCOMPARE(seen.offered, QStringLiteral("SELECT Name, Ref FROM Rules\nWHERE Ref = 2"));
    QVERIFY2(g_SavedStatement.isEmpty(), "a query is not offered to Execute");

    // Spaces only: the window says so and stays open.
    typeStatement(driver, QStringLiteral("   "), seen);
    driver.answer(ui::Result::OK);
    grid.MnuSql_Click();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(driver.messages.last().text, QStringLiteral("Nothing selected"));
    QCOMPARE(column(grid, 0), QVariantList{"WHO"});
    QVERIFY(driver.unexpected.isEmpty());
}

// Runs an update and checks its three effects: the value in the file, the new value in the grid
// and the statement kept in the global. The second half makes another grid, to show that the kept
// statement belongs to the program and not to one window.
void TestDataGrid::executeModeRunsAndRemembers() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    const QString update = QStringLiteral("UPDATE Rules SET Description = 'changed' WHERE Name = 'WHO'");
    {
        Frmdatagrid grid;
        StatementWindow seen;
        typeStatement(driver, update, seen);
        driver.answer(ui::Result::OK);
        grid.MnuExecute_Click();
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages.first().text,
                 QStringLiteral("The statement was run and stored in the data file: 1 row added, changed or "
                                "deleted."));
        QCOMPARE(driver.messages.first().buttons, ui::Buttons::OK);
        // Nothing has been executed since init(), so the first Execute window opens empty.
        QCOMPARE(seen.offered, QString());
        QCOMPARE(seen.caption, QStringLiteral("Execute"));
        QCOMPARE(seen.label, QStringLiteral("&Enter Database Execute Statement:"));
        QCOMPARE(file.scalar("SELECT Description FROM Rules WHERE Name='WHO'").toString(),
                 QStringLiteral("changed"));
        // The grid has read its rows again after the statement, without being asked to, and still
        // shows the same table under the same caption.
        QCOMPARE(column(grid, 1), (QVariantList{"European Reference Method", "changed"}));
        QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("Rules"));
        QCOMPARE(g_SavedStatement, update);

        // Cancel runs nothing and keeps what was kept; the query window does not offer it.
        typeStatement(driver, QString(), seen);
        // The SQL window offers the grid's own source even though an update was kept a moment ago.
        // The cancelled Execute after it must leave the kept text as it was.
        grid.MnuSql_Click();
        QCOMPARE(seen.offered, QStringLiteral("Select * from Rules"));
        typeStatement(driver, QString(), seen);
        grid.MnuExecute_Click();
        QCOMPARE(g_SavedStatement, update);
    }
    // The statement is offered again in a later opening of the grid.
    Frmdatagrid again;
    StatementWindow seen;
    typeStatement(driver, QString(), seen);
    again.MnuExecute_Click();
    QCOMPARE(seen.offered, update);
    QVERIFY(driver.unexpected.isEmpty());
}

// A statement of a megabyte on one line, pasted into either window, shown, laid out again at another
// width, run, and offered again by the next Execute, takes seconds at most, not minutes: a line that
// long breaks anywhere. A short statement keeps breaking at word boundaries.
void TestDataGrid::aLongStatementKeepsTheWindowsQuick() {
    DataFile file;
    file.database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, WeekNo, DateCounted) "
                                          "VALUES (6, 1, 5, '2021-02-01')"));
    // 1 << 20 is 1,048,576 characters with no blank in them, so the line offers no word boundary
    // to break at.
    const QString comment(1 << 20, QLatin1Char('a'));
    const QString update = QStringLiteral("UPDATE CountData SET Comment='%1' WHERE CountNo=6").arg(comment);
    const QString select =
        QStringLiteral("SELECT CountNo, WeekNo FROM CountData WHERE Comment='%1' OR CountNo=6").arg(comment);
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("CountData"));
    Frmdatagrid grid;
    grid.show();
    constexpr qint64 Limit = 10000; // ms; minutes when a long line was broken at word boundaries
    QElapsedTimer timer;
    // Restarts the timer after each check, so the limit applies to each step alone and not to the
    // sum of the steps.
    const auto quick = [&](const char* step) {
        QVERIFY2(timer.elapsed() < Limit,
                 qPrintable(QStringLiteral("%1: %2 ms").arg(step).arg(timer.elapsed())));
        timer.restart();
    };
    QString offered;
    QTextOption::WrapMode wrap = QTextOption::NoWrap;
    // The statement goes in through the clipboard because typing a megabyte key by key would
    // itself take most of the time. Select all comes first, so the paste replaces whatever text
    // the window offered.
    const auto paste = [&](const QString& statement) {
        driver.onModal(QStringLiteral("FrmGridStatement"), [&, statement](QDialog* d) {
            auto* w = static_cast<FrmGridStatement*>(d);
            w->TxtStatement->setFocus();
            QTest::keyClick(w->TxtStatement, Qt::Key_A, Qt::ControlModifier);
            QApplication::clipboard()->setText(statement);
            QTest::keyClick(w->TxtStatement, Qt::Key_V, Qt::ControlModifier);
            QApplication::processEvents();
            // A new width makes the editor lay out the whole text a second time, which is part of
            // what is being timed.
            w->TxtStatement->resize(w->TxtStatement->width() + 40, w->TxtStatement->height() + 40);
            QApplication::processEvents();
            QCOMPARE(w->TxtStatement->toPlainText(), statement);
            QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        });
    };
    timer.start();
    paste(update);
    driver.answer(ui::Result::OK);
    grid.MnuExecute->trigger();
    quick("Execute");
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("The statement was run and stored in the data file: 1 row added, changed or "
                            "deleted."));
    // The full length in the file shows that the text was not cut on its way through the window or
    // the engine.
    QCOMPARE(file.scalar("SELECT length(Comment) FROM CountData WHERE CountNo=6").toInt(), 1 << 20);

    driver.onModal(QStringLiteral("FrmGridStatement"), [&](QDialog* d) {
        auto* w = static_cast<FrmGridStatement*>(d);
        QApplication::processEvents();
        offered = w->TxtStatement->toPlainText();
        wrap = w->TxtStatement->wordWrapMode();
        w->TxtStatement->moveCursor(QTextCursor::End);
        // A key typed at the very end of the long line makes the editor update its layout once
        // more. The window is then cancelled, so the added blank reaches neither the file nor the
        // kept statement.
        QTest::keyClick(w->TxtStatement, Qt::Key_Space);
        QApplication::processEvents();
        QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    });
    grid.MnuExecute->trigger();
    quick("Execute offered again");
    QCOMPARE(offered, update);
    QCOMPARE(wrap, QTextOption::WrapAnywhere);

    paste(select);
    grid.MnuSql->trigger();
    quick("SQL");
    // The row is also found by its number, so a single row alone would not prove much; the record
    // source shows that the long text arrived whole.
    QCOMPARE(grid.Data1->recordSource(), select);
    QCOMPARE(grid.Table1->rowCount(), 1);

    // Once the long line is gone, a statement of ordinary lines breaks at word boundaries again.
    driver.onModal(QStringLiteral("FrmGridStatement"), [&](QDialog* d) {
        auto* w = static_cast<FrmGridStatement*>(d);
        // The window opens on the long query from the step before, so it starts in the mode for
        // long lines. Typing over it has to switch the mode back while the window is open.
        QCOMPARE(w->TxtStatement->wordWrapMode(), QTextOption::WrapAnywhere);
        w->TxtStatement->setFocus();
        QTest::keyClick(w->TxtStatement, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->TxtStatement, QStringLiteral("SELECT Name FROM Rules WHERE Name = 'WHO'"));
        wrap = w->TxtStatement->wordWrapMode();
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    });
    grid.MnuSql->trigger();
    QCOMPARE(wrap, QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(grid.Table1->rowCount(), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

// Mode E types the statement into the Execute window and S into the SQL window. Several rows carry
// a harmless update beside the refused part: if only the bad part were skipped, the Description of
// the rules would change and the test would see it.
void TestDataGrid::refusedStatementsChangeNothing_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("title");
    QTest::newRow("journal mode") << "E"
                                  << "PRAGMA journal_mode=WAL"
                                  << "Error 3251";
    QTest::newRow("attach") << "E"
                            << "ATTACH 'other.zdb' AS other"
                            << "Error 3251";
    QTest::newRow("open transaction") << "E"
                                      << "BEGIN; UPDATE Rules SET Description='x'"
                                      << "Error 3251";
    QTest::newRow("vacuum into") << "E"
                                 << "VACUUM INTO 'copy.zdb'"
                                 << "Error 3251";
    // Each window turns away the other's kind of statement: a query in Execute here, and writing
    // statements in the SQL window further down.
    QTest::newRow("select to execute") << "E"
                                       << "SELECT * FROM Rules"
                                       << "Error 3065";
    // One more than a byte can hold, since 255 is its largest value.
    QTest::newRow("byte overflow") << "E"
                                   << "UPDATE TrendData SET Status=256"
                                   << "Error 6";
    // 21 characters, refused as too long for the field and not cut to fit.
    QTest::newRow("text too long") << "E"
                                   << "UPDATE Rules SET Name='" + QString(21, 'x') + "'"
                                   << "Error 3163";
    QTest::newRow("query that writes") << "S"
                                       << "UPDATE Rules SET Description='x' RETURNING Name"
                                       << "Error 3251";
    QTest::newRow("query that locks") << "S"
                                      << "PRAGMA locking_mode=EXCLUSIVE"
                                      << "Error 3251";
    QTest::newRow("query and a second statement") << "S"
                                                  << "SELECT * FROM Rules; UPDATE Rules SET Description='x'"
                                                  << "Error 3142";
    // A reader of C strings would stop at the NUL and run only the first update, so the whole text
    // has to be refused and the TrendData row must keep its Status of 1.
    QTest::newRow("NUL character") << "E"
                                   << QStringLiteral("UPDATE TrendData SET Status=2") + QChar(0) +
                                          "; UPDATE Rules SET Description='x'"
                                   << "Error 3075";
    // An auto-number is a Long, which ends at 2147483647. SQLite itself would store 4000000000
    // without complaint, so this limit has to come from the column rules.
    QTest::newRow("auto-number beyond a Long")
        << "E"
        << "INSERT INTO Rules (Ref, Name, Description) VALUES (4000000000, 'X', 'x')"
        << "Error 6";
    QTest::newRow("auto-numbers' record") << "E"
                                          << "UPDATE Rules SET Description='x'; UPDATE sqlite_sequence SET "
                                             "seq=3000000000"
                                          << "Error 3251";
    QTest::newRow("bytes into text") << "E"
                                     << "UPDATE Rules SET Description=x'00FF41'"
                                     << "Error 13";
    // The first statement is valid SQL and so is the update after it; the text is refused as one,
    // and neither may leave a trace.
    QTest::newRow("table without rowid")
        << "E"
        << "CREATE TABLE X (K LONG PRIMARY KEY) WITHOUT ROWID; UPDATE Rules SET Description='x'"
        << "Error 3251";
}

// A refused statement is reported with OK alone; the window stays open with the text, nothing changed.
void TestDataGrid::refusedStatementsChangeNothing() {
    QFETCH(QString, mode);
    QFETCH(QString, statement);
    QFETCH(QString, title);
    DataFile file;
    // Gives the statements on TrendData a row to work on. Without it the update to 256 would touch
    // nothing and would have no value to refuse.
    file.database->execute(QStringLiteral("INSERT INTO TrendData (Status) VALUES (1)"));
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    Frmdatagrid grid;
    StatementWindow seen;
    typeStatement(driver, statement, seen);
    driver.answer(ui::Result::OK);
    // The window opens inside this call, and the handler has confirmed, checked and cancelled it
    // by the time the call returns.
    mode == QLatin1String("E") ? grid.MnuExecute_Click() : grid.MnuSql_Click();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().title, title);
    QCOMPARE(driver.messages.first().buttons, ui::Buttons::OK);
    QVERIFY2(driver.messages.first().text.startsWith(QLatin1String("The statement was not run. ")),
             qPrintable(driver.messages.first().text));
    QVERIFY(g_SavedStatement.isEmpty());
    // The original descriptions of both rules, so a statement that was half run would show here.
    QCOMPARE(file.scalar("SELECT group_concat(Description) FROM Rules").toString(),
             QStringLiteral("European Reference Method,WHO"));
    QCOMPARE(file.scalar("SELECT Status FROM TrendData").toInt(), 1);
    QCOMPARE(column(grid, 0), (QVariantList{"ERM", "WHO"}));
    // The connection is closed before the raw file is read. Byte 18 of an SQLite file header is
    // its write version, 1 for a rollback journal and 2 for WAL.
    file.database->close();
    QCOMPARE(fileBytes(file.path).at(18), char(1)); // still a rollback journal, not WAL
    // A relative file name in VACUUM INTO would be taken from the working directory, not from the
    // folder of the data file, so both places are looked at.
    QVERIFY(!QFile::exists(file.dir.filePath("copy.zdb")) && !QFile::exists("copy.zdb"));
    // Nothing holds the file locked: another connection writes it while the grid is open.
    auto other = db::Database::open(file.path);
    other->execute(QStringLiteral("UPDATE Rules SET Description='free'"));
}

// Each row gives the window, the statement, the error title, the full text and the part of the
// statement that has to be selected afterwards. An empty last column means that nothing may be
// selected. Where the engine has its own words for the fault, they follow the program's
// explanation after a blank line.
void TestDataGrid::refusalsSayWhatWasRefused_data() {
    QTest::addColumn<bool>("execute");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected"); // the place of the fault, where the engine gives it
    QTest::newRow("short") << true << "UPDATE CountData SET WeekNo=99999"
                           << "Error 6"
                           << "Overflow: CountData.WeekNo cannot hold 99999" << QString();
    // The value is named as the engine writes it, 1.0e+39, because by the time it is checked it is
    // a number. A value typed into a cell is named as typed instead, as the rows for
    // refusedCellsSayWhatTheColumnCannotHold show.
    QTest::newRow("single") << true << "UPDATE CountData SET Density=1e39"
                            << "Error 6"
                            << "Overflow: CountData.Density cannot hold 1.0e+39" << QString();
    // Too close to zero for a Single, which would turn it into 0. It counts as an overflow, not as
    // a rounding.
    QTest::newRow("single near 0") << true << "UPDATE CountData SET Area=1e-50"
                                   << "Error 6"
                                   << "Overflow: CountData.Area cannot hold 1.0e-50" << QString();
    QTest::newRow("date") << true << "UPDATE CountData SET DateCounted='31/02/2021'"
                          << "Error 13"
                          << "Type mismatch: CountData.DateCounted cannot hold '31/02/2021'" << QString();
    QTest::newRow("text into a number") << true << "UPDATE CountData SET SlideNo='abc'"
                                        << "Error 13"
                                        << "Type mismatch: CountData.SlideNo cannot hold 'abc'" << QString();
    QTest::newRow("bytes into text") << true << "UPDATE CountData SET Counter=x'00FF41'"
                                     << "Error 13"
                                     << "Type mismatch: CountData.Counter cannot hold x'00FF41'" << QString();
    QTest::newRow("auto-number") << true << "INSERT INTO CountData (CountNo, SlideNo) VALUES (4000000000, 1)"
                                 << "Error 6"
                                 << "Overflow: CountData.CountNo cannot hold 4000000000" << QString();
    // A NUL cannot be shown in a message, so the value is spelled as an expression,
    // 'a'||char(0)||'b'.
    QTest::newRow("NUL inside a text")
        << true << "UPDATE CountData SET Comment='a'||char(0)||'b'"
        << "Error 13"
        << "Type mismatch: CountData.Comment cannot hold 'a'||char(0)||'b'" << QString();
    QTest::newRow("NUL inside a short text")
        << true << "INSERT INTO Counters (id) VALUES (char(65, 0))"
        << "Error 13"
        << "Type mismatch: Counters.id cannot hold 'A'||char(0)" << QString();
    QTest::newRow("date before the earliest")
        << true << "UPDATE CountData SET DateCounted='1899-12-31'"
        << "Error 6"
        << "Overflow: CountData.DateCounted cannot hold '1899-12-31'" << QString();
    QTest::newRow("temporary table")
        << true << "CREATE TEMP TABLE Scratch (n SHORT)"
        << "Error 3251"
        << "Temporary tables cannot be made here: the rules of the columns could "
           "not check what is written to them. 'Scratch' was not made."
        << QString();
    QTest::newRow("virtual table")
        << true << "CREATE VIRTUAL TABLE Words USING fts5(body)"
        << "Error 3251"
        << "Virtual tables cannot be made here: the rules of the columns could not "
           "check what is written to them. 'Words' was not made."
        << QString();
    QTest::newRow("into a virtual table")
        << true << "INSERT INTO Notes (body) VALUES ('x')"
        << "Error 3251"
        << "Table 'Notes' is a virtual table (module fts5), whose rows the "
           "module keeps its own way: the rules of the columns cannot check "
           "them, so it cannot be used here."
        << QString();
    QTest::newRow("vacuum into as rows") << false << "VACUUM INTO '/tmp/copy.zdb'"
                                         << "Error 3251"
                                         << "Only a query that reads rows can be opened as rows, and this "
                                            "statement reads none."
                                         << QString();
    // SELECT * FROM CountData has 23 characters, so the NUL is the 24th, counted from one. Had it
    // been ignored, the query would have run without its WHERE and shown every row.
    QTest::newRow("NUL in the statement")
        << false << QStringLiteral("SELECT * FROM CountData") + QChar(0) + QStringLiteral(" WHERE WeekNo=5")
        << "Error 3075"
        << "The statement holds a NUL character (character 24): nothing "
           "after it would be read."
        << QString();
    QTest::newRow("second statement") << false << "SELECT * FROM CountData; DROP TABLE Vals"
                                      << "Error 3142"
                                      << "Characters found after end of SQL statement: only one statement "
                                         "runs here, and the text goes on with \"DROP TABLE Vals\"."
                                      << QString();
    QTest::newRow("unknown field")
        << false << "Select nosuchcolumn from Counters"
        << "Error 3061"
        << "No table that the statement reads has a field named 'nosuchcolumn'.\n\nIn the data file engine's "
           "words: no such column: nosuchcolumn"
        << "nosuchcolumn";
    QTest::newRow("misspelt word") << false << "Selct * from Counters"
                                   << "Error 3075"
                                   << "The statement's syntax breaks at 'Selct'.\n\nIn the data file "
                                      "engine's words: near \"Selct\": syntax error"
                                   << "Selct";
    QTest::newRow("table that exists")
        << true << "CREATE TABLE Counters (x TEXT)"
        << "Error 3010"
        << "The data file already has a table or query named 'Counters'.\n\nIn the data file engine's words: "
           "table Counters already exists"
        << "Counters";
    QTest::newRow("field of two tables")
        << false << "Select CountNo from CountData a, CountData b"
        << "Error 3061"
        << "More than one table of the statement has a field named 'CountNo': write the table's name (or the "
           "name the statement gives it) and a full stop before the field's.\n\nIn the data file engine's "
           "words: ambiguous column name: "
           "CountNo"
        << "CountNo";
    QTest::newRow("cut short")
        << false << "Select * from Counters where"
        << "Error 3075"
        << "The statement ends before it is complete.\n\nIn the data file engine's words: incomplete input"
        << QString();
    QTest::newRow("unknown function") << false << "Select nosuchfunc(1) from Counters"
                                      << "Error 3000"
                                      << "There is no function named 'nosuchfunc'.\n\nIn the data file "
                                         "engine's words: no such function: nosuchfunc"
                                      << "nosuchfunc";
    QTest::newRow("index that exists") << true << "CREATE INDEX \"CountData.ref\" ON CountData (Area)"
                                       << "Error 3375"
                                       << "The data file already has an index named 'CountData.ref'.\n\nIn "
                                          "the data file engine's words: index CountData.ref already exists"
                                       << QString();
    QTest::newRow("no such token") << true << "UPDATE CountData SET Area=1e-50Vals"
                                   << "Error 3075"
                                   << "'1e-50Vals' is no name, number, text or sign that SQL reads.\n\nIn "
                                      "the data file engine's words: unrecognized token: "
                                      "\"1e-50Vals\""
                                   << "1e-50Vals";
    QTest::newRow("rows of a view") << true << "UPDATE vv SET Name='x'"
                                    << "Error 3000"
                                    << "'vv' is a query (a view): its rows cannot be written, only those of "
                                       "the tables it reads.\n\nIn the data file engine's words: "
                                       "cannot modify vv because it is a view"
                                    << QString();
    QTest::newRow("unknown table") << true << "UPDATE Valz SET Pwd='x'"
                                   << "Error 3078"
                                   << "The data file has no table or query named 'Valz'.\n\nIn the data file "
                                      "engine's words: no such table: Valz"
                                   << QString();
    // The first statement is correct and comes first, but it must not have run; the selection has
    // to find the fault on the second line.
    QTest::newRow("fault in a second statement") << true << "UPDATE Counters SET Name='x';\nSelct 1"
                                                 << "Error 3075"
                                                 << "The statement's syntax breaks at 'Selct'.\n\nIn the "
                                                    "data file engine's words: near \"Selct\": syntax error"
                                                 << "Selct";
    // In SQLite an integer primary key and the row's own number are the same thing, so setting
    // _rowid_ would change CountNo without going through the rules on CountNo. The rows after it
    // try the other spellings, and a table that has no such key.
    QTest::newRow("key as _rowid_")
        << true << "UPDATE CountData SET _rowid_=-1"
        << "Error 3251"
        << "In table 'CountData' rowid, _rowid_ and oid are other names of the key field CountNo, which is "
           "set only by its own name, under its rules."
        << QString();
    QTest::newRow("key as oid") << true << "UPDATE CountData SET oid=77"
                                << "Error 3251"
                                << "In table 'CountData' rowid, _rowid_ and oid are other names of the key "
                                   "field CountNo, which is set only by its own name, under its rules."
                                << QString();
    QTest::newRow("key as rowid") << true << "UPDATE Rules SET ROWID=rowid+10"
                                  << "Error 3251"
                                  << "In table 'Rules' rowid, _rowid_ and oid are other names of the key "
                                     "field Ref, which is set only by "
                                     "its own name, under its rules."
                                  << QString();
    QTest::newRow("rowid of a table without a key")
        << true << "UPDATE Counters SET oid=5"
        << "Error 3251"
        << "Table 'Counters' numbers its rows itself: rowid, _rowid_ and oid cannot be set here."
        << QString();
    // An insert that names rowid is refused for its value, not for the name. The message gives the
    // real field, CountNo, although the statement never mentions it.
    QTest::newRow("key as rowid inserted")
        << true << "INSERT INTO TrendData (rowid, Scheme) VALUES (4000000000, 1)"
        << "Error 6"
        << "Overflow: TrendData.CountNo cannot hold 4000000000" << QString();
    // The key is changed only in the conflict part, so a check of the inserted columns alone would
    // miss it.
    QTest::newRow("key as oid in an upsert")
        << true << "INSERT INTO Schemes (Ref, Name) VALUES (1, 'X') ON CONFLICT DO UPDATE SET oid=-1"
        << "Error 3251"
        << "In table 'Schemes' rowid, _rowid_ and oid are other names of the key field Ref, which is set "
           "only by "
           "its own name, under its rules."
        << QString();
    QTest::newRow("program's table dropped")
        << true << "DROP TABLE Vals"
        << "Error 3251"
        << "Table 'Vals' belongs to the program and cannot be dropped or renamed: without it the data file "
           "would no longer work in the program."
        << QString();
    // Written with a schema name, in small letters and with IF EXISTS, to show that the check goes
    // by the table that is meant and not by the spelling. The message uses the table's own
    // spelling.
    QTest::newRow("program's table dropped by another name")
        << true << "DROP TABLE IF EXISTS main.slides"
        << "Error 3251"
        << "Table 'Slides' belongs to the program and cannot be dropped or renamed: without it the data file "
           "would no longer work in the program."
        << QString();
    QTest::newRow("program's table renamed")
        << true << "ALTER TABLE Rules RENAME TO Rules2"
        << "Error 3251"
        << "Table 'Rules' belongs to the program and cannot be dropped or renamed: without it the data file "
           "would no longer work in the program."
        << QString();
    QTest::newRow("program's field renamed")
        << true << "ALTER TABLE CountData RENAME COLUMN Area TO Ar"
        << "Error 3251"
        << "Field 'CountData.Area' belongs to the program and cannot be dropped or renamed: without it the "
           "data file would no longer work in the program."
        << QString();
    // The word COLUMN may be left out in SQLite, and names may be quoted or differ in case; the
    // refusal must not depend on any of these.
    QTest::newRow("program's field renamed, short")
        << true << "ALTER TABLE main.\"CountData\" RENAME \"area\" TO Ar"
        << "Error 3251"
        << "Field 'CountData.Area' belongs to the program and cannot be dropped or renamed: without it the "
           "data file would no longer work in the program."
        << QString();
    QTest::newRow("program's field dropped")
        << true << "ALTER TABLE Counters DROP COLUMN Trainee"
        << "Error 3251"
        << "Field 'Counters.Trainee' belongs to the program and cannot be dropped or renamed: without it the "
           "data file would no longer work in the program."
        << QString();
    QTest::newRow("extension loaded by a query")
        << false << "SELECT load_extension('/tmp/mine.so')"
        << "Error 3251"
        << "The function load_extension cannot be used here: it loads program code from a file into the data "
           "file engine, where that code could change the data file past the rules of its columns."
        << QString();
    QTest::newRow("extension loaded by a statement")
        << true << "UPDATE Counters SET Name=load_extension('mine')"
        << "Error 3251"
        << "The function load_extension cannot be used here: it loads program code from a file into the data "
           "file engine, where that code could change the data file past the rules of its columns."
        << QString();
    QTest::newRow("auto-numbers' record")
        << true << "UPDATE sqlite_sequence SET seq=1"
        << "Error 3251"
        << "sqlite_sequence holds the numbers the data file engine gives to auto-increment fields: it cannot "
           "be written."
        << QString();
    QTest::newRow("tokenizer's address")
        << false << "SELECT hex(fts3_tokenizer('simple'))"
        << "Error 3251"
        << "The function fts3_tokenizer cannot be used here: it reads and sets addresses of program code "
           "inside the data file engine, and a wrong one would stop the program."
        << QString();
    // For a fault that the program has no explanation of, the engine's reason is passed on as it
    // stands.
    QTest::newRow("engine's own words")
        << false << "SELECT Name FROM Counters GROUP BY count(*)"
        << "Error 3000"
        << "The data file engine gave this reason: aggregate functions are not "
           "allowed in the GROUP BY clause"
        << QString();
    // The reason starts with the capitals of SELECTs and has to keep them.
    QTest::newRow("engine's own words in capitals")
        << true << "UPDATE Counters SET Name=(SELECT 1 UNION SELECT 1, 2)"
        << "Error 3000"
        << "The data file engine gave this reason: SELECTs to the left and right of UNION do not have the "
           "same "
           "number of result columns"
        << QString();
    QTest::newRow("program's index dropped")
        << true << "DROP INDEX \"CountData.ref\""
        << "Error 3251"
        << "Index 'CountData.ref' of table 'CountData' belongs to the program and cannot be dropped or "
           "renamed: "
           "without it the data file would no longer work in the program."
        << QString();
    QTest::newRow("program's primary index dropped")
        << true << "DROP INDEX \"Slides.SlideNo.primary\""
        << "Error 3251"
        << "Index 'Slides.SlideNo.primary' of table 'Slides' belongs to the program and cannot be dropped or "
           "renamed: "
           "without it the data file would no longer work in the program."
        << QString();
    // The column rules are kept by triggers in the data file, so dropping one would open the
    // column to values that it cannot hold.
    QTest::newRow("guard dropped")
        << true << "DROP TRIGGER lumeno_upd_CountData_CountNo"
        << "Error 3251"
        << "Trigger 'lumeno_upd_CountData_CountNo' holds the values of table 'CountData' to the rules of its "
           "columns: it cannot be dropped."
        << QString();
    QTest::newRow("rows of a virtual table deleted")
        << true << "DELETE FROM Notes"
        << "Error 3251"
        << "Table 'Notes' is a virtual table (module fts5), whose rows the module keeps its own way: the "
           "rules "
           "of the columns cannot check them, so it cannot be used here."
        << QString();
    // An fts5 table keeps its rows in ordinary tables named after it. Writing to one of them would
    // change the virtual table from behind, so these are refused by name as well.
    QTest::newRow("shadow table of a virtual table")
        << true << "UPDATE Notes_content SET c0=char(0)"
        << "Error 3251"
        << "Table 'Notes_content' holds the rows of the virtual table 'Notes' the way its module keeps them: "
           "the "
           "rules of the columns cannot check them, so it cannot be written here."
        << QString();
}

// Typed in the statement window opened from the Data menu and confirmed with OK, a refused statement
// says which column refused which value, or what else was refused; Abort keeps the window open and the
// data file as it was.
void TestDataGrid::refusalsSayWhatWasRefused() {
    // Drives the window as a user does, with keys, clipboard and mouse, and compares one
    // fingerprint of the data file from before with one from after. The rows in the data table
    // rely on what is set up here: one count, one counter, a view and a virtual table.
    QFETCH(bool, execute);
    QFETCH(QString, statement);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    DataFile file;
    file.database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, WeekNo, DateCounted, "
                                          "Area, Density) VALUES (1, 1, 5, '2021-02-01', 0.5, 10)"));
    file.database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('AB', 'Ann')"));
    file.database->execute(QStringLiteral("CREATE VIEW vv AS SELECT id, Name FROM Counters"));
    // A virtual table another program made in the file, with a row.
    file.database->execute(QStringLiteral("CREATE VIRTUAL TABLE Notes USING fts5(body)"));
    file.database->execute(QStringLiteral("INSERT INTO Notes (body) VALUES ('note')"));
    // Joins the schema, the contents of several tables and the auto-number record into one string.
    // quote() turns a NULL into a word; without it one NULL field would make the whole joined text
    // NULL. rowid is in there because several statements try to change it.
    const QString everything = QStringLiteral(
        "SELECT (SELECT group_concat(sql) FROM sqlite_master) || (SELECT group_concat(quote(CountNo) || "
        "quote(SlideNo) || quote(WeekNo) || quote(DateCounted) || quote(Area) || quote(Density) || "
        "quote(Counter) || quote(Comment) || rowid) FROM CountData) || (SELECT group_concat(seq) FROM "
        "sqlite_sequence) || (SELECT group_concat(Name || Ref || rowid) FROM Rules) || (SELECT "
        "group_concat(id || Name || rowid) FROM Counters) || (SELECT count(*) FROM Vals) || (SELECT count(*) "
        "FROM TrendData) || (SELECT group_concat(quote(c0)) FROM Notes_content)");
    const QString before = file.scalar(everything).toString();
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("CountData"));
    Frmdatagrid grid;
    grid.show();
    bool stayedOpen = false;
    QString typed;
    QString shownSelected;
    driver.onModal(QStringLiteral("FrmGridStatement"), [&](QDialog* d) {
        auto* w = static_cast<FrmGridStatement*>(d);
        w->TxtStatement->setFocus();
        QTest::keyClick(w->TxtStatement, Qt::Key_A, Qt::ControlModifier); // over the text offered
        // No key types a NUL, and Enter is OK: such text comes pasted.
        if (statement.contains(QChar(0)) || statement.contains(QLatin1Char('\n'))) {
            QApplication::clipboard()->setText(statement);
            QTest::keyClick(w->TxtStatement, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(w->TxtStatement->toPlainText(), statement);
        } else {
            QTest::keyClicks(w->TxtStatement, statement);
        }
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        // Read between OK and Cancel, since Cancel closes the window whatever happened. The text
        // and the selection are taken at the same moment, after the message was answered.
        stayedOpen = w->isVisible();
        typed = w->TxtStatement->toPlainText();
        shownSelected = w->TxtStatement->textCursor().selectedText();
        QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    });
    // Answers the refusal, which appears while the handler is still inside its click on OK.
    driver.answer(ui::Result::OK);
    (execute ? grid.MnuExecute : grid.MnuSql)->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(typed, statement);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().title, title);
    QCOMPARE(driver.messages.first().text, QStringLiteral("The statement was not run. ") + text);
    QCOMPARE(driver.messages.first().buttons, ui::Buttons::OK);
    // Where the engine names a place, exactly that word is selected, so that the user can type
    // over it. Otherwise the selection must be empty.
    QCOMPARE(shownSelected, selected);
    QCOMPARE(file.scalar(everything).toString(), before);
    QVERIFY(g_SavedStatement.isEmpty());
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("CountData"));
    // The grid still has its old source, rows and caption: a refused statement must not disturb
    // what is on show.
    QCOMPARE(grid.Data1->recordSource(), QStringLiteral("Select * from CountData"));
    QCOMPARE(grid.Table1->rowCount(), 1);
    grid.hide();
}

// A virtual table that another program made in the file is read in either window, a MATCH query among
// the reads; writing it stays refused (above).
void TestDataGrid::virtualTablesAreRead() {
    DataFile file;
    file.database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('AB', 'Ann')"));
    file.database->execute(QStringLiteral("CREATE VIRTUAL TABLE Notes USING fts5(body)"));
    file.database->execute(QStringLiteral("INSERT INTO Notes (body) VALUES ('first note'), ('second')"));
    // Closed before the grid opens, so the grid meets the virtual table as something already in
    // the file. scalar() can be used again only after the reopening below.
    file.database->close();
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Counters"));
    Frmdatagrid grid;
    StatementWindow seen;
    typeStatement(driver, QStringLiteral("SELECT body FROM Notes WHERE Notes MATCH 'note'"), seen);
    grid.MnuSql->trigger();
    QVERIFY(!seen.stayedOpen);
    QVERIFY2(driver.messages.isEmpty(), qPrintable(driver.messages.value(0).text));
    QCOMPARE(column(grid, 0), QVariantList{"first note"});

    // The statement writes an ordinary table and only reads the virtual one, in a sub-select, so
    // it is allowed. The refusal is about where a value is written, not about which tables are
    // mentioned.
    typeStatement(driver,
                  QStringLiteral("UPDATE Counters SET Name=(SELECT body FROM Notes WHERE Notes MATCH "
                                 "'second')"),
                  seen);
    driver.answer(ui::Result::OK);
    grid.MnuExecute->trigger();
    QVERIFY(!seen.stayedOpen);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().text,
             QStringLiteral("The statement was run and stored in the data file: 1 row added, changed or "
                            "deleted."));
    file.database = db::Database::open(file.path);
    QCOMPARE(file.scalar("SELECT Name FROM Counters WHERE id='AB'").toString(), QStringLiteral("second"));
    QVERIFY(driver.unexpected.isEmpty());
}

// The column rows gives both tables after the statement, each row as its number followed by its
// text: 1NEW,2WHO|1a,2b means two rules and, after the bar, two rows of Mine. A replaced row
// counts once, not as a deletion and an insertion.
void TestDataGrid::rowsWrittenAreTold_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("rows"); // of Rules (Ref, Name) and of Mine (n, tag) afterwards
    const QString stored = QStringLiteral("The statement was run and stored in the data file: ");
    const QString oneReplaced =
        stored + QStringLiteral("1 row replaced: the row that held the same key or "
                                "unique value was deleted and the one written stored in "
                                "its place.");
    QTest::newRow("replace") << "REPLACE INTO Rules (Ref, Name, Description) VALUES (1, 'NEW', 'n')"
                             << oneReplaced << "1NEW,2WHO|1a,2b";
    // Ref 2 exists already and Ref 3 does not, so two rows are written and one of them takes the
    // place of another.
    QTest::newRow("insert or replace")
        << "INSERT OR REPLACE INTO Rules (Ref, Name, Description) VALUES (2, 'NEW', 'n'), (3, 'ADD', 'a')"
        << stored +
               "2 rows added, changed or deleted, 1 of them in the place of a row that held the same key "
               "or unique value, which was deleted."
        << "1ERM,2NEW,3ADD|1a,2b";
    QTest::newRow("two replaced") << "REPLACE INTO Rules (Ref, Name, Description) VALUES (1, 'A', 'a'), (2, "
                                     "'B', 'b')"
                                  << stored +
                                         "2 rows replaced: 2 rows that held the same key or unique value "
                                         "as a row written were deleted and the rows written stored in "
                                         "their place."
                                  << "1A,2B|1a,2b";
    // The conflict is on the unique tag, not on a key: the new row 3 has the tag of row 1, so row
    // 1 goes and 2b,3a remain.
    QTest::newRow("unique value replaced")
        << "INSERT OR REPLACE INTO Mine (n, tag) VALUES (3, 'a')" << oneReplaced << "1ERM,2WHO|2b,3a";
    // An update can replace too. Row 2 takes the tag a, row 1 held it and is deleted, and only 2a
    // is left.
    QTest::newRow("update or replace")
        << "UPDATE OR REPLACE Mine SET tag='a' WHERE n=2" << oneReplaced << "1ERM,2WHO|2a";
    // REPLACE with no row in the way is a plain insert and has to be told as one, whatever word
    // the statement uses.
    QTest::newRow("replace that adds") << "REPLACE INTO Rules (Ref, Name, Description) VALUES (3, 'ADD', 'a')"
                                       << stored + "1 row added, changed or deleted."
                                       << "1ERM,2WHO,3ADD|1a,2b";
    // The conflict changes the existing row in place. Nothing is deleted, so nothing is told as
    // replaced.
    QTest::newRow("upsert") << "INSERT INTO Rules (Ref, Name, Description) VALUES (1, 'X', 'x') ON CONFLICT "
                               "(Ref) DO UPDATE SET Name='UPS'"
                            << stored + "1 row added, changed or deleted."
                            << "1UPS,2WHO|1a,2b";
    // Counts run over the whole text: one row replaced and one deleted make two, one of them in
    // the place of another.
    QTest::newRow("replace and delete")
        << "REPLACE INTO Rules (Ref, Name, Description) VALUES (1, 'NEW', 'n'); DELETE FROM Rules WHERE Ref=2"
        << stored +
               "2 rows added, changed or deleted, 1 of them in the place of a row that held the same key "
               "or unique value, which was deleted."
        << "1NEW|1a,2b";
}

// Data > Execute Statement says how many rows the statement wrote, and which of them replaced a row.
void TestDataGrid::rowsWrittenAreTold() {
    QFETCH(QString, statement);
    QFETCH(QString, told);
    QFETCH(QString, rows);
    DataFile file;
    // A table without a key, so that a replacement can come only from the unique tag.
    file.database->execute(QStringLiteral("CREATE TABLE Mine (n SHORT, tag TEXT(10) UNIQUE)"));
    file.database->execute(QStringLiteral("INSERT INTO Mine VALUES (1, 'a'), (2, 'b')"));
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    Frmdatagrid grid;
    StatementWindow seen;
    typeStatement(driver, statement, seen);
    driver.answer(ui::Result::OK);
    grid.MnuExecute->trigger();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().text, told);
    QVERIFY(!seen.stayedOpen);
    // group_concat joins rows in the order it meets them, so each table is sorted in a sub-select
    // first. The result has the form that the rows column of the data table expects.
    QCOMPARE(
        file.scalar("SELECT (SELECT group_concat(Ref || Name) FROM (SELECT * FROM Rules ORDER BY Ref)) || "
                    "'|' || (SELECT group_concat(n || tag) FROM (SELECT * FROM Mine ORDER BY n))")
            .toString(),
        rows);
    QVERIFY(driver.unexpected.isEmpty());
}

// A query the engine refuses does not become the grid's source: an Execute after it stores its change
// once, says so, and shows no error of the refused query. A reading of the rows that fails after a
// stored change says that the change was stored.
void TestDataGrid::aRefusedQueryLeavesTheGridAsItWas() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Vals"));
    Frmdatagrid grid;
    grid.show();
    // The contents before anything is typed, compared again after the refused query and after the
    // insert.
    const QVariantList vals = column(grid, 0);
    StatementWindow seen;
    typeStatement(driver, QStringLiteral("Select nosuchcolumn from Counters"), seen);
    driver.answer(ui::Result::OK);
    grid.MnuSql->trigger();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("Vals"));
    QCOMPARE(grid.Data1->recordSource(), QStringLiteral("Select * from Vals"));
    QCOMPARE(column(grid, 0), vals);

    // Empties the list of recorded messages, so that the count below belongs to the next step
    // only. The same is done before the later parts.
    driver.clearRecord();
    typeStatement(driver, QStringLiteral("INSERT INTO Schemes (Name, Description) VALUES ('DUPX','dup')"),
                  seen);
    driver.answer(ui::Result::OK);
    grid.MnuExecute->trigger();
    QVERIFY(!seen.stayedOpen);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().text,
             QStringLiteral(
                 "The statement was run and stored in the data file: 1 row added, changed or deleted."));
    // Counts the stored rows: a statement run once more while the grid reads again would give 2.
    QCOMPARE(file.scalar("SELECT count(*) FROM Schemes WHERE Name = 'DUPX'").toInt(), 1);
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("Vals"));
    QCOMPARE(column(grid, 0), vals);

    // The grid shows a table of the user's that the next statement drops.
    file.database->execute(QStringLiteral("CREATE TABLE Mine (n SHORT)"));
    file.database->execute(QStringLiteral("INSERT INTO Mine VALUES (1)"));
    driver.clearRecord();
    typeStatement(driver, QStringLiteral("SELECT * FROM Mine"), seen);
    grid.MnuSql->trigger();
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("SQL"));
    // Mine is not one of the program's tables, so it may be dropped, and the grid loses the table
    // it is showing. The change is stored before the grid fails to read, which is why the message
    // has to tell both things.
    typeStatement(driver, QStringLiteral("DROP TABLE Mine"), seen);
    driver.answer(ui::Result::OK);
    grid.MnuExecute->trigger();
    QVERIFY(!seen.stayedOpen);
    QVERIFY(!file.database->hasTable(QStringLiteral("Mine")));
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(
        driver.messages.first().text,
        QStringLiteral("The statement was run and its change stored in the data file.\n\nThe grid could not "
                       "read its rows again, so it is left empty; choose a table from the Table menu. The "
                       "reason: The data file has no table or query named 'Mine'.\n\nIn the data file "
                       "engine's words: no such table: Mine"));
    QCOMPARE(grid.Table1->rowCount(), 0);
    // The source is cleared along with the rows; kept, it would name a table that no longer exists
    // and fail again at the next reading.
    QCOMPARE(grid.Data1->recordSource(), QString());
    // The statement did run, so it is kept for the next Execute in spite of the failed reading.
    QCOMPARE(g_SavedStatement, QStringLiteral("DROP TABLE Mine"));
    QVERIFY(driver.unexpected.isEmpty());
    grid.hide();
}

// RAISE(IGNORE) ends the work on the current row without an error and without undoing what was
// done, so a trigger that ran ahead of the guards could end a write before they check it. The bad
// values would each be refused on their own: a week too large for its field, a density too large
// for a Single and a date that does not exist.
void TestDataGrid::typedTriggersCannotSkipTheRules_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("refusal");
    const QString badUpdate = QStringLiteral(
        "UPDATE CountData SET WeekNo=99999, Density=1e39, DateCounted='31/02/2021' WHERE CountNo=1");
    const QString badInsert = QStringLiteral(
        "INSERT INTO CountData (SlideNo, WeekNo, DateCounted) VALUES (1, 99999, '31/02/2021')");
    QTest::newRow("after update")
        << "CREATE TRIGGER zz AFTER UPDATE ON CountData BEGIN SELECT RAISE(IGNORE); END" << badUpdate
        << "Error 6";
    QTest::newRow("temporary")
        << "CREATE TEMP TRIGGER zz AFTER UPDATE ON CountData BEGIN SELECT RAISE(IGNORE); "
           "END"
        << badUpdate << "Error 6";
    QTest::newRow("before insert")
        << "CREATE TRIGGER zz BEFORE INSERT ON CountData BEGIN SELECT RAISE(IGNORE); END" << badInsert
        << "Error 6";
    // Trigger and write are one text, refused together, so there is no second statement to run;
    // the empty write tells the test to leave that step out.
    QTest::newRow("in one text with the write")
        << "CREATE TRIGGER zz AFTER UPDATE ON CountData BEGIN SELECT RAISE(IGNORE); END; " + badUpdate
        << QString() << QString();
}

// The SQL window makes no trigger, so a trigger that ends a write with RAISE(IGNORE) cannot carry a
// value past the column rules: the trigger is refused with its reason, and the write that follows is
// refused by the rules.
void TestDataGrid::typedTriggersCannotSkipTheRules() {
    QFETCH(QString, trigger);
    QFETCH(QString, write);
    QFETCH(QString, refusal);
    DataFile file;
    file.database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, WeekNo, DateCounted, "
                                          "Density) VALUES (1, 1, 5, '2021-02-01', 10)"));
    // The text of the whole schema. A trigger that was made, or a guard that was removed, would
    // change it.
    const QString before = file.scalar("SELECT group_concat(sql, ';') FROM sqlite_master").toString();
    const QString row =
        QStringLiteral("SELECT WeekNo || '|' || Density || '|' || DateCounted FROM CountData");
    const QString stored = file.scalar(row).toString();
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("CountData"));
    Frmdatagrid grid;
    StatementWindow seen;
    typeStatement(driver, trigger, seen);
    driver.answer(ui::Result::OK);
    grid.MnuExecute_Click();
    QVERIFY(seen.stayedOpen);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().title, QStringLiteral("Error 3251"));
    QVERIFY2(driver.messages.first().text.startsWith(
                 QLatin1String("The statement was not run. Triggers cannot be made here")),
             qPrintable(driver.messages.first().text));
    // The second statement gets a window and an answer of its own. It must be refused under the
    // error for its value, which shows that the guards are still at work after the attempt.
    if (!write.isEmpty()) {
        driver.clearRecord();
        typeStatement(driver, write, seen);
        driver.answer(ui::Result::OK);
        grid.MnuExecute_Click();
        QVERIFY(seen.stayedOpen);
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages.first().title, refusal);
    }
    QCOMPARE(file.scalar(row).toString(), stored);
    // An insert that slipped through would add a row, which the comparison of the stored values
    // alone might not make plain.
    QCOMPARE(file.scalar("SELECT count(*) FROM CountData").toInt(), 1);
    QCOMPARE(file.scalar("SELECT group_concat(sql, ';') FROM sqlite_master").toString(), before);
}

void TestDataGrid::editsKeepTheColumnRules() {
    DataFile file;
    file.database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('AB', 'Ann')"));
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Counters"));
    Frmdatagrid grid;
    grid.show();
    auto edit = [&](const QString& typed) {
        // Qt delivers deferred deletions only when control returns to the event loop, so an editor
        // from an earlier edit could still be a child of the viewport. Clearing them first makes
        // sure that findChild returns the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        grid.Table1->setCurrentIndex(grid.Table1->model()->index(0, 0));
        grid.Table1->editCurrentCell();
        auto* editor = grid.Table1->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    // Return in the editor stores the cell, and the refusal comes up during that key, so its
    // answer has to be waiting.
    driver.answer(ui::Result::OK);
    edit(QStringLiteral("TOOLONG"));
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().title, QStringLiteral("Error 3163"));
    QCOMPARE(file.scalar("SELECT id FROM Counters").toString(), QStringLiteral("AB"));
    QVERIFY2(grid.Table1->editActive(), "the refused entry stays in its cell");
    // Goes on in the same open edit with a text that fits: endEdit then succeeds and the value
    // reaches the file.
    grid.Table1->setText(QStringLiteral("CD"));
    QVERIFY(grid.Table1->endEdit());
    QCOMPARE(file.scalar("SELECT id FROM Counters").toString(), QStringLiteral("CD"));
    QVERIFY2(grid.Table1->rowCount() == 1, "no row is added by the grid");
    grid.hide();
}

void TestDataGrid::exportOfTheRulesTable() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    Frmdatagrid grid;
    // Puts the current cell on the second row, so that the checks at the end can tell whether the
    // export moved the grid.
    grid.Table1->setCurrentIndex(grid.Table1->model()->index(1, 1));
    const QString target = file.dir.filePath(QStringLiteral("rules.csv"));

    // A null name is the file box cancelled: no file and no message follow.
    driver.answerFile(QString());
    grid.mnuDataExport_Click();
    QVERIFY(!QFile::exists(target));
    QVERIFY(driver.messages.isEmpty());

    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid.mnuDataExport_Click();
    // Name and Description stand bare, Ref has the blanks of a number, and the empty Comment
    // leaves a comma at the end of each line. The last line has its CR LF too.
    QCOMPARE(fileBytes(target),
             QByteArray("Name,Description,Ref,Comment\r\nERM,European Reference Method, 1 ,\r\n"
                        "WHO,WHO, 2 ,\r\n"));
    QCOMPARE(driver.messages.last().text, QStringLiteral("Data exported successfully"));
    QCOMPARE(driver.messages.last().title, QStringLiteral("Data Export"));
    QCOMPARE(driver.messages.last().icon, ui::Icon::Exclamation);
    const ui::FileBox& box = driver.fileBoxes.last();
    QCOMPARE(box.title, QStringLiteral("Save As"));
    QCOMPARE(box.folder, g_DataFolder);
    QVERIFY(box.confirmOverwrite && box.fileName.isEmpty());
    QVERIFY(box.filter.startsWith(QLatin1String("CSV Comma delimited text (*.csv)")));
    // The export walks through all the rows, yet the grid and its recordset must both be on WHO as
    // before.
    QCOMPARE(grid.Table1->row(), 1);
    QCOMPARE(grid.Data1->recordset()->value(0).toString(), QStringLiteral("WHO"));
    QVERIFY(!ui::hourglass());
    // Two files, the data file and the export. Hidden names are listed too, so a work file left
    // behind would be counted.
    QCOMPARE(QDir(file.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestDataGrid::exportReadsBackAsCsv() {
    DataFile file;
    // One comment for each hard case: a line break with a comma, quotation marks, no value,
    // characters outside ASCII that the Windows code page still has, and a lone CR at the end,
    // which would merge with the line end if it were not quoted.
    const QStringList comments{QStringLiteral("first line\r\nsecond, with comma"),
                               QStringLiteral("she said \"enough\""), QString(), QStringLiteral("café ñ €"),
                               QStringLiteral("ends with CR\r")};
    // The third row has neither a SetNo nor a Comment. The first row has the SetNo 0, so a zero
    // and a missing number both occur.
    for (int i = 0; i < comments.size(); ++i)
        file.database->execute(QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Fibres, DateCounted, "
                                              "Comment) VALUES (?, ?, ?, ?, ?)"),
                               {i + 1, i == 2 ? QVariant() : QVariant(i), 40.5 + i, QDate(2021, 1, 10 + i),
                                comments[i].isNull() ? QVariant() : QVariant(comments[i])});
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("CountData"));
    Frmdatagrid grid;
    const QString target = file.dir.filePath(QStringLiteral("counts.csv"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // An older file far longer than the export. If it were written over without being replaced,
    // the rest of its contents would follow the new rows.
    old.write(QByteArray(100000, 'x'));
    old.close();
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid.mnuDataExport_Click();

    const QList<QStringList> records = readCsv(text::fromCp1252(fileBytes(target)));
    // One record for the header and one for each count. The line breaks inside the comments must
    // not have made more.
    QCOMPARE(records.size(), comments.size() + 1);
    const QStringList header = records.first();
    QCOMPARE(header.size(), grid.Data1->recordset()->fieldCount());
    for (const QStringList& r : records)
        QCOMPARE(r.size(), header.size());
    // Columns are found by their names in the header, so the checks do not depend on the order of
    // the table's fields.
    const int comment = int(header.indexOf(QStringLiteral("Comment")));
    const int setNo = int(header.indexOf(QStringLiteral("SetNo")));
    const int fibres = int(header.indexOf(QStringLiteral("Fibres")));
    const int date = int(header.indexOf(QStringLiteral("DateCounted")));
    for (int i = 0; i < comments.size(); ++i) {
        QCOMPARE(records[i + 1][comment], comments[i].isNull() ? QString() : comments[i]);
        // The values run from 40.5 upward, written as " 40.5 ", " 41.5 " and so on. The dates
        // below run from 10/01/2021, with the day first.
        QCOMPARE(records[i + 1][fibres], QStringLiteral(" %1.5 ").arg(40 + i));
        QCOMPARE(records[i + 1][date], QStringLiteral("%1/01/2021").arg(10 + i));
    }
    // The record at index 3 is the third count, after the header: its missing SetNo must be an
    // empty field and not a zero.
    QCOMPARE(records[3][setNo], QString());
    QCOMPARE(QDir(file.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

namespace {

// Opens a menu of the window's menu bar with the mouse and clicks its item.
void clickMenuItem(QMenuBar* bar, QMenu* menu, QAction* item) {
    // The menu bar gives the place of the menu's title, and later the menu that of the item, so
    // both clicks go where a user would click.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    // The menu opens through the event loop, so its items have no reliable place on the screen
    // until it is visible.
    QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    QVERIFY(item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
}

} // namespace

// Esc on the table chooser opens the grid empty: Export says that there is nothing to export, before
// any file name is asked for, and writes nothing; once a table is chosen it exports.
void TestDataGrid::exportWithNoTableSaysSo() {
    DataFile file;
    ui::TestDriver driver;
    driver.onModal(QStringLiteral("FrmSelectTable"), [](QDialog* d) {
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // The key goes to the widget with the focus, usually a child of the chooser, so that Esc
        // has to find its way up to the window as it does for a user.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
    });
    Frmdatagrid grid;
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.Table1->model()->rowCount(), 0);

    const QString target = file.dir.filePath(QStringLiteral("rows.csv"));
    // Queued although it must not be used here. The check on pending answers below shows that the
    // file box never asked for it.
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    clickMenuItem(grid.menuBar, grid.mnuData, grid.mnuDataExport);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("There are no rows to export: choose a table (Table) or type a statement "
                            "(Data > Sql Statement) first."));
    QCOMPARE(driver.messages.last().title, QStringLiteral("Data Export"));
    QVERIFY(driver.fileBoxes.isEmpty());
    QCOMPARE(driver.pendingAnswers(), 1); // the file name, never asked for
    QVERIFY(!ui::hourglass());

    // Called with no rows, the export says the same and leaves no file.
    driver.clearRecord();
    driver.answer(ui::Result::OK);
    // The same check has to hold inside the export itself, not only in the menu command: without a
    // recordset it returns false, says the same and creates no file.
    QVERIFY(!admin::ExportGridCsv(target, nullptr));
    QCOMPARE(driver.messages.size(), 1);
    QVERIFY(driver.messages.last().text.startsWith(QLatin1String("There are no rows to export")));
    QCOMPARE(QDir(file.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"grid.zdb"});

    driver.clearRecord();
    chooseTable(driver, QStringLiteral("Rules"));
    grid.MnuTable->trigger();
    // Only the success message needs a new answer. The file name queued at the start is still
    // waiting, since clearRecord() leaves queued answers alone, and it is used by this Save As
    // box.
    driver.answer(ui::Result::OK);
    clickMenuItem(grid.menuBar, grid.mnuData, grid.mnuDataExport);
    QVERIFY(driver.sawMessage(QStringLiteral("Data exported successfully")));
    QVERIFY(fileBytes(target).startsWith("Name,Description,Ref,Comment\r\nERM,"));
    QVERIFY(driver.unexpected.isEmpty());
    driver.answer(ui::Result::OK); // closing: the audit advice
    grid.close();
}

// A failure that the user ends with Abort leaves no file of the export and an older file as it was;
// after Ignore there is no success either.
void TestDataGrid::failedExportLeavesNoFile() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    Frmdatagrid grid;

    // A folder that does not exist, so the file cannot even be created. The failure comes before
    // any row is written.
    const QString missingFolder = file.dir.filePath(QStringLiteral("gone/rules.csv"));
    driver.answerFile(missingFolder);
    driver.answer(ui::Result::Abort);
    grid.mnuDataExport_Click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.last().title, QStringLiteral("Error 75/0"));
    QVERIFY(!QFile::exists(missingFolder));

    const QString target = file.dir.filePath(QStringLiteral("rules.csv"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    for (files::Step failing : {files::Step::Write, files::Step::Sync, files::Step::Rename}) {
        // Makes one chosen step fail with the error for a full disk and lets the others through.
        // Going through writing, syncing and renaming covers a failure before, at and after the
        // point where the new contents are complete.
        files::setFaultHook([failing](files::Step s, const QString&) { return s == failing ? ENOSPC : 0; });
        for (ui::Result answer : {ui::Result::Abort, ui::Result::Ignore}) {
            driver.clearRecord();
            driver.answerFile(target);
            // Retry runs into the same failure, as the hook is still set, so each round shows two
            // messages; the second answer is then Abort or Ignore.
            driver.answer(ui::Result::Retry);
            driver.answer(answer);
            grid.mnuDataExport_Click();
            QCOMPARE(driver.messages.size(), 2);
            QVERIFY(driver.messages.last().text.contains(QStringLiteral("the disk that holds it is full")));
            QVERIFY(!driver.sawMessage(QStringLiteral("Data exported successfully")));
            // The old contents survive even a failure at the last step, because the new file is
            // written beside the old one and takes its name only at the end. The list of files
            // below shows that the one beside it is gone too.
            QCOMPARE(fileBytes(target), QByteArray("old"));
            QCOMPARE(QDir(file.dir.path()).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{"grid.zdb", "rules.csv"}));
        }
    }
    // The hook is shared by the whole process, so it must be taken away or the exports of later
    // tests would fail too.
    files::setFaultHook({});
    QVERIFY(!ui::hourglass());
    QVERIFY(driver.unexpected.isEmpty());
}

namespace {

// The file the exporter wrote before it streamed: the grid's field names and then every row of the
// grid's own records, converted one by one.
QByteArray linesOfTheGrid(const db::Recordset& rows) {
    // Builds the expected bytes from a recordset with csvLine and csvValue, which have tests of
    // their own above. What is compared is therefore the rows, their order and the way they are
    // read, not the form of a single value.
    QStringList names;
    for (int i = 0; i < rows.fieldCount(); ++i)
        names << rows.fieldName(i);
    QByteArray lines = text::toCp1252(admin::csvLine(names));
    // A clone has its own position, so the walk does not move the grid's current row. It starts
    // from the first row, wherever the grid stands.
    const auto copy = rows.clone();
    for (; !copy->eof(); copy->moveNext()) {
        QStringList values;
        for (int i = 0; i < copy->fieldCount(); ++i)
            values << admin::csvValue(copy->value(i));
        lines += text::toCp1252(admin::csvLine(values));
    }
    return lines;
}

} // namespace

// The export reads the rows afresh from the data file: on a table and on a query, with every kind
// of value, after edits made in the grid, it writes the same bytes as the grid's rows give. Work files
// that an earlier export on this computer left when the program ended go; the user's files and the
// work files of other computers and running copies stay.
void TestDataGrid::exportWritesTheGridRowsAsBefore() {
    DataFile file;
    // One column for each kind of field. The rows below go to the ends of their ranges, such as
    // 255 for a byte, and one row has no values at all apart from its number.
    file.database->execute(
        QStringLiteral("CREATE TABLE Mixed (Id COUNTER, Flag BIT, Small BYTE, Num SHORT, "
                       "Big LONG, Part SINGLE, Exact DOUBLE, Taken DATETIME, Name TEXT(20), "
                       "Note MEMO)"));
    // The smallest Long is written as -2147483647 - 1 because 2147483648 does not fit an int, so a
    // minus sign before it would not give an int. Each list leaves out Id, which the table numbers
    // itself.
    const QVariantList rows[] = {
        {true, 255, -32768, 2147483647, 0.1f, 1.0 / 3, QDateTime(QDate(2021, 3, 4), QTime(14, 5, 9)),
         QStringLiteral("a,b"), QStringLiteral("line one\r\nline \"two\"")},
        {false, 0, 0, -2147483647 - 1, -12.345678f, -0.5, QDate(2020, 2, 29), QStringLiteral("café €"),
         QStringLiteral("ends in CR\r")},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant()},
        {true, 7, 42, 123456, 3.0e-5f, 1e15, QDateTime(QDate(1899, 12, 30), QTime(8, 30)),
         QStringLiteral(" "), QString()},
        // Characters beyond the code page, a Single halfway at 7 digits, numbers written with an exponent,
        // a date at midnight and a day-zero date alone.
        {false, 1, -1, -5, 3.0078125f, 1.2345678901234567e17, QDateTime(QDate(1950, 6, 1), QTime(0, 0)),
         QStringLiteral("Ω,😀"), QStringLiteral("say \"x\", y")},
        {true, 2, 3, 4, -3e-20f, -1e-20, QDate(1899, 12, 30), QStringLiteral("ab\"c"),
         QStringLiteral("plain")},
    };
    for (const QVariantList& r : rows)
        file.database->execute(QStringLiteral("INSERT INTO Mixed (Flag, Small, Num, Big, Part, Exact, Taken, "
                                              "Name, Note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                               r);
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Mixed"));
    Frmdatagrid grid;
    // A reference to the very recordset the grid shows, not a clone: the changes below are made in
    // the grid's rows and have to be in the file when the export reads it.
    db::Recordset& shown = *grid.Data1->recordset();
    shown.moveLast();
    shown.edit();
    shown.setValue(QStringLiteral("Name"), QStringLiteral("edited"));
    shown.update();
    shown.moveFirst();
    shown.moveNext();
    // Deletes the second of the six rows, so five are left. The move after it takes the recordset
    // off the deleted row, on which it has no values.
    shown.deleteRow();
    shown.moveNext();
    grid.Data1->sync();

    const QString target = file.dir.filePath(QStringLiteral("mixed.csv"));
    // Made before the export runs, so that what it sets up in the folder is there for the export
    // to deal with. verify() afterwards names the files that belong there.
    const workfiles::SharedFolder folder(file.dir.path());
    const int current = shown.absolutePosition();
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid.mnuDataExport_Click();
    QCOMPARE(fileBytes(target), linesOfTheGrid(shown));
    QVERIFY(fileBytes(target).contains("edited"));
    // Neither character of "Ω,😀" is in the code page, and each becomes a single question mark,
    // even the second, which takes two UTF-16 units. The comma between them still brings the
    // quotes.
    QVERIFY(fileBytes(target).contains(",\"?,?\","));
    QCOMPARE(shown.absolutePosition(), current);
    folder.verify({QStringLiteral("grid.zdb"), QStringLiteral("mixed.csv")});

    StatementWindow seen;
    typeStatement(driver,
                  QStringLiteral("SELECT Name, Part, Exact, Big FROM Mixed WHERE Big IS NOT NULL "
                                 "ORDER BY Exact DESC"),
                  seen);
    grid.MnuSql_Click();
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid.mnuDataExport_Click();
    QCOMPARE(fileBytes(target), linesOfTheGrid(*grid.Data1->recordset()));
    // Five rows are left after the deletion and one of them has no Big, so four rows and the
    // header.
    QCOMPARE(readCsv(text::fromCp1252(fileBytes(target))).size(), 5);

    // A query with computed columns: its rows are shown from the grid's temporary store, every kind of
    // value as the export reads it from the file.
    typeStatement(driver,
                  QStringLiteral("SELECT m.*, Big / 2 AS Half, upper(Name) AS Loud, Part FROM Mixed m "
                                 "ORDER BY Exact DESC"),
                  seen);
    grid.MnuSql_Click();
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid.mnuDataExport_Click();
    QCOMPARE(fileBytes(target), linesOfTheGrid(*grid.Data1->recordset()));
    QCOMPARE(readCsv(text::fromCp1252(fileBytes(target))).size(), 6);
    QVERIFY(driver.unexpected.isEmpty());
}

// A table another program made and wrote, without the column guards: the texts of its date column
// in every form that reads as a date are written as the grid shows them, the rest as their text.
void TestDataGrid::exportWritesDatesOfEveryForm() {
    // The first nine texts are dates in one form or another, the rest are not quite: a day that
    // does not exist, the hour 24, a dot with no digits after it, single-digit parts, a leading
    // blank, a time zone, another order, wide digits and a stray letter.
    DataFile file;
    const char* taken[] = {"2021-03-04",
                           "2021-03-04 14:05:09",
                           "2021-03-04T14:05:09",
                           "2021-03-04 14:05",
                           "2021-03-04 14:05:09.250",
                           "2021-03-04 00:00:00",
                           "1899-12-30 08:30:00",
                           "1899-12-30",
                           "2020-02-29 23:59:59",
                           "2021-02-29",
                           "2021-03-04 24:00:00",
                           "2021-03-04 14:05:09.",
                           "2021-3-4",
                           " 2021-03-04",
                           "2021-03-04 14:05:09+01",
                           "04/03/2021",
                           "２０２１-03-04",
                           "2021-03-04 14:05:09.25x"};
    QByteArray sql = "CREATE TABLE Other (Id INTEGER PRIMARY KEY, Taken DATETIME);";
    for (const char* t : taken)
        sql += QByteArray("INSERT INTO Other (Taken) VALUES ('") + t + "');";
    // Goes straight to the SQLite handle, past execute(), so the table is made and filled as
    // another program would do it.
    QCOMPARE(sqlite3_exec(file.database->handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Other"));
    Frmdatagrid grid;
    const QString target = file.dir.filePath(QStringLiteral("other.csv"));
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid.mnuDataExport_Click();
    const QByteArray written = fileBytes(target);
    QCOMPARE(written, linesOfTheGrid(*grid.Data1->recordset()));
    QList<QByteArray> dates;
    // Leaves out the header and takes the first twelve rows. Splitting at LF leaves a CR at the
    // end of each line, which chopped(1) removes; what follows the first comma is the date. The
    // six remaining forms are covered by the comparison with the grid above.
    for (const QByteArray& line : written.split('\n').mid(1, 12))
        dates << line.mid(line.indexOf(',') + 1).chopped(1);
    // The missing seconds become :00 and the fraction .250 is dropped. Day zero gives the time
    // alone when it has one and the full date when it has none. The last three are no dates, so
    // they stay as they were stored.
    QCOMPARE(dates, (QList<QByteArray>{"04/03/2021", "04/03/2021 14:05:09", "04/03/2021 14:05:09",
                                       "04/03/2021 14:05:00", "04/03/2021 14:05:09", "04/03/2021", "08:30:00",
                                       "30/12/1899", "29/02/2020 23:59:59", "2021-02-29",
                                       "2021-03-04 24:00:00", "2021-03-04 14:05:09."}));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestDataGrid::navigationBarMovesTheGrid() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    Frmdatagrid grid;
    grid.show();
    QCOMPARE(grid.Table1->row(), 0);
    // Previous on the first row has nowhere to go and must stay there without a message.
    grid.Data1Bar->cmdPrevious->click();
    QCOMPARE(grid.Table1->row(), 0);
    // Two rows and two clicks: the first goes to the second row, the next one has to stay on it
    // instead of running off the end.
    grid.Data1Bar->cmdNext->click();
    grid.Data1Bar->cmdNext->click();
    QCOMPARE(grid.Table1->row(), 1);
    QCOMPARE(grid.Data1->recordset()->value(0).toString(), QStringLiteral("WHO"));
    grid.Data1Bar->cmdFirst->click();
    QCOMPARE(grid.Table1->row(), 0);
    grid.Data1Bar->cmdLast->click();
    QCOMPARE(grid.Table1->row(), 1);

    // An empty query leaves nothing to move to.
    StatementWindow seen;
    // The query is valid and has columns but no rows, which differs from a grid with no table
    // chosen.
    typeStatement(driver, QStringLiteral("SELECT * FROM Rules WHERE Ref < 0"), seen);
    grid.MnuSql_Click();
    QVERIFY(!grid.Data1Bar->cmdNext->isEnabled());
    grid.hide();
}

// Compares the exact caption and returns the first match, or -1, which callers check before they
// use it as a column.
int columnCaptioned(const Frmdatagrid& grid, const QString& caption) {
    for (int c = 0; c < grid.Table1->columnCount(); ++c) {
        if (grid.Table1->column(c).caption == caption)
            return c;
    }
    return -1;
}

// Keys typed on the focused widget, one at a time as a user types them.
void typeKeys(const QString& keys) {
    for (const QChar key : keys) {
        // The focus is looked up for each key, because the first key on a cell opens an editor
        // that takes the focus; the keys after it have to go there and not to the grid.
        QTest::keyClicks(QApplication::focusWidget(), QString(key));
        QCoreApplication::processEvents();
    }
}

// Thousands of counts: the grid goes to the last row with Ctrl+End and a cell typed there is stored; a
// query shows its rows in its order; rows another connection deleted are told of when painted or
// edited, and the grid goes on.
void TestDataGrid::aLargeTableIsWalkedEditedAndQueried() {
    DataFile file;
    // Counts from 1 to 5000 in the engine itself. Fibres is set to i, and the table's own
    // numbering gives CountNo the same value, so the row at index r shows the number r + 1 in
    // both.
    file.database->execute(QStringLiteral(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 5000) "
        "INSERT INTO CountData (SlideNo, Counter, WeekNo, Fibres) SELECT i % 40 + 1, 'C' || (i % 7), "
        "i % 52 + 1, i FROM k"));
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("CountData"));
    Frmdatagrid grid;
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.Table1->rowCount(), 5000);
    const int fibres = columnCaptioned(grid, QStringLiteral("Fibres"));
    QVERIFY(fibres >= 0);

    grid.Table1->setFocus();
    QTest::keyClick(grid.Table1, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(grid.Table1->row(), 4999);
    QCOMPARE(grid.Data1->recordset()->value(QStringLiteral("CountNo")).toInt(), 5000);
    // Only the column is set; the row stays the last one. Typing then starts the edit without a
    // call to open it.
    grid.Table1->setCol(fibres);
    typeKeys(QStringLiteral("77"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(file.scalar(QStringLiteral("SELECT Fibres FROM CountData WHERE CountNo = 5000")).toInt(), 77);
    QCOMPARE(grid.Table1->cellText(4999, fibres), QStringLiteral("77"));

    // A row painted before another connection deleted it: its edit is refused and said so.
    auto other = db::Database::open(file.path);
    // CountNo 4990 is the row at index 4989, near the end and on screen now, and CountNo 5 is at
    // index 4, not painted so far. The two are expected to fail in different ways.
    other->execute(QStringLiteral("DELETE FROM CountData WHERE CountNo IN (4990, 5)"));
    const QRect cell = grid.Table1->visualRect(grid.Table1->model()->index(4989, fibres));
    QVERIFY(grid.Table1->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(grid.Table1->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(grid.Table1->row(), 4989);
    driver.answer(ui::Result::OK);
    typeKeys(QStringLiteral("5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(driver.messages.last().title, QStringLiteral("Error 3167"));
    QCOMPARE(driver.messages.last().text, QStringLiteral("Record is deleted."));
    // The refused entry is still open in its cell and has to be given up before the grid can go
    // elsewhere.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!grid.Table1->editActive());

    // A row first painted after it went: one message after the painting, its cells empty.
    driver.answer(ui::Result::OK);
    QTest::keyClick(grid.Table1, Qt::Key_Home, Qt::ControlModifier);
    grid.Table1->viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(grid.Table1->row(), 0);
    QCOMPARE(driver.messages.size(), 2);
    QCOMPARE(driver.messages.last().title, QStringLiteral("Error 3167"));
    // The deleted row keeps its place as an empty one and the rows below do not move up: index 5
    // still shows 6.
    QCOMPARE(grid.Table1->cellText(4, fibres), QString());
    QCOMPARE(grid.Table1->cellText(5, fibres), QStringLiteral("6"));

    StatementWindow seen;
    // The counter is given in small letters while the table has C3, so the query finds its rows
    // only if text is compared without regard to case.
    typeStatement(driver,
                  QStringLiteral("SELECT CountNo, Fibres FROM CountData WHERE Counter = 'c3' "
                                 "ORDER BY WeekNo DESC, CountNo"),
                  seen);
    grid.MnuSql_Click();
    auto expected = file.database->openRecordset(
        QStringLiteral("SELECT CountNo FROM CountData WHERE Counter = 'C3' ORDER BY WeekNo DESC, CountNo"),
        db::OpenKind::Snapshot);
    QVariantList numbers;
    for (; !expected->eof(); expected->moveNext())
        numbers << expected->value(0);
    // The numbers from 3 to 4998 in steps of 7 are 714. The deleted 5 and 4990 leave the
    // remainders 5 and 6, so they are not among them.
    QCOMPARE(numbers.size(), 714);
    QCOMPARE(column(grid, 0), numbers);
    QVERIFY(driver.unexpected.isEmpty());
    grid.hide();
}

namespace {

// Five thousand counts of seven counters, five of whom are in Counters.
void addCounts(DataFile& file) {
    // NoOfFields runs from 50 to 100 and is never 0, so queries may divide by it. The counters are
    // C0 to C6, but only C0 to C4 get a row in Counters: a join drops the counts of the last two,
    // and a sub-select gives NULL for them.
    file.database->execute(QStringLiteral(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 5000) "
        "INSERT INTO CountData (SlideNo, Counter, WeekNo, Fibres, NoOfFields) SELECT i % 40 + 1, "
        "'C' || (i % 7), i % 52 + 1, i, 50 + i % 51 FROM k"));
    file.database->execute(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k "
                                          "WHERE i < 4) INSERT INTO Counters (id, Name) SELECT 'C' || i, "
                                          "'Counter ' || i FROM k"));
}

// Every value of a query, row by row, as a recordset that holds them all reads them.
QList<QVariantList> queryRows(db::Database& database, const QString& sql) {
    // The yardstick for the tests below: the same query read in full by another route than the
    // grid's.
    auto rows = database.openRecordset(sql, db::OpenKind::Snapshot);
    QList<QVariantList> all;
    for (; !rows->eof(); rows->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rows->fieldCount(); ++i)
            row << rows->value(i);
        all << row;
    }
    return all;
}

// Lists folders, hidden and system entries too, so that nothing an earlier step left can go
// unnoticed.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QVariantList gridRow(const Frmdatagrid& grid, int r) {
    QVariantList row;
    for (int c = 0; c < grid.Table1->columnCount(); ++c)
        row << grid.Table1->cellValue(r, c);
    return row;
}

// The temporary files of the engine this process holds open: SQLite removes each from its folder as
// soon as it made it, so only the process's own list of open files names them.
QStringList openEngineTempFiles(qint64 pid = QCoreApplication::applicationPid()) {
    QStringList files;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The System filter matters: the links of removed files point to nothing, and QDir leaves such
    // links out without it.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // SQLite begins the names of its temporary files with etilqs_, which tells them from the
        // other files the process has open.
        if (target.contains(QLatin1String("etilqs_")))
            files << target;
    }
    return files;
}

// The rows of a result too large for the engine's page cache of the temporary store: it spills to
// the temporary file.
const QString WideRows =
    QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE "
                   "i < 60000) SELECT i AS n, printf('%0200d', i) AS Wide FROM k");

// A data grid opened as System > Data Grid opens it, with no table chosen, the query typed into it.
std::unique_ptr<Frmdatagrid> gridOnQuery(ui::TestDriver& driver, const QString& sql) {
    // A null table cancels the chooser that the constructor opens. The statement window opens and
    // closes within this function, so its record may be a local variable. The grid is returned
    // without being shown; callers that need painting or keys call show() themselves.
    chooseTable(driver, QString());
    auto grid = std::make_unique<Frmdatagrid>();
    StatementWindow seen;
    typeStatement(driver, sql, seen);
    grid->MnuSql_Click();
    return grid;
}

} // namespace

// Queries whose rows cannot be read again by key are shown as the query gives them: the first page,
// every row in order, and the last row after Ctrl+End.
void TestDataGrid::computedGroupedAndJoinedQueries_data() {
    // One query for each reason why a row cannot be found again by a key: a computed value, a
    // group, a join with a computed value, and DISTINCT. Each that sorts does so by something
    // other than the row number, so a wrong order would be seen.
    QTest::addColumn<QString>("sql");
    QTest::newRow("computed") << QStringLiteral(
        "SELECT CountNo, Fibres / NoOfFields AS PerField FROM CountData");
    QTest::newRow("grouped") << QStringLiteral(
        "SELECT Counter, count(*) AS Counts, sum(Fibres) AS Total, "
        "max(WeekNo) FROM CountData GROUP BY Counter ORDER BY Total DESC");
    QTest::newRow("joined") << QStringLiteral(
        "SELECT c.CountNo, n.Name, c.Fibres * 1.0 / c.NoOfFields AS PerField "
        "FROM CountData c JOIN Counters n ON n.id = c.Counter "
        "WHERE c.WeekNo < 40 ORDER BY n.Name DESC, c.Fibres");
    QTest::newRow("distinct sub-select") << QStringLiteral(
        "SELECT DISTINCT WeekNo, (SELECT Name FROM Counters WHERE id = Counter) AS Who FROM CountData "
        "ORDER BY Who, WeekNo DESC");
}

void TestDataGrid::computedGroupedAndJoinedQueries() {
    QFETCH(QString, sql);
    DataFile file;
    addCounts(file);
    // Read before the grid is opened, from the same file and with the same statement.
    const QList<QVariantList> expected = queryRows(*file.database, sql);
    QVERIFY(expected.size() > 1);
    ui::TestDriver driver;
    auto grid = gridOnQuery(driver, sql);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    QCOMPARE(grid->Table1->rowCount(), expected.size());
    QCOMPARE(grid->Table1->columnCount(), expected.first().size());
    QCOMPARE(gridRow(*grid, 0), expected.first());
    QCOMPARE(gridRow(*grid, 1), expected.at(1));

    grid->Table1->setFocus();
    QTest::keyClick(grid->Table1, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(grid->Table1->row(), expected.size() - 1);
    // Compares the recordset's current row, not the cells: after Ctrl+End the two have to be on
    // the same row.
    for (int c = 0; c < expected.last().size(); ++c)
        QCOMPARE(grid->Data1->recordset()->value(c), expected.last().at(c));
    QList<QVariantList> shown;
    // Reads the rows again from the top after the jump to the end, so going back through the rows
    // is covered as well.
    for (int r = 0; r < grid->Table1->rowCount(); ++r)
        shown << gridRow(*grid, r);
    QCOMPARE(shown, expected);
    grid->hide();
    QVERIFY(driver.unexpected.isEmpty());
}

// In a query with computed columns over a join, the columns of tables stay editable, under their rules,
// and an edit goes to the table's row and shows in the grid; a computed column is not editable. The
// export of the query writes what the grid shows.
void TestDataGrid::editsOfAComputedQueryReachTheTableRows() {
    DataFile file;
    addCounts(file);
    const QString sql =
        QStringLiteral("SELECT c.CountNo, c.Fibres, c.Fibres * 2 AS Twice, n.Name FROM CountData c "
                       "JOIN Counters n ON n.id = c.Counter ORDER BY c.CountNo DESC");
    ui::TestDriver driver;
    auto grid = gridOnQuery(driver, sql);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    const int rows = grid->Table1->rowCount();
    QCOMPARE(rows, queryRows(*file.database, sql).size());
    QAbstractItemModel* model = grid->Table1->model();
    // In the order of the columns: CountNo no, Fibres yes, Twice no because it is computed, and
    // Name yes although it comes from the joined table.
    const QList<bool> editable{false, true, false, true}; // CountNo numbers itself
    for (int c = 0; c < editable.size(); ++c)
        QCOMPARE(model->flags(model->index(0, c)).testFlag(Qt::ItemIsEditable), editable[c]);

    grid->Table1->setFocus();
    QTest::keyClick(grid->Table1, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // The number is taken from the row itself. The join leaves out counts with no counter, so the
    // last row cannot be worked out from the row count.
    const int last = grid->Data1->recordset()->value(0).toInt();
    grid->Table1->setCol(1);
    typeKeys(QStringLiteral("4321"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(file.scalar(QStringLiteral("SELECT Fibres FROM CountData WHERE CountNo = %1").arg(last)).toInt(),
             4321);
    QCOMPARE(grid->Table1->cellText(rows - 1, 1), QStringLiteral("4321"));

    // A value its column refuses is refused with the column's rule, and the row keeps its value.
    grid->Table1->setCol(3);
    driver.answer(ui::Result::OK);
    // 51 characters, more than the Name field of Counters takes. The rule that applies is that of
    // the joined table, not of CountData.
    typeKeys(QString(51, QLatin1Char('x')));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(driver.messages.last().title, QStringLiteral("Error 3163"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    // The edited Name belongs to the counter, so the row to check in Counters is found through the
    // count's own Counter field. For C1 the name before the edit is "Counter 1".
    const QString counter =
        file.scalar(QStringLiteral("SELECT Counter FROM CountData WHERE CountNo = %1").arg(last)).toString();
    QCOMPARE(file.scalar(QStringLiteral("SELECT Name FROM Counters WHERE id = '%1'").arg(counter)).toString(),
             QStringLiteral("Counter ") + counter.mid(1));
    typeKeys(QStringLiteral("Renamed"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(file.scalar(QStringLiteral("SELECT Name FROM Counters WHERE id = '%1'").arg(counter)).toString(),
             QStringLiteral("Renamed"));
    QCOMPARE(grid->Table1->cellText(rows - 1, 3), QStringLiteral("Renamed"));

    // The export reads the rows afresh, the computed column and the other rows of the counter with them.
    const QString target = file.dir.filePath(QStringLiteral("query.csv"));
    driver.answerFile(target);
    driver.answer(ui::Result::OK);
    grid->mnuDataExport_Click();
    // Compared with a fresh reading of the file, not with the grid's rows: the new name belongs to
    // every count of that counter, while the grid took over the edit in the row where it was made.
    QCOMPARE(fileBytes(target), linesOfTheGrid(*file.database->openRecordset(sql, db::OpenKind::Snapshot)));
    // Twice was computed anew: 4321 * 2 is 8642. The row is the last one because the query sorts
    // by falling CountNo.
    QVERIFY(fileBytes(target).endsWith(" " + QByteArray::number(last) + " , 4321 , 8642 ,Renamed\r\n"));
    grid->hide();
    // The refusal of the long name and the success of the export, and nothing else.
    QCOMPARE(driver.messages.size(), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

// A long first reading of a query's rows shows a window with Cancel in front of the others; Cancel stops
// it: the grid keeps the rows it showed, under their caption, and the statement stays in its window.
void TestDataGrid::cancelWhileTheRowsAreRead() {
    DataFile file;
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("Rules"));
    Frmdatagrid grid;
    grid.show();
    // Sorted, so that the engine reads every row before it gives the first.
    const QString slow =
        QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE "
                       "i < 20000000) SELECT i, i % 7 AS r FROM k ORDER BY r, i DESC");
    StatementWindow seen;
    typeStatement(driver, slow, seen);
    QString told;
    QString title;
    bool modal = false;
    QTimer watch;
    // MnuSql_Click does not return until the reading ends, so the test itself can do nothing
    // meanwhile. This timer fires from within the reading, as events are handled there, and finds
    // its window among the top-level ones.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Once told is filled, later ticks do nothing, so Cancel is clicked only once.
            if (w->objectName() != QLatin1String("frmReading") || !w->isVisible() || !told.isEmpty())
                continue;
            told = w->findChild<QLabel*>(QStringLiteral("lblInfo"))->text();
            title = w->windowTitle();
            // Both conditions matter: the window must be modal, and it must be the one in front,
            // ahead of the statement window that is still open beneath it.
            modal = w->isModal() && QApplication::activeModalWidget() == w;
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
        }
    });
    watch.start(20);
    // Measures the cancelled call from the outside. The limit only has to be well below the time
    // that sorting twenty million rows would take.
    QElapsedTimer clock;
    clock.start();
    grid.MnuSql_Click();
    watch.stop();
    QCOMPARE(told, QStringLiteral("Reading the rows..."));
    QCOMPARE(title, QStringLiteral("Reading Rows"));
    QVERIFY(modal);
    QVERIFY2(clock.elapsed() < 10000, "Cancel stops the reading before its end");
    // Cancelling the reading counts as the statement not having run, so the window stays open and
    // the helper cancels it in turn.
    QVERIFY2(seen.stayedOpen, "the statement stays in its window");
    QCOMPARE(column(grid, 0), (QVariantList{"ERM", "WHO"}));
    QCOMPARE(grid.Data1Bar->lblCaption->text(), QStringLiteral("Rules"));
    QCOMPARE(grid.Data1->recordSource(), QStringLiteral("Select * from Rules"));
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(w->objectName() != QLatin1String("frmReading") || !w->isVisible());
    QVERIFY(!ui::hourglass());
    // Stopping on purpose is no error, so there is no message to answer.
    QVERIFY(driver.messages.isEmpty());

    // Run again without Cancel, the query is read to its end.
    typeStatement(driver, QStringLiteral("SELECT Name || '!' AS Loud FROM Rules"), seen);
    grid.MnuSql_Click();
    QCOMPARE(column(grid, 0), (QVariantList{"ERM!", "WHO!"}));
    grid.hide();
    QVERIFY(driver.unexpected.isEmpty());
}

// The rows of a large result lie in a temporary file of the engine's, which has no name in any folder
// while it is used, and which is closed when the data grid closes.
void TestDataGrid::theStoreOfALargeResultIsOnDiskAndGoesWithTheGrid() {
    DataFile file;
    // Files of this kind may already be open in the process, so the checks below compare with this
    // list and do not expect an empty one.
    const QStringList before = openEngineTempFiles();
    ui::TestDriver driver;
    QStringList heldOpen;
    int rows = 0;
    // Works from inside the open grid, because the temporary file can be seen only while the grid
    // is alive. The window and the answers it needs are prepared in here as well.
    driver.onModal(QStringLiteral("Frmdatagrid"), [&](QDialog* d) {
        auto* grid = static_cast<Frmdatagrid*>(d);
        StatementWindow seen;
        typeStatement(driver, WideRows, seen);
        grid->MnuSql_Click();
        rows = grid->Table1->rowCount();
        heldOpen = openEngineTempFiles();
        driver.answer(ui::Result::OK);
        grid->close();
    });
    chooseTable(driver, QString());
    // Returns when the grid has been closed and is gone, so what is still open after this line was
    // left behind.
    admin::showDataGrid(nullptr);
    QCOMPARE(rows, 60000);
    QVERIFY2(heldOpen.size() > before.size(), "the store is in a file");
    for (const QString& open : std::as_const(heldOpen)) {
        QVERIFY(open.endsWith(QLatin1String(" (deleted)")));
        // Linux adds " (deleted)" to the name of an open file that was removed. Those ten
        // characters are cut off to get the former path, where nothing may exist any more.
        QVERIFY(!QFileInfo::exists(open.chopped(10)));
        QVERIFY(!open.startsWith(file.dir.path()));
    }
    QCOMPARE(openEngineTempFiles(), before);
    QCOMPARE(filesIn(file.dir.path()), QStringList{"grid.zdb"});
    QVERIFY(driver.unexpected.isEmpty());
}

namespace {

// Name of the environment variable that turns this test program into the child process. Its value
// is the path of the data file to open, and main() looks for it before running any test.
constexpr char HoldGrid[] = "LUMENO_TEST_HOLD_GRID";

// The child of aKilledGridLeavesNothingBehind: a data grid on a large computed result, held until the
// process is killed.
int holdGrid(const QString& path) {
    // Uses no DataFile, since the file belongs to the parent process, which has already copied it.
    // Only the path global is set, which is enough for the grid to open it.
    ui::TestDriver driver;
    g_DatabasePath = path;
    auto grid = gridOnQuery(driver, WideRows);
    grid->show();
    // The parent waits for this line as the sign that the rows are read and the store exists. The
    // flush is needed because output to a pipe is held back until its buffer is full.
    std::printf("holding %d\n", grid->Table1->rowCount());
    std::fflush(stdout);
    // pause() returns after a signal that was handled, so the loop goes back to waiting. The
    // process ends only by being killed.
    for (;;)
        ::pause();
}

} // namespace

// A copy of the program killed while its data grid holds a large computed result leaves no file behind,
// in the temporary folder or beside the data file, and the next start opens the file as before.
void TestDataGrid::aKilledGridLeavesNothingBehind() {
    DataFile file;
    // Lets go of the file before the child opens it, so the child is the only user and any side
    // file found later would be its own.
    file.database.reset();
    QTemporaryDir temp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(HoldGrid), file.path);
    // Tells SQLite in the child to put its temporary files into a folder of this test, where
    // nothing else writes and leftovers would stand out.
    env.insert(QStringLiteral("SQLITE_TMPDIR"), temp.path());
    child.setProcessEnvironment(env);
    // Starts this same program again without arguments; the environment variable alone decides
    // what it does.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("holding 60000"));
    const QStringList held = openEngineTempFiles(child.processId());
    QVERIFY2(!held.isEmpty(), "the store is in a file");
    for (const QString& open : held)
        QVERIFY(open.startsWith(temp.path() + QLatin1Char('/')) &&
                open.endsWith(QLatin1String(" (deleted)")));
    // The store is open and in use, yet the folder is already empty. That is why a kill cannot
    // leave it behind: the system frees a nameless file when its last user ends.
    QCOMPARE(filesIn(temp.path()), QStringList());

    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    // SIGKILL cannot be caught, so no destructor or exit handler of the child has run, and what
    // the folders show next owes nothing to tidying up.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(filesIn(temp.path()), QStringList());
    QCOMPARE(filesIn(file.dir.path()), QStringList{"grid.zdb"});

    // The next start: the file opens and the query reads as before, and nothing is left after it either.
    ui::TestDriver driver;
    auto grid = gridOnQuery(driver, QStringLiteral("SELECT Name || '!' AS Loud FROM Rules"));
    QCOMPARE(column(*grid, 0), (QVariantList{"ERM!", "WHO!"}));
    // The grid is destroyed before the folder is listed, so files it might keep only while open do
    // not count.
    grid.reset();
    QCOMPARE(filesIn(file.dir.path()), QStringList{"grid.zdb"});
    QVERIFY(driver.unexpected.isEmpty());
}

// The same limits as for typed statements, but the message names the value just as the user typed
// it: 1e39 and not 1.0e+39, and the date in the user's own order of day, month and year.
void TestDataGrid::refusedCellsSayWhatTheColumnCannotHold_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "WeekNo"
                           << "99999"
                           << "Error 6"
                           << "Overflow: CountData.WeekNo cannot hold 99999";
    QTest::newRow("single, too large") << "Area"
                                       << "1e39"
                                       << "Error 6"
                                       << "Overflow: CountData.Area cannot hold 1e39";
    // Not zero, but too small for a Single, which would store it as 0. It is refused so that the
    // stored value does not silently differ from the entry.
    QTest::newRow("single, too small for its digits") << "Area"
                                                      << "1e-50"
                                                      << "Error 6"
                                                      << "Overflow: CountData.Area cannot hold 1e-50";
    QTest::newRow("no number") << "Area"
                               << "abc"
                               << "Error 13"
                               << "Type mismatch: CountData.Area cannot hold abc";
    QTest::newRow("no date") << "DateCounted"
                             << "31/02/2021"
                             << "Error 13"
                             << "Type mismatch: CountData.DateCounted cannot hold 31/02/2021";
    // A real date, unlike 31/02/2021, but earlier than the column takes, so it is an overflow and
    // not a type mismatch.
    QTest::newRow("date before the earliest") << "DateCounted"
                                              << "30/12/1899"
                                              << "Error 6"
                                              << "Overflow: CountData.DateCounted cannot hold 30/12/1899";
    QTest::newRow("text too long")
        << "Counter"
        << "ABCDE"
        << "Error 3163"
        << "The field is too small to accept the amount of data you attempted to add: "
           "CountData.Counter cannot hold ABCDE";
}

// A value typed key by key into a cell of the data grid that its column cannot hold is refused with
// the column and the value as typed; the cell keeps every typed character and the row stays as stored.
void TestDataGrid::refusedCellsSayWhatTheColumnCannotHold() {
    QFETCH(QString, caption);
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(QString, text);
    DataFile file;
    file.database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, WeekNo, DateCounted, "
                                          "Area, Density, Counter) VALUES (1, 1, 5, '2021-02-01', 0.5, 10, "
                                          "'AB')"));
    // One text with the fields that the entries aim at and their neighbours, to be compared before
    // the entry, after the refusal and after Esc.
    const QString row = QStringLiteral("SELECT quote(WeekNo) || quote(DateCounted) || quote(Area) || "
                                       "quote(Density) || quote(Counter) FROM CountData");
    const QString stored = file.scalar(row).toString();
    ui::TestDriver driver;
    chooseTable(driver, QStringLiteral("CountData"));
    Frmdatagrid grid;
    grid.show();
    // The keys go to the application's focus widget, and there is none until the window is active,
    // so being visible is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    const int col = columnCaptioned(grid, caption);
    QVERIFY(col >= 0);
    const QRect cell = grid.Table1->visualRect(grid.Table1->model()->index(0, col));
    QTest::mouseClick(grid.Table1->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(grid.Table1->col(), col);
    driver.answer(ui::Result::OK);
    typeKeys(typed); // at once after the click, as a quick typist does
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().title, title);
    QCOMPARE(driver.messages.first().text, text);
    QCOMPARE(file.scalar(row).toString(), stored);
    // The edit stays open with the text untouched, so the user can correct it instead of typing it
    // again.
    QVERIFY2(grid.Table1->editActive(), "the refused entry stays in its cell");
    QCOMPARE(grid.Table1->text(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    // Esc gives up the entry without trying to store it a second time: no further message, and the
    // row is as it was.
    QCOMPARE(file.scalar(row).toString(), stored);
    QVERIFY(driver.unexpected.isEmpty());
    grid.hide();
}

// A computed number column is as wide as a table's Double column holding the same values, wherever it
// stands among the columns: the last column is not stretched over the rest of the grid, so its values
// are not pushed to the grid's far edge.
void TestDataGrid::computedNumberColumnsAreSizedAsTableColumns() {
    DataFile file;
    addCounts(file);
    // Gives the values a fraction, so that multiplying by 1.5 makes numbers with many digits and
    // the width of the column is put to the test.
    file.database->execute(QStringLiteral("UPDATE CountData SET Fibres = Fibres + 0.3"));
    file.database->execute(QStringLiteral("CREATE TABLE Doubled (F DOUBLE, Note TEXT)"));
    file.database->execute(QStringLiteral("INSERT INTO Doubled (F) SELECT Fibres * 1.5 FROM CountData"));
    ui::TestDriver driver;
    int tableWidth = 0;
    {
        auto grid = gridOnQuery(driver, QStringLiteral("SELECT * FROM Doubled"));
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // The yardstick: the width that a stored Double column with the same values gets. The
        // first value must be longer than 12 characters and fit into it, so a narrow default width
        // could not pass unnoticed.
        tableWidth = grid->Table1->columnWidth(0);
        const QString value = grid->Table1->cellText(0, 0);
        QVERIFY2(value.size() > 12, qPrintable(value));
        QVERIFY(tableWidth >= grid->Table1->fontMetrics().horizontalAdvance(value));
        grid->hide();
    }
    // The computed column stands alone, then after one other column, then after all the columns of
    // the table. It is the last column each time, the one that a grid might stretch to its edge.
    for (const QString& sql : {QStringLiteral("SELECT Fibres * 1.5 AS F FROM CountData"),
                               QStringLiteral("SELECT CountNo, Fibres * 1.5 AS F FROM CountData"),
                               QStringLiteral("SELECT *, Fibres * 1.5 AS F FROM CountData")}) {
        auto grid = gridOnQuery(driver, sql);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QCoreApplication::processEvents();
        const int f = columnCaptioned(*grid, QStringLiteral("F"));
        QVERIFY(f >= 0);
        // A computed column has no declared type, so its values must arrive as Doubles for the
        // width to be worked out as for a number.
        QCOMPARE(grid->Table1->cellValue(0, f).typeId(), int(QMetaType::Double));
        QVERIFY2(
            grid->Table1->columnWidth(f) == tableWidth,
            qPrintable(
                sql +
                QStringLiteral(": %1 px, the table's %2").arg(grid->Table1->columnWidth(f)).arg(tableWidth)));
        grid->hide();
    }
    QVERIFY(driver.unexpected.isEmpty());
}

// Written out in place of Qt's ready-made main because the program has a second role: started with
// the variable set, it holds a grid until it is killed and runs no tests.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Comes after QApplication, which the child needs for its windows too, and before the tests,
    // so that the child never starts them and with them another child.
    if (qEnvironmentVariableIsSet(HoldGrid))
        return holdGrid(qEnvironmentVariable(HoldGrid));
    TestDataGrid test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_datagrid.moc"
