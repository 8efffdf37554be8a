#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/grid/BoundField.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cfloat>

using grid::CellStyle;
using grid::DataControl;
using grid::DataGrid;
using grid::GridColumn;

namespace {

// Columns as a register lays them out: comment sign, two fields, a formatted number, a hidden flag.
enum Col { Sign, SlideNo, SlideID, Density, Useable };

QList<GridColumn> slideColumns() {
    QPixmap note(11, 13);
    note.fill(Qt::darkYellow);
    return {
        {.caption = "", .picture = QIcon(note)},
        {.dataField = "SlideNo", .caption = "Slide No"},
        {.dataField = "SlideID", .caption = "Slide ID"},
        {.dataField = "Density", .caption = "Fibres/ mm²", .numberFormat = "0.00"},
        {.dataField = "Useable", .visible = false},
    };
}

} // namespace

class TestGrid : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boundGridShowsCaptionsFormatsAndPictures();
    void fieldsBecomeColumnsWithoutColumnsOfItsOwn();
    void currentRowFollowsTheRecordsetBothWays();
    void requeryBehindTheGridShowsTheNewRows();
    void beforeColUpdateCancelKeepsTheEditor();
    void afterColEditEndsEveryEdit();
    void refusalMessageDoesNotAskAgain();
    void shiftKeysInARefusedCellAskNothing();
    void acceptedEditWritesThroughTheRecordset();
    void refusedWriteKeepsTheTypedText_data();
    void refusedWriteKeepsTheTypedText();
    void numbersKeepToTheirFieldsRange_data();
    void numbersKeepToTheirFieldsRange();
    void boundBoxStoresADateAsItShowsDates();
    void windowTeardownWritesNothingIntoItsControls_data();
    void windowTeardownWritesNothingIntoItsControls();
    void rowAndCellStyles();
    void failingStyleRequestReportsOnce();
    void rightPressMakesTheClickedRowCurrent();
    void clickOnTheCurrentCellOpensItsEditor();
    void unboundCellArray();
    void currentCellIsMarkedByDottedBorder();
    void emptyRowsFillTheSpaceBelowTheLastRow();
    void rowsAreReadOncePerRefresh();
    void typingIntoACellStartsItsEditWithTheKey_data();
    void typingIntoACellStartsItsEditWithTheKey();
    void refusalShownInAMessageBoxKeepsTheEditor();
    void postedRefusalMessageGivesTheKeysBackToTheEditor();
    void clickBelowTheLastRowKeepsTheHighlight();

private:
    void addSlides(int count);
    std::unique_ptr<DataGrid> boundGrid();
    DataGrid* editableGridIn(QWidget& window);
    QLineEdit* openEditor(DataGrid& grid, int row, int col);
    void pressEnter(QLineEdit* editor);
    QVariant stored(const QString& field, int slideNo);

    QTemporaryDir m_dir;
    std::shared_ptr<db::Database> m_db;
    std::unique_ptr<DataControl> m_data;
};

void TestGrid::init() {
    static int files = 0;
    m_db = db::Database::create(m_dir.filePath(QString("grid%1.zdb").arg(++files)));
    m_db->createTable("Slides", {{"SlideNo", db::FieldType::Long},
                                 {"SlideID", db::FieldType::Text, 6},
                                 {"Useable", db::FieldType::Boolean},
                                 {"Density", db::FieldType::Double},
                                 {"Comment", db::FieldType::Memo}});
    addSlides(5);
    m_data = std::make_unique<DataControl>();
    m_data->setDatabase(m_db);
    m_data->setRecordSource("Select * from Slides order by SlideNo");
}

void TestGrid::cleanup() {
    m_data.reset();
    m_db.reset();
}

// Slide n: ID "S<n>", density n + 0.125 (shown rounded half away), even slides withdrawn, slide 2
// commented.
void TestGrid::addSlides(int count) {
    m_db->beginTrans();
    for (int n = 1; n <= count; ++n) {
        m_db->execute(
            "insert into Slides values (?, ?, ?, ?, ?)",
            {n, QString("S%1").arg(n), n % 2 == 1, n + 0.125, n == 2 ? QVariant("seen") : QVariant()});
    }
    m_db->commitTrans();
}

std::unique_ptr<DataGrid> TestGrid::boundGrid() {
    auto grid = std::make_unique<DataGrid>();
    grid->resize(400, 200);
    grid->setColumns(slideColumns());
    grid->UnboundColumnFetch = [](const db::Bookmark&, int row, int, QVariant& value) {
        value = row == 1 ? QVariant(-1) : QVariant();
    };
    grid->setDataSource(m_data.get());
    m_data->refresh();
    grid->show();
    return grid;
}

// An editable grid over the slides in a window of its own, shown and active; null when the window
// could not be made active.
DataGrid* TestGrid::editableGridIn(QWidget& window) {
    auto* grid = new DataGrid(&window);
    grid->setGeometry(0, 0, 400, 200);
    grid->setColumns(slideColumns());
    grid->setDataSource(m_data.get());
    m_data->refresh();
    grid->setAllowUpdate(true);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window) ? grid : nullptr;
}

// The view closes an editor after the key event has been handled.
void TestGrid::pressEnter(QLineEdit* editor) {
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

QLineEdit* TestGrid::openEditor(DataGrid& grid, int row, int col) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last editor
    grid.setCurrentIndex(grid.model()->index(row, col));
    grid.editCurrentCell();
    return grid.viewport()->findChild<QLineEdit*>();
}

QVariant TestGrid::stored(const QString& field, int slideNo) {
    return m_db->scalar("select " + field + " from Slides where SlideNo=?", {slideNo});
}

void TestGrid::boundGridShowsCaptionsFormatsAndPictures() {
    auto grid = boundGrid();
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(grid->model()->headerData(Density, Qt::Horizontal).toString(), QString("Fibres/ mm²"));
    QCOMPARE(grid->cellText(0, SlideID), QString("S1"));
    QCOMPARE(grid->cellText(2, Density), QString("3.13"));
    QCOMPARE(grid->cellValue(2, Density).toDouble(), 3.125);
    QVERIFY(grid->isColumnHidden(Useable));
    QCOMPARE(grid->cellValue(1, Useable).toBool(), false);
    // The comment sign: a picture for -1, nothing for an empty value, never the number itself.
    QCOMPARE(grid->cellText(1, Sign), QString());
    QVERIFY(!grid->model()->index(1, Sign).data(Qt::DecorationRole).isNull());
    QVERIFY(grid->model()->index(0, Sign).data(Qt::DecorationRole).isNull());
}

void TestGrid::fieldsBecomeColumnsWithoutColumnsOfItsOwn() {
    DataGrid grid;
    grid.setDataSource(m_data.get());
    m_data->refresh();
    QCOMPARE(grid.columnCount(), 5);
    QCOMPARE(grid.model()->headerData(4, Qt::Horizontal).toString(), QString("Comment"));
    // Another record source brings its own fields.
    m_data->setRecordSource("select SlideID from Slides");
    m_data->refresh();
    QCOMPARE(grid.columnCount(), 1);
    QCOMPARE(grid.cellText(4, 0), QString("S5"));
    // A source the data file refuses leaves the rows as they were.
    m_data->setRecordSource("select * from Missing");
    QVERIFY_THROWS_EXCEPTION(err::AppError, m_data->refresh());
    QCOMPARE(grid.rowCount(), 5);
    QCOMPARE(grid.cellText(4, 0), QString("S5"));
}

void TestGrid::currentRowFollowsTheRecordsetBothWays() {
    auto grid = boundGrid();
    QList<QPair<int, int>> changes;
    grid->RowColChange = [&](int lastRow, int lastCol) { changes.append({lastRow, lastCol}); };
    m_data->refresh();
    QCOMPARE(grid->row(), 0);
    QCOMPARE(changes.size(), 1); // a refresh always tells, the rows may be others

    // The grid moves the recordset ...
    grid->setCurrentIndex(grid->model()->index(3, SlideID));
    QCOMPARE(m_data->recordset()->value("SlideNo").toInt(), 4);
    QCOMPARE(changes.last(), qMakePair(0, int(Sign)));
    QCOMPARE(grid->bookmark(), m_data->recordset()->bookmark());

    // ... and follows moves and edits made straight through it.
    m_data->recordset()->moveFirst();
    m_data->recordset()->edit();
    m_data->recordset()->setValue("SlideID", "X1");
    m_data->recordset()->update();
    m_data->sync();
    QCOMPARE(grid->row(), 0);
    QCOMPARE(grid->col(), int(SlideID));
    QCOMPARE(grid->cellText(0, SlideID), QString("X1"));
    QCOMPARE(changes.last(), qMakePair(3, int(SlideID)));
    // The same row changed once more: its new value shows too.
    m_data->recordset()->edit();
    m_data->recordset()->setValue("SlideID", "X2");
    m_data->recordset()->update();
    m_data->sync();
    QCOMPARE(grid->cellText(0, SlideID), QString("X2"));

    // Rows deleted behind its back, then none at all: no current row.
    m_data->recordset()->deleteRow();
    m_data->recordset()->moveNext();
    m_data->sync();
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->cellText(grid->row(), SlideID), QString("S2"));
    m_data->setRecordSource("select * from Slides where SlideNo > 99");
    m_data->refresh();
    QCOMPARE(grid->row(), -1);
    QCOMPARE(changes.last().first, 0);
}

// A Requery of the data control's recordset (a window reading its rows again after a change made by
// SQL) gives rows of its own: the grid shows them, not the rows read before, even when their number
// is the same.
void TestGrid::requeryBehindTheGridShowsTheNewRows() {
    auto grid = boundGrid();
    grid->setCurrentIndex(grid->model()->index(2, SlideID));
    QCOMPARE(grid->cellText(2, SlideID), QString("S3"));
    m_db->execute("update Slides set SlideID = 'Q' || SlideNo");
    m_data->recordset()->requery();
    m_data->sync();
    for (int row = 0; row < 5; ++row)
        QCOMPARE(grid->cellText(row, SlideID), QString("Q%1").arg(row + 1));
    QCOMPARE(grid->row(), 0);
    QCOMPARE(grid->bookmark(), m_data->recordset()->bookmark());
    grid->setCurrentIndex(grid->model()->index(4, SlideID));
    QCOMPARE(m_data->recordset()->value("SlideID").toString(), QString("Q5"));
}

void TestGrid::beforeColUpdateCancelKeepsTheEditor() {
    ui::TestDriver driver;
    auto grid = boundGrid();
    grid->setAllowUpdate(true);
    int asked = 0;
    grid->BeforeColUpdate = [&](int col, const QVariant& old, bool& cancel) {
        ++asked;
        QCOMPARE(col, int(SlideID));
        QCOMPARE(old.toString(), QString("S3"));
        grid->setText(grid->text().trimmed());
        cancel = grid->text() == "S1"; // already used
    };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    QVERIFY(editor);
    editor->setText("  S1 ");
    pressEnter(editor);
    QCOMPARE(asked, 1);
    QVERIFY(grid->editActive());
    QCOMPARE(editor->text(), QString("S1"));

    // A click on another row while refused moves nothing and keeps what was typed.
    editor->setText("S1");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(4, SlideNo)).center());
    QCOMPARE(asked, 2);
    QCOMPARE(grid->row(), 2);
    QCOMPARE(grid->text(), QString("S1"));
    QCOMPARE(stored("SlideID", 3).toString(), QString("S3"));
    QVERIFY(driver.messages.isEmpty());
}

// AfterColEdit follows an edit that was written (after AfterColUpdate) or given up, not a refusal
// that keeps the editor open.
void TestGrid::afterColEditEndsEveryEdit() {
    auto grid = boundGrid();
    grid->setAllowUpdate(true);
    QStringList events;
    grid->BeforeColUpdate = [&](int, const QVariant&, bool& cancel) { cancel = grid->text() == "S1"; };
    grid->AfterColUpdate = [&](int col) { events.append(QString("update %1").arg(col)); };
    grid->AfterColEdit = [&](int col) { events.append(QString("edit %1").arg(col)); };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    editor->setText("S9");
    pressEnter(editor);
    QCOMPARE(events, (QStringList{"update 2", "edit 2"}));

    events.clear();
    editor = openEditor(*grid, 2, SlideID);
    editor->setText("S1");
    pressEnter(editor);
    QVERIFY(grid->editActive());
    QVERIFY(events.isEmpty());
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!grid->editActive());
    QCOMPARE(events, QStringList{"edit 2"});
    QCOMPARE(stored("SlideID", 3).toString(), QString("S9"));
}

// Shift, Ctrl and the other shift keys pressed in the editor of a refused cell (to select its text
// or type a capital) leave the cell alone: only keys that leave the cell check it again.
void TestGrid::shiftKeysInARefusedCellAskNothing() {
    auto grid = boundGrid();
    grid->setAllowUpdate(true);
    int asked = 0;
    grid->BeforeColUpdate = [&](int, const QVariant&, bool& cancel) {
        ++asked;
        cancel = grid->text() == "S1"; // already used
    };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    QVERIFY(editor);
    editor->setText("S1");
    pressEnter(editor);
    QCOMPARE(asked, 1);
    for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_AltGr,
                              Qt::Key_CapsLock, Qt::Key_NumLock}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
    }
    QCOMPARE(asked, 1);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "S9");
    QCOMPARE(asked, 1);
    QCOMPARE(editor->text(), QString("S9"));
    pressEnter(editor);
    QCOMPARE(asked, 2);
    QVERIFY(!grid->editActive());
    QCOMPARE(stored("SlideID", 3).toString(), QString("S9"));
}

// The message of a refused cell, posted by BeforeColUpdate, is shown in a window of its own that
// takes the focus from the cell's editor; that is no new try to leave the cell.
void TestGrid::refusalMessageDoesNotAskAgain() {
    auto grid = boundGrid();
    grid->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(grid.get()));
    grid->setAllowUpdate(true);
    int asked = 0;
    grid->BeforeColUpdate = [&](int, const QVariant&, bool& cancel) {
        ++asked;
        cancel = true;
        grid->postMsg(1);
    };
    int shown = 0;
    grid->PostEvent = [&](int) {
        ++shown;
        QDialog message;
        message.show();
        message.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&message));
        QCoreApplication::processEvents();
        message.close();
    };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    QVERIFY(editor);
    editor->setText("S1");
    pressEnter(editor);
    QTRY_COMPARE(shown, 1);
    QCoreApplication::processEvents();
    QCOMPARE(asked, 1);
    QCOMPARE(shown, 1);
    QVERIFY(grid->editActive());
    QCOMPARE(grid->text(), QString("S1"));
}

void TestGrid::acceptedEditWritesThroughTheRecordset() {
    auto grid = boundGrid();
    grid->setAllowUpdate(true);
    QList<int> updated;
    grid->AfterColUpdate = [&](int col) {
        QVERIFY(!grid->editActive());
        updated.append(col);
    };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    editor->setText("R3");
    pressEnter(editor);
    QCOMPARE(updated, QList<int>{SlideID});
    QCOMPARE(stored("SlideID", 3).toString(), QString("R3"));
    QCOMPARE(grid->cellText(2, SlideID), QString("R3"));
    QCOMPARE(m_data->recordset()->value("SlideID").toString(), QString("R3"));

    // A number typed into a number column is stored as one; an emptied cell becomes Null.
    editor = openEditor(*grid, 2, Density);
    QCOMPARE(editor->text(), QString("3.125"));
    editor->setText("7.5");
    pressEnter(editor);
    QCOMPARE(stored("Density", 3).toDouble(), 7.5);
    editor = openEditor(*grid, 2, SlideID);
    editor->setText("");
    pressEnter(editor);
    QVERIFY(stored("SlideID", 3).isNull());

    // Editing off, or a locked column: no editor.
    grid->setColumnLocked(SlideID, true);
    QVERIFY(!openEditor(*grid, 1, SlideID));
    grid->setColumnLocked(SlideID, false);
    grid->setAllowUpdate(false);
    QVERIFY(!openEditor(*grid, 1, SlideID));
}

void TestGrid::refusedWriteKeepsTheTypedText_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("number");
    QTest::newRow("text in a number column") << int(Density) << "12a" << int(err::TypeMismatch);
    QTest::newRow("text longer than its field") << int(SlideID) << "ABCDEFG" << int(err::FieldTooSmall);
    QTest::newRow("number out of range") << int(SlideNo) << "99999999999" << int(err::Overflow);
}

void TestGrid::refusedWriteKeepsTheTypedText() {
    QFETCH(int, col);
    QFETCH(QString, typed);
    QFETCH(int, number);
    auto grid = boundGrid();
    grid->setAllowUpdate(true);
    QList<int> errors;
    grid->Error = [&](int n, const QString&, bool& handled) {
        errors.append(n);
        handled = true;
    };
    bool afterUpdate = false;
    grid->AfterColUpdate = [&](int) { afterUpdate = true; };
    const QVariant before = stored(m_data->recordset()->fieldName(col - 1), 2);
    QLineEdit* editor = openEditor(*grid, 1, col);
    editor->setText(typed);
    pressEnter(editor);
    QCOMPARE(errors, QList<int>{number});
    QVERIFY(grid->editActive());
    QCOMPARE(editor->text(), typed);
    QVERIFY(!afterUpdate);
    QCOMPARE(stored(m_data->recordset()->fieldName(col - 1), 2), before);
    QCOMPARE(m_data->recordset()->editMode(), db::EditMode::None);
}

// Each number type at the edges of its range, typed into a grid cell and into a bound box: the largest
// value it holds is stored, the first one past it is refused with the text kept and the row untouched.
void TestGrid::numbersKeepToTheirFieldsRange_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("number"); // 0: accepted
    QTest::addColumn<double>("stored");
    const auto accepted = [](const char* name, const char* field, const char* typed, double stored) {
        QTest::newRow(name) << QString(field) << QString(typed) << 0 << stored;
    };
    const auto refused = [](const char* name, const char* field, const char* typed, int number) {
        QTest::newRow(name) << QString(field) << QString(typed) << number << 0.0;
    };
    accepted("Byte largest", "B", "255", 255);
    accepted("Byte rounds down to its largest", "B", " 2.554e2 ", 255);
    refused("Byte past its largest", "B", "256", err::Overflow);
    refused("Byte rounds half to even, past its largest", "B", "255.5", err::Overflow);
    refused("Byte below 0", "B", "-1", err::Overflow);
    accepted("Integer largest", "I", "32767", 32767);
    accepted("Integer smallest", "I", "-32768", -32768);
    refused("Integer past its largest", "I", "32768", err::Overflow);
    refused("Integer past its smallest", "I", "-32769", err::Overflow);
    accepted("Long largest", "L", "2147483647", 2147483647.0);
    accepted("Long smallest", "L", "-2147483648", -2147483648.0);
    refused("Long past its largest", "L", "2147483648", err::Overflow);
    refused("Long of 20 digits", "L", "99999999999999999999", err::Overflow);
    accepted("Single largest", "S", "3.4e38", double(3.4e38f));
    accepted("Single smallest", "S", "-3.4e38", double(-3.4e38f));
    refused("Single past its largest", "S", "3.5e38", err::Overflow);
    refused("Single 1e39", "S", "1e39", err::Overflow);
    refused("Single too small for its digits", "S", "1e-50", err::Overflow);
    refused("Single below the smallest normal", "S", "-1e-45", err::Overflow);
    accepted("Single smallest normal", "S", "1.1754944e-38", double(1.1754944e-38f));
    accepted("Double largest", "D", "1.7976931348623157e308", DBL_MAX);
    accepted("Double 1e39", "D", "1e39", 1e39);
    refused("Double past its largest", "D", "1e309", err::Overflow);
    refused("Double past its smallest", "D", "-1e309", err::Overflow);
    refused("infinity", "D", "inf", err::TypeMismatch);
    refused("not a number", "S", "nan", err::TypeMismatch);
}

void TestGrid::numbersKeepToTheirFieldsRange() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, number);
    QFETCH(double, stored);
    m_db->createTable("Numbers", {{"B", db::FieldType::Byte},
                                  {"I", db::FieldType::Integer},
                                  {"L", db::FieldType::Long},
                                  {"S", db::FieldType::Single},
                                  {"D", db::FieldType::Double}});
    m_db->execute("insert into Numbers values (1, 1, 1, 1, 1)");
    m_data->setRecordSource("Select * from Numbers");
    const auto storedValue = [&] { return m_db->scalar("select " + field + " from Numbers").toDouble(); };

    // The grid: its columns are the fields.
    DataGrid grid;
    grid.resize(400, 100);
    grid.setDataSource(m_data.get());
    m_data->refresh();
    grid.setAllowUpdate(true);
    grid.show();
    // A refusal names the column and the value as typed.
    const auto refusal = [&](int n) {
        QString what = err::description(n);
        if (what.endsWith(u'.'))
            what.chop(1);
        return QStringLiteral("%1: Numbers.%2 cannot hold %3").arg(what, field, typed);
    };
    QList<int> errors;
    grid.Error = [&](int n, const QString& description, bool& handled) {
        errors.append(n);
        QCOMPARE(description, refusal(n));
        handled = true;
    };
    const int col = m_data->recordset()->fieldIndex(field);
    QLineEdit* editor = openEditor(grid, 0, col);
    QVERIFY(editor);
    editor->setText(typed);
    pressEnter(editor);
    if (number == 0) {
        QVERIFY(errors.isEmpty());
        QVERIFY(!grid.editActive());
        QCOMPARE(storedValue(), stored);
    } else {
        QCOMPARE(errors, QList<int>{number});
        QVERIFY(grid.editActive());
        QCOMPARE(editor->text(), typed);
        QCOMPARE(storedValue(), 1.0);
        QCOMPARE(m_data->recordset()->editMode(), db::EditMode::None);
        QTest::keyClick(editor, Qt::Key_Escape);
    }

    // A bound box over the same field.
    m_db->execute("update Numbers set " + field + "=1");
    m_data->refresh();
    QLineEdit box;
    grid::BoundField bound(m_data.get(), field, &box);
    box.selectAll();
    QTest::keyClicks(&box, typed);
    QVERIFY(bound.pending());
    if (number == 0) {
        bound.store();
        QCOMPARE(storedValue(), stored);
        return;
    }
    try {
        bound.store();
        QFAIL("stored a value out of range");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), number);
        QCOMPARE(e.description(), refusal(number));
    }
    QCOMPARE(box.text(), typed);
    QVERIFY(bound.pending());
    QCOMPARE(storedValue(), 1.0);
    QCOMPARE(m_data->recordset()->editMode(), db::EditMode::None);
    // Moving the data control on keeps the box's text for correction.
    m_data->recordset()->moveFirst();
    QCoreApplication::processEvents();
    QCOMPARE(box.text(), typed);
}

// A bound box over a date field shows the short date and stores a date typed the same way.
void TestGrid::boundBoxStoresADateAsItShowsDates() {
    m_db->createTable("Dates", {{"Counted", db::FieldType::Date}});
    m_db->execute("insert into Dates values ('2005-03-01')");
    m_data->setRecordSource("Select * from Dates");
    m_data->refresh();
    QLineEdit box;
    grid::BoundField bound(m_data.get(), "Counted", &box);
    QCOMPARE(box.text(), QString("01/03/2005"));
    box.selectAll();
    QTest::keyClicks(&box, "2/3/2005");
    bound.store();
    QCOMPARE(m_db->scalar("select Counted from Dates").toString(), QString("2005-03-02"));
}

void TestGrid::windowTeardownWritesNothingIntoItsControls_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("nothing typed") << QString();
    QTest::newRow("a refused edit pending") << QString("TOOLONG");
}

// A window with a data control made before the grid and boxes bound to it, as the program's windows
// are built, is destroyed standing on a row whose check box is ticked: while the window goes, no box
// or grid is shown anything, and an edit the field refused is neither stored nor reported.
void TestGrid::windowTeardownWritesNothingIntoItsControls() {
    QFETCH(QString, typed);
    auto* window = new QDialog;
    auto* data = new DataControl(window);
    data->setDatabase(m_db);
    data->setRecordSource("Select * from Slides order by SlideNo");
    auto* grid = new DataGrid(window);
    grid->setDataSource(data);
    auto* id = new QLineEdit(window);
    auto* useable = new QCheckBox(window);
    new grid::BoundField(data, "SlideID", id);
    new grid::BoundField(data, "Useable", useable);
    data->refresh();
    QVERIFY(useable->isChecked());
    if (!typed.isEmpty()) {
        id->selectAll();
        QTest::keyClicks(id, typed);
    }
    int writes = 0;
    connect(useable, &QCheckBox::toggled, [&] { ++writes; });
    connect(id, &QLineEdit::textChanged, [&] { ++writes; });
    connect(grid->model(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++writes; });
    delete window;
    QCOMPARE(writes, 0);
    QCOMPARE(stored("SlideID", 1).toString(), QString("S1"));
}

void TestGrid::rowAndCellStyles() {
    auto grid = boundGrid();
    grid->setFetchRowStyle(true);
    db::Recordset* rs = m_data->recordset();
    auto reader = rs->clone();
    int rowRequests = 0;
    grid->FetchRowStyle = [&](const db::Bookmark& b, int, CellStyle& style) {
        ++rowRequests;
        reader->setBookmark(b);
        const bool useable = reader->value("Useable").toBool();
        grid->highlightStyle().foreground = useable ? QColor(Qt::white) : QColor(Qt::red);
        if (!useable)
            style.foreground = Qt::red;
    };
    grid->setColumn(Density, [&] {
        GridColumn c = grid->column(Density);
        c.fetchStyle = true;
        return c;
    }());
    grid->FetchCellStyle = [&](const db::Bookmark& b, int, int col, CellStyle& style) {
        QCOMPARE(col, int(Density));
        reader->setBookmark(b);
        if (reader->value("Density").toDouble() > 4)
            style.background = Qt::yellow;
    };
    QCOMPARE(grid->paintStyle(1, SlideNo, false).foreground, QColor(Qt::red));
    QVERIFY(grid->paintStyle(2, SlideNo, false).isPlain());
    QCOMPARE(grid->paintStyle(4, Density, false).background, QColor(Qt::yellow));
    QCOMPARE(grid->paintStyle(1, Density, false).background, QColor());
    // The highlighted row takes the highlight style, which the row request just set.
    QCOMPARE(grid->paintStyle(1, SlideNo, true).foreground, QColor(Qt::red));
    QCOMPARE(grid->paintStyle(2, SlideNo, true).foreground, QColor(Qt::white));
    QCOMPARE(grid->paintStyle(4, Density, true).background, QColor(Qt::yellow));
    // Painting asks; switched off, it does not.
    rowRequests = 0;
    grid->grab();
    QVERIFY(rowRequests >= 5);
    grid->setFetchRowStyle(false);
    rowRequests = 0;
    grid->grab();
    QCOMPARE(rowRequests, 0);
}

void TestGrid::failingStyleRequestReportsOnce() {
    ui::TestDriver driver;
    driver.answer(ui::Result::OK);
    auto grid = boundGrid();
    grid->setFetchRowStyle(true);
    grid->FetchRowStyle = [](const db::Bookmark&, int row, CellStyle& style) {
        style.foreground = Qt::red;
        if (row == 3)
            throw err::AppError(err::NoCurrentRecord);
    };
    grid->grab();
    QVERIFY(grid->paintStyle(3, SlideNo, false).isPlain());
    QCOMPARE(grid->paintStyle(2, SlideNo, false).foreground, QColor(Qt::red));
    QVERIFY(driver.messages.isEmpty()); // nothing while painting
    grid->grab();
    QTest::qWait(10);
    grid->grab();
    QTest::qWait(10);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().title, QString("Error 3021"));
}

// A right press makes the row under the mouse current before MouseDown hears of it (a menu opened
// there acts on that row).
void TestGrid::rightPressMakesTheClickedRowCurrent() {
    auto grid = boundGrid();
    QList<Qt::MouseButton> pressed;
    int doubleClicks = 0;
    grid->DblClick = [&] { ++doubleClicks; };
    const QPoint row3 = grid->visualRect(grid->model()->index(3, SlideNo)).center();
    QList<int> rowAtPress;
    grid->MouseDown = [&](Qt::MouseButton button, const QPoint&) {
        pressed.append(button);
        rowAtPress.append(grid->row());
    };
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, row3);
    QCOMPARE(pressed, QList<Qt::MouseButton>{Qt::RightButton});
    QCOMPARE(rowAtPress, QList<int>{3});
    QCOMPARE(m_data->recordset()->value("SlideNo").toInt(), 4);
    const QPoint row1 = grid->visualRect(grid->model()->index(1, SlideNo)).center();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row1);
    QCOMPARE(grid->row(), 1);
    QCOMPARE(doubleClicks, 1);
    QCOMPARE(m_data->recordset()->value("SlideNo").toInt(), 2);
}

// A click on a cell of the current row opens its editor once no double-click can follow, its text
// selected; keys typed before then open it at once and none is lost; a double-click opens none.
void TestGrid::clickOnTheCurrentCellOpensItsEditor() {
    QWidget window;
    DataGrid* grid = editableGridIn(window);
    QVERIFY(grid);
    int doubleClicks = 0;
    grid->DblClick = [&] { ++doubleClicks; };
    const QPoint cell = grid->visualRect(grid->model()->index(0, SlideID)).center();
    const int wait = QApplication::doubleClickInterval() + 100;

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QVERIFY(!grid->editActive());
    QTest::qWait(wait);
    QVERIFY(grid->editActive());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->selectedText(), editor->text());
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!grid->editActive());

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    for (const QChar key : QStringLiteral("XY9"))
        QTest::keyClicks(QApplication::focusWidget(), QString(key));
    QVERIFY(grid->editActive());
    QCOMPARE(grid->text(), QStringLiteral("XY9"));
    QTest::qWait(wait);
    QCOMPARE(grid->text(), QStringLiteral("XY9"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::qWait(wait);
    QCOMPARE(doubleClicks, 1);
    QVERIFY(!grid->editActive());
}

void TestGrid::unboundCellArray() {
    ui::TestDriver driver;
    driver.answer(ui::Result::OK);
    const int rows = 10;
    QList<QVariantList> cells(rows, QVariantList(7));
    cells[0][6] = 12.345;
    DataGrid grid;
    grid.resize(500, 300);
    QList<GridColumn> columns;
    for (const char* caption : {"Count No", "Date Counted", "Counter", "Graticule Area", "Fields", "Fibres"})
        columns.append(GridColumn{.caption = caption});
    columns.append(GridColumn{.caption = "Fibres/ mm²", .numberFormat = "0.00"});
    grid.setColumns(columns);
    grid.setRowHighlight(false);
    grid.ClassicRead = [&](int row, int col, QVariant& value) { value = cells.at(row).at(col); };
    grid.ClassicWrite = [&](int row, int col, const QVariant& value) {
        cells[row][col] = value;
        return true;
    };
    QList<int> lastCols;
    grid.RowColChange = [&](int, int lastCol) { lastCols.append(lastCol); };
    grid.BeforeColEdit = [&](int col, bool&) {
        if (col == 6)
            grid.setColumnLocked(6, !cells.at(grid.row()).at(4).toString().isEmpty());
    };
    grid.BeforeColUpdate = [&](int col, const QVariant&, bool& cancel) {
        if (col == 4 && !grid.text().isEmpty() && !grid.text().toDouble(&cancel)) {
            cancel = true;
            grid.postMsg(2);
        } else {
            cancel = false;
        }
    };
    grid.PostEvent = [&](int n) { ui::msgBox(n == 2 ? "Entry must be numeric" : "", ui::Buttons::OK); };
    grid.setUnboundRowCount(rows);
    grid.setAllowUpdate(true);
    grid.show();

    QCOMPARE(grid.rowCount(), rows);
    QCOMPARE(lastCols, QList<int>{-1});
    QCOMPARE(grid.cellText(0, 6), QString("12.35"));
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectItems);

    QLineEdit* editor = openEditor(grid, 3, 4);
    editor->setText("12a");
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(driver.messages.isEmpty()); // posted: shown after the update event
    QCoreApplication::processEvents();
    QVERIFY(grid.editActive());
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.first().text, QString("Entry must be numeric"));
    QVERIFY(cells.at(3).at(4).isNull());
    editor->setText("-3");
    pressEnter(editor);
    QCOMPARE(cells.at(3).at(4).toString(), QString("-3"));
    QVERIFY(!grid.editActive());

    // The density of a row with Fields is locked; of another row it can be typed.
    QVERIFY(!openEditor(grid, 3, 6));
    editor = openEditor(grid, 4, 6);
    QVERIFY(editor);
    editor->setText("8");
    pressEnter(editor);
    QCOMPARE(grid.cellText(4, 6), QString("8.00"));
    QCOMPARE(grid.rowCount(), rows);

    // The Counter column offers its value items in a drop-down list.
    GridColumn counter = grid.column(2);
    counter.valueItems = {{"AB", "AB"}, {"CD", "CD"}};
    grid.setColumn(2, counter);
    grid.setCurrentIndex(grid.model()->index(5, 2));
    grid.editCurrentCell();
    auto* list = grid.viewport()->findChild<QComboBox*>();
    QVERIFY(list);
    QCOMPARE(list->count(), 2);
    list->setCurrentIndex(1);
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(cells.at(5).at(2).toString(), QString("CD"));
    QVERIFY(!grid.editActive());
}

// Without the row highlight the current cell keeps its plain colours inside a dotted border.
void TestGrid::currentCellIsMarkedByDottedBorder() {
    DataGrid grid;
    grid.resize(300, 200);
    grid.setColumns({GridColumn{.caption = "A", .width = 80}, GridColumn{.caption = "B", .width = 80}});
    grid.setRowHighlight(false);
    grid.setUnboundRowCount(4);
    grid.show();
    grid.setCurrentIndex(grid.model()->index(1, 1));
    const QImage shot = grid.viewport()->grab().toImage();
    const QRect current = grid.visualRect(grid.model()->index(1, 1));
    const QRect plain = grid.visualRect(grid.model()->index(2, 1));
    QCOMPARE(shot.pixelColor(current.center()), shot.pixelColor(plain.center()));
    const QColor text = grid.palette().color(QPalette::Text);
    int marked = 0;
    int unmarked = 0;
    for (int x = current.left() + 2; x < current.right() - 2; ++x) {
        marked += shot.pixelColor(x, current.top() + 1) == text;
        unmarked += shot.pixelColor(x, plain.top() + 1) == text;
    }
    QVERIFY2(marked > 10 && marked < current.width() - 10, qPrintable(QString::number(marked)));
    QCOMPARE(unmarked, 0);
}

void TestGrid::emptyRowsFillTheSpaceBelowTheLastRow() {
    auto grid = boundGrid();
    grid->resize(400, 400);
    const int step = grid->verticalHeader()->defaultSectionSize();
    const int below = grid->rowViewportPosition(4) + grid->rowHeight(4);
    const QPoint onLine(20, below + 2 * step - 1);
    const QPoint between(20, below + step + step / 2);
    const QColor base = grid->viewport()->grab().toImage().pixelColor(between);
    QCOMPARE(grid->viewport()->grab().toImage().pixelColor(onLine), base);
    grid->setEmptyRows(true);
    const QImage painted = grid->viewport()->grab().toImage();
    QVERIFY(painted.pixelColor(onLine) != base);
    QCOMPARE(painted.pixelColor(between), base);
    QCOMPARE(grid->rowCount(), 5); // drawn only: no rows are added
}

void TestGrid::rowsAreReadOncePerRefresh() {
    m_db->execute("delete from Slides");
    addSlides(600);
    auto grid = boundGrid();
    int fetches = 0;
    grid->UnboundColumnFetch = [&](const db::Bookmark&, int, int, QVariant&) { ++fetches; };
    QScrollBar* bar = grid->verticalScrollBar();
    for (int value = bar->minimum(); value <= bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        grid->grab();
    }
    bar->setValue(bar->maximum());
    grid->grab();
    QCOMPARE(grid->rowReads(), quint64(600));
    bar->setValue(0);
    grid->grab();
    QCOMPARE(grid->rowReads(), quint64(600));
    QVERIFY(fetches >= 600); // unbound cells are asked as painted, never cached
}

// In edit mode a key typed on the current cell opens its editor with that key, and the keys after it
// follow: "77" is stored as 77, each key sent where the focus is, as a user types.
void TestGrid::typingIntoACellStartsItsEditWithTheKey_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("number") << int(Density) << "77" << QVariant(77.0);
    QTest::newRow("text") << int(SlideID) << "R7x" << QVariant("R7x");
}

void TestGrid::typingIntoACellStartsItsEditWithTheKey() {
    QFETCH(int, col);
    QFETCH(QString, typed);
    QFETCH(QVariant, expected);
    QWidget window;
    DataGrid* grid = editableGridIn(window);
    QVERIFY(grid);
    grid->setCurrentIndex(grid->model()->index(2, col));
    grid->setFocus();
    QCOMPARE(QApplication::focusWidget(), grid);
    for (const QChar key : typed) {
        QTest::keyClicks(QApplication::focusWidget(), QString(key));
        QCoreApplication::processEvents();
    }
    QVERIFY(grid->editActive());
    QCOMPARE(grid->text(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(stored(col == Density ? "Density" : "SlideID", 3), expected);
}

// A refusal is told in a message box, which takes the focus from the editor while it is shown. The
// cell stays open with what was typed and gets the focus back; a key pressed on the grid afterwards
// asks again.
void TestGrid::refusalShownInAMessageBoxKeepsTheEditor() {
    QWidget window;
    DataGrid* grid = editableGridIn(window);
    QVERIFY(grid);
    int asked = 0;
    grid->BeforeColUpdate = [&](int, const QVariant&, bool& cancel) {
        ++asked;
        QMessageBox box(QMessageBox::Warning, "Error", "Already used", QMessageBox::Ok, &window);
        QTimer::singleShot(0, &box, &QMessageBox::accept);
        box.exec();
        cancel = true;
    };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    QVERIFY(editor);
    editor->setFocus();
    editor->setText("S1");
    pressEnter(editor);
    QCOMPARE(asked, 1);
    QVERIFY(grid->editActive());
    QCOMPARE(grid->text(), QString("S1"));
    QCOMPARE(window.focusWidget(), editor);

    QTest::keyClick(grid, Qt::Key_Down);
    QCoreApplication::processEvents();
    QCOMPARE(asked, 2);
    QVERIFY(grid->editActive());
    QCOMPARE(grid->row(), 2);
    QCOMPARE(grid->text(), QString("S1"));
    QCOMPARE(stored("SlideID", 3).toString(), QString("S3"));
}

// Tab out of a refused cell whose message is posted: once the message box has gone and the window is
// active again, the keys go to the cell's editor, so the entry can be corrected at once.
void TestGrid::postedRefusalMessageGivesTheKeysBackToTheEditor() {
    QDialog window;
    DataGrid* grid = editableGridIn(window);
    QVERIFY(grid);
    int asked = 0;
    grid->BeforeColUpdate = [&](int, const QVariant&, bool& cancel) {
        ++asked;
        cancel = true;
        grid->postMsg(1);
    };
    int shown = 0;
    grid->PostEvent = [&](int) {
        ++shown;
        QMessageBox box(QMessageBox::Warning, "Error", "Entry must be numeric", QMessageBox::Ok, &window);
        QTimer::singleShot(50, &box, &QMessageBox::accept);
        box.exec();
    };
    QLineEdit* editor = openEditor(*grid, 2, SlideID);
    QVERIFY(editor);
    editor->setFocus();
    editor->setText("S1x");
    QTest::keyClick(editor, Qt::Key_Tab);
    QTRY_COMPARE(shown, 1);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    QVERIFY(grid->editActive());
    QCOMPARE(QApplication::focusWidget(), editor);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QCoreApplication::processEvents();
    QCOMPARE(asked, 1);
    QCOMPARE(editor->text(), QString("S1"));
}

void TestGrid::clickBelowTheLastRowKeepsTheHighlight() {
    auto grid = boundGrid();
    grid->resize(400, 400);
    grid->setEmptyRows(true);
    grid->setCurrentIndex(grid->model()->index(3, SlideID));
    const QRect last = grid->visualRect(grid->model()->index(4, SlideID));
    const QPoint below(last.center().x(), last.bottom() + 3 * last.height());
    QVERIFY(!grid->indexAt(below).isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(grid->row(), 3);
    QVERIFY(grid->selectionModel()->isRowSelected(3, {}));
}

QTEST_MAIN(TestGrid)
#include "test_grid.moc"
