// The reference slide bank: its lists and filters, the set list's signs and texts, row colours, the
// password-guarded corrections, deleting a slide, and the set list after a save in the set window.

#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmComments.h"
#include "core/windows/FrmPassword.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ui.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmSlideData.h"
#include "slides/RefSlidesLogic.h"
#include "slides/SlideSetLogic.h"

#include "support/Modes.h"
#include "support/Prototype.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

#include <QTemporaryDir>
#include <QtTest>

using namespace slides;

namespace {

// The text colours that the row styles are compared with in rowColours: red marks a withdrawn
// slide or an unsuitable set, white is the text of other highlighted rows.
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);
// Values for Slides.Rules and g_DefaultRules. The rules box shows 1 as ERM and 2 as WHO, so the
// tests choose by name and check by number.
constexpr int Erm = 1;
constexpr int Who = 2;

// A copy of the prototype data file with the slides a test adds.
class DataFile {
public:
    // Build this before the bank window. It copies the prototype into a temporary folder, opens
    // it, and only then points g_DatabasePath and the settings folder at that place, so what a
    // test stores goes into its own folder.
    DataFile() {
        path = dir.filePath(QStringLiteral("bank.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        core::setSettingsFolder(dir.path());
    }
    // The SlideID is a QVariant so that {} stores a null, which is a slide without a reference.
    // The defaults describe a usable slide with no comment whose next set is 1.
    void slide(int no, const QVariant& id, int rules, bool useable = true, const QVariant& nextSet = 1,
               const QVariant& comment = {}) {
        database->execute(
            QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, Rules, Useable, NextSet, Comment) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {no, id, rules, useable, nextSet, comment});
    }
    // Mean, ESD and SD are fixed because no test here looks at them. Suitability is 0 for
    // unsuitable, 1 for incomplete and 2 for OK; a null comment means the set list shows no
    // comment sign.
    void set(int slideNo, int setNo, const QVariant& suitability, const QVariant& suitPC = 10.0,
             const QVariant& comment = {}) {
        database->execute(
            QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability, "
                           "Comment) VALUES (?, ?, 20, 6, 1.5, ?, ?, ?)"),
            {slideNo, setNo, suitPC, suitability, comment});
    }
    int count(const QString& sql) { return database->scalar(sql).toInt(); }
    // Returns an empty string when the settings file cannot be opened, so a check that a key is
    // absent also holds when nothing has been written yet.
    QString settings() {
        QFile file(core::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    // Declared before the database, so it is destroyed after it: this object lets go of its
    // connection before the temporary folder is removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// The column of the slide list holding a field's value, row by row.
QVariantList column(grid::DataGrid* grid, int col) {
    QVariantList values;
    for (int r = 0; r < grid->rowCount(); ++r)
        values.append(grid->cellValue(r, col));
    return values;
}

// Wraps the numbers as QVariant, the form in which column() returns the cells, so that QCOMPARE
// can set the two lists side by side.
QVariantList ints(std::initializer_list<int> values) {
    QVariantList out;
    for (int v : values)
        out.append(v);
    return out;
}

// Works through the box's change of index, as a user's choice does. A name that is not in the box
// gives -1 from findText and clears the choice.
void chooseRules(FrmRefSlides& bank, const QString& name) {
    bank.cmbRules->setCurrentIndex(bank.cmbRules->findText(name));
}

// Looks for the number in column 1 and makes that cell current, so the grid is left on column 1
// and not on the Slide ID in column 2. Returns false when the current filter does not list the
// slide.
bool selectSlide(FrmRefSlides& bank, int slideNo) {
    for (int r = 0; r < bank.Table1->rowCount(); ++r) {
        if (bank.Table1->cellValue(r, 1).toInt() == slideNo) {
            bank.Table1->setCurrentIndex(bank.Table1->model()->index(r, 1));
            return true;
        }
    }
    return false;
}

// Call this before the action that asks for the password: it registers what to do when the prompt
// opens, and the action does not return until the prompt has been dealt with.
void acceptPassword(ui::TestDriver& driver, const QString& typed) {
    driver.onModal(QStringLiteral("FrmPassword"), [typed](QDialog* d) {
        auto* prompt = static_cast<FrmPassword*>(d);
        prompt->TxtPassword->setText(typed);
        prompt->cmdOK_Click();
    });
}

// The counterpart of acceptPassword: the prompt is cancelled, so the correction behind it must not
// go ahead.
void giveUpPassword(ui::TestDriver& driver) {
    driver.onModal(QStringLiteral("FrmPassword"),
                   [](QDialog* d) { static_cast<FrmPassword*>(d)->cmdCancel_Click(); });
}

// Types into the open Slide ID cell and presses Enter.
void typeSlideId(FrmRefSlides& bank, const QString& typed) {
    QWidget* editor = bank.Table1->indexWidget(bank.Table1->currentIndex());
    // QVERIFY returns from this helper and not from the test that called it. The test is then
    // marked as failed but carries on with its next line.
    QVERIFY(editor);
    bank.Table1->setText(typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Fills the first rows of a new slide's set window: each a count of 5 fibres in 10 fields by ABE.
void fillCounts(FrmSlideData* w, int rows) {
    for (int row = 0; row < rows; ++row) {
        QVERIFY(w->WriteGridCell(row, ColDateCounted, QStringLiteral("1/2/05")));
        QVERIFY(w->WriteGridCell(row, ColCounter, QStringLiteral("ABE")));
        QVERIFY(w->WriteGridCell(row, ColFields, QStringLiteral("10")));
        QVERIFY(w->WriteGridCell(row, ColFibres, QStringLiteral("5")));
    }
}

} // namespace

// A test that opens the bank first makes its DataFile and sets the globals, then the TestDriver,
// then the window, because the window reads the data path and the defaults while it is built.
// Declared in that order, they are also destroyed in reverse: the window goes before the driver
// and the data file.
class TestRefSlides : public QObject {
    Q_OBJECT

private slots:
    void init();

    void activeSet_data();
    void activeSet();
    void setCells_data();
    void setCells();

    void listFiltersAndOrder();
    void unknownDefaultRulesListsNothing();
    void setListSignsAndTexts();
    void rowColours();
    void editSlideId_data();
    void editSlideId();
    void editSlideIdNeedsPassword();
    void editSlideIdEndsWithItsEdit();
    void slideIdCheckThatFailsRefusesTheId();
    void suitabilityMenuAndReset();
    void deleteKeepsSetsAndCounts();
    void deleteThatFailsAndIsIgnoredMovesOn();
    void commentsOfSlideAndSetAndHelp();
    void setCommentsOfASlideWithoutASet();
    void commandsAndDoubleClicksOpenTheirWindows();
    void printSetsWhatThePrintWindowReads();
    void resizeStretchesTheGridsAndKeepsTheBottomRow();
    void setListFollowsListAfterSaveOutsideFilter();
    void addFromAnEmptyList_data();
    void addFromAnEmptyList();
    void failedSaveKeepsTheWindowAndItsEntries();
};

// Qt Test calls this before each test function and each of its data rows, so a default rule, mode
// or flag set by one test does not reach the next.
void TestRefSlides::init() {
    resetGlobals();
}

void TestRefSlides::activeSet_data() {
    QTest::addColumn<QVariant>("nextSet");
    QTest::addColumn<bool>("useLatest");
    QTest::addColumn<QVariantList>("activeSets");
    // A next set of 1 is a case of its own. Taking one off would leave only set 0, yet every
    // number tried passes.
    QTest::newRow("only the initial set") << QVariant(1) << true << ints({0, 1, 2, 3});
    // With the latest set in use the active one is the set before the next: 4 - 1 = 3. Without it,
    // as in the row below, set 1 is active whatever the next set is.
    QTest::newRow("next set 4, latest") << QVariant(4) << true << ints({3});
    QTest::newRow("next set 4, set 1") << QVariant(4) << false << ints({1});
    QTest::newRow("empty next set, set 1") << QVariant() << false << ints({1});
    // With no next set there is nothing to take one off, so no set counts as the latest. Set 1
    // does not depend on the next set and stays active in the row above.
    QTest::newRow("empty next set, latest") << QVariant() << true << ints({});
}

void TestRefSlides::activeSet() {
    QFETCH(QVariant, nextSet);
    QFETCH(bool, useLatest);
    QFETCH(QVariantList, activeSets);
    QVariantList active;
    // Gathers all the numbers that pass instead of asking about one, so a set wrongly reported as
    // active fails the comparison as much as a missing one.
    for (int setNo = 0; setNo <= 3; ++setNo) {
        if (IsActiveSet(nextSet, setNo, useLatest))
            active.append(setNo);
    }
    QCOMPARE(active, activeSets);
}

void TestRefSlides::setCells_data() {
    QTest::addColumn<QVariant>("suitability");
    QTest::addColumn<QVariant>("suitPC");
    QTest::addColumn<QVariant>("shown");
    // The percentage is rounded to one decimal, so 12.34 is shown as 12.3 and, in the next row,
    // 31.06 as 31.1.
    QTest::newRow("ok") << QVariant(2) << QVariant(12.34f) << QVariant(QStringLiteral("12.3% OK"));
    QTest::newRow("unsuitable") << QVariant(0) << QVariant(31.06f)
                                << QVariant(QStringLiteral("31.1% Unsuitable"));
    QTest::newRow("incomplete") << QVariant(1) << QVariant() << QVariant(QStringLiteral("Incomplete"));
    // A null percentage leaves the number out but keeps the sign and the verdict. An incomplete
    // set, one row up, shows neither number nor sign.
    QTest::newRow("ok without percent") << QVariant(2) << QVariant() << QVariant(QStringLiteral("% OK"));
    // Without a suitability the cell is null even though a percentage of 5 is there: the verdict
    // decides whether anything is shown.
    QTest::newRow("no suitability") << QVariant() << QVariant(5.0f) << QVariant();
}

void TestRefSlides::setCells() {
    QFETCH(QVariant, suitability);
    QFETCH(QVariant, suitPC);
    QFETCH(QVariant, shown);
    QCOMPARE(SuitabilityCell(suitability, suitPC), shown);
    QCOMPARE(SetNoText(0), QStringLiteral("Initial"));
    QCOMPARE(SetNoText(3), QStringLiteral("3"));
}

void TestRefSlides::listFiltersAndOrder() {
    DataFile file;
    file.slide(3, "b-erm", Erm);
    file.slide(1, "C-erm", Erm);
    file.slide(2, {}, Erm);
    file.slide(4, "a-who", Who);
    // Slide -1 has ERM rules but must appear in none of the lists below, neither under ERM nor
    // under (All).
    file.slide(-1, "test", Erm);
    g_DefaultRules = Who;
    ui::TestDriver driver;
    FrmRefSlides bank;
    QCOMPARE(bank.cmbRules->currentText(), QStringLiteral("WHO"));
    QCOMPARE(column(bank.Table1, 1), ints({4}));
    // Filling the rules box while the window loads also changes its index. That must not be taken
    // for a user's choice and written to the settings file.
    QVERIFY2(!file.settings().contains("DefaultRules"), "loading stores no default");

    chooseRules(bank, QStringLiteral("ERM"));
    // The slides were added as 3, 1, 2, so this order comes from sorting by slide number and not
    // from the order in the table.
    QCOMPARE(column(bank.Table1, 1), ints({1, 2, 3}));
    QCOMPARE(g_DefaultRules, Erm);
    QVERIFY(file.settings().contains("DefaultRules=1"));

    bank.chkListOrder->click();
    QCOMPARE(column(bank.Table1, 1), ints({2, 3, 1})); // no reference first, then letter case ignored

    chooseRules(bank, QStringLiteral("(All)"));
    // By reference: none (slide 2), a-who (4), b-erm (3), C-erm (1). If capitals sorted before
    // small letters, slide 1 would come ahead of 4 and 3.
    QCOMPARE(column(bank.Table1, 1), ints({2, 4, 3, 1}));
    // (All) is a view and not a default: the last real choice, ERM, stays both in the global and
    // in the settings file.
    QCOMPARE(g_DefaultRules, Erm);
    QVERIFY(file.settings().contains("DefaultRules=1"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRefSlides::unknownDefaultRulesListsNothing() {
    DataFile file;
    file.slide(1, "one", Erm);
    // No rules in the box have the number 99, so nothing is chosen. The list must then be empty
    // instead of falling back to all slides, although slide 1 exists.
    g_DefaultRules = 99;
    ui::TestDriver driver;
    FrmRefSlides bank;
    QCOMPARE(bank.cmbRules->currentIndex(), -1);
    QCOMPARE(bank.Table1->rowCount(), 0);
    // With no current slide there is nothing for these commands to act on, so they must be off
    // from the start.
    QVERIFY(!bank.btnDelete->isEnabled());
    QVERIFY(!bank.btnComments->isEnabled());
    QVERIFY(!bank.btnView->isEnabled());
    QVERIFY(!bank.btnPrint->isEnabled());
}

void TestRefSlides::setListSignsAndTexts() {
    DataFile file;
    // With next set 4 and the latest set in use, set 3 is the active one, which is the last of the
    // four rows below.
    file.slide(1, "one", Erm, true, 4, "slide note");
    file.slide(2, "two", Erm);
    file.set(1, 0, 2, 12.34, "set note");
    file.set(1, 1, 0, 31.06);
    file.set(1, 2, 1, {});
    file.set(1, 3, 2, 9.0);
    g_DefaultRules = Erm;
    g_UseLatestLRV = true;
    ui::TestDriver driver;
    FrmRefSlides bank;
    // Column 0 of the slide list is the comment sign: -1 for a slide with a comment and null for
    // one without.
    QCOMPARE(column(bank.Table1, 0), (QVariantList{-1, QVariant()}));
    grid::DataGrid* sets = bank.Table2;
    QCOMPARE(sets->rowCount(), 4);
    // In the set list column 0 marks the active set, as the text -1, and column 1 marks a comment,
    // as the number -1. The two are compared with their types, so they are not interchangeable.
    QCOMPARE(column(sets, 0), (QVariantList{QVariant(), QVariant(), QVariant(), QStringLiteral("-1")}));
    QCOMPARE(column(sets, 1), (QVariantList{-1, QVariant(), QVariant(), QVariant()}));
    QCOMPARE(sets->cellText(0, 2), QStringLiteral("Initial"));
    QCOMPARE(sets->cellText(1, 6), QStringLiteral("31.1% Unsuitable"));
    QCOMPARE(sets->cellText(2, 6), QStringLiteral("Incomplete"));
    QCOMPARE(sets->cellText(0, 6), QStringLiteral("12.3% OK"));
    QVERIFY(bank.btnView->isEnabled());
    // Another column of the same slide lists its sets afresh, from the first.
    sets->setCurrentIndex(sets->model()->index(2, 3));
    // Only the column changes here, not the slide, yet the sets are read again: the position goes
    // from the third row back to the first, in the grid and in the recordset.
    bank.Table1->setCol(1);
    QCOMPARE(sets->row(), 0);
    QCOMPARE(bank.Data2->recordset()->value("SetNo").toInt(), 0);

    // Another slide, then back: the set list follows the slide list.
    QVERIFY(selectSlide(bank, 2));
    QCOMPARE(sets->rowCount(), 0);
    QVERIFY(!bank.btnView->isEnabled());
    QVERIFY(selectSlide(bank, 1));
    // Changed after the sets were listed and without a refresh. The sign still moves from set 3 to
    // set 1, so it is worked out when a cell is read and not when the list is loaded.
    g_UseLatestLRV = false;
    QCOMPARE(column(sets, 0), (QVariantList{QVariant(), QStringLiteral("-1"), QVariant(), QVariant()}));
}

void TestRefSlides::rowColours() {
    DataFile file;
    file.slide(1, "one", Erm, false);
    file.slide(2, "two", Erm, true);
    file.slide(3, "three", Erm, false);
    // Set 0 is unsuitable and set 1 is OK, so the two rows of the set list differ in colour alone
    // by their suitability.
    file.set(1, 0, 0);
    file.set(1, 1, 2);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    grid::DataGrid* slides = bank.Table1;
    QCOMPARE(slides->row(), 0);
    // A withdrawn slide: red text, bold red on the highlight while current.
    const grid::CellStyle current = slides->paintStyle(0, 2, true);
    QCOMPARE(current.foreground, Red);
    QCOMPARE(current.bold, std::optional<bool>(true));
    QCOMPARE(slides->paintStyle(2, 2, false).foreground, Red);
    // A usable slide keeps the grid's colours, and white unbolded text when highlighted.
    QVERIFY(slides->paintStyle(1, 2, false).isPlain());
    QVERIFY(selectSlide(bank, 2));
    const grid::CellStyle usable = slides->paintStyle(1, 2, true);
    QCOMPARE(usable.foreground, White);
    QCOMPARE(usable.bold, std::optional<bool>(false));

    QVERIFY(selectSlide(bank, 1));
    grid::DataGrid* sets = bank.Table2;
    QCOMPARE(sets->paintStyle(0, 3, true).foreground, Red); // current unsuitable set
    // The style may leave bold unset or set it to false; both count as not bold. A withdrawn
    // slide, by contrast, must be bold on the highlight.
    QVERIFY(!sets->paintStyle(0, 3, true).bold.value_or(false));
    QCOMPARE(sets->paintStyle(1, 3, true).foreground, White);
    // Moves the current row to set 1, so that set 0 can be judged as an ordinary row: it stays red
    // without the highlight, while the suitable set keeps the grid's own colours.
    sets->setCurrentIndex(sets->model()->index(1, 3));
    QCOMPARE(sets->paintStyle(0, 3, false).foreground, Red);
    QVERIFY(sets->paintStyle(1, 3, false).isPlain());
}

void TestRefSlides::editSlideId_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("useSlideId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    QTest::addColumn<QVariant>("stored");
    // The blanks at both ends are dropped and letter case is ignored, so "  OTHER " meets the
    // "other" of slide 2 and the old ID stays stored.
    QTest::newRow("taken, other case and blanks")
        << "ERM" << true << "  OTHER "
        << "Slide Ref is already used for another slide." << QVariant("mine");
    // The slide being edited is left out of the comparison; otherwise a change of letter case in
    // its own ID would be refused as a duplicate.
    QTest::newRow("own ID") << "ERM" << true << "MINE"
                            << "" << QVariant("MINE");
    // The ID belongs to slide 4, which has WHO rules. While the list is held to ERM it does not
    // count as taken; under (All), in the next row, the same text is refused.
    QTest::newRow("other rules, filtered") << "ERM" << true << "who-id"
                                           << "" << QVariant("who-id");
    QTest::newRow("other rules, all listed")
        << "(All)" << true << "who-id"
        << "Slide Ref is already used for another slide." << QVariant("mine");
    // The apostrophe must survive both the check and the update, and the blanks are dropped before
    // storing. The row after this one makes sure that such text is also found when another slide
    // has it.
    QTest::newRow("quote in the text") << "ERM" << true << " O'Brien's "
                                       << "" << QVariant("O'Brien's");
    QTest::newRow("quote matching a slide")
        << "ERM" << true << "it's"
        << "Slide Ref is already used for another slide." << QVariant("mine");
    // Two blanks are trimmed to nothing and treated as an empty ID, which is refused while
    // g_UseSlideID is on.
    QTest::newRow("emptied, reference required")
        << "ERM" << true << "  "
        << "Please enter a reference for this slide" << QVariant("mine");
    // An accepted empty ID is stored as null and not as an empty string, the same as for a slide
    // that never had a reference.
    QTest::newRow("emptied, reference optional") << "ERM" << false << ""
                                                 << "" << QVariant();
}

void TestRefSlides::editSlideId() {
    QFETCH(QString, rules);
    QFETCH(bool, useSlideId);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QVariant, stored);
    DataFile file;
    file.slide(1, "mine", Erm);
    file.slide(2, "other", Erm);
    file.slide(3, "it's", Erm);
    file.slide(4, "who-id", Who);
    // The data file keeps an MD5 of the password in capitals, while the test types it in small
    // letters: the prompt must accept it in either case.
    file.database->execute("UPDATE Vals SET Pwd=?", {core::ComputeMd5Hex(QStringLiteral("SECRET"))});
    g_DefaultRules = Erm;
    g_UseSlideID = useSlideId;
    ui::TestDriver driver;
    FrmRefSlides bank;
    // Comes before the slide is selected, because a change of rules lists the slides afresh.
    chooseRules(bank, rules);
    QVERIFY(selectSlide(bank, 1));

    // The answer and the password are prepared in advance, since mnuEditID_Click puts its question
    // and opens the prompt before it returns.
    driver.answer(ui::Result::Yes);
    acceptPassword(driver, QStringLiteral("secret"));
    bank.mnuEditID_Click();
    QCOMPARE(driver.messages.value(0).text, QStringLiteral("Edit Slide ID for Slide No 1?"));
    QVERIFY(bank.Table1->allowUpdate());
    // selectSlide left the grid on column 1; the granted edit itself moves to the Slide ID in
    // column 2 and opens the cell there.
    QCOMPARE(bank.Table1->col(), 2);

    // An answer is prepared only where a refusal is due. In the accepted cases the question about
    // editing must remain the sole message, which the count below checks.
    if (!refusal.isEmpty())
        driver.answer(ui::Result::OK);
    typeSlideId(bank, typed);
    QCOMPARE(file.database->scalar("SELECT SlideID FROM Slides WHERE SlideNo=1"), stored);
    if (refusal.isEmpty()) {
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(!bank.Table1->indexWidget(bank.Table1->currentIndex()));
    } else {
        // Only the beginning is compared, so the message may go on after this sentence.
        QVERIFY(driver.messages.last().text.startsWith(refusal));
        QCOMPARE(driver.messages.last().title, QStringLiteral("Error"));
        QVERIFY2(bank.Table1->indexWidget(bank.Table1->currentIndex()), "the cell stays open");
    }
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRefSlides::editSlideIdNeedsPassword() {
    DataFile file;
    file.slide(1, "mine", Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    // A No to the question ends the matter before the password prompt is opened.
    driver.answer(ui::Result::No);
    bank.mnuEditID_Click();
    QVERIFY(driver.modalShown.isEmpty());

    driver.answer(ui::Result::Yes);
    giveUpPassword(driver);
    bank.mnuEditID_Click();
    QCOMPARE(driver.modalShown, QStringList{"FrmPassword"});
    QVERIFY(!bank.Table1->allowUpdate());
    QVERIFY(!bank.Table1->indexWidget(bank.Table1->currentIndex()));

    // A granted edit ends with a move to another column.
    driver.answer(ui::Result::Yes);
    acceptPassword(driver, QString());
    bank.mnuEditID_Click();
    QVERIFY(bank.Table1->allowUpdate());
    bank.Table1->setCol(1);
    QVERIFY(!bank.Table1->allowUpdate());
}

// The password grants one edit of the Slide ID: once it is stored, or given up, typing on the same
// row opens no cell and renames nothing.
void TestRefSlides::editSlideIdEndsWithItsEdit() {
    DataFile file;
    file.slide(1, "mine", Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    bank.show();
    QVERIFY(selectSlide(bank, 1));
    // Types a letter at the grid with no edit granted and tells whether that opened a cell. Queued
    // events are run first, so that an editor opened with a delay is noticed too.
    const auto strayTyping = [&] {
        QTest::keyClicks(bank.Table1, QStringLiteral("x"));
        QCoreApplication::processEvents();
        return bank.Table1->editActive();
    };

    driver.answer(ui::Result::Yes);
    // An empty entry is accepted here because this data file has no password set.
    acceptPassword(driver, QString());
    bank.mnuEditID_Click();
    typeSlideId(bank, QStringLiteral("renamed"));
    QCOMPARE(file.database->scalar("SELECT SlideID FROM Slides WHERE SlideNo=1").toString(),
             QStringLiteral("renamed"));
    QCOMPARE(bank.Table1->col(), 2);
    // The grid is still on the same row and column, so it is the storing of the ID that withdrew
    // the permission and not a move to another cell.
    QVERIFY(!bank.Table1->allowUpdate());
    QVERIFY(!strayTyping());

    driver.answer(ui::Result::Yes);
    acceptPassword(driver, QString());
    bank.mnuEditID_Click();
    QWidget* editor = bank.Table1->indexWidget(bank.Table1->currentIndex());
    QVERIFY(editor);
    // Escape gives the edit up. The permission must end here as well, or the next key typed would
    // open the cell without a password.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!bank.Table1->allowUpdate());
    QVERIFY(!strayTyping());
    QCOMPARE(file.database->scalar("SELECT SlideID FROM Slides WHERE SlideNo=1").toString(),
             QStringLiteral("renamed"));
    QCOMPARE(driver.modalShown, (QStringList{"FrmPassword", "FrmPassword"}));
    QVERIFY(driver.unexpected.isEmpty());
}

// A check that cannot be made keeps the typed ID out of the data file, as a taken ID would.
void TestRefSlides::slideIdCheckThatFailsRefusesTheId() {
    DataFile file;
    file.slide(1, "mine", Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    driver.answer(ui::Result::Yes);
    acceptPassword(driver, QString());
    bank.mnuEditID_Click();
    QWidget* editor = bank.Table1->indexWidget(bank.Table1->currentIndex());
    QVERIFY(editor);

    // The bank has a connection of its own. Closing it makes the duplicate check fail, while the
    // test's connection stays open to read the stored ID afterwards.
    bank.Data1->database()->close(); // the list's data file is gone from under it
    driver.answer(ui::Result::Abort);
    bank.Table1->setText(QStringLiteral("new-id"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The question about editing and then the error from the failed check: the failure must be
    // reported and not taken to mean that the ID is free.
    QCOMPARE(driver.messages.size(), 2);
    QVERIFY(driver.messages.last().title.endsWith(QStringLiteral("/56")));
    QVERIFY2(bank.Table1->editActive(), "the cell stays open with what was typed");
    QCOMPARE(bank.Table1->text(), QStringLiteral("new-id"));
    QCOMPARE(file.database->scalar("SELECT SlideID FROM Slides WHERE SlideNo=1").toString(),
             QStringLiteral("mine"));
    QVERIFY(driver.unexpected.isEmpty());
}

// A right-click makes the slide under the mouse current and offers the corrections for it, whichever
// slide was current before; below the rows it offers nothing.
void TestRefSlides::suitabilityMenuAndReset() {
    DataFile file;
    // The three slides differ in what the menu may offer: slide 1 is withdrawn and has sets, slide
    // 2 is usable and has a set, slide 3 is withdrawn and has no set.
    file.slide(1, "withdrawn", Erm, false, 2);
    file.slide(2, "usable", Erm, true, 2);
    file.slide(3, "no sets", Erm, false);
    file.set(1, 0, 2);
    file.set(1, 1, 2);
    file.set(2, 1, 2);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    bank.show();
    // The menu is hidden first, so that a visible one can only come from this click. The wanted
    // slide's row is looked up, another slide is made current, and the click then goes to the
    // middle of the wanted row. The returned text names what was offered; it is empty when no menu
    // opened.
    auto menuAfterRightClick = [&](int current, int slideNo) {
        bank.mnuSuitabilityOpts->hide();
        bank.mnuResetSuitability->setVisible(false);
        if (!selectSlide(bank, slideNo))
            return QString(QStringLiteral("missing"));
        const int row = bank.Table1->row();
        selectSlide(bank, current);
        QTest::mouseClick(bank.Table1->viewport(), Qt::RightButton, {},
                          bank.Table1->visualRect(bank.Table1->model()->index(row, 2)).center());
        QCoreApplication::processEvents();
        // The grid's row and the recordset behind it must both have moved. If only the grid moved,
        // the menu commands would act on the slide that was current before.
        if (bank.Table1->row() != row || bank.Data1->recordset()->value("SlideNo").toInt() != slideNo)
            return QString(QStringLiteral("not moved"));
        if (!bank.mnuSuitabilityOpts->isVisible())
            return QString();
        return bank.mnuResetSuitability->isVisible() ? QStringLiteral("edit+reset") : QStringLiteral("edit");
    };
    QCOMPARE(menuAfterRightClick(2, 1), QStringLiteral("edit+reset"));
    QCOMPARE(menuAfterRightClick(1, 2), QStringLiteral("edit"));
    // Slide 3 becomes current like the others, but a slide without sets gets no menu, even though
    // it is withdrawn.
    QCOMPARE(menuAfterRightClick(1, 3), QString());

    QCOMPARE(menuAfterRightClick(1, 2), QStringLiteral("edit"));
    driver.answer(ui::Result::No);
    bank.mnuEditID->trigger();
    // Slide 1 was current before the click, so the number 2 in the question shows that the command
    // took the slide under the mouse.
    QCOMPARE(driver.messages.last().text, QStringLiteral("Edit Slide ID for Slide No 2?"));

    bank.mnuSuitabilityOpts->hide();
    QVERIFY(selectSlide(bank, 1));
    const QRect last = bank.Table1->visualRect(bank.Table1->model()->index(2, 2));
    // Three row heights below the middle of the last row, where there is no slide. The click must
    // open no menu and leave slide 1 current.
    QTest::mouseClick(bank.Table1->viewport(), Qt::RightButton, {},
                      last.center() + QPoint(0, 3 * last.height()));
    QCoreApplication::processEvents();
    QVERIFY2(!bank.mnuSuitabilityOpts->isVisible(), "no slide below the rows");
    QCOMPARE(bank.Data1->recordset()->value("SlideNo").toInt(), 1);

    QVERIFY(selectSlide(bank, 1));
    driver.answer(ui::Result::Yes);
    giveUpPassword(driver);
    bank.mnuResetSuitability_Click();
    QCOMPARE(file.count("SELECT Useable FROM Slides WHERE SlideNo=1"), 0);

    driver.answer(ui::Result::Yes);
    acceptPassword(driver, QStringLiteral("any")); // no password set
    bank.mnuResetSuitability_Click();
    QCOMPARE(driver.messages.last().text, QStringLiteral("Reset slide useability?"));
    QCOMPARE(file.count("SELECT Useable FROM Slides WHERE SlideNo=1"), 1);
    QCoreApplication::processEvents();
    // White instead of red on the highlight: the list has picked up the new value by itself,
    // without the test refreshing it.
    QCOMPARE(bank.Table1->paintStyle(0, 2, true).foreground, White);
}

void TestRefSlides::deleteKeepsSetsAndCounts() {
    DataFile file;
    for (int no = 1; no <= 3; ++no)
        file.slide(no, QStringLiteral("s%1").arg(no), Erm);
    file.set(2, 0, 2);
    // A count for the slide's set, so that the test can tell whether deleting the slide reaches
    // down into SlideSets or CountData. Both must keep their rows.
    file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Fibres) VALUES (2, 0, 50)");
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    QVERIFY(selectSlide(bank, 2));

    driver.answer(ui::Result::No);
    bank.DeleteSlide();
    QCOMPARE(file.count("SELECT count(*) FROM Slides"), 3);

    driver.answer(ui::Result::Yes);
    bank.DeleteSlide();
    QCOMPARE(driver.messages.last().text, QStringLiteral("Delete Slide No 2"));
    QCOMPARE(driver.messages.last().title, QStringLiteral("Delete Slide"));
    QCOMPARE(file.count("SELECT count(*) FROM Slides WHERE SlideNo=2"), 0);
    QCOMPARE(file.count("SELECT count(*) FROM SlideSets WHERE SlideNo=2"), 1);
    QCOMPARE(file.count("SELECT count(*) FROM CountData WHERE SlideNo=2"), 1);
    QCOMPARE(column(bank.Table1, 1), ints({1, 3}));
    QCOMPARE(bank.Table1->cellValue(bank.Table1->row(), 1).toInt(), 1); // the slide before it

    // The first slide gone, the next one becomes current; the last gone, the list is empty.
    driver.answer(ui::Result::Yes);
    bank.DeleteSlide();
    QCOMPARE(bank.Table1->cellValue(bank.Table1->row(), 1).toInt(), 3);
    QVERIFY(bank.btnDelete->isEnabled());
    driver.answer(ui::Result::Yes);
    bank.DeleteSlide();
    QCOMPARE(bank.Table1->rowCount(), 0);
    QVERIFY(!bank.btnDelete->isEnabled());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRefSlides::deleteThatFailsAndIsIgnoredMovesOn() {
    DataFile file;
    for (int no = 1; no <= 3; ++no)
        file.slide(no, QStringLiteral("s%1").arg(no), Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    QVERIFY(selectSlide(bank, 2));
    bank.Data1->sync(); // as the event loop does once it falls idle

    // Makes the database refuse the delete itself, after the question has been answered with Yes.
    file.database->execute(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON Slides "
                                          "BEGIN SELECT RAISE(ABORT, 'the slide is kept'); END"));
    driver.answer(ui::Result::Yes);
    // The answers are used in order: Yes to the question, then Ignore to the error that follows.
    driver.answer(ui::Result::Ignore);
    bank.DeleteSlide();
    QCOMPARE(driver.messages.size(), 2);
    QVERIFY(driver.messages.last().title.endsWith(QStringLiteral("/41")));
    // Slide 2 is still listed because the delete failed, yet the list stands on slide 1, just as
    // after a delete that worked.
    QCOMPARE(column(bank.Table1, 1), ints({1, 2, 3}));
    QCOMPARE(bank.Table1->cellValue(bank.Table1->row(), 1).toInt(), 1);
    // The wait cursor must be taken away on the path through the error too, or it would stay after
    // the command has ended.
    QVERIFY(!ui::hourglass());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRefSlides::commentsOfSlideAndSetAndHelp() {
    DataFile file;
    file.slide(1, "one", Erm);
    file.slide(2, "two", Erm);
    file.set(2, 0, 2);
    file.set(2, 1, 2);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    QVERIFY(selectSlide(bank, 2));
    bank.Table2->setCurrentIndex(bank.Table2->model()->index(1, 3));
    QStringList captions;
    driver.onModal(QStringLiteral("FrmComments"), [&](QDialog* d) {
        auto* editor = static_cast<FrmComments*>(d);
        captions.append(editor->windowTitle());
        editor->txtComment->setPlainText(modeCode(g_Mode));
        editor->cmdOK_Click();
    });
    bank.mnuSlide->trigger();
    bank.mnuDataSet->trigger();
    QCOMPARE(captions, (QStringList{"Comments - Slide No 2", "Comments - Slide No: 2, Set: 1"}));
    QCOMPARE(file.database->scalar("SELECT Comment FROM Slides WHERE SlideNo=2").toString(),
             QStringLiteral("S"));
    QCOMPARE(file.database->scalar("SELECT Comment FROM SlideSets WHERE SetNo=1").toString(),
             QStringLiteral("I"));
    // Set 0 of the same slide must stay without a comment: the update has to name the set as well
    // as the slide.
    QCOMPARE(file.count("SELECT count(*) FROM SlideSets WHERE Comment IS NOT NULL"), 1);
    QCoreApplication::processEvents();
    QCOMPARE(bank.Table1->cellValue(1, 0), QVariant(-1));
    QCOMPARE(bank.Table2->cellValue(1, 1), QVariant(-1));

    ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
    bank.show();
    QVERIFY(QTest::qWaitForWindowActive(&bank));
    QTest::keyClick(&bank, Qt::Key_F1);
    QTest::keyClick(bank.Table1, Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(driver.helpShown, (QList<int>{190, 190})); // whatever shift keys are held
}

// A usable slide without a set: the Comments menu offers no set comments and says why; the item given
// all the same says so plainly, with no error prompt and no empty editor.
void TestRefSlides::setCommentsOfASlideWithoutASet() {
    DataFile file;
    file.slide(1, "one", Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    bank.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bank));
    QVERIFY(selectSlide(bank, 1));
    QCOMPARE(bank.Table2->rowCount(), 0);
    bank.tb1_ButtonClick(QStringLiteral("Comments"));
    // Waits for the menu instead of checking at once, since it may open only after the button's
    // call has returned.
    QVERIFY(QTest::qWaitFor([&] { return bank.mnuComments->isVisible(); }, 2000));
    QVERIFY(bank.mnuSlide->isEnabled());
    QVERIFY(!bank.mnuDataSet->isEnabled());
    QCOMPARE(bank.mnuDataSet->text(), QStringLiteral("&Data Set Comments (this slide has no set yet)"));
    bank.mnuComments->hide();
    driver.answer(ui::Result::OK);
    // Called directly, because the disabled menu item would not pass the command on. The method
    // therefore has to check for itself that there is a set.
    bank.EditSetComments();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text,
             QStringLiteral("Slide No 1 has no data set yet, so there are no set comments to write."));
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmComments")));
}

void TestRefSlides::commandsAndDoubleClicksOpenTheirWindows() {
    DataFile file;
    file.slide(1, "one", Erm, true, 2, "slide note");
    file.slide(2, "two", Erm);
    file.set(1, 0, 2, 10.0, "set note");
    file.set(1, 1, 2);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    QStringList opened; // window and the mode it was opened with
    // Both handlers note the mode and cancel, so the openings are recorded in order and leave the
    // data as it was for the next step.
    driver.onModal(QStringLiteral("FrmSlideData"), [&](QDialog* d) {
        opened.append(QStringLiteral("set ") + modeCode(g_Mode));
        static_cast<FrmSlideData*>(d)->cmdCancel_Click();
    });
    driver.onModal(QStringLiteral("FrmComments"), [&](QDialog* d) {
        opened.append(QStringLiteral("comments ") + modeCode(g_Mode));
        static_cast<FrmComments*>(d)->cmdCancel_Click();
    });
    FrmRefSlides bank;
    bank.show();
    QVERIFY(QTest::qWaitForWindowActive(&bank));
    auto doubleClick = [&](grid::DataGrid* grid, int row, int col) {
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                           grid->visualRect(grid->model()->index(row, col)).center());
        QCoreApplication::processEvents();
    };

    bank.tb1_ButtonClick(QStringLiteral("Add"));
    bank.tb1_ButtonClick(QStringLiteral("View"));
    QCOMPARE(opened, (QStringList{"set A", "set E"}));

    opened.clear();
    doubleClick(bank.Table1, 0, 2); // the Slide ID: nothing
    doubleClick(bank.Table1, 1, 0); // a slide without a comment: nothing
    QCOMPARE(opened, QStringList());
    // The double-click on the second row made slide 2 current, and it has no sets. Slide 1 has to
    // be chosen again before the set list has rows to click on.
    QVERIFY(selectSlide(bank, 1));
    doubleClick(bank.Table1, 0, 0);
    doubleClick(bank.Table2, 0, 1); // the set's comment sign
    doubleClick(bank.Table2, 1, 1); // a set without a comment opens the set
    doubleClick(bank.Table2, 0, 4);
    QCOMPARE(opened, (QStringList{"comments S", "comments I", "set E", "set E"}));

    // Escape does not close the bank; Alt+C does.
    bank.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&bank));
    QTest::keyClick(bank.Table1, Qt::Key_Escape);
    QVERIFY(bank.isVisible());
    QTest::keyClick(bank.Table1, Qt::Key_C, Qt::AltModifier);
    QVERIFY(!bank.isVisible());
    QVERIFY(driver.unexpected.isEmpty());
}

// Print stays off until there is a print window to open; it then hands over the slide and the name
// of its counting rules, keeping the last name when the slide's rules are not in the list.
void TestRefSlides::printSetsWhatThePrintWindowReads() {
    DataFile file;
    file.slide(1, "erm-one", Erm);
    file.slide(2, "lost-rules", 99);
    file.set(1, 0, 2);
    file.set(2, 0, 2);
    // With 0 the bank lists the slides of all rules. Slide 2 has to be listed although its rules,
    // 99, are not among the known ones.
    g_DefaultRules = 0;
    ui::TestDriver driver;
    {
        FrmRefSlides bank;
        QVERIFY(bank.btnView->isEnabled());
        QVERIFY(!bank.btnPrint->isEnabled());
    }
    QStringList printed;
    core::registerWindow(core::window::Print, [&](QWidget* opener, const core::SheetRequest& request) {
        QCOMPARE(opener->objectName(), QStringLiteral("FrmRefSlides"));
        printed.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(core::sheetName(request.kind))
                           .arg(request.slideNo)
                           .arg(request.slideId, request.rulesName));
    });
    {
        FrmRefSlides bank;
        QVERIFY(bank.btnPrint->isEnabled());
        // A value that must not survive: the first print replaces it with ERM, and the second
        // finds no name for rules 99 and so hands over ERM again.
        g_RulesName = QStringLiteral("before");
        bank.tb1_ButtonClick(QStringLiteral("Print"));
        QVERIFY(selectSlide(bank, 2));
        bank.tb1_ButtonClick(QStringLiteral("Print"));
    }
    // The registration outlives this test, and its handler refers to the local list, so it has to
    // be removed before the function ends.
    core::unregisterWindow(core::window::Print);
    QCOMPARE(printed, (QStringList{"REF 1 erm-one ERM", "REF 2 lost-rules ERM"}));
}

// The grids take the height the rest leaves (1400 twips); the bottom row stays 375 twips above the
// bottom; widths and left edges stay; a client area of 1400 twips or less moves nothing.
void TestRefSlides::resizeStretchesTheGridsAndKeepsTheBottomRow() {
    DataFile file;
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmRefSlides bank;
    bank.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bank));
    const QRect slidesBefore = bank.Table1->geometry();
    const QRect setsBefore = bank.Table2->geometry();
    // The number of twips in a pixel. In whole numbers 1400 / 15 is 93 and 375 / 15 is 25, so at a
    // height of 600 the grids are 507 high and the bottom row starts at 575.
    const int twip = 15;
    bank.resize(bank.width(), 600);
    QCoreApplication::processEvents();
    QCOMPARE(bank.Table1->height(), 600 - 1400 / twip);
    QCOMPARE(bank.Table2->height(), bank.Table1->height());
    QCOMPARE(bank.chkListOrder->y(), 600 - 375 / twip);
    QCOMPARE(bank.fraKey->y(), bank.chkListOrder->y());
    QCOMPARE(bank.Line1->height(), bank.Label1->height() + bank.Table1->height());
    QCOMPARE(bank.Table1->x(), slidesBefore.x());
    QCOMPARE(bank.Table1->width(), slidesBefore.width());
    QCOMPARE(bank.Table2->x(), setsBefore.x());
    QCOMPARE(bank.Table2->width(), setsBefore.width());

    // 93 pixels are 1395 twips, just under the limit. The grids and the bottom row must keep the
    // values from the height of 600 instead of shrinking to nothing or less.
    bank.resize(bank.width(), 1400 / twip);
    QCoreApplication::processEvents();
    QCOMPARE(bank.Table1->height(), 600 - 1400 / twip);
    QCOMPARE(bank.chkListOrder->y(), 600 - 375 / twip);
}

// A new slide of other counting rules than the list shows is not found in the list after the save:
// the set list must show the sets of the slide the list stands on.
void TestRefSlides::setListFollowsListAfterSaveOutsideFilter() {
    DataFile file;
    file.slide(1, "erm-one", Erm);
    file.set(1, 0, 2);
    // Fixes the number the next slide gets, so that the message and the queries below can name it.
    file.database->execute("UPDATE Vals SET NextSlide=42");
    file.database->execute("INSERT INTO Counters (id, Current) VALUES ('ABE', 1)");
    g_DefaultRules = Erm;
    g_InitialCounts = 2;
    g_GraticuleArea = QStringLiteral("0.5");
    ui::TestDriver driver;
    FrmRefSlides bank;

    driver.onModal(QStringLiteral("FrmSlideData"), [](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->TxtRef->setText(QStringLiteral("who-new"));
        // This choice puts the new slide outside the ERM list behind the window, which is the case
        // under test.
        w->cmbRules->setCurrentIndex(w->cmbRules->findText(QStringLiteral("WHO")));
        QCOMPARE(w->setRowCount(), 2);
        fillCounts(w, 2);
        w->cmdOK->click();
    });
    driver.answer(ui::Result::OK); // the new slide's number
    bank.AddSlide();
    QVERIFY2(driver.sawMessage("as slide no 42"), "the set window saved the slide");
    QCOMPARE(file.count("SELECT count(*) FROM SlideSets WHERE SlideNo=42"), 1);

    // The save stored a set for slide 42, but the list still stands on slide 1. The set list must
    // hold the one set of slide 1; a set of slide 42 here would no longer match the row that is
    // current.
    QCOMPARE(bank.Table1->cellValue(bank.Table1->row(), 1).toInt(), 1);
    QCOMPARE(bank.Data2->recordset()->recordCount(), 1);
    QCOMPARE(bank.Data2->recordset()->value("SlideNo").toInt(), 1);
}

// A list that shows no slide (rules without slides, or no rules chosen) and a slide added under other
// rules: the list stays empty, the set list with it, and nothing but the slide's number is shown.
void TestRefSlides::addFromAnEmptyList_data() {
    QTest::addColumn<bool>("rulesChosen");
    QTest::newRow("rules without slides") << true;
    QTest::newRow("no rules chosen") << false;
}

void TestRefSlides::addFromAnEmptyList() {
    QFETCH(bool, rulesChosen);
    DataFile file;
    file.database->execute("INSERT INTO Rules (Ref, Name, Description) VALUES (99, 'Empty', 'none yet')");
    file.database->execute("UPDATE Vals SET NextSlide=42");
    file.database->execute("INSERT INTO Counters (id, Current) VALUES ('ABE', 1)");
    // 99 is the rules row just added, which has no slides. 98 has no row at all, so nothing is
    // chosen in the box.
    g_DefaultRules = rulesChosen ? 99 : 98;
    g_InitialCounts = 2;
    g_GraticuleArea = QStringLiteral("0.5");
    ui::TestDriver driver;
    FrmRefSlides bank;
    bank.show();
    QCOMPARE(bank.cmbRules->currentText(), rulesChosen ? QStringLiteral("Empty") : QString());

    // Two rounds, because the second slide is added from the state that the first save left
    // behind. They get the numbers 42 and 43.
    for (const QString& id : {QStringLiteral("erm-a"), QStringLiteral("erm-b")}) {
        driver.onModal(QStringLiteral("FrmSlideData"), [&](QDialog* d) {
            auto* w = static_cast<FrmSlideData*>(d);
            w->TxtRef->setText(id);
            w->cmbRules->setCurrentIndex(w->cmbRules->findText(QStringLiteral("ERM")));
            fillCounts(w, 2);
            w->cmdOK->click();
        });
        driver.answer(ui::Result::OK); // the new slide's number
        // Clicks the real toolbar button instead of calling AddSlide, so that whatever follows
        // from the click is run as well.
        QTest::mouseClick(bank.tb1->widgetForAction(bank.btnAdd), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Paints the window at once with both lists empty, so that an error raised while drawing
        // is caught by the check on the next line.
        bank.repaint();
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral(" | "))));
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(driver.sawMessage(QStringLiteral("as slide no ")));
        // Empties the record, so that the count of one message holds for each round on its own.
        driver.clearRecord();
    }
    QCOMPARE(file.count("SELECT count(*) FROM SlideSets WHERE SlideNo IN (42, 43)"), 2);
    QCOMPARE(bank.Table1->rowCount(), 0);
    QVERIFY(!bank.Data2->hasCurrentRecord());
    QVERIFY(!bank.btnView->isEnabled());
}

// A failure inside the save's transaction, answered Abort while the bank behind follows its lists: the
// set window stays open with what was typed, nothing is stored, and the next OK saves.
void TestRefSlides::failedSaveKeepsTheWindowAndItsEntries() {
    DataFile file;
    file.slide(1, "erm-one", Erm);
    file.set(1, 0, 2);
    file.database->execute("UPDATE Vals SET NextSlide=42");
    file.database->execute("INSERT INTO Counters (id, Current) VALUES ('ABE', 1)");
    // Refuses the counts, so the save fails on a CountData row. The Slides and SlideSets totals
    // checked further down show that nothing of the new slide was left in those tables.
    file.database->execute("CREATE TRIGGER refuse BEFORE INSERT ON CountData BEGIN "
                           "SELECT RAISE(ABORT, 'CountData is read-only'); END");
    g_DefaultRules = Erm;
    g_InitialCounts = 2;
    g_GraticuleArea = QStringLiteral("0.5");
    ui::TestDriver driver;
    FrmRefSlides bank;

    driver.onModal(QStringLiteral("FrmSlideData"), [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->TxtRef->setText(QStringLiteral("erm-new"));
        fillCounts(w, 2);
        driver.answer(ui::Result::Abort);
        // While the error is up the bank reads its lists again.
        driver.whileMessageShown = [&](const ui::RecordedMessage&) {
            bank.Data1->refresh();
            bank.Data2->refresh();
        };
        // False means that the slide was not saved. The handler stays inside the open window, so
        // the same entries can be used for a second try.
        QVERIFY(!w->cmdOK_Click());
        // Removed before the second save, whose message about the slide's number must not set off
        // another reading of the lists.
        driver.whileMessageShown = nullptr;
        QVERIFY(w->isVisible());
        QCOMPARE(w->ReadGridCell(1, ColFibres).toString(), QStringLiteral("5"));
        QCOMPARE(bank.Table1->rowCount(), 1);
        QCOMPARE(w->TxtRef->text(), QStringLiteral("erm-new"));
        // The one slide and the one set are those added at the start of the test.
        QCOMPARE(file.count("SELECT count(*) FROM Slides"), 1);
        QCOMPARE(file.count("SELECT count(*) FROM SlideSets"), 1);

        file.database->execute("DROP TRIGGER refuse");
        driver.answer(ui::Result::OK); // the new slide's number
        QVERIFY(w->cmdOK_Click());
    });
    bank.AddSlide();
    // The slide still gets number 42, so the failed try used up no number, and both rows of counts
    // are there once.
    QCOMPARE(file.count("SELECT count(*) FROM CountData WHERE SlideNo=42"), 2);
    // The new slide was left with the ERM rules of the list, so this time it does appear beside
    // slide 1.
    QCOMPARE(bank.Table1->rowCount(), 2);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRefSlides)
#include "test_refslides.moc"
