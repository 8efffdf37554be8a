// The register pattern: commands and the window registry, keys acted on at release, edit mode and
// deleting a row, filter lists that never choose on their own, and the resize rule.

#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "core/registers/Register.h"
#include "core/windows/FrmPassword.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"

#include "support/Prototype.h"
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <stdexcept>

namespace {

// A register over a small table of numbered items.
class ItemRegister : public core::RegisterWindow {
public:
    // The order matters: the prototype is copied to path before it is opened, the table is filled
    // before Data1 selects from it, and the grid, list and tools exist before updateCommands looks
    // at them. The 321 passed to the base is the help topic that F1 asks for.
    explicit ItemRegister(int rows)
        : core::RegisterWindow(QStringLiteral("ItemRegister"), QStringLiteral("Items"), 321, nullptr) {
        path = dir.filePath(QStringLiteral("items.zdb"));
        copyPrototypeOrStop(path);
        g_DatabasePath = path;
        database = db::Database::open(path);
        // The stored hash is of the upper-case word while the password helper types it in lower
        // case, so accepting it also depends on the entry's case being ignored.
        database->execute(QStringLiteral("UPDATE Vals SET Pwd=?"),
                          {core::ComputeMd5Hex(QStringLiteral("SECRET"))});
        database->execute(QStringLiteral("CREATE TABLE Items (No LONG, Comment MEMO)"));
        // Only item 2 gets a comment; the others hold NULL. In the grid that is row 1, since rows
        // count from 0.
        for (int i = 1; i <= rows; ++i)
            database->execute(QStringLiteral("INSERT INTO Items (No, Comment) VALUES (?, ?)"),
                              {i, i == 2 ? QVariant(QStringLiteral("noted")) : QVariant()});

        Data1 = new grid::DataControl(this);
        Data1->setDatabase(database);
        Data1->setRecordSource(QStringLiteral("SELECT * FROM Items ORDER BY No"));
        Table1 = new grid::DataGrid(this);
        // Column 0 is the comment sign, which no field supplies, and column 1 is No. The helpers
        // below read and select by these positions.
        Table1->setColumns({core::commentColumn(18), {.dataField = QStringLiteral("No")}});
        // The bookmark identifies the row being drawn, which need not be the current one, so the
        // sign is worked out from the row it leads to.
        Table1->UnboundColumnFetch = [this](const db::Bookmark& b, int, int, QVariant& v) {
            v = core::commentSign(*core::rowAt(*Data1, b));
        };
        bindGrid(Table1, Data1);
        // Whether a command is enabled can depend on there being a current row, so each move in
        // the grid checks again.
        Table1->RowColChange = [this](int, int) { updateCommands(); };

        // The ampersand makes N the letter and the buddy names the control to focus, so Alt+N
        // leads to the list.
        Label1 = new QLabel(QStringLiteral("Cou&nter:"), this);
        list = new QComboBox(this);
        Label1->setBuddy(list);
        addAltFocus(Label1);

        QToolBar* toolbar = makeToolbar();
        // Add names no grid and no window, so it is available even without rows. Running it only
        // leaves a mark in ran, which lets the key tests count runs.
        add = addTool(toolbar, {QStringLiteral("Add"), QStringLiteral("&Add"), {}, [this] { ran << "Add"; }});
        // The last two values tie the command to a row in Table1 and to a registered Graph window;
        // it is disabled while either is lacking.
        graph = addTool(toolbar, {QStringLiteral("Graph"),
                                  QStringLiteral("&Graph"),
                                  {},
                                  [this] { openWindow(core::window::Graph); },
                                  Table1,
                                  core::window::Graph});
        addTool(toolbar, {QStringLiteral("Close"), QStringLiteral("&Close"), {}, [this] { close(); }});
        // The texts are the question before a delete, its title, and the notice shown after a
        // delete has gone through.
        allowEditMode({Table1, QStringLiteral("Delete highlighted item?"), QStringLiteral("Delete item"),
                       QStringLiteral("Audit now")});
        Data1->refresh();
        // Called once more after the loading, so that the first state of the commands reflects the
        // rows just read.
        updateCommands();
    }
    // Reads the No column from the grid and not from the table, so a test can check that the two
    // agree after a delete.
    QVariantList numbers() const {
        QVariantList out;
        for (int r = 0; r < Table1->rowCount(); ++r)
            out << Table1->cellValue(r, 1);
        return out;
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
    grid::DataControl* Data1 = nullptr;
    grid::DataGrid* Table1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* list = nullptr;
    QAction* add = nullptr;
    QAction* graph = nullptr;
    QStringList ran;
};

// Sets up how the password window will be answered, and so must be called before the key that
// opens it. The cast relies on the handler being registered under the name FrmPassword.
void password(ui::TestDriver& driver, bool accept) {
    driver.onModal(QStringLiteral("FrmPassword"), [accept](QDialog* d) {
        auto* prompt = static_cast<FrmPassword*>(d);
        if (!accept) {
            prompt->cmdCancel_Click();
            return;
        }
        prompt->TxtPassword->setText(QStringLiteral("secret"));
        prompt->cmdOK_Click();
    });
}

// Makes the No cell of the row current, counting rows from 0, as a user would by clicking it.
void selectRow(ItemRegister& reg, int row) {
    reg.Table1->setCurrentIndex(reg.Table1->model()->index(row, 1));
}

} // namespace

class TestRegisters : public QObject {
    Q_OBJECT

private slots:
    // The window registry outlives a single test, and the callbacks in it capture locals of the
    // test that registered them. Clearing it keeps such a callback from being run later and lets
    // each test start with no window registered.
    void init() {
        resetGlobals();
        core::clearRegisteredWindows();
    }
    void commandsFollowRowsAndTheRegistry();
    void aFailingWindowReachesTheErrorPrompt();
    void keysActOnReleaseOnly();
    void keysWithTheShiftKeysLetGoFirst();
    void editModeNeedsThePassword();
    void deleteMovesToTheNextOrPreviousRow_data();
    void deleteMovesToTheNextOrPreviousRow();
    void filterListsNeverChooseOnTheirOwn();
    void resizeRuleStretchesAboveTheFixedPart();
};

// A command that opens a window stays off until the window is registered and while the grid has no
// row; the opened window gets the register as its parent and grid editing has ended.
void TestRegisters::commandsFollowRowsAndTheRegistry() {
    ui::TestDriver driver;
    {
        // This register is built while the registry is still empty and is gone before the Graph
        // window is registered; the next one is built afterwards.
        ItemRegister reg(2);
        QVERIFY(reg.add->isEnabled());
        QVERIFY2(!reg.graph->isEnabled(), "no graph window yet");
        // A row with a comment shows -1 in the sign column, and one without shows an empty value.
        QCOMPARE(reg.Table1->cellValue(1, 0), QVariant(-1));
        QCOMPARE(reg.Table1->cellValue(0, 0), QVariant());
    }
    QStringList opened;
    core::registerWindow(core::window::Graph, [&](QWidget* parent) {
        opened << parent->objectName();
        // Checked while the window is being opened: editing was switched on just before the
        // command, so it must have ended before this callback runs and not merely by the time
        // runCommand returns.
        QVERIFY(!static_cast<ItemRegister*>(parent)->Table1->allowUpdate());
    });
    ItemRegister reg(1);
    QVERIFY(reg.graph->isEnabled());
    reg.setEditing(true);
    reg.runCommand(QStringLiteral("Graph"));
    QCOMPARE(opened, QStringList{"ItemRegister"});
    QVERIFY(!reg.editing());

    // The window is registered by now, so only the lack of a row can disable the command. Running
    // it by name must respect that too: the count of opened windows stays at 1.
    ItemRegister empty(0);
    QVERIFY2(!empty.graph->isEnabled(), "no row");
    empty.runCommand(QStringLiteral("Graph"));
    QCOMPARE(opened.size(), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

// Alt+letter runs an enabled command or focuses a list when the key is released, whichever control
// has the focus; a press alone does nothing, a disabled command does nothing, Alt+C always closes and
// Escape never does. F1 opens the register's help with any shift keys.
void TestRegisters::keysActOnReleaseOnly() {
    ui::TestDriver driver;
    ItemRegister reg(1);
    reg.show();
    // Waits for the window to be active and not just visible, because QApplication::focusWidget
    // gives a widget only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&reg));
    reg.Table1->setFocus();
    QTest::keyPress(reg.Table1, Qt::Key_A, Qt::AltModifier);
    QVERIFY(reg.ran.isEmpty());
    QTest::keyRelease(reg.Table1, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(reg.ran, QStringList{"Add"});
    reg.add->setEnabled(false);
    // Shift is held as well and the command is off; the list of runs must still hold the single
    // Add from before.
    QTest::keyClick(reg.Table1, Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(reg.ran, QStringList{"Add"});

    QTest::keyClick(reg.Table1, Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), reg.list);

    // The key goes to the list and not to the grid, so help has to work from any of these controls
    // and with extra keys held.
    QTest::keyClick(reg.list, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(driver.helpShown.value(0), 321); // then the contents: the test has no topic 321

    QTest::keyClick(reg.Table1, Qt::Key_Escape);
    QVERIFY(reg.isVisible());
    QTest::keyClick(reg.Table1, Qt::Key_C, Qt::AltModifier);
    QVERIFY(!reg.isVisible());
    QVERIFY(driver.unexpected.isEmpty());
}

// Many let go of Alt (or Ctrl+Shift) before the letter: the key acts on its release with the shift
// keys held when it went down. The same letter typed plainly afterwards is the controls' again.
void TestRegisters::keysWithTheShiftKeysLetGoFirst() {
    ui::TestDriver driver;
    ItemRegister reg(2);
    reg.show();
    QVERIFY(QTest::qWaitForWindowActive(&reg));
    reg.Table1->setFocus();

    // Alt is let go first, so the release of A arrives without a modifier. It runs Add only
    // because the press was remembered with its keys, and the plain A after it must find nothing
    // remembered.
    QTest::keyPress(reg.Table1, Qt::Key_A, Qt::AltModifier);
    QTest::keyRelease(reg.Table1, Qt::Key_Alt);
    QVERIFY(reg.ran.isEmpty());
    QTest::keyRelease(reg.Table1, Qt::Key_A);
    QCOMPARE(reg.ran, QStringList{"Add"});
    QTest::keyClick(reg.Table1, Qt::Key_A);
    QCOMPARE(reg.ran, QStringList{"Add"});

    QTest::keyPress(reg.Table1, Qt::Key_N, Qt::AltModifier);
    QTest::keyRelease(reg.Table1, Qt::Key_Alt);
    QTest::keyRelease(reg.Table1, Qt::Key_N);
    QCOMPARE(QApplication::focusWidget(), reg.list);

    // Both the password handler and the answer to the notice are set up first, since the dialogs
    // open and close while the key release is being handled.
    password(driver, true);
    driver.answer(ui::Result::OK);
    QTest::keyPress(reg.list, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    // Shift goes first, with Ctrl still down, then Ctrl. Neither release may start anything; edit
    // mode begins only when E itself comes up.
    QTest::keyRelease(reg.list, Qt::Key_Shift, Qt::ControlModifier);
    QTest::keyRelease(reg.list, Qt::Key_Control);
    QVERIFY(!reg.editing());
    QTest::keyRelease(reg.list, Qt::Key_E);
    QVERIFY(reg.editing());
    QCOMPARE(driver.messages.value(0).text, QStringLiteral("Table is now in Edit Mode"));

    QTest::keyPress(reg.Table1, Qt::Key_C, Qt::AltModifier);
    QTest::keyRelease(reg.Table1, Qt::Key_Alt);
    QTest::keyRelease(reg.Table1, Qt::Key_C);
    QVERIFY(!reg.isVisible());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRegisters::editModeNeedsThePassword() {
    ui::TestDriver driver;
    ItemRegister reg(2);
    reg.show();
    QVERIFY(QTest::qWaitForWindowActive(&reg));

    // Outside edit mode the delete key is ignored altogether: not even the beep that goes with the
    // question is heard.
    QTest::keyClick(reg.Table1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(driver.beeps, 0);
    // The keys must match exactly. With Alt held in addition, the password window does not open.
    QTest::keyClick(reg.Table1, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY(driver.modalShown.isEmpty());

    // Cancelling leaves edit mode off and shows no message, so the notice checked further down is
    // the first one recorded.
    password(driver, false);
    QTest::keyClick(reg.Table1, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!reg.editing());
    QVERIFY(driver.messages.isEmpty());

    password(driver, true);
    driver.answer(ui::Result::OK);
    QTest::keyClick(reg.Table1, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(reg.editing());
    QCOMPARE(driver.messages.value(0).text, QStringLiteral("Table is now in Edit Mode"));
    QCOMPARE(driver.messages.value(0).title, QString());
    QVERIFY(driver.unexpected.isEmpty());
}

// Selected is a row index from 0, while left and current hold No values. In the first case index 1
// is item 2; with it gone, 1 and 3 remain and 3 becomes current. Deleting the last row steps back
// instead, and deleting the only row leaves no current row, shown as an empty value.
void TestRegisters::deleteMovesToTheNextOrPreviousRow_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QVariantList>("left");
    QTest::addColumn<QVariant>("current");
    QTest::newRow("middle: the next") << 3 << 1 << QVariantList{1, 3} << QVariant(3);
    QTest::newRow("last: the previous") << 3 << 2 << QVariantList{1, 2} << QVariant(2);
    QTest::newRow("only: none") << 1 << 0 << QVariantList{} << QVariant();
}

// A window that fails while it opens is reported, never passed over in silence: Retry opens it again,
// Abort leaves the register as it was.
void TestRegisters::aFailingWindowReachesTheErrorPrompt() {
    ui::TestDriver driver;
    int tries = 0;
    core::registerWindow(core::window::Graph, [&](QWidget*) {
        // Only the first try fails, so Retry leads to a second call that succeeds and adds no
        // further message.
        if (++tries == 1)
            throw err::AppError(err::NoCurrentRecord);
    });
    ItemRegister reg(1);
    driver.answer(ui::Result::Retry);
    reg.runCommand(QStringLiteral("Graph"));
    QCOMPARE(tries, 2);
    QCOMPARE(driver.messages.size(), 1);
    // The title holds the error number and, after the slash, 0 as the place number.
    QCOMPARE(driver.messages.value(0).title, QStringLiteral("Error 3021/0"));
    QCOMPARE(driver.messages.value(0).text, err::description(err::NoCurrentRecord));

    // Registering the same window again replaces the earlier callback. This one throws a standard
    // exception, which must reach the same prompt with its own text.
    core::registerWindow(core::window::Graph, [&](QWidget*) { throw std::runtime_error("no chart"); });
    driver.answer(ui::Result::Abort);
    reg.runCommand(QStringLiteral("Graph"));
    QCOMPARE(driver.messages.size(), 2);
    QCOMPARE(driver.messages.value(1).text, QStringLiteral("no chart"));
    QVERIFY(reg.graph->isEnabled());
    core::unregisterWindow(core::window::Graph);
}

void TestRegisters::deleteMovesToTheNextOrPreviousRow() {
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(QVariantList, left);
    QFETCH(QVariant, current);
    ui::TestDriver driver;
    ItemRegister reg(rows);
    // Registered with an empty callback so that the Graph command depends on the rows alone; the
    // check at the end then tells whether any are left.
    core::registerWindow(core::window::Graph, [](QWidget*) {});
    reg.show();
    QVERIFY(QTest::qWaitForWindowActive(&reg));
    // Switches editing on directly, without the password window, so that the messages counted
    // below come only from the delete.
    reg.setEditing(true);
    selectRow(reg, selected);

    // Answering No must leave the rows alone. Its question is message 0; the second question
    // becomes message 1 and the notice after the delete message 2.
    driver.answer(ui::Result::No);
    QTest::keyClick(reg.Table1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(driver.beeps, 1);
    QCOMPARE(driver.messages.value(0).text, QStringLiteral("Delete highlighted item?"));
    QCOMPARE(driver.messages.value(0).title, QStringLiteral("Delete item"));
    QCOMPARE(reg.Table1->rowCount(), rows);

    driver.answer(ui::Result::Yes);
    driver.answer(ui::Result::OK);
    QTest::keyClick(reg.Table1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(driver.messages.value(2).text, QStringLiteral("Audit now"));
    QCOMPARE(reg.numbers(), left);
    QCOMPARE(reg.database->scalar(QStringLiteral("SELECT count(*) FROM Items")).toInt(), left.size());
    // With no rows left row() is negative, so the cell is not read and an empty value is compared
    // instead.
    QCOMPARE(reg.Table1->row() >= 0 ? reg.Table1->cellValue(reg.Table1->row(), 1) : QVariant(), current);
    QCOMPARE(reg.graph->isEnabled(), !left.isEmpty());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestRegisters::filterListsNeverChooseOnTheirOwn() {
    QComboBox list;
    int chosen = 0;
    core::onChoice(&list, &list, [&] { ++chosen; });
    // The last argument asks for sorting. The result a, b, C shows that case is ignored, as plain
    // character order would put C first.
    core::fillList(&list, {{"b", 2}, {"C", 3}, {"a", 1}}, true);
    // A QComboBox selects its first item by itself when it is filled, so the fill has to undo that
    // without the choice handler noticing.
    QCOMPARE(list.currentIndex(), -1);
    QCOMPARE(list.itemText(0) + list.itemText(1) + list.itemText(2), QStringLiteral("abC"));
    QCOMPARE(chosen, 0);

    list.setCurrentIndex(2);
    QCOMPARE(chosen, 1);
    // The number is a position, not the item's value. Taking out a moves C from 2 to 1 and keeps
    // it selected, which is not a new choice.
    core::removeListItem(&list, 0);
    QCOMPARE(list.currentText(), QStringLiteral("C"));
    // Now the selected item itself goes. The list must end with nothing selected, not move on to
    // b, and the handler must stay silent.
    core::removeListItem(&list, 1);
    QCOMPARE(list.currentIndex(), -1);
    QCOMPARE(chosen, 1);

    // Without sorting, the items keep the order given.
    core::fillList(&list, {{"z", 1}, {"y", 2}}, false);
    QCOMPARE(list.itemText(0), QStringLiteral("z"));
    QCOMPARE(list.currentIndex(), -1);
    QCOMPARE(chosen, 1);
}

void TestRegisters::resizeRuleStretchesAboveTheFixedPart() {
    ui::TestDriver driver;
    ItemRegister reg(0);
    QList<std::pair<int, int>> placed;
    // The rule is given in units of fifteen to the pixel: 1140 is 76 pixels and 375 is 25. At a
    // height of 300 the grid gets 300 - 76 = 224 and the bottom part starts at 300 - 25 = 275.
    reg.setResizeRule({1140, 375, [&](int gridHeight, int bottomTop) {
                           placed.append({gridHeight, bottomTop});
                       }});
    reg.resize(400, 300);
    reg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reg));
    // Showing the window may resize it more than once, so only the last placement is compared.
    QCOMPARE(placed.last(), std::make_pair(300 - 76, 300 - 25));
    placed.clear();
    // At 76 pixels the grid's height would come to 0, so the rule must not be applied. The events
    // are processed first to let a late resize show itself.
    reg.resize(400, 76);
    QCoreApplication::processEvents();
    QVERIFY(placed.isEmpty());
}

QTEST_MAIN(TestRegisters)
#include "test_registers.moc"
