// The test slide list: its rules filter and order, the comment sign, and deleting a test slide with
// its counts and sets.

#include "core/globals.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmComments.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ui.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmSlideData.h"
#include "slides/FrmTestSlides.h"

#include "support/Modes.h"
#include "support/Prototype.h"
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The Rules numbers the tests store in Slides. They must match the prototype's own rules table,
// because the tests expect the entry named ERM to set g_DefaultRules to 1.
constexpr int Erm = 1;
constexpr int Who = 2;

// A copy of the prototype data file with the slides a test adds.
class DataFile {
public:
    // The copy must exist before it is opened, and the globals must point at it before a window is
    // built, so each test makes its DataFile first. The settings folder moves to the temporary
    // folder too, so a saved DefaultRules lands there and not in the user's own settings.
    DataFile() {
        path = dir.filePath(QStringLiteral("tests.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        core::setSettingsFolder(dir.path());
    }
    // A slide with one set and two counts.
    void slide(int no, const QVariant& id, int rules, const QVariant& comment = {}) {
        // Test slides carry negative numbers and reference slides positive ones. A default
        // QVariant for id or comment is stored as NULL, which is how a slide without a reference
        // or without a comment is made.
        database->execute(
            QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, Rules, Comment) VALUES (?, ?, ?, ?)"),
            {no, id, rules, comment});
        database->execute(
            QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Suitability) VALUES (?, 0, 1)"), {no});
        // The slide number is bound twice, once for each of the two rows inserted.
        database->execute(
            QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Fibres) VALUES (?, 0, 40), (?, 0, 50)"),
            {no, no});
    }
    // The SQL must hold exactly one placeholder, which takes the slide number.
    int count(const QString& sql, int slideNo) { return database->scalar(sql, {slideNo}).toInt(); }
    // Reads the file afresh on each call, so it sees what the list has just saved. A file that
    // cannot be opened gives an empty string, so a check that a key is absent also passes when
    // nothing was ever saved.
    QString settings() {
        QFile file(core::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    // Declared first and so destroyed last: this object's hold on the database is dropped before
    // the folder and its files are removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// Reads column 0 from top to bottom, so comparing the result checks the filter and the order at
// once.
QVariantList slideNumbers(const FrmTestSlides& list) {
    QVariantList numbers;
    for (int r = 0; r < list.Table1->rowCount(); ++r)
        numbers.append(list.Table1->cellValue(r, 0));
    return numbers;
}

// A name that is not in the box gives index -1, which clears the choice instead of failing. The
// index change is what makes the list filter again.
void chooseRules(FrmTestSlides& list, const QString& name) {
    list.cmbRules->setCurrentIndex(list.cmbRules->findText(name));
}

// Makes the slide's row current, as the command buttons act on the current row. It gives false
// when the slide is not listed, so callers wrap it in QVERIFY.
bool selectSlide(FrmTestSlides& list, int slideNo) {
    for (int r = 0; r < list.Table1->rowCount(); ++r) {
        if (list.Table1->cellValue(r, 0).toInt() == slideNo) {
            list.Table1->setCurrentIndex(list.Table1->model()->index(r, 2));
            return true;
        }
    }
    return false;
}

} // namespace

class TestTestSlides : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so the globals one test sets
    // do not reach the next.
    void init() { resetGlobals(); }
    void listFiltersAndOrder();
    void emptyListDisablesCommands();
    void addFromAnEmptyList();
    void deleteRemovesCountsSetsAndRow_data();
    void deleteRemovesCountsSetsAndRow();
    void commandsAndDoubleClicksOpenTheirWindows();
    void printSetsWhatThePrintWindowReads();
};

void TestTestSlides::listFiltersAndOrder() {
    DataFile file;
    file.slide(-1, "b-test", Erm, "noted");
    file.slide(-2, "A-test", Who);
    file.slide(-3, {}, Erm);
    file.slide(5, "reference", Erm);
    g_DefaultRules = 0;
    ui::TestDriver driver;
    FrmTestSlides list;
    QCOMPARE(list.cmbRules->currentText(), QStringLiteral("(All)"));
    QCOMPARE(slideNumbers(list), (QVariantList{-3, -2, -1})); // no reference first, letter case ignored
    // Column 1 is the comment sign: -1 for slide -1, which has a comment, and null for slide -2,
    // which has none.
    QCOMPARE(list.Table1->cellValue(2, 1), QVariant(-1));
    QCOMPARE(list.Table1->cellValue(1, 1), QVariant());
    // Building the list with all rules shown must not save a default. Only the choice of ERM below
    // writes one.
    QVERIFY(!file.settings().contains("DefaultRules"));

    chooseRules(list, QStringLiteral("ERM"));
    QCOMPARE(slideNumbers(list), (QVariantList{-3, -1}));
    QCOMPARE(g_DefaultRules, Erm);
    QVERIFY(file.settings().contains("DefaultRules=1"));
    // Going back to all rules widens the list but leaves the remembered default at ERM.
    chooseRules(list, QStringLiteral("(All)"));
    QCOMPARE(g_DefaultRules, Erm);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestTestSlides::emptyListDisablesCommands() {
    DataFile file;
    file.slide(-1, "erm", Erm);
    // The only slide is under ERM, so the list is empty although the data file is not.
    g_DefaultRules = Who;
    ui::TestDriver driver;
    FrmTestSlides list;
    QCOMPARE(list.Table1->rowCount(), 0);
    for (QPushButton* b : {list.CmdView, list.CmdPrint, list.CmdDelete, list.CmdComment})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(list.CmdAdd->isEnabled());
    QVERIFY(list.CmdClose->isDefault());
}

// A list of rules without slides and a test slide added under other rules: the list stays empty and
// nothing is shown but what the set window says.
void TestTestSlides::addFromAnEmptyList() {
    DataFile file;
    file.database->execute("INSERT INTO Rules (Ref, Name, Description) VALUES (99, 'Empty', 'none yet')");
    file.database->execute("INSERT INTO Counters (id, Current) VALUES ('ABE', 1)");
    g_DefaultRules = 99;
    g_InitialCounts = 2;
    g_GraticuleArea = QStringLiteral("0.5");
    ui::TestDriver driver;
    FrmTestSlides list;
    list.show();
    QCOMPARE(list.cmbRules->currentText(), QStringLiteral("Empty"));
    for (const QString& id : {QStringLiteral("t-a"), QStringLiteral("t-b")}) {
        // The handler must be in place before the click that opens the window. It is set again in
        // each round because it captures id by reference, which lives for that round only.
        driver.onModal(QStringLiteral("FrmTestSlideData"), [&](QDialog* d) {
            auto* w = static_cast<FrmSlideData*>(d);
            w->TxtRef->setText(id);
            w->cmbRules->setCurrentIndex(w->cmbRules->findText(QStringLiteral("ERM")));
            for (int row = 0; row < 2; ++row) {
                // A QVERIFY that fails here leaves only the lambda, before OK is clicked, and not
                // the whole test.
                QVERIFY(w->WriteGridCell(row, slides::ColDateCounted, QStringLiteral("1/2/05")));
                QVERIFY(w->WriteGridCell(row, slides::ColCounter, QStringLiteral("ABE")));
                QVERIFY(w->WriteGridCell(row, slides::ColFields, QStringLiteral("10")));
                QVERIFY(w->WriteGridCell(row, slides::ColFibres, QStringLiteral("5")));
            }
            w->cmdOK->click();
        });
        QTest::mouseClick(list.CmdAdd, Qt::LeftButton);
        // Queued work and the repaint run before the check, so a message raised while the empty
        // list refreshes or paints is caught in this round.
        QCoreApplication::processEvents();
        list.repaint();
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral(" | "))));
    }
    // Both slides were stored under ERM, so the list of rules 99 rightly stays empty.
    QCOMPARE(file.database->scalar("SELECT count(*) FROM Slides WHERE SlideID IN ('t-a', 't-b')").toInt(), 2);
    QCOMPARE(list.Table1->rowCount(), 0);
    QVERIFY(!list.CmdView->isEnabled());
}

void TestTestSlides::deleteRemovesCountsSetsAndRow_data() {
    QTest::addColumn<QVariant>("slideId");
    QTest::addColumn<QString>("question");
    QTest::newRow("with a reference") << QVariant("T-7") << "Delete Slide T-7";
    // A NULL reference adds nothing to the question, which then ends in a space.
    QTest::newRow("without a reference") << QVariant() << "Delete Slide ";
}

void TestTestSlides::deleteRemovesCountsSetsAndRow() {
    QFETCH(QVariant, slideId);
    QFETCH(QString, question);
    DataFile file;
    file.slide(-7, slideId, Erm);
    file.slide(-8, "keep", Erm);
    // Slide 7 differs from slide -7 only in its sign, so a delete that lost the sign would fail
    // the checks below.
    file.slide(7, "reference", Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    FrmTestSlides list;
    QVERIFY(selectSlide(list, -7));

    // The answer is set before the call, because the question is asked during it. After No the row
    // stays current, so the second call deletes the same slide without selecting it again.
    driver.answer(ui::Result::No);
    list.CmdDelete_Click();
    QCOMPARE(driver.messages.last().text, question);
    QCOMPARE(driver.messages.last().title, QStringLiteral("Delete Slide"));
    QCOMPARE(file.count("SELECT count(*) FROM Slides WHERE SlideNo=?", -7), 1);

    driver.answer(ui::Result::Yes);
    list.CmdDelete_Click();
    for (const char* table : {"Slides", "SlideSets", "CountData"}) {
        const QString sql =
            QStringLiteral("SELECT count(*) FROM %1 WHERE SlideNo=?").arg(QLatin1String(table));
        QCOMPARE(file.count(sql, -7), 0);
        QVERIFY(file.count(sql, -8) > 0);
        QVERIFY(file.count(sql, 7) > 0);
    }
    QCOMPARE(slideNumbers(list), QVariantList{-8});
    QVERIFY(list.CmdDelete->isEnabled());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestTestSlides::commandsAndDoubleClicksOpenTheirWindows() {
    DataFile file;
    file.slide(-1, "a-noted", Erm, "noted");
    file.slide(-2, "b-plain", Erm);
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    QStringList opened; // window and the mode it was opened with
    // One handler serves each opening in this test. It notes g_Mode while the window is open, then
    // cancels so that the command can return.
    driver.onModal(QStringLiteral("FrmTestSlideData"), [&](QDialog* d) {
        opened.append(QStringLiteral("set ") + modeCode(g_Mode));
        static_cast<FrmSlideData*>(d)->cmdCancel_Click();
    });
    driver.onModal(QStringLiteral("FrmComments"), [&](QDialog* d) {
        opened.append(QStringLiteral("comments ") + modeCode(g_Mode));
        static_cast<FrmComments*>(d)->cmdCancel_Click();
    });
    FrmTestSlides list;
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    // Item views take mouse events on their viewport, and visualRect gives its coordinates. Events
    // are processed so that a window opened through the queue is noted before the result is
    // compared.
    auto doubleClick = [&](int row, int col) {
        QTest::mouseDClick(list.Table1->viewport(), Qt::LeftButton, {},
                           list.Table1->visualRect(list.Table1->model()->index(row, col)).center());
        QCoreApplication::processEvents();
    };

    list.CmdAdd->click();
    list.CmdView->click();
    list.CmdComment->click();
    QCOMPARE(opened, (QStringList{"set A", "set E", "comments T"}));
    opened.clear();
    doubleClick(0, 1); // the comment sign of a noted slide
    doubleClick(1, 1); // no comment: the slide opens
    // The same noted slide, clicked outside column 1, opens the slide and not its comment.
    doubleClick(0, 2);
    QCOMPARE(opened, (QStringList{"comments T", "set E", "set E"}));

    ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QTest::keyClick(list.Table1, Qt::Key_F1);
    QCOMPARE(driver.helpShown, QList<int>{192});
    QTest::keyClick(list.Table1, Qt::Key_Escape);
    QVERIFY2(list.isVisible(), "Escape does not close the list");
    // Sent last, since it closes the list. The key goes to the table, so this also shows that
    // Enter works while the focus is there.
    QTest::keyClick(list.Table1, Qt::Key_Return);
    QVERIFY2(!list.isVisible(), "Enter presses Close");
    QVERIFY(driver.unexpected.isEmpty());
}

void TestTestSlides::printSetsWhatThePrintWindowReads() {
    DataFile file;
    file.slide(-1, "erm-test", Erm);
    // No rules numbered 99 exist in this data file. The slide is listed only because
    // g_DefaultRules is 0, which shows all rules.
    file.slide(-2, "lost-rules", 99);
    g_DefaultRules = 0;
    ui::TestDriver driver;
    {
        FrmTestSlides list;
        QVERIFY(list.CmdView->isEnabled());
        QVERIFY2(!list.CmdPrint->isEnabled(), "no print window yet");
    }
    QStringList printed;
    // Registered between the two lists: the first, built without a print window, has Print
    // disabled, and the second has it enabled.
    core::registerWindow(core::window::Print, [&](QWidget* opener, const core::SheetRequest& request) {
        QCOMPARE(opener->objectName(), QStringLiteral("FrmTestSlides"));
        // The last arg call fills %3 and %4 in one pass, so a percent sign in the reference would
        // not be taken for a place marker. Slide -1 gives "TEST -1 erm-test ERM".
        printed.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(core::sheetName(request.kind))
                           .arg(request.slideNo)
                           .arg(request.slideId, request.rulesName));
    });
    {
        FrmTestSlides list;
        QVERIFY(list.CmdPrint->isEnabled());
        // A marker value: neither request may carry it, so the name must be set by the print
        // itself.
        g_RulesName = QStringLiteral("before");
        QVERIFY(selectSlide(list, -1));
        list.CmdPrint->click();
        QVERIFY(selectSlide(list, -2));
        list.CmdPrint->click();
    }
    // The registration outlasts the list and refers to the local printed, so it must go before the
    // test ends.
    core::unregisterWindow(core::window::Print);
    QCOMPARE(printed, (QStringList{"TEST -1 erm-test ERM", "TEST -2 lost-rules ERM"}));
}

// Supplies main with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTestSlides)
#include "test_testslides.moc"
