// The schemes list: adding a scheme, its comment, and deleting a scheme with its trend counts.

#include "core/globals.h"
#include "core/windows/FrmComments.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ui.h"
#include "recount_trend/frmAddScheme.h"
#include "recount_trend/frmSchemes.h"

#include "support/Prototype.h"
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A throwaway database for one test: a copy of the prototype in a temporary folder. It must be
// declared before any form, both because it sets the global path the forms depend on and because
// locals are destroyed in reverse, so the forms go before the folder does. Inside it, database is
// declared after dir for the same reason: its reference is released before the folder is removed.
class DataFile {
public:
    DataFile() {
        path = dir.filePath(QStringLiteral("tests.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        // frmSchemes gets no path or connection from the tests, so the global has to point at the
        // copy before a form is built.
        g_DatabasePath = path;
    }
    int scheme(const QString& name) {
        database->execute(QStringLiteral("INSERT INTO Schemes (Name) VALUES (?)"), {name});
        // Reads back the key of the row just inserted, which works as long as new rows get the
        // highest Ref.
        return database->scalar(QStringLiteral("SELECT max(Ref) FROM Schemes")).toInt();
    }
    void trendCount(int scheme, const char* counter, int rules) {
        database->execute(QStringLiteral("INSERT INTO TrendData (Scheme, Counter, Rules) VALUES (?, ?, ?)"),
                          {scheme, counter, rules});
    }
    int count(const QString& sql, const QVariantList& params = {}) {
        return database->scalar(sql, params).toInt();
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

QStringList names(const frmSchemes& list) {
    QStringList shown;
    // Column 1 holds the scheme name. The names come back in display order, so comparing the
    // result also checks the sorting.
    for (int r = 0; r < list.Table1->rowCount(); ++r)
        shown << list.Table1->cellText(r, 1);
    return shown;
}

void selectRow(frmSchemes& list, int row) {
    // Moves the grid's current row, which is the row that Delete and Comments act on.
    list.Table1->setCurrentIndex(list.Table1->model()->index(row, 1));
}

// Adds a scheme through the list's Add command.
void addScheme(ui::TestDriver& driver, frmSchemes& list, const QString& name, const QString& description) {
    // The handler must be registered before the click: the dialog is modal, so click() does not
    // return until the dialog has closed.
    driver.onModal(QStringLiteral("frmAddScheme"), [&](QDialog* d) {
        auto* dialog = static_cast<frmAddScheme*>(d);
        dialog->txtID->setText(name);
        dialog->txtDescription->setText(description);
        dialog->cmdOK_Click();
    });
    list.CmdAdd->click();
}

} // namespace

// Each test builds its own DataFile, then a TestDriver, then the list form, and drives the form
// through its buttons. Answers to message boxes are queued before the click that raises them, in
// the order in which they will be asked. Results are checked twice, in the grid and by SQL through
// the separate connection of DataFile, so a change that reached only the screen would show.
class TestSchemes : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test and every data row, so no path or mode set by one test
    // reaches the next.
    void init() { resetGlobals(); }
    void addDialogNeedsAnId();
    void addedSchemeIsListedAndCurrent();
    void deleteAsksTwice_data();
    void deleteAsksTwice();
    void deleteTakesTheTrendCounts();
    void deleteIsAllOrNothing();
    void deletingTheOnlySchemeEmptiesTheList();
};

void TestSchemes::addDialogNeedsAnId() {
    DataFile file;
    ui::TestDriver driver;
    frmSchemes list;
    frmAddScheme dialog(list.Data1);
    dialog.show();
    // OK starts enabled although the ID is empty, so the click handler needs its own check. Only
    // after the text changes does the button follow it.
    QVERIFY(dialog.cmdOK->isEnabled());
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.value(0).text, QStringLiteral("Please enter a Scheme ID"));
    QCOMPARE(driver.messages.value(0).title, QStringLiteral("Add Scheme"));
    QCOMPARE(driver.messages.value(0).icon, ui::Icon::Critical);
    // The refusal leaves the dialog open, so the user can go on typing.
    QVERIFY(dialog.isVisible());
    QTest::keyClicks(dialog.txtID, QStringLiteral("X"));
    QVERIFY(dialog.cmdOK->isEnabled());
    QTest::keyClick(dialog.txtID, Qt::Key_Backspace);
    QVERIFY(!dialog.cmdOK->isEnabled());
    // An ID made only of spaces counts as empty here, although a leading space before other text
    // is kept when a scheme is added.
    QTest::keyClicks(dialog.txtID, QStringLiteral("   "));
    QVERIFY(!dialog.cmdOK->isEnabled());
    // The one row is the prototype's own scheme; the refused attempt wrote nothing.
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Schemes")), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

// The name is kept as typed (" RICE" is another scheme than "RICE"), a name may repeat, and the list
// stands on the new scheme, so Comments edits its comment.
void TestSchemes::addedSchemeIsListedAndCurrent() {
    DataFile file;
    ui::TestDriver driver;
    frmSchemes list;
    addScheme(driver, list, QStringLiteral(" RICE"), QStringLiteral("with a space"));
    addScheme(driver, list, QStringLiteral("RICE"), QStringLiteral("again"));
    // The space sorts before letters, so \" RICE\" comes first. The two equal names are the
    // prototype's scheme and the new one.
    QCOMPARE(names(list), (QStringList{" RICE", "RICE", "RICE"}));
    // The name cannot tell the two RICE rows apart, so the description proves that the current
    // record is the new one.
    QCOMPARE(list.Data1->recordset()->value(QStringLiteral("Description")).toString(),
             QStringLiteral("again"));
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Schemes WHERE Name=' RICE'")), 1);
    QCOMPARE(file.count(QStringLiteral("SELECT count(DISTINCT Ref) FROM Schemes")), 3);

    addScheme(driver, list, QStringLiteral("AIMS"), QString());
    // AIMS is added last but does not sort last, so the list has to find the new row and cannot
    // simply go to the end.
    QCOMPARE(list.Table1->cellText(list.Table1->row(), 1), QStringLiteral("AIMS"));
    driver.onModal(QStringLiteral("FrmComments"), [](QDialog* d) {
        auto* editor = static_cast<FrmComments*>(d);
        QCOMPARE(g_Mode, Mode::SchemeComment);
        editor->txtComment->setPlainText(QStringLiteral("new scheme"));
        editor->cmdOK_Click();
    });
    list.CmdComment->click();
    QCOMPARE(
        file.database->scalar(QStringLiteral("SELECT Comment FROM Schemes WHERE Name='AIMS'")).toString(),
        QStringLiteral("new scheme"));
    // Column 0 shows whether a scheme has a comment, and -1 stands for true. It must change
    // without the list being reopened.
    QCOMPARE(list.Table1->cellValue(list.Table1->row(), 0), QVariant(-1));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestSchemes::deleteAsksTwice_data() {
    QTest::addColumn<bool>("firstYes");
    QTest::newRow("no at the first question") << false;
    QTest::newRow("no at the caution") << true;
}

void TestSchemes::deleteAsksTwice() {
    QFETCH(bool, firstYes);
    DataFile file;
    const int aims = file.scheme(QStringLiteral("AIMS"));
    file.trendCount(aims, "ABC", 1);
    ui::TestDriver driver;
    frmSchemes list;
    // Sorted by name, AIMS is row 0 and RICE row 1.
    selectRow(list, 0);
    // Only the answers that will be used are queued: a No at the first question must end the
    // matter, so there is no second box to answer.
    driver.answer(firstYes ? ui::Result::Yes : ui::Result::No);
    if (firstYes)
        driver.answer(ui::Result::No);
    list.CmdDelete->click();
    QCOMPARE(driver.messages.value(0).text, QStringLiteral("Delete Scheme AIMS?"));
    QCOMPARE(driver.messages.value(0).title, QStringLiteral("Delete Scheme"));
    QCOMPARE(driver.messages.value(0).icon, ui::Icon::Question);
    if (firstYes) {
        QCOMPARE(
            driver.messages.value(1).text,
            QStringLiteral("Caution!  Proceeding with this function will remove all data for the selected "
                           "scheme from your database.\nDo you wish to continue?"));
        QCOMPARE(driver.messages.value(1).icon, ui::Icon::Critical);
    }
    // The count proves that the caution does not appear after a No at the first question.
    QCOMPARE(driver.messages.size(), firstYes ? 2 : 1);
    QCOMPARE(names(list), (QStringList{"AIMS", "RICE"}));
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM TrendData")), 1);
}

void TestSchemes::deleteTakesTheTrendCounts() {
    DataFile file;
    const int rice = 1;
    const int aims = file.scheme(QStringLiteral("AIMS"));
    const int zeta = file.scheme(QStringLiteral("ZETA"));
    // The three counts of RICE differ in counter and rules, so a delete narrowed to one counter or
    // one set of rules would leave some behind.
    file.trendCount(rice, "ABC", 1);
    file.trendCount(rice, "KLM", 2);
    file.trendCount(rice, "KLM", 1);
    file.trendCount(aims, "ABC", 1);
    file.trendCount(zeta, "KLM", 2);
    ui::TestDriver driver;
    frmSchemes list;
    selectRow(list, 1);
    driver.answer(ui::Result::Yes);
    driver.answer(ui::Result::Yes);
    list.CmdDelete->click();
    QCOMPARE(names(list), (QStringList{"AIMS", "ZETA"}));
    QCOMPARE(list.Table1->row(), 0); // the scheme before the deleted one
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM TrendData WHERE Scheme=?"), {rice}), 0);
    // Of five counts, the one of AIMS and the one of ZETA remain.
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM TrendData")), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

// When the scheme's row cannot go, its trend counts stay too.
void TestSchemes::deleteIsAllOrNothing() {
    DataFile file;
    file.trendCount(1, "ABC", 1);
    file.trendCount(1, "KLM", 2);
    // The trigger makes the delete of the scheme's row fail, whatever has been done to TrendData
    // by then. In SQLite, ABORT undoes only the failing statement and leaves an open transaction
    // open, so the form has to roll back itself.
    file.database->execute(QStringLiteral(
        "CREATE TRIGGER keep BEFORE DELETE ON Schemes BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    ui::TestDriver driver;
    frmSchemes list;
    selectRow(list, 0);
    driver.answer(ui::Result::Yes);
    driver.answer(ui::Result::Yes);
    // The third answer is for the error box that the failed delete raises.
    driver.answer(ui::Result::Abort);
    list.CmdDelete->click();
    QVERIFY(driver.messages.value(2).title.startsWith(QStringLiteral("Error ")));
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM TrendData")), 2);
    QCOMPARE(names(list), QStringList{"RICE"});
    // Checked on both connections, since a transaction left open on the form's one would keep the
    // data file locked for later writes.
    QVERIFY(!file.database->inTransaction());
    QVERIFY(!list.Data1->database()->inTransaction());
}

void TestSchemes::deletingTheOnlySchemeEmptiesTheList() {
    DataFile file;
    ui::TestDriver driver;
    frmSchemes list;
    QVERIFY(list.CmdDelete->isEnabled());
    driver.answer(ui::Result::Yes);
    driver.answer(ui::Result::Yes);
    list.CmdDelete->click();
    QCOMPARE(list.Table1->rowCount(), 0);
    // With no row there is nothing to delete or comment on, but Add must stay usable or the list
    // could never be filled again.
    QVERIFY(!list.CmdDelete->isEnabled());
    QVERIFY(!list.CmdComment->isEnabled());
    QVERIFY(list.CmdAdd->isEnabled());
}

// The forms are widgets, so this needs the full application object that QTEST_MAIN creates.
QTEST_MAIN(TestSchemes)
#include "test_schemes.moc"
