// The counter register (rows, status letters, colours against the limits, columns by setting, commands),
// the limits window (checks, save and reload, refusals that write nothing) and the counters list (ids
// bound and checked against every counter, retiring, bound details).

#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/Settings.h"
#include "counters/CounterRegister.h"
#include "counters/FrmCountData.h"
#include "counters/FrmCounters.h"
#include "counters/FrmLimits.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ui.h"

#include "support/Modes.h"
#include "support/Prototype.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// These numbers go into Slides.Rules and are compared with g_DefaultRules. The register tests
// expect slides stored with 1 to be listed under ERM, and choosing WHO to set g_DefaultRules to 2,
// so the values can't be changed here alone.
constexpr int Erm = 1;
constexpr int Who = 2;

// A private copy of the prototype data file in a temporary folder. The constructor makes it the
// current file through g_DatabasePath, so a test creates it before any form. Creating a second one
// points the globals at that one instead.
class DataFile {
public:
    DataFile() {
        path = dir.filePath(QStringLiteral("counts.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        core::setSettingsFolder(dir.path());
    }
    // The values are bound, not pasted into the SQL, so an id such as B'C is stored as it stands.
    // Passing false for current stores a retired counter.
    void counter(const QString& id, const QVariant& name, bool current = true) {
        database->execute(
            QStringLiteral(
                "INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES (?, ?, 'M1', 0, ?)"),
            {id, name, current});
    }
    // SlideID is built from the number: slide 1 becomes "S1", the text the slide column is
    // expected to show when g_UseSlideID is on.
    void slide(int no, int rules) {
        database->execute(QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, Rules) VALUES (?, ?, ?)"),
                          {no, QStringLiteral("S%1").arg(no), rules});
    }
    // Every count gets the same date, 4 March 2021, which the register test expects back as "Mar"
    // and "04/03/2021". Arguments left at {} are invalid variants and are stored as Null; setNo is
    // a variant too, so that a count can have a Null set.
    void count(const QString& counter, int slide, const QVariant& setNo, int week, const QVariant& pv,
               const QVariant& mean6 = {}, const QVariant& pvPercent = {}, const QVariant& status = {},
               const QVariant& comment = {}) {
        database->execute(
            QStringLiteral(
                "INSERT INTO CountData (Counter, SlideNo, SetNo, WeekNo, DateCounted, PV, Mean6, pvpercent, "
                "Status, Comment) VALUES (?, ?, ?, ?, '2021-03-04', ?, ?, ?, ?, ?)"),
            {counter, slide, setNo, week, pv, mean6, pvPercent, status, comment});
    }
    // toInt() turns Null into 0, so a test that must tell the two apart asks database->scalar()
    // directly.
    int scalar(const QString& sql, const QVariantList& params = {}) {
        return database->scalar(sql, params).toInt();
    }

    // Declared before the database handle so that it is destroyed after it: the file is let go
    // before the folder is removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// Returns the cells in row order, so one comparison checks the number of rows and their order as
// well as the values.
QVariantList column(grid::DataGrid* grid, int col) {
    QVariantList values;
    for (int r = 0; r < grid->rowCount(); ++r)
        values.append(grid->cellValue(r, col));
    return values;
}

// The text must be in the list: findText() gives -1 for unknown text, and setting that index
// clears the choice without an error.
void choose(QComboBox* list, const QString& text) {
    list->setCurrentIndex(list->findText(text));
}

} // namespace

// Qt Test runs each private slot as a test, except init(), which it calls before every test and
// every data row, and the slots ending in _data, which supply the rows for the test of the same
// name.
class TestCounters : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Globals and registered windows last for the whole process. Without this, a window
        // registered by one test would leave buttons enabled in the next, and limits or settings
        // would carry over.
        resetGlobals();
        core::clearRegisteredWindows();
    }
    void registerListsTheCounterCountsOfTheRules();
    void registerQueryReadsOnlyTheCounterRows_data();
    void registerQueryReadsOnlyTheCounterRows();
    void registerColoursAgainstTheLimits();
    void registerColumnsFollowTheSettings();
    void registerCommandsWaitForTheirWindows();
    void addOpensTheAddCountDialogOverTheRegister();
    void limitsSaveAndReload();
    void limitsHelpFromEveryControl();
    void limitsRefusedWriteNothing_data();
    void limitsRefusedWriteNothing();
    void limitsWithoutTheSettingsRowSayWhatIsMissing();
    void counterIdsAreCheckedAgainstEveryCounter();
    void formerCountersIdIsRefusedForWhatItHolds_data();
    void formerCountersIdIsRefusedForWhatItHolds();
    void retiringAndBoundDetails();
    void deleteQuestionNamesTheRow_data();
    void deleteQuestionNamesTheRow();
    void listShowsWholeRowsWithinItsMargins();
};

// Counts of set 0 and of other rules are left out; a Null set is listed; an id with a quote is only a
// value; the first rules are taken when the default is unknown.
void TestCounters::registerListsTheCounterCountsOfTheRules() {
    DataFile file;
    file.counter(QStringLiteral("B'C"), QStringLiteral("Quote"));
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.counter(QStringLiteral("OLD"), QStringLiteral("Gone"), false);
    file.slide(1, Erm);
    file.slide(2, Who);
    // Of Ann's four counts only weeks 10 and 12 should be listed: week 11 has set 0, and week 13
    // is on slide 2, which has the WHO rules.
    file.count(QStringLiteral("AAA"), 1, 1, 10, 0.5, {}, {}, 5, QStringLiteral("note"));
    file.count(QStringLiteral("AAA"), 1, 0, 11, 0.5);
    file.count(QStringLiteral("AAA"), 1, {}, 12, 0.5, {}, {}, 6);
    file.count(QStringLiteral("AAA"), 2, 1, 13, 0.5);
    file.count(QStringLiteral("B'C"), 1, 2, 14, 0.5);
    // No rules have the number 99, which forces the fallback. The globals are set before the form
    // is built, as it fills its lists and columns from them.
    g_DefaultRules = 99;
    g_ShowStatusCol = true;
    g_ShowCountMonth = true;
    ui::TestDriver driver;
    FrmCountData reg;
    QCOMPARE(reg.CmbCounter->count(), 2); // the retired counter is not listed
    QCOMPARE(reg.CmbCounter->currentText(), QStringLiteral("AAA"));
    QCOMPARE(reg.cmbRules->currentText(), QStringLiteral("ERM"));
    QCOMPARE(g_RulesName, QStringLiteral("ERM"));
    QCOMPARE(g_CounterName, QStringLiteral("Ann"));
    QCOMPARE(column(reg.Table1, FrmCountData::WeekNoCol), (QVariantList{10, 12}));
    // Status 5 on a count with a comment shows as "ctx"; status 6 on a count without one shows as
    // "tr".
    QCOMPARE(column(reg.Table1, FrmCountData::StatusCol), (QVariantList{"ctx", "tr"}));
    QCOMPARE(reg.Table1->cellText(0, FrmCountData::MonthCol), QStringLiteral("Mar"));
    QCOMPARE(reg.Table1->cellText(0, FrmCountData::DateCol), QStringLiteral("04/03/2021"));

    choose(reg.CmbCounter, QStringLiteral("B'C"));
    QCOMPARE(column(reg.Table1, FrmCountData::WeekNoCol), QVariantList{14});
    // The only count of B'C is on an ERM slide, so switching to WHO empties the grid. The choice
    // is also written back to g_DefaultRules, replacing the unknown 99.
    choose(reg.cmbRules, QStringLiteral("WHO"));
    QCOMPARE(reg.Table1->rowCount(), 0);
    QCOMPARE(g_DefaultRules, Who);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCounters::registerQueryReadsOnlyTheCounterRows_data() {
    QTest::addColumn<int>("rules");
    QTest::newRow("one rules") << Erm;
    // 0 asks the query for every set of rules. Both forms must give the same plan.
    QTest::newRow("all rules") << 0;
}

// The register's query finds the counter's counts through the data file's counter-order index, in
// count order, so opening a counter costs its own rows, not the whole file's.
void TestCounters::registerQueryReadsOnlyTheCounterRows() {
    QFETCH(int, rules);
    DataFile file;
    // SQLite returns one row for each step of the plan, with its text in the detail column. The
    // query is planned but not run, so the file needs no counts.
    auto plan = file.database->openRecordset(QStringLiteral("EXPLAIN QUERY PLAN ") +
                                                 counters::CountRegisterQuery(rules),
                                             db::OpenKind::Snapshot, {QStringLiteral("AAA")});
    QStringList steps;
    for (; !plan->eof(); plan->moveNext())
        steps << plan->value(QStringLiteral("detail")).toString();
    // A full read of the table would show as a SCAN step. value(0) gives an empty string if there
    // are no steps, so the test fails here instead of reading past the end.
    QCOMPARE(steps.value(0),
             QStringLiteral("SEARCH countdata USING INDEX CountData.CounterOrder (Counter=?)"));
    // A third step, such as a temporary B-tree for ORDER BY, would mean that the rows are sorted
    // after reading instead of coming out of the index in order. The check also guards steps[1]
    // below, since a failed QCOMPARE leaves the function.
    QCOMPARE(steps.size(), 2);
    QVERIFY2(steps[1].startsWith(QLatin1String("SEARCH slides USING INDEX")), qPrintable(steps[1]));
}

void TestCounters::registerColoursAgainstTheLimits() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.slide(1, Erm);
    // PV equal to the action limit but above the warning limit; beyond the action limit; inside.
    file.count(QStringLiteral("AAA"), 1, 1, 1, 2.5, 1.5, 79.9);
    // The action limits are passed only by a larger value: a PV of 2.5 against 2.5 stays yellow
    // and 2.6 turns red; a Mean6 of 1.5 against 1.5 stays yellow and 1.51 turns red. The
    // percentage works the other way: 79.9 is yellow and 80.0 has no colour.
    file.count(QStringLiteral("AAA"), 1, 1, 2, 2.6, 1.51, 80.0);
    // A small PV and Null for the other two: the row that must stay uncoloured in the PV column.
    file.count(QStringLiteral("AAA"), 1, 1, 3, 0.1, {}, {});
    g_UPVL = QStringLiteral("2.5");
    g_UPVWL = QStringLiteral("2");
    g_MML = QStringLiteral("1.5");
    g_MMWL = QStringLiteral("1");
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmCountData reg;
    const QColor red(255, 0, 0), yellow(255, 255, 0);
    auto background = [&](int row, int col) { return reg.Table1->paintStyle(row, col, false).background; };
    QCOMPARE(background(0, FrmCountData::PvCol), yellow);
    QCOMPARE(background(1, FrmCountData::PvCol), red);
    // An invalid QColor means that the style sets no background of its own.
    QVERIFY(!background(2, FrmCountData::PvCol).isValid());
    QCOMPARE(background(0, FrmCountData::Mean6Col), yellow);
    QCOMPARE(background(1, FrmCountData::Mean6Col), red);
    QCOMPARE(background(0, FrmCountData::PvPercentCol), yellow);
    QVERIFY(!background(1, FrmCountData::PvPercentCol).isValid());
    QCOMPARE(reg.Table1->paintStyle(0, FrmCountData::PvCol, true).background, yellow);
    // PV is shown with its sign and two decimals, so 2.5 becomes "+2.50".
    QCOMPARE(reg.Table1->cellText(0, FrmCountData::PvCol), QStringLiteral("+2.50"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCounters::registerColumnsFollowTheSettings() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.slide(1, Erm);
    file.count(QStringLiteral("AAA"), 1, 1, 1, 0.5);
    g_DefaultRules = Erm;
    g_UseSlideID = true;
    g_CountLabel = QStringLiteral("Period");
    ui::TestDriver driver;
    FrmCountData reg;
    // The status and month settings are not switched on here, unlike in the listing test, so both
    // columns must be hidden.
    QVERIFY(reg.Table1->isColumnHidden(FrmCountData::StatusCol));
    QVERIFY(reg.Table1->isColumnHidden(FrmCountData::MonthCol));
    // Integer division: the expected width is 63.
    QCOMPARE(reg.Table1->columnWidth(FrmCountData::PvCol), 950 / 15);
    // The caption is made from g_CountLabel followed by "No", so the user's own word for a week
    // appears in the heading.
    QCOMPARE(reg.Table1->column(FrmCountData::WeekNoCol).caption, QStringLiteral("Period No"));
    QCOMPARE(reg.Table1->column(FrmCountData::SlideCol).caption, QStringLiteral("Slide Id"));
    QCOMPARE(reg.Table1->cellValue(0, FrmCountData::SlideCol), QVariant(QStringLiteral("S1")));
    // Only the count's own columns can be edited: the slide's and the computed ones stay locked.
    for (int col :
         {FrmCountData::SlideCol, FrmCountData::DensityCol, FrmCountData::NCol, FrmCountData::EsdCol,
          FrmCountData::PvCol, FrmCountData::Mean6Col, FrmCountData::PvPercentCol})
        QVERIFY2(reg.Table1->column(col).locked, qPrintable(QString::number(col)));
    for (int col : {FrmCountData::WeekNoCol, FrmCountData::DateCol, FrmCountData::FibresCol})
        QVERIFY(!reg.Table1->column(col).locked);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCounters::registerCommandsWaitForTheirWindows() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.slide(1, Erm);
    file.count(QStringLiteral("AAA"), 1, 1, 1, 0.5);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    {
        // init() has cleared the registry, so the commands that open other windows are off.
        // Comments is available without any registered window.
        FrmCountData reg;
        QVERIFY(!reg.btnAdd->isEnabled());
        QVERIFY(!reg.btnGraph->isEnabled());
        QVERIFY(!reg.btnPrint->isEnabled());
        QVERIFY(reg.btnComments->isEnabled());
    }
    // The handlers below keep a reference to this local list, so they may be called only while
    // this test runs; init() removes them before the next one.
    QStringList opened;
    // Recording the mode inside the handler shows that g_Mode is already set to Add when the
    // window is opened, not afterwards.
    core::registerWindow(core::window::AddCount, [&](QWidget*) { opened << "add " + modeCode(g_Mode); });
    core::registerWindow(core::window::Graph, [&](QWidget*, const core::GraphRequest& request) {
        opened << QStringLiteral("graph %1").arg(request.kind == core::GraphKind::CounterPerformance ? 'C' : 'T');
    });
    core::registerWindow(core::window::DataPrint, [&](QWidget*, const core::SheetRequest& request) {
        opened << "print " + core::sheetName(request.kind);
    });
    // A new register is built after the windows are registered, and its commands must now reach
    // the handlers.
    FrmCountData reg;
    reg.runCommand(QStringLiteral("Add"));
    reg.runCommand(QStringLiteral("Graph"));
    reg.runCommand(QStringLiteral("Print"));
    QCOMPARE(opened, (QStringList{"add A", "graph C", "print COUNT"}));

    // The second file becomes the current one and has no counters added. The windows are still
    // registered, so a disabled Add button can only come from the empty counter list.
    DataFile empty;
    FrmCountData none;
    QVERIFY2(!none.btnAdd->isEnabled(), "no counter listed");
    QCOMPARE(none.Table1->rowCount(), 0);
    QVERIFY(driver.unexpected.isEmpty());
}

// Add opens the add-count dialog with the register's chosen rules and counter.
void TestCounters::addOpensTheAddCountDialogOverTheRegister() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.slide(1, Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    // Registers the real windows, not recording handlers. It has to come before the register is
    // built, as Add is expected to be enabled from the start.
    counters::registerWindows();
    QString caption;
    // Runs while the dialog is open. The caption is copied out for the checks below, and reject()
    // closes the dialog so that runCommand() can return.
    driver.onModal(QStringLiteral("FrmAddCount"), [&caption](QDialog* d) {
        caption = d->windowTitle();
        d->reject();
    });
    FrmCountData reg;
    QVERIFY(reg.btnAdd->isEnabled());
    reg.runCommand(QStringLiteral("Add"));
    QVERIFY2(caption.endsWith(QStringLiteral("[ERM]")), qPrintable(caption));
    // Cancelling the dialog does not reset the mode.
    QCOMPARE(g_Mode, Mode::Add);
    QVERIFY(driver.unexpected.isEmpty());
}

// Opened through its command, Limit Values opens its help with F1 from an entry box or a button.
void TestCounters::limitsHelpFromEveryControl() {
    DataFile file;
    // The help folder is shared by the whole process, so the old one is kept to be put back.
    const QString shipped = ui::helpFolder();
    ui::setHelpFolder(build::sourceFolder() + "/resources/help");
    core::registerWindow(QStringLiteral("MnuSystemLimits"), core::showWindow<FrmLimits>);
    ui::TestDriver driver;
    // A failed check inside the callback leaves only the callback, so the count of key presses
    // shows afterwards whether it got through all three controls.
    int pressed = 0;
    driver.onModal(QStringLiteral("FrmLimits"), [&](QDialog* d) {
        auto* w = static_cast<FrmLimits*>(d);
        // setFocus() moves the keyboard focus only in an active window, and F1 is sent to whatever
        // has the focus.
        QVERIFY(QTest::qWaitForWindowActive(w));
        for (QWidget* control : std::initializer_list<QWidget*>{w->TxtUPVL, w->TxtMMWL, w->CmdOK}) {
            control->setFocus();
            QCOMPARE(QApplication::focusWidget(), control);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            ++pressed;
        }
        w->CmdCancel->click();
    });
    core::openWindow(QStringLiteral("MnuSystemLimits"), nullptr);
    // Restored before the checks, because a failed QCOMPARE returns at once and would leave the
    // folder changed for later tests.
    ui::setHelpFolder(shipped);
    QCOMPARE(pressed, 3);
    // The parentheses matter: this is a list of three entries, each 182, one for each F1. With
    // braces it would be the two numbers 3 and 182.
    QCOMPARE(driver.helpShown, QList<int>(3, 182));
}

void TestCounters::limitsSaveAndReload() {
    DataFile file;
    g_UPVL = QStringLiteral("3");
    g_MMWL = QStringLiteral("1");
    ui::TestDriver driver;
    FrmLimits limits;
    QCOMPARE(limits.TxtUPVL->text(), QStringLiteral("3"));
    limits.TxtUPVL->setText(QStringLiteral("2.5"));
    // Zero is a real limit and must survive as "0", while the cleared MMWL box means no limit: it
    // is stored as Null and read back as an empty string.
    limits.TxtLPVWL->setText(QStringLiteral("0"));
    limits.TxtMMWL->clear();
    limits.cmdOK_Click();
    QCOMPARE(g_UPVL, QStringLiteral("2.5"));
    QCOMPARE(g_LPVWL, QStringLiteral("0"));
    QCOMPARE(g_MMWL, QString());
    // Overwrites what OK left in memory, so that the checks after the reload can pass only with
    // values read from the file.
    g_UPVL = g_LPVWL = QStringLiteral("x");
    QVERIFY(core::LoadLimitValues());
    QCOMPARE(g_UPVL, QStringLiteral("2.5"));
    QCOMPARE(g_LPVWL, QStringLiteral("0"));
    QCOMPARE(g_MMWL, QString());
    // Asks the database directly, since the scalar() helper would report a stored 0 and a Null
    // alike.
    QVERIFY(file.database->scalar(QStringLiteral("SELECT MMWL FROM Vals")).isNull());
    QVERIFY(driver.unexpected.isEmpty());
}

// Letters, a number beyond a Single and one too small to keep its digits (it would be stored as 0) are
// refused alike, at their box, and nothing is written.
void TestCounters::limitsRefusedWriteNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters") << "abc";
    // The largest Single is about 3.4e38, so 1e39 does not fit. The smallest above zero is about
    // 1.4e-45, so 1e-50 would become 0.
    QTest::newRow("beyond a Single") << "1e39";
    QTest::newRow("below a Single's digits") << "1e-50";
    QTest::newRow("negative, beyond a Single") << "-1e39";
}

void TestCounters::limitsRefusedWriteNothing() {
    QFETCH(QString, typed);
    DataFile file;
    // The file and the globals start with the same values, so a change to either one shows up in
    // the checks at the end.
    file.database->execute(QStringLiteral("UPDATE Vals SET UPVL=3, MML=2"));
    g_UPVL = QStringLiteral("3");
    g_MML = QStringLiteral("2");
    ui::TestDriver driver;
    FrmLimits limits;
    limits.show();
    QVERIFY(QTest::qWaitForWindowActive(&limits));
    // A valid change goes in beside the refused one. UPVL must still be 3 afterwards, which shows
    // that every box is checked before anything is saved.
    limits.TxtUPVL->setText(QStringLiteral("4"));
    limits.TxtMML->setText(typed);
    // The answer is queued before the click, because the message is shown and answered while
    // click() is still running.
    driver.answer(ui::Result::OK);
    limits.CmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Incomplete or invalid data entry"));
    QCOMPARE(QApplication::focusWidget(), limits.TxtMML);
    // The refused text is left in the box and fully selected, so the user's next keystroke
    // replaces it.
    QCOMPARE(limits.TxtMML->selectedText(), typed);
    QVERIFY(limits.isVisible());
    QCOMPARE(g_UPVL, QStringLiteral("3"));
    QCOMPARE(g_MML, QStringLiteral("2"));
    QCOMPARE(file.scalar(QStringLiteral("SELECT UPVL FROM Vals")), 3);
    QCOMPARE(file.scalar(QStringLiteral("SELECT MML FROM Vals")), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

// Typed SQL emptied Vals: the start-up's reading of the limits and Limit Values' OK say that the data
// file lost its settings row and how to get it back, not a bare "No current record".
void TestCounters::limitsWithoutTheSettingsRowSayWhatIsMissing() {
    DataFile file;
    file.database->execute(QStringLiteral("DELETE FROM Vals"));
    g_UPVL = QStringLiteral("3");
    ui::TestDriver driver;
    // Answers the message that LoadLimitValues() shows itself before it returns false. The Abort
    // queued further down answers the one from OK.
    driver.answer(ui::Result::Ignore);
    QVERIFY(!core::LoadLimitValues());
    FrmLimits limits;
    limits.show();
    QVERIFY(QTest::qWaitForWindowActive(&limits));
    limits.TxtUPVL->selectAll();
    QTest::keyClicks(limits.TxtUPVL, QStringLiteral("4"));
    driver.answer(ui::Result::Abort);
    QTest::mouseClick(limits.CmdOK, Qt::LeftButton);
    QCOMPARE(driver.messages.size(), 2);
    for (const ui::RecordedMessage& m : std::as_const(driver.messages)) {
        QVERIFY2(m.text.startsWith(
                     QStringLiteral("The data file '%1' has lost its settings row").arg(file.path)) &&
                     m.text.contains(QStringLiteral("File > Restore")),
                 qPrintable(m.text));
    }
    // Both are error 3021; the number after the slash tells the two places apart, 34 for the
    // loading of the limits and 10 for the OK button.
    QCOMPARE(driver.messages[0].title, QStringLiteral("Error 3021/34"));
    QCOMPARE(driver.messages[1].title, QStringLiteral("Error 3021/10"));
    // The failed save leaves the window open with the typed value, keeps the old limit in memory
    // and does not create a new Vals row.
    QVERIFY(limits.isVisible());
    QCOMPARE(g_UPVL, QStringLiteral("3"));
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Vals")), 0);
}

// A new id is trimmed and upper-cased; an id the list shows is refused and selected; an id that a
// retired counter holds is refused whatever the list shows, so no id is ever stored twice.
void TestCounters::counterIdsAreCheckedAgainstEveryCounter() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.counter(QStringLiteral("BBB"), QStringLiteral("Bob"));
    file.counter(QStringLiteral("OLD"), QStringLiteral("Gone"), false);
    ui::TestDriver driver;
    FrmCounters list;
    QVERIFY(!list.CmdAdd->isEnabled());
    list.TxtID->setText(QStringLiteral("   "));
    QVERIFY(!list.CmdAdd->isEnabled());

    // The id becomes Q'1 once trimmed and upper-cased. The quote is doubled in the check below
    // only because it stands in an SQL literal there.
    list.TxtID->setText(QStringLiteral(" q'1 "));
    list.CmdAdd_Click();
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Counters WHERE id='Q''1' AND Current")), 1);
    // The new counter becomes the current record, and the box is emptied ready for another id.
    QCOMPARE(list.Data1->recordset()->value(QStringLiteral("id")), QVariant(QStringLiteral("Q'1")));
    QVERIFY(list.TxtID->text().isEmpty());

    driver.answer(ui::Result::OK);
    list.TxtID->setText(QStringLiteral("bbb"));
    list.CmdAdd_Click();
    QCOMPARE(driver.messages.last().text, QStringLiteral("Counter ID already listed"));
    // "bbb" is upper-cased before the comparison, so it matches BBB, and the current record moves
    // there from the newly added Q'1.
    QCOMPARE(list.Data1->recordset()->value(QStringLiteral("id")), QVariant(QStringLiteral("BBB")));

    driver.answer(ui::Result::OK);
    // OLD is retired and not on show, so there is no row to select. The box keeps the id in its
    // cleaned form, "OLD", and the only stored row is still the retired one.
    list.TxtID->setText(QStringLiteral("old"));
    list.CmdAdd_Click();
    QCOMPARE(driver.messages.last().title, QStringLiteral("Duplicate ID"));
    QCOMPARE(list.TxtID->text(), QStringLiteral("OLD"));
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Counters WHERE id='OLD'")), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

// The refusal of an id a former counter used says what is true of it: that it has counts on the
// system, or else that it belonged to a former counter.
void TestCounters::formerCountersIdIsRefusedForWhatItHolds_data() {
    QTest::addColumn<bool>("retired");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<QString>("refusal");
    const QString counts =
        QStringLiteral("There are counts on the system for a former counter who used the same "
                       "ID.\r\nPlease enter a different ID.");
    // Where both reasons apply, the message about counts wins.
    QTest::newRow("retired, with counts") << true << true << counts;
    QTest::newRow("retired, no counts")
        << true << false
        << QStringLiteral("The ID OLD belonged to a former counter.\r\nPlease "
                          "enter a different ID.");
    // CountData can hold an id that has no row in Counters. The id must still be refused: the
    // register finds counts by counter id, so a new counter with it would take over the old
    // counts.
    QTest::newRow("counts without a counter") << false << true << counts;
}

void TestCounters::formerCountersIdIsRefusedForWhatItHolds() {
    QFETCH(bool, retired);
    QFETCH(bool, counted);
    QFETCH(QString, refusal);
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    if (retired)
        file.counter(QStringLiteral("OLD"), QStringLiteral("Gone"), false);
    if (counted) {
        file.slide(1, Erm);
        file.count(QStringLiteral("OLD"), 1, 1, 1, 0.5);
    }
    ui::TestDriver driver;
    FrmCounters list;
    driver.answer(ui::Result::OK);
    list.TxtID->setText(QStringLiteral("old"));
    list.CmdAdd_Click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, refusal);
    QCOMPARE(driver.messages[0].title, QStringLiteral("Duplicate ID"));
    QCOMPARE(driver.messages[0].icon, ui::Icon::Critical);
    // The refusal must add nothing: one row if the test stored the retired counter itself,
    // otherwise none.
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Counters WHERE id='OLD'")), retired ? 1 : 0);
}

void TestCounters::retiringAndBoundDetails() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    file.counter(QStringLiteral("BBB"), QStringLiteral("Bob"));
    ui::TestDriver driver;
    {
        FrmCounters list;
        QCOMPARE(list.TxtName->text(), QStringLiteral("Ann"));
        list.TxtName->setText(QString());
        // setText() does not emit textEdited, which Qt sends only for the user's own typing. The
        // signal is sent by hand so that the bound field takes the change as an edit.
        emit list.TxtName->textEdited(QString());
        list.TxtMicNo->setText(QStringLiteral("M7"));
        emit list.TxtMicNo->textEdited(QStringLiteral("M7"));
        // Moving to another row is what saves the edits of the row being left; no save command is
        // called.
        list.Table1->setCurrentIndex(list.Table1->model()->index(1, 0));
        list.Data1->sync();
        QCOMPARE(list.TxtName->text(), QStringLiteral("Bob"));
        // A name that has been emptied is stored as Null, not as an empty string.
        QVERIFY(file.database->scalar(QStringLiteral("SELECT Name FROM Counters WHERE id='AAA'")).isNull());
        QCOMPARE(
            file.database->scalar(QStringLiteral("SELECT MicNo FROM Counters WHERE id='AAA'")).toString(),
            QStringLiteral("M7"));

        // Nothing is selected between the two deletions, so after the first one the remaining
        // counter must become the current record by itself.
        for (int i = 0; i < 2; ++i) {
            driver.answer(ui::Result::Yes);
            list.CmdDelete_Click();
        }
        QCOMPARE(list.Table1->rowCount(), 0);
        QVERIFY(!list.CmdDelete->isEnabled());
        // Delete keeps the rows and only clears Current, which is why both can be shown again
        // below.
        QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Counters WHERE NOT Current")), 2);

        list.chkShowDeleted->click();
        QVERIFY(g_ShowDeletedCounters);
        QCOMPARE(list.Table1->rowCount(), 2);
    }
    // The first window is gone by now, so the ticked box can only come from g_ShowDeletedCounters.
    FrmCounters again;
    QVERIFY(again.chkShowDeleted->isChecked());
    QVERIFY(driver.unexpected.isEmpty());
}

// The columns are variants so that a row can pass Null as well as text.
void TestCounters::deleteQuestionNamesTheRow_data() {
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("micNo");
    QTest::addColumn<QString>("question");
    QTest::newRow("an ID") << QVariant("ABE") << QVariant("Abe") << QVariant("M1") << "Delete ABE";
    QTest::newRow("no ID") << QVariant() << QVariant("Ann Lee") << QVariant("M-2")
                           << "Delete the counter that has no ID (name Ann Lee, microscope M-2)?";
    QTest::newRow("an empty ID, no microscope")
        << QVariant("") << QVariant("Ann") << QVariant()
        << "Delete the counter that has no ID (name Ann, no microscope)?";
    // A microscope of one space counts as missing, just as Null does.
    QTest::newRow("nothing") << QVariant() << QVariant() << QVariant(" ")
                             << "Delete the counter that has no ID (no name, no microscope)?";
}

// The question before a counter is retired names the row the user clicked, by its ID or, without
// one, by its name and microscope; No keeps it.
void TestCounters::deleteQuestionNamesTheRow() {
    QFETCH(QVariant, id);
    QFETCH(QVariant, name);
    QFETCH(QVariant, micNo);
    QFETCH(QString, question);
    DataFile file;
    // Leaves the row inserted next as the only one, so the button can act on no other.
    file.database->execute(QStringLiteral("DELETE FROM Counters"));
    file.database->execute(
        QStringLiteral("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES (?, ?, ?, 0, 1)"),
        {id, name, micNo});
    ui::TestDriver driver;
    FrmCounters list;
    list.show();
    QCOMPARE(list.Table1->rowCount(), 1);
    driver.answer(ui::Result::No);
    QTest::mouseClick(list.CmdDelete, Qt::LeftButton);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().text, question);
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Counters WHERE Current")), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

// The counter list ends on a row's edge, not in the middle of one, and keeps off the window's edges
// (run under QT_SCALE_FACTOR=1.25 as well).
void TestCounters::listShowsWholeRowsWithinItsMargins() {
    DataFile file;
    file.counter(QStringLiteral("AAA"), QStringLiteral("Ann"));
    ui::TestDriver driver;
    FrmCounters list;
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const int rowHeight = list.Table1->rowHeight(0);
    // Also keeps the remainder below from dividing by zero if the list has no row.
    QVERIFY(rowHeight > 0);
    // With rows 20 pixels high, for example, a height of 240 shows twelve whole rows, while 250
    // would cut the thirteenth in half.
    QCOMPARE(list.Table1->viewport()->height() % rowHeight, 0);
    const int margin = list.layout()->contentsMargins().left();
    // The left margin is used for all four sides.
    QVERIFY(list.rect().adjusted(margin, margin, -margin, -margin).contains(list.Table1->geometry()));
    QVERIFY(list.Table1->geometry().bottom() < list.chkShowDeleted->geometry().top());
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestCounters)
#include "test_counters.moc"
