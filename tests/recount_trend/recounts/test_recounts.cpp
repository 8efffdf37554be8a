// The recount register (its query, lists, colours and commands) and adding a recount: the analyst
// lists and the typed analyst, the entry checks, the preview with the limits and the verdict, and what
// is stored.

#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "core/registers/WindowRegistry.h"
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
#include "recount_trend/FrmAddRecount.h"
#include "recount_trend/FrmCalcRecountData.h"
#include "recount_trend/FrmRecountData.h"

#include "support/DateEntry.h"
#include "support/Modes.h"
#include "support/Prototype.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <cmath>

namespace {

// Rules number 1, which the register window shows as ERM when it is the default. Rows written
// through DataFile::recount spell it as a plain 1, and previewAndSave checks that the new row is
// stored under it.
constexpr int Erm = 1;

// A copy of the prototype with three counters, one of them retired.
class DataFile {
public:
    // The order matters: the prototype must be copied before it is opened, and g_DatabasePath must
    // be set before a Register is built, since Register opens the database by that path. The
    // settings folder moves to the temporary directory too, so a saved default never touches the
    // user's own settings.
    DataFile() {
        path = dir.filePath(QStringLiteral("tests.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        core::setSettingsFolder(dir.path());
        // The counters go in out of alphabetical order, with a retired one between them, so a list
        // reading ABC, KLM proves both the sorting and the filter on Current.
        database->execute(QStringLiteral("INSERT INTO Counters (id, Name, Current) VALUES ('KLM', 'Kim', 1), "
                                         "('OLD', 'Retired', 0), ('ABC', 'Ann', 1)"));
    }
    int recounts() { return database->scalar(QStringLiteral("SELECT count(*) FROM Recounts")).toInt(); }
    // A stored recount: rules, recounting analyst, verdict (Null: none), comment.
    void recount(const char* sample, int rules, const char* analyst, const QVariant& status,
                 const QVariant& comment = {}) {
        // The date is midnight on 1 January 2021 plus one minute for each recount already stored:
        // the first row gets 00:00, the second 00:01. Lists ordered by date therefore show the
        // rows in the order in which a test added them.
        database->execute(
            QStringLiteral("INSERT INTO Recounts (Date, SampleID, Rules, Analyst2, Status, Comment) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {QDateTime(QDate(2021, 1, 1), QTime(0, 0).addSecs(60 * recounts())), sample, rules, analyst,
             status, comment});
    }
    // Gives an empty text when the settings file can't be opened, so a check that a key is absent
    // also passes when nothing has been saved yet.
    QString settings() {
        QFile file(core::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    // Declared first and so destroyed last: this object lets go of its database handle before the
    // directory holding the file is removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// What the dialog reads of the recount register: its rows, rules and counter lists.
struct Register {
    // Needs a DataFile to exist already, as g_DatabasePath names the file to open. It stands in
    // for the register window, so the dialog can be tested without one.
    Register() {
        data.setDatabase(db::Database::open(g_DatabasePath));
        // The source has no filter on rules or analyst, so a test sees each stored recount, and
        // the order by date puts a recount saved with a later date last.
        data.setRecordSource(QStringLiteral("Select * from Recounts order by date"));
        data.refresh();
        rules.addItem(QStringLiteral("(All)"), 0);
        rules.addItem(QStringLiteral("ERM"), Erm);
        rules.setCurrentIndex(1);
        counter.addItem(QStringLiteral("(All)"), 0);
        counter.addItem(QStringLiteral("ABC"), 1);
        counter.setCurrentIndex(1);
    }
    // The texts and the rules number are read at the moment of the call, so a test that changes a
    // list must ask for a new opener. The data control is handed over by address and must outlive
    // the dialog.
    AddRecountOpener opener() {
        return {&data, rules.currentText(), rules.currentData(), counter.currentText()};
    }
    grid::DataControl data;
    QComboBox rules;
    QComboBox counter;
};

// Entries go by position: date, sample, original analyst, fibres and fields, then recount analyst,
// fibres and fields. A shorter list leaves the remaining boxes alone. The texts are set directly
// rather than typed, so no key handling takes part.
void fill(FrmAddRecount& dialog, const QStringList& entries) {
    QLineEdit* boxes[] = {dialog.TxtDate,    dialog.txtSampleID, dialog.cmbAnalyst1->lineEdit(),
                          dialog.txtFibres1, dialog.txtFields1,  nullptr,
                          dialog.txtFibres2, dialog.txtFields2};
    for (int i = 0; i < entries.size(); ++i) {
        // The null place is the recount analyst, who is picked from the list instead of typed. A
        // text that is not listed gives index -1, which leaves nobody selected.
        if (boxes[i])
            boxes[i]->setText(entries[i]);
        else
            dialog.cmbAnalyst2->setCurrentIndex(dialog.cmbAnalyst2->findText(entries[i]));
    }
}

// Valid entries that give a recount within the limits: 37 fibres in 50 fields become 37 * 100 / 50
// = 74 for the original 100 fields, against limits of 29.65 and 85.64 for 50 fibres. The date is
// day first, 12 March 2021, and XYZ is not among the counters. Tests copy the list and change one
// or two entries.
const QStringList Typical = {"12/3/21", "S-1", "XYZ", "50", "100", "ABC", "37", "50"};

// Holds copies of what the preview showed, taken while it was open, so the checks can run after
// the dialog has closed.
struct Preview {
    QString norm, lower, upper, limitsTitle, verdict;
    bool red = false;
};

// Column 2 holds the sample ID. The rows come in the order shown, so comparing the result checks
// the filter and the order together.
QStringList samples(const FrmRecountData& reg) {
    QStringList shown;
    for (int r = 0; r < reg.Table1->rowCount(); ++r)
        shown << reg.Table1->cellText(r, 2);
    return shown;
}

QStringList entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// A text that is not listed clears the selection. Choosing the entry that is already current
// changes nothing, so no change signal follows.
void choose(QComboBox* list, const QString& text) {
    list->setCurrentIndex(list->findText(text));
}

// Makes the row current as well as selected, which the delete command and the painting of the
// current row depend on.
void selectRow(FrmRecountData& reg, int row, int col = 2) {
    reg.Table1->setCurrentIndex(reg.Table1->model()->index(row, col));
}

} // namespace

class TestRecounts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row. Defaults, names and
    // modes live in globals and would carry over otherwise. Registered windows must go too: the
    // print window registered by commandsOpenTheirWindows refers to that test's local variables.
    void init() {
        resetGlobals();
        core::clearRegisteredWindows();
    }
    void listQuery_data();
    void listQuery();
    void registerFilters();
    void withoutDefaultRulesEveryRecountIsListed();
    void outsideLimitsInRed();
    void commandsOpenTheirWindows();
    void deleteInEditMode();
    void opensWithAnalystsAndToday();
    void originalAnalystTakesFourCharacters();
    void typedOriginalAnalystIsStored_data();
    void typedOriginalAnalystIsStored();
    void dateBeforeTheEarliestIsRefused();
    void entryChecks_data();
    void entryChecks();
    void previewAndSave_data();
    void previewAndSave();
    void cancelledPreviewKeepsTheDialog();
    void valuesBeyondASingleStopBeforePreview_data();
    void valuesBeyondASingleStopBeforePreview();
    void largeLimitsFitThePreview();
    void failedSaveKeepsTheDialog();
    void counterWithoutCurrentIsPassedOver();
    void futureDateIsAskedAbout();
};

// Rules 0 and the text "(All)" each mean no condition. The values travel as parameters, so the
// quote in O'N needs no doubling and can't break the statement.
void TestRecounts::listQuery_data() {
    QTest::addColumn<int>("rules");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::newRow("all") << 0 << "(All)"
                         << "Select * from Recounts order by date" << QVariantList{};
    QTest::newRow("rules") << 3 << "(All)"
                           << "Select * from Recounts where rules=? order by date" << QVariantList{3};
    QTest::newRow("analyst") << 0 << "O'N"
                             << "Select * from Recounts where Analyst2=? order by date"
                             << QVariantList{"O'N"};
    // With both conditions the parameters must follow the order of the question marks: rules
    // first, then the analyst.
    QTest::newRow("both") << 1 << "ABC"
                          << "Select * from Recounts where rules=? and Analyst2=? order by date"
                          << QVariantList{1, "ABC"};
}

void TestRecounts::listQuery() {
    QFETCH(int, rules);
    QFETCH(QString, counter);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    // The query is built from its two arguments alone, so this test needs neither a database nor a
    // window.
    const recount_trend::RecountQuery query = recount_trend::RecountListQuery(rules, counter);
    QCOMPARE(query.sql, sql);
    QCOMPARE(query.params, params);
}

void TestRecounts::registerFilters() {
    DataFile file;
    // ABC gets a microscope and the trainee mark so that the test can see them reach the globals,
    // and later see them cleared when a counter without them is chosen.
    file.database->execute(QStringLiteral("UPDATE Counters SET MicNo='M-7', Trainee=1 WHERE id='ABC'"));
    // The doubled quote is SQL for the ID O'N. Its Name is Null, which has to come out as an empty
    // name in the heading.
    file.database->execute(
        QStringLiteral("INSERT INTO Counters (id, Name, Current) VALUES ('O''N', NULL, 1)"));
    file.recount("erm-abc", 1, "ABC", true);
    file.recount("who-abc", 2, "ABC", false);
    file.recount("erm-klm", 1, "KLM", {});
    file.recount("erm-quote", 1, "O'N", true);
    // Set before the window is built and shown, because the rules it starts with come from this
    // global.
    g_DefaultRules = 1;
    ui::TestDriver driver;
    FrmRecountData reg;
    QVERIFY(samples(reg).isEmpty()); // nothing is listed before the window shows
    reg.show();
    // OLD is missing because it is not current. The other counters are sorted by ID, although KLM
    // was inserted before ABC.
    QCOMPARE(entries(reg.CmbCounter), (QStringList{"(All)", "ABC", "KLM", "O'N"}));
    QCOMPARE(reg.CmbCounter->currentText(), QStringLiteral("(All)"));
    QCOMPARE(samples(reg), (QStringList{"erm-abc", "erm-klm", "erm-quote"}));
    QCOMPARE(g_CounterName, QStringLiteral("All Counters"));
    QCOMPARE(g_Headings[2].toString(), QStringLiteral("Name: All Counters"));
    QCOMPARE(g_RulesName, QStringLiteral("ERM"));
    // Add stays disabled until both one set of rules and one counter are chosen. Here the counter
    // is still "(All)"; further down it is the rules that are.
    QVERIFY(!reg.commandEnabled(QStringLiteral("Add")));

    choose(reg.CmbCounter, QStringLiteral("ABC"));
    QCOMPARE(samples(reg), QStringList{"erm-abc"});
    QCOMPARE(g_CounterName, QStringLiteral("Ann"));
    QCOMPARE(g_MicroscopeNo, QStringLiteral("M-7"));
    QVERIFY(g_CounterIsTrainee);
    QVERIFY(reg.commandEnabled(QStringLiteral("Add")));

    // Going from ABC to a counter with no name or microscope shows that the globals are emptied
    // rather than left holding M-7 and the trainee mark.
    choose(reg.CmbCounter, QStringLiteral("O'N"));
    QCOMPARE(samples(reg), QStringList{"erm-quote"});
    QCOMPARE(g_Headings[2].toString(), QStringLiteral("Name: "));
    QCOMPARE(g_MicroscopeNo, QString());
    QVERIFY(!g_CounterIsTrainee);

    choose(reg.CmbCounter, QStringLiteral("ABC"));
    // With all rules the counter's filter remains, so ABC's recounts under both rules are listed.
    // "(All)" is not saved as the default rules, as the settings check below confirms.
    choose(reg.cmbRules, QStringLiteral("(All)"));
    QCOMPARE(samples(reg), (QStringList{"erm-abc", "who-abc"}));
    QVERIFY(!reg.commandEnabled(QStringLiteral("Add")));
    QVERIFY(!file.settings().contains(QStringLiteral("DefaultRules")));

    // Real rules do become the new default, both in the global and in the settings file, while the
    // list is still narrowed to ABC.
    choose(reg.cmbRules, QStringLiteral("WHO"));
    QCOMPARE(samples(reg), QStringList{"who-abc"});
    QCOMPARE(g_RulesName, QStringLiteral("WHO"));
    QCOMPARE(g_DefaultRules, 2);
    QVERIFY(file.settings().contains(QStringLiteral("DefaultRules=2")));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRecounts::withoutDefaultRulesEveryRecountIsListed() {
    DataFile file;
    file.recount("erm", 1, "ABC", true);
    file.recount("who", 2, "KLM", true);
    // A default that is not among the rules falls back to "(All)" without a message, and the
    // counter's filter still works on its own afterwards.
    g_DefaultRules = 7; // rules since deleted
    ui::TestDriver driver;
    FrmRecountData reg;
    reg.show();
    QCOMPARE(reg.cmbRules->currentText(), QStringLiteral("(All)"));
    QCOMPARE(samples(reg), (QStringList{"erm", "who"}));
    choose(reg.CmbCounter, QStringLiteral("KLM"));
    QCOMPARE(samples(reg), QStringList{"who"});
    QVERIFY(driver.messages.isEmpty());
}

// Only a recount judged outside its limits is red, and only in its recount columns.
void TestRecounts::outsideLimitsInRed() {
    DataFile file;
    file.recount("within", 1, "ABC", true);
    file.recount("outside", 1, "ABC", false);
    // A Null verdict must not be read as False: this recount was never judged, so it stays
    // uncoloured like the one within its limits.
    file.recount("not judged", 1, "ABC", {});
    g_DefaultRules = 1;
    ui::TestDriver driver;
    FrmRecountData reg;
    reg.show();
    // The current row is painted differently, so it is kept off the row under test until the end.
    selectRow(reg, 0);
    const QColor red(255, 0, 0);
    for (int col = 0; col < reg.Table1->columnCount(); ++col) {
        // Columns 6 to 9 are the recount's. In the other columns an invalid QColor means that the
        // grid's own colours are left as they are.
        const bool recountCol = col >= 6 && col <= 9;
        const grid::CellStyle outside = reg.Table1->paintStyle(1, col, false);
        QCOMPARE(outside.background, recountCol ? red : QColor());
        QCOMPARE(outside.foreground, recountCol ? QColor(Qt::black) : QColor());
        QVERIFY(reg.Table1->paintStyle(0, col, false).isPlain());
        QVERIFY(reg.Table1->paintStyle(2, col, false).isPlain());
    }
    // On the current row the two colours change places, red text on black, so a recount outside
    // its limits can still be told from the others when it is highlighted.
    selectRow(reg, 1);
    const grid::CellStyle current = reg.Table1->paintStyle(1, 7, true);
    QCOMPARE(current.background, QColor(Qt::black));
    QCOMPARE(current.foreground, red);
}

void TestRecounts::commandsOpenTheirWindows() {
    DataFile file;
    file.recount("noted", 1, "ABC", true, "checked");
    file.recount("plain", 1, "ABC", true);
    g_DefaultRules = 1;
    ui::TestDriver driver;
    QStringList opened;
    // The mode is noted at the moment the comments window opens, because that window reads the
    // global to know how it was called. Cancel then closes it so that the test can go on.
    driver.onModal(QStringLiteral("FrmComments"), [&](QDialog* d) {
        opened << QStringLiteral("comments ") + modeCode(g_Mode);
        static_cast<FrmComments*>(d)->cmdCancel_Click();
    });
    {
        // This first window is built while no FrmRecDataPrint is registered, so Print has nothing
        // to open and is disabled. The block closes the window before the second one is made.
        FrmRecountData reg;
        reg.show();
        QVERIFY(reg.commandEnabled(QStringLiteral("Comments")));
        QVERIFY2(!reg.commandEnabled(QStringLiteral("Print")), "no print dialog yet");
    }
    core::registerWindow(
        QStringLiteral("FrmRecDataPrint"), [&](QWidget* opener, const core::SheetRequest& request) {
            opened << QStringLiteral("print ") + core::sheetName(request.kind) + u' ' + opener->objectName();
        });
    FrmRecountData reg;
    reg.show();
    QVERIFY(QTest::qWaitForWindowActive(&reg));
    // A view receives its mouse events through its viewport, so the click goes there, at the
    // centre of the row's first cell.
    auto doubleClick = [&](int row) {
        QTest::mouseDClick(reg.Table1->viewport(), Qt::LeftButton, {},
                           reg.Table1->visualRect(reg.Table1->model()->index(row, 0)).center());
    };
    // The single "comments E" in the list below proves that this double click opened nothing: had
    // it done so, there would be two.
    doubleClick(1); // no comment: nothing
    doubleClick(0);
    reg.runCommand(QStringLiteral("Print"));
    QCOMPARE(opened, (QStringList{"comments E", "print RECOUNT FrmRecountData"}));
    ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
    QTest::keyClick(reg.Table1, Qt::Key_F1);
    QCOMPARE(driver.helpShown, QList<int>{270});

    // Add with a real counter and rules: the new recount is listed and current.
    choose(reg.CmbCounter, QStringLiteral("ABC"));
    // The handler has to be in place before Add runs, since the command does not return until the
    // modal dialog has closed. The dialog opens in Add mode and is filled and confirmed from
    // inside the handler.
    driver.onModal(QStringLiteral("FrmAddRecount"), [&](QDialog* d) {
        auto* dialog = static_cast<FrmAddRecount*>(d);
        QCOMPARE(g_Mode, Mode::Add);
        fill(*dialog, Typical);
        dialog->cmdOK_Click();
    });
    driver.onModal(QStringLiteral("FrmCalcRecountData"), [](QDialog* d) { d->accept(); });
    // Fixing the clock at 2024 makes the entered date, 12 March 2021, a past one, so no question
    // about a future date interrupts the save. It is still later than the two stored rows, so the
    // new one is listed third, at row 2.
    driver.setNow(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    reg.runCommand(QStringLiteral("Add"));
    QCOMPARE(samples(reg), (QStringList{"noted", "plain", "S-1"}));
    QCOMPARE(reg.Table1->row(), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

// Ctrl+Shift+Delete in edit mode deletes the current recount and nothing else, without a further message.
void TestRecounts::deleteInEditMode() {
    DataFile file;
    // The stored password is the MD5 of the word in capitals, while the prompt is given small
    // letters. That edit mode is entered shows that the case typed makes no difference.
    file.database->execute(QStringLiteral("UPDATE Vals SET Pwd=?"),
                           {core::ComputeMd5Hex(QStringLiteral("SECRET"))});
    file.recount("first", 1, "ABC", true);
    file.recount("second", 1, "ABC", false);
    g_DefaultRules = 1;
    ui::TestDriver driver;
    FrmRecountData reg;
    reg.show();
    QVERIFY(QTest::qWaitForWindowActive(&reg));
    driver.onModal(QStringLiteral("FrmPassword"), [](QDialog* d) {
        auto* prompt = static_cast<FrmPassword*>(d);
        prompt->TxtPassword->setText(QStringLiteral("secret"));
        prompt->cmdOK_Click();
    });
    // Queued beforehand for the message shown on the way into edit mode, as a message box waits
    // for its answer.
    driver.answer(ui::Result::OK);
    QTest::keyClick(reg.Table1, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(reg.editing());
    selectRow(reg, 1);
    // Drops the messages from entering edit mode, so the count of one below stands for the delete
    // question alone.
    driver.clearRecord();
    driver.answer(ui::Result::Yes);
    QTest::keyClick(reg.Table1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Delete highlighted count?"));
    QCOMPARE(driver.messages[0].title, QStringLiteral("Delete count"));
    QCOMPARE(samples(reg), QStringList{"first"});
    QCOMPARE(file.recounts(), 1);
    // All three counters are still there, so the delete did not reach beyond the recounts.
    QCOMPARE(file.database->scalar(QStringLiteral("SELECT count(*) FROM Counters")).toInt(), 3);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRecounts::opensWithAnalystsAndToday() {
    DataFile file;
    ui::TestDriver driver;
    // A leap day with a one-digit month shows that the proposed date is written day first, with
    // two-digit months and a four-digit year.
    driver.setNow(QDateTime(QDate(2024, 2, 29), QTime(9, 30)));
    Register reg;
    FrmAddRecount dialog(reg.opener());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Recount [ERM]"));
    QCOMPARE(dialog.TxtDate->text(), QStringLiteral("29/02/2024"));
    QStringList offered;
    for (int i = 0; i < dialog.cmbAnalyst2->count(); ++i)
        offered << dialog.cmbAnalyst2->itemText(i);
    QCOMPARE(offered, (QStringList{"ABC", "KLM"}));
    QCOMPARE(dialog.cmbAnalyst1->count(), 2);
    // The recount analyst is proposed from the register's counter, but the original analyst is
    // left empty for the user to enter.
    QCOMPARE(dialog.cmbAnalyst2->currentText(), QStringLiteral("ABC"));
    QCOMPARE(dialog.cmbAnalyst1->currentText(), QString());

    reg.counter.setCurrentIndex(0); // "(All)": no recount analyst proposed
    FrmAddRecount other(reg.opener());
    QCOMPARE(other.cmbAnalyst2->currentIndex(), -1);
    QVERIFY(driver.unexpected.isEmpty());
}

// The keys go where a user's keys go: to the focused list, which hands them to its line edit. Every
// character a counter's ID may hold is taken, letters in capitals; a fifth is refused and the box says so.
void TestRecounts::originalAnalystTakesFourCharacters() {
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    // Without an active window there is no focus widget, and the keys below would have nowhere to
    // go.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.cmbAnalyst1->setFocus();
    QWidget* typedInto = QApplication::focusWidget();
    QCOMPARE(typedInto, dialog.cmbAnalyst1);
    QLineEdit* box = dialog.cmbAnalyst1->lineEdit();
    // The blank counts as the fourth character and is kept, so the next key is the one refused.
    QTest::keyClicks(typedInto, QStringLiteral("a-1 "));
    QCOMPARE(box->text(), QStringLiteral("A-1 "));
    QCOMPARE(driver.beeps, 0);
    QTest::keyClicks(typedInto, QStringLiteral("e"));
    QCOMPARE(box->text(), QStringLiteral("A-1 "));
    QCOMPARE(driver.beeps, 1);
    QVERIFY2(QToolTip::text().contains(QStringLiteral("at most 4 characters")), qPrintable(QToolTip::text()));
    // What counts is the length the text would have after the key. With all four characters
    // selected, one letter replaces them and leaves a single character, so it is taken.
    box->selectAll();
    QTest::keyClicks(typedInto, QStringLiteral("z"));
    QCOMPARE(box->text(), QStringLiteral("Z"));
    QTest::keyClick(typedInto, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRecounts::typedOriginalAnalystIsStored_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    QTest::newRow("C01") << "C01"
                         << "C01"
                         << "C01";
    // C01 comes first in the list and shares the first two characters, so a box that completed
    // while typing could end up with C01 instead.
    QTest::newRow("C02, after C01 in the list") << "C02"
                                                << "C02"
                                                << "C02";
    QTest::newRow("c02 in lower case") << "c02"
                                       << "C02"
                                       << "C02";
    QTest::newRow("AB, the start of ABC") << "ab"
                                          << "AB"
                                          << "AB";
    QTest::newRow("ABC") << "ABC"
                         << "ABC"
                         << "ABC";
    // A beginning shared by C01 and C02 matches neither of them as a whole, so it is stored as the
    // one letter typed.
    QTest::newRow("C, the start of two counters") << "C"
                                                  << "C"
                                                  << "C";
    // The original analyst need not be a known counter. With no listed ID to take the spelling
    // from, the capitals shown in the box are stored.
    QTest::newRow("no counter, kept as typed") << "Z9"
                                               << "Z9"
                                               << "Z9";
    QTest::newRow("a hyphen") << "a-1"
                              << "A-1"
                              << "A-1";
    // The box shows X Y, but the whole text matches the listed ID x y when case is ignored, and
    // the listed spelling is what goes into the row.
    QTest::newRow("a space, the ID in small letters") << "x y"
                                                      << "X Y"
                                                      << "x y";
    QTest::newRow("no counter, other characters") << "q.7"
                                                  << "Q.7"
                                                  << "Q.7";
}

// What the user typed into the original analyst's box, key by key, is what the row holds after OK:
// the list completes nothing, whichever counters begin with the same letters, and a listed ID spelled
// in small letters is stored as it is spelled.
void TestRecounts::typedOriginalAnalystIsStored() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    DataFile file;
    // The standard counters are replaced so that the list holds exactly the IDs with shared
    // beginnings that the data rows are about. ABC stays among them because the recount analyst is
    // picked from the same counters.
    file.database->execute(QStringLiteral("DELETE FROM Counters"));
    file.database->execute(
        QStringLiteral("INSERT INTO Counters (id, Name, Current) VALUES ('C01', 'One', 1), "
                       "('C02', 'Two', 1), ('AB', 'Abe', 1), ('ABC', 'Ann', 1), ('A-1', 'Hy', 1), "
                       "('x y', 'Ex', 1)"));
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The original analyst is left empty here, so the keys typed next are the whole of its text.
    fill(dialog, {"12/3/21", "S-1", "", "50", "100", "ABC", "37", "50"});
    dialog.cmbAnalyst1->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), keys);
    QCOMPARE(dialog.cmbAnalyst1->currentText(), shown);
    driver.onModal(QStringLiteral("FrmCalcRecountData"),
                   [](QDialog* d) { static_cast<FrmCalcRecountData*>(d)->CmdOK->click(); });
    QTest::mouseClick(dialog.CmdOK, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Joining the column over all rows checks the value and the number of rows at once: a second
    // row would add a comma and another ID, and no row would give an empty text.
    QCOMPARE(file.database->scalar(QStringLiteral("SELECT group_concat(Analyst1) FROM Recounts")).toString(),
             stored);
    QCOMPARE(dialog.cmbAnalyst1->currentText(), stored);
    QCOMPARE(driver.beeps, 0);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRecounts::dateBeforeTheEarliestIsRefused() {
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList entries = Typical;
    // The other seven entries are valid, so the date is the one thing that can hold OK back.
    entries[0] = QString();
    fill(dialog, entries);
    verifyDateBeforeTheEarliestIsRefused(driver, dialog.TxtDate, dialog.CmdOK, QStringLiteral("31/12/1899"));
    QCOMPARE(file.recounts(), 0);
}

void TestRecounts::entryChecks_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("entry");
    // The index is the position used by fill and by the boxes in entryChecks. All three lists must
    // keep the same order, or a row would expect the focus in the wrong box.
    const char* names[] = {"date",   "sample",          "analyst",        "fibres",
                           "fields", "recount analyst", "recount fibres", "recount fields"};
    auto row = [&](int field, const char* entry) {
        QTest::addRow("%s '%s'", names[field], entry) << field << QString::fromLatin1(entry);
    };
    row(0, "31/2/2021");
    row(1, "");
    row(2, "");
    row(3, "many");
    row(3, "-1");
    // Fibres must fit a Single, whose largest value is about 3.4e38, so 1e39 is refused here and
    // 3.5e38 for the recount.
    row(3, "1e39");
    // Greater than zero, but below the smallest positive Single, about 1.4e-45. Such an entry is
    // refused rather than stored as some other value.
    row(3, "1e-45");
    row(4, "");
    row(4, "0");
    // Fields are whole numbers above zero, so a fraction is refused where fibres would accept one.
    // The 40000 in the next row is a whole number, but more than a signed 16-bit integer holds
    // (32767).
    row(4, "2.5");
    row(4, "40000");
    row(5, "");
    row(6, "x");
    row(6, "-3");
    row(6, "3.5e38");
    row(6, "1e-50");
    row(7, "0");
    row(7, "1.5");
}

// A wrong entry stops OK at its box, with the one entry message; nothing is computed or stored.
void TestRecounts::entryChecks() {
    QFETCH(int, field);
    QFETCH(QString, entry);
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList entries = Typical;
    entries[field] = entry;
    fill(dialog, entries);
    // For a list, a missing entry is having nothing selected, so the analyst proposed from the
    // register is taken away again.
    if (field == 5)
        dialog.cmbAnalyst2->setCurrentIndex(-1);
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Incomplete or invalid data entry"));
    QCOMPARE(driver.beeps, 1);
    QWidget* boxes[] = {dialog.TxtDate,    dialog.txtSampleID, dialog.cmbAnalyst1, dialog.txtFibres1,
                        dialog.txtFields1, dialog.cmbAnalyst2, dialog.txtFibres2,  dialog.txtFields2};
    QWidget* focused = QApplication::focusWidget();
    // The focus may rest on the box itself or on a child of it, such as the line edit inside an
    // editable list. Either counts as being at the wrong entry.
    QVERIFY(focused == boxes[field] || boxes[field]->isAncestorOf(focused));
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcRecountData")));
    QCOMPARE(file.recounts(), 0);
    QVERIFY(dialog.isVisible());
}

void TestRecounts::previewAndSave_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("norm");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<bool>("within");
    QTest::newRow("within") << Typical << "74"
                            << "29.65"
                            << "85.64" << true;
    QStringList onLimit = Typical;
    onLimit[6] = "42.82"; // 100 / 50 * 42.82 = 85.64, the upper limit
    // The normalised count is shown and stored as 85.6 rather than 85.64, and the recount is
    // judged within its limits.
    QTest::newRow("on the upper limit") << onLimit << "85.6"
                                        << "29.65"
                                        << "85.64" << true;
    QStringList outside = Typical;
    // 43 * 100 / 50 = 86, just above the upper limit of 85.64.
    outside[6] = "43";
    QTest::newRow("outside") << outside << "86"
                             << "29.65"
                             << "85.64" << false;
    QStringList typedAnalyst = Typical;
    typedAnalyst[2] = "NEW";
    // No original fibres is a valid count, with limits from 0 to 3.8. Both counts cover 100
    // fields, so the recount stays 1.9 when normalised.
    typedAnalyst[3] = "0";
    typedAnalyst[6] = "1.9";
    typedAnalyst[7] = "100";
    QTest::newRow("no original fibres, analyst no counter") << typedAnalyst << "1.9"
                                                            << "0"
                                                            << "3.8" << true;
}

void TestRecounts::previewAndSave() {
    QFETCH(QStringList, entries);
    QFETCH(QString, norm);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(bool, within);
    DataFile file;
    // This row lies on the same day as the entered date, at 08:00. Were the new recount stored
    // without a time, it would count as midnight and be sorted before this one.
    file.database->execute(QStringLiteral("INSERT INTO Recounts (Date, SampleID, Rules) VALUES "
                                          "('2021-03-12 08:00:00', 'earlier', 1)"));
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 5, 1), QTime(14, 5, 30)));
    Register reg;
    FrmAddRecount dialog(reg.opener());
    fill(dialog, entries);
    Preview seen;
    // The labels are read while the preview is open, then its OK is clicked, which lets
    // cmdOK_Click go on to save. By the time that call returns, both the preview and the stored
    // row can be checked.
    driver.onModal(QStringLiteral("FrmCalcRecountData"), [&](QDialog* d) {
        auto* preview = static_cast<FrmCalcRecountData*>(d);
        seen = {preview->lbln3->text(),      preview->lblLowerCL->text(),
                preview->lblUpperCL->text(), preview->fraCL->title(),
                preview->lblStatus->text(),  preview->lblStatus->autoFillBackground()};
        preview->CmdOK->click();
    });
    dialog.cmdOK_Click();
    QCOMPARE(seen.norm, norm);
    QCOMPARE(seen.lower, lower);
    QCOMPARE(seen.upper, upper);
    QCOMPARE(seen.limitsTitle, QStringLiteral("95% Confidence Limits for ") + entries[3] + " Fibres");
    QCOMPARE(seen.verdict, within ? QStringLiteral("Recount is within confidence limits")
                                  : QStringLiteral("Recount is outside confidence limits"));
    QCOMPARE(seen.red, !within);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    auto rows = file.database->openRecordset(
        QStringLiteral("Select * from Recounts where SampleID<>'earlier'"), db::OpenKind::Snapshot);
    QCOMPARE(rows->recordCount(), 1);
    // The day comes from the entry and the time from the clock at saving, 14:05:30, not from the
    // clock's own date in 2024.
    QCOMPARE(rows->value("Date").toDateTime(), QDateTime(QDate(2021, 3, 12), QTime(14, 5, 30)));
    QCOMPARE(rows->value("SampleID").toString(), entries[1]);
    QCOMPARE(rows->value("Analyst1").toString(), entries[2]);
    // Values are compared as float because the columns hold Singles: an entry such as 42.82 has no
    // exact binary form and would differ from its stored value when compared as a double.
    QCOMPARE(rows->value("Fibres1").toFloat(), entries[3].toFloat());
    QCOMPARE(rows->value("Fields1").toInt(), entries[4].toInt());
    QCOMPARE(rows->value("Analyst2").toString(), entries[5]);
    QCOMPARE(rows->value("Fibres2").toFloat(), entries[6].toFloat());
    QCOMPARE(rows->value("Fields2").toInt(), entries[7].toInt());
    QCOMPARE(rows->value("NormFibres").toFloat(), norm.toFloat());
    QCOMPARE(rows->value("LowerCL").toFloat(), lower.toFloat());
    QCOMPARE(rows->value("UpperCL").toFloat(), upper.toFloat());
    QCOMPARE(rows->value("Status").toBool(), within);
    QCOMPARE(rows->value("Rules").toInt(), Erm);
    QVERIFY(rows->value("Comment").isNull());
    // The register shows the new row, saved later the same day, last.
    QCOMPARE(reg.data.recordset()->recordCount(), 2);
    // The data control has been refreshed and also moved to the new recount, as the value is read
    // from its current record.
    QCOMPARE(reg.data.recordset()->value("SampleID").toString(), entries[1]);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRecounts::cancelledPreviewKeepsTheDialog() {
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    fill(dialog, Typical);
    driver.onModal(QStringLiteral("FrmCalcRecountData"),
                   [](QDialog* d) { static_cast<FrmCalcRecountData*>(d)->CmdCancel->click(); });
    dialog.cmdOK_Click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(file.recounts(), 0);
    // The entries are still in their boxes after the cancel, so the user can correct them and
    // press OK again.
    QCOMPARE(dialog.txtFibres2->text(), QStringLiteral("37"));

    // Escape in the preview is its Cancel.
    driver.onModal(QStringLiteral("FrmCalcRecountData"), [](QDialog* d) { d->reject(); });
    dialog.cmdOK_Click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(file.recounts(), 0);
}

// Fibres that give values beyond what their Single columns hold (infinite confidence limits, or a
// normalised recount beyond a Single) are refused with a plain message at the fibres that lead to them:
// no preview, nothing stored.
void TestRecounts::valuesBeyondASingleStopBeforePreview_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");
    // 3e38 itself fits a Single and so passes the entry checks; it is the limits worked out from
    // it that do not.
    QTest::newRow("original fibres: infinite limits")
        << 3 << "The confidence limits for 3e38 fibres are too large to be stored  - data not saved.";
    QTest::newRow("recount fibres: normalised beyond a Single")
        << 6 << "The normalised recount is too large to be stored  - data not saved.";
}

void TestRecounts::valuesBeyondASingleStopBeforePreview() {
    QFETCH(int, field);
    QFETCH(QString, message);
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList entries = Typical;
    entries[field] = "3e38";
    // 3e38 * 100 / 1 = 3e40, far beyond the largest Single of about 3.4e38. With the usual 50
    // fields the original fibres, not these, would be the wrong ones to blame in the message.
    if (field == 6)
        entries[7] = "1"; // normalised to the original 100 fields
    fill(dialog, entries);
    driver.answer(ui::Result::OK);
    dialog.CmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text,
             message + QStringLiteral("\rCheck the fibres and fields, then try again."));
    QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
    QLineEdit* fibres = field == 3 ? dialog.txtFibres1 : dialog.txtFibres2;
    QCOMPARE(QApplication::focusWidget(), fibres);
    // The text is selected as well as focused, so the next key typed replaces the refused number.
    QCOMPARE(fibres->selectedText(), QStringLiteral("3e38"));
    QVERIFY(driver.modalShown.isEmpty());
    QVERIFY(dialog.isVisible());
    QCOMPARE(file.recounts(), 0);
    QVERIFY(driver.unexpected.isEmpty());
}

// Limits that a Single holds but that are too wide for their labels with all their digits are shown
// with fewer; the recount is stored with them whole.
void TestRecounts::largeLimitsFitThePreview() {
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    QStringList entries = Typical;
    // Large enough to give very long numbers, yet its limits still fit a Single, unlike those for
    // 3e38 in the test before.
    entries[3] = "1e38";
    fill(dialog, entries);
    QStringList shown;
    bool fitting = true;
    driver.onModal(QStringLiteral("FrmCalcRecountData"), [&](QDialog* d) {
        auto* preview = static_cast<FrmCalcRecountData*>(d);
        for (QLabel* label : {preview->lbln3, preview->lblLowerCL, preview->lblUpperCL}) {
            shown << label->text();
            // Inside its frame, not widened beyond it to show a text too long for it.
            fitting =
                fitting &&
                label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() &&
                label->geometry().right() < label->parentWidget()->width();
        }
        preview->CmdOK->click();
    });
    dialog.cmdOK_Click();
    QVERIFY2(fitting, qPrintable(shown.join(u' ')));
    QCOMPARE(shown[0], QStringLiteral("74"));
    const double upper = file.database->scalar(QStringLiteral("SELECT UpperCL FROM Recounts")).toDouble();
    QVERIFY(upper > 1e38 && std::isfinite(upper));
    // The shown limit has fewer digits than the stored one, so they can't be compared for
    // equality. Reading the label back as a number must come within one per cent of the stored
    // value.
    QVERIFY(qAbs(text::val(shown[2]) / upper - 1) < 0.01);
    QVERIFY(driver.unexpected.isEmpty());
}

// A counter whose Current is Null is no current counter: it is passed over without a word, every
// current counter is offered, in the register's order, and the register's counter is proposed.
void TestRecounts::counterWithoutCurrentIsPassedOver() {
    DataFile file;
    file.database->execute(QStringLiteral("DELETE FROM Counters"));
    // The Null counter stands between the others, so stopping at it, instead of passing over it,
    // would lose counters from the lists. The insertion order also differs from the order expected
    // below.
    file.database->execute(
        QStringLiteral("INSERT INTO Counters (id, Name, Current) VALUES ('KLM', 'Kim', 1), "
                       "('NUL', 'Unknown', NULL), ('ABC', 'Ann', 1), ('DEF', 'Dee', 1)"));
    ui::TestDriver driver;
    Register reg;
    choose(&reg.counter, QStringLiteral("ABC"));
    FrmAddRecount dialog(reg.opener());
    QVERIFY(driver.messages.isEmpty());
    QCOMPARE(entries(dialog.cmbAnalyst1), (QStringList{"ABC", "DEF", "KLM"}));
    QCOMPARE(entries(dialog.cmbAnalyst2), (QStringList{"ABC", "DEF", "KLM"}));
    QCOMPARE(dialog.cmbAnalyst2->currentText(), QStringLiteral("ABC"));
    QCOMPARE(dialog.cmbAnalyst1->currentText(), QString());
    QVERIFY(driver.unexpected.isEmpty());
}

// A date after today is asked about: No goes back to the date with its text selected; Yes stores it.
void TestRecounts::futureDateIsAskedAbout() {
    DataFile file;
    ui::TestDriver driver;
    // The clock is fixed so that "after today" does not depend on the day on which the tests run.
    driver.setNow(QDateTime(QDate(2021, 3, 10), QTime(9, 0)));
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList entries = Typical;
    entries[0] = "01/01/2100";
    fill(dialog, entries);
    driver.answer(ui::Result::No);
    dialog.CmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Date entered is in the future. Is this correct?"));
    QCOMPARE(QApplication::focusWidget(), dialog.TxtDate);
    QCOMPARE(dialog.TxtDate->selectedText(), QStringLiteral("01/01/2100"));
    // The question comes before the preview, so answering No means that nothing has been worked
    // out or shown yet.
    QVERIFY(driver.modalShown.isEmpty());
    QCOMPARE(file.recounts(), 0);

    // The entries are unchanged, so OK asks the same question a second time. The messages were not
    // cleared in between, which is why the count below is two.
    driver.answer(ui::Result::Yes);
    driver.onModal(QStringLiteral("FrmCalcRecountData"),
                   [](QDialog* d) { static_cast<FrmCalcRecountData*>(d)->CmdOK->click(); });
    dialog.CmdOK->click();
    QCOMPARE(driver.messages.size(), 2);
    QCOMPARE(file.recounts(), 1);
    // The day alone is compared, because the stored value also carries a time of day.
    QCOMPARE(file.database->scalar(QStringLiteral("SELECT Date FROM Recounts")).toDateTime().date(),
             QDate(2100, 1, 1));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRecounts::failedSaveKeepsTheDialog() {
    DataFile file;
    // The trigger makes the database itself reject the insert, so the failure comes after the
    // entry checks and the preview have passed, at the point of saving.
    file.database->execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON Recounts BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    ui::TestDriver driver;
    Register reg;
    FrmAddRecount dialog(reg.opener());
    dialog.show();
    fill(dialog, Typical);
    // The handler stays in place for all three attempts, the two that fail and the last one that
    // succeeds.
    driver.onModal(QStringLiteral("FrmCalcRecountData"),
                   [](QDialog* d) { static_cast<FrmCalcRecountData*>(d)->CmdOK->click(); });
    bool refreshed = false;
    // Connected after the dialog is built, so it reports just the refreshes that follow a save
    // attempt. A failed save must leave the register's data as it was.
    QObject::connect(&reg.data, &grid::DataControl::refreshed, [&] { refreshed = true; });
    // Abort and Ignore are both tried, because either answer to the error message has to leave the
    // dialog open with its entries. The record is cleared each time so that one message is
    // expected per attempt.
    for (ui::Result answer : {ui::Result::Abort, ui::Result::Ignore}) {
        driver.clearRecord();
        driver.answer(answer);
        dialog.cmdOK_Click();
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(driver.messages[0].title.endsWith(QStringLiteral("/96")));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.txtSampleID->text(), QStringLiteral("S-1"));
    }
    QVERIFY(!refreshed);

    // Once the cause is gone, the same entries are stored.
    file.database->execute(QStringLiteral("DROP TRIGGER refuse"));
    // Nothing is entered again before this call, so its success also proves that the failed
    // attempts left the dialog usable and the database without a half-saved recount.
    dialog.cmdOK_Click();
    QCOMPARE(file.recounts(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Supplies a main function with a QApplication, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestRecounts)
#include "test_recounts.moc"
