// The graph window over the registers' data controls: its data set and caption, redrawing on resize
// from the rows in memory, the point range dialog, copy, save and print; and fitted picture printing.

#include "graphs/FrmGraph.h"
#include "graphs/FrmSetPoints.h"
#include "graphs/PerformanceChart.h"

#include "core/globals.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/Settings.h"
#include "platform/canvas/PictureBox.h"
#include "platform/canvas/PrinterSurface.h"
#include "platform/text/Text.h"
#include "platform/ui/Printing.h"
#include "platform/ui/TestDriver.h"
#include "reports/FrmPrint.h"

#include "graphs/ChartFixture.h"
#include "support/BuildFolders.h"
#include "support/Pdf.h"
#include "support/WorkFiles.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

using canvas::Call;

namespace {

// Twice the A4 landscape page, at 15 twips a pixel.
const QSize PictureSize(2245, 1588);

// An unreadable or absent settings file gives an empty string, so a check that some key is not in
// the text passes on it too. Look first for a key that must be there, as
// pointRangeStoresChangedBounds does with Eyear.
QString settingsText() {
    QFile file(core::settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Walks the set from its first row and leaves it past the last one. The list keeps the order of
// the rows, which is what the data set test compares; an empty set gives an empty list.
QList<int> weeksOf(db::Recordset& rs) {
    QList<int> weeks;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        weeks.append(rs.value("WeekNo").toInt());
    return weeks;
}

// Fills the point range dialog when it shows and presses a button.
void answerPoints(ui::TestDriver& driver, const QStringList& boxes, bool ok = true) {
    // The handler runs later, when the dialog opens, and by then answerPoints has returned. That
    // is why boxes and ok are captured by value. The four texts are start period, start year, end
    // period and end year, in that order.
    driver.onModal(QStringLiteral("FrmSetPoints"), [boxes, ok](QDialog* d) {
        auto* dialog = static_cast<FrmSetPoints*>(d);
        dialog->txtWeekStart->setText(boxes[0]);
        dialog->txtYearStart->setText(boxes[1]);
        dialog->txtWeekEnd->setText(boxes[2]);
        dialog->txtYearEnd->setText(boxes[3]);
        if (ok)
            dialog->cmdOK_Click();
        else
            dialog->cmdCancel_Click();
        // A dialog that refuses the entries stays open, and its modal loop would then hold the
        // test for good. Rejecting it here lets the caller go on to its own checks.
        if (d->isVisible())
            d->reject();
    });
}

} // namespace

// Each test, and each row of a data-driven one, runs between init and cleanup with a database and
// a driver of its own. Tests queue the answers to coming message boxes, file boxes and dialogs on
// the driver before the call that opens them.
class TestGraph : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dataSetAndCaption_data();
    void dataSetAndCaption();
    void resizingRedrawsOnceFromTheRowsInMemory();
    void outOfSequenceSaidOnceWhileTheWindowResizes();
    void countWithoutADateIsNamed();
    void pointsToDisplay();
    void pointRangeChecks_data();
    void pointRangeChecks();
    void pointRangeStoresChangedBounds();
    void pointBoxesTakeDigitsOnly();
    void copyAndSaveImage();
    void saveImageCancelled();
    void printToPdf();
    void printToPdfRetriedOnAFullDisk();
    void openedByTheRegister();
    void printBitmapFitsThePage_data();
    void printBitmapFitsThePage();
    void help();

private:
    // The counter register's request for its chart of Ann's counts.
    core::GraphRequest counterChart() const {
        // The request points at the register's control and does not own it, so a window made from
        // it must be gone before cleanup resets data. The last field, the scheme, stays empty for
        // a counter chart.
        return {core::GraphKind::CounterPerformance, &data->counterRegister(), QStringLiteral("Ann"), {}};
    }

    std::unique_ptr<ChartData> data;
    std::unique_ptr<ui::TestDriver> driver;
};

// The globals are reset first, because the label and the counter name set at the end would
// otherwise be lost. The settings folder is moved to the test's own folder, so that bounds stored
// by the point range dialog are written there and settingsText reads them back.
void TestGraph::init() {
    resetGlobals();
    data = std::make_unique<ChartData>();
    driver = std::make_unique<ui::TestDriver>();
    core::setSettingsFolder(data->dir.path());
    g_CountLabel = QStringLiteral("Week");
    g_CounterName = QStringLiteral("Ann");
}

void TestGraph::cleanup() {
    // Copied out before the driver goes. The check comes last because a failing QVERIFY2 returns
    // at once, which would skip the two resets if it stood above them.
    const QStringList unexpected = driver->unexpected;
    driver.reset();
    data.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

// The rows are entered as 5, 7, 6. Sorted they would read 5, 6, 7, and the counter chart does so
// with ORDER on. The trend chart keeps 5, 7, 6 even with ORDER on.
void TestGraph::dataSetAndCaption_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QList<int>>("weeks");
    QTest::newRow("counter chart") << "C" << 0 << "Graph of Individual Counter Performance - Ann"
                                   << QList<int>{5, 7, 6};
    QTest::newRow("counter chart, ORDER on")
        << "C" << -1 << "Graph of Individual Counter Performance - Ann" << QList<int>{5, 6, 7};
    QTest::newRow("trend chart, ORDER on")
        << "T" << -1 << "Graph of Individual Counter Performance - Ann Scheme: RICE" << QList<int>{5, 7, 6};
}

void TestGraph::dataSetAndCaption() {
    QFETCH(QString, kind);
    QFETCH(int, order);
    QFETCH(QString, caption);
    QFETCH(QList<int>, weeks);
    // The week number is also the day in February 2021, so week and date order agree. Only the
    // order of entry puts 7 before 6.
    for (int w : {5, 7, 6}) {
        data->count(w, QDate(2021, 2, w), 0.5);
        data->trend(w, QDate(2021, 2, w), 0.5);
    }
    g_AllowOutOfOrder = order;
    // Set beforehand so that the later check proves the window clears the flag when it opens,
    // rather than finding it false already.
    g_GraphRangeSet = true;
    grid::DataControl& reg = kind == QLatin1String("C") ? data->counterRegister() : data->trendRegister();
    // Week 6 follows week 7 in every case except the counter chart with ORDER on, so that row
    // alone expects no message.
    const bool outOfOrder = order == 0 || kind == QLatin1String("T");
    if (outOfOrder)
        driver->answer(ui::Result::OK); // counts out of period order: the chart says so
    const core::GraphKind graphKind =
        kind == QLatin1String("C") ? core::GraphKind::CounterPerformance : core::GraphKind::TrendAnalysis;
    FrmGraph graph(core::GraphRequest{graphKind, &reg, QStringLiteral("Ann"), QStringLiteral("RICE")});
    QCOMPARE(graph.windowTitle(), caption);
    QVERIFY(!g_GraphRangeSet);
    QCOMPARE(weeksOf(*graph.dataSet()), weeks);
    // The window is never shown, so the drawing is called for directly. The count of messages
    // covers the opening and this drawing together: one when the weeks are out of order, otherwise
    // none.
    graph.Form_Resize();
    QCOMPARE(driver->messages.size(), outOfOrder ? 1 : 0);
}

void TestGraph::resizingRedrawsOnceFromTheRowsInMemory() {
    // Weeks 1 to 4 fall on 7, 14, 21 and 28 January, in sequence, so no message is expected and no
    // answer is queued.
    for (int w = 1; w <= 4; ++w)
        data->count(w, QDate(2021, 1, 7 * w), 0.2 * w, 0.1 * w);
    FrmGraph graph(counterChart());
    canvas::Recording rec;
    graph.pic1->setRecording(&rec);
    // A maximised window would not take the sizes asked for below, so it is put in the normal
    // state before it shows.
    graph.setWindowState(Qt::WindowNoState);
    graph.show();
    QVERIFY(QTest::qWaitForWindowExposed(&graph));
    QCoreApplication::processEvents();
    // With the table emptied, a redraw that read the database again would find no counts to draw.
    // Clearing the recording drops the calls of the first drawing, so the checks see the redraw
    // alone.
    data->database->execute(QStringLiteral("DELETE FROM CountData"));
    rec.clear();
    // No events are handled between the four sizes. One Clear afterwards shows that they were
    // gathered into a single redraw; a redraw for each size would record four.
    for (int w : {500, 520, 540, 560})
        graph.resize(w, 400);
    QCoreApplication::processEvents();
    QCOMPARE(ofOp(rec, Call::Op::Clear).size(), 1);
    QCOMPARE(ofOp(rec, Call::Op::Circle).size(), 4 + 1); // the counts read when the window opened
    QVERIFY(driver->messages.isEmpty());
    // What is drawn stays on the screen.
    const QImage shown = graph.pic1->grab().toImage();
    // toDevice turns the chart position (1, 50) into a pixel of the picture at its present size,
    // so the check does not depend on what the last resize gave.
    QCOMPARE(shown.pixelColor(graph.pic1->toDevice(1, 50).toPoint()), QColor(Qt::black));
}

// The window opened as the register opens it: the first drawing stops at the row out of sequence, and
// the window maximised and resized while that message is up draws nothing more and says it once.
void TestGraph::outOfSequenceSaidOnceWhileTheWindowResizes() {
    // Week 9 is dated a week before week 8, so in date order the number falls from 9 to 8 and the
    // second row is the one reported.
    data->count(9, QDate(2024, 3, 1), 0.5);
    data->count(8, QDate(2024, 3, 8), 0.5);
    g_AllowOutOfOrder = 0;
    graphs::registerWindows();
    QDialog counterRegister;
    int drawingsInsideTheBox = 0;
    driver->answer(ui::Result::OK);
    // Runs while the message is still up, inside the drawing that raised it. Handling events after
    // each resize gives a second drawing every chance to start there; if it raised the message
    // again, the counts checked at the end would go above one.
    driver->whileMessageShown = [&drawingsInsideTheBox](const ui::RecordedMessage&) {
        auto* graph = qobject_cast<FrmGraph*>(QApplication::activeModalWidget());
        if (!graph)
            return;
        ++drawingsInsideTheBox;
        for (int w : {700, 750, 800}) {
            graph->resize(w, 500);
            QCoreApplication::processEvents();
        }
        // Leaves time for a redraw put off by a timer to come due while the box is still open.
        QTest::qWait(20);
    };
    driver->onModal(QStringLiteral("FrmGraph"), [](QDialog* window) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The pause lets a late redraw show itself, and perhaps its message, before the window
        // closes.
        QTest::qWait(50);
        window->reject();
    });
    QVERIFY(core::openWindow(core::window::Graph, &counterRegister, counterChart()));
    QCOMPARE(drawingsInsideTheBox, 1);
    QCOMPARE(driver->messages.size(), 1);
    QVERIFY(driver->messages[0].text.contains(QStringLiteral("Week 8, 08/03/2024 is out of sequence")));
    core::clearRegisteredWindows();
}

// A count whose date typed SQL removed: the chart names the count and what it lacks.
void TestGraph::countWithoutADateIsNamed() {
    data->count(1, QDate(2024, 3, 1), 0.5);
    data->count(2, QDate(2024, 3, 8), 0.5);
    data->database->execute(QStringLiteral("UPDATE CountData SET DateCounted=NULL WHERE WeekNo=2"));
    // The window opens without complaint although week 2 has no date. The message belongs to the
    // drawing, so its answer is queued after the window is made and before Form_Resize.
    FrmGraph graph(counterChart());
    driver->answer(ui::Result::Abort);
    graph.Form_Resize();
    QCOMPARE(driver->messages.size(), 1);
    QCOMPARE(driver->messages[0].title, QStringLiteral("Error 94/23"));
    QCOMPARE(
        driver->messages[0].text,
        QStringLiteral("Invalid use of Null: Week 2 has no date counted, so the chart cannot place it. Enter "
                       "the count's date and draw the chart again."));
}

void TestGraph::pointsToDisplay() {
    // All ten counts share one date in 2021, so the year bounds let them all through and the week
    // bounds alone decide which are drawn.
    for (int w = 1; w <= 10; ++w)
        data->count(w, QDate(2021, 3, 1), 0.1);
    FrmGraph graph(counterChart());
    graph.Form_Resize();
    QCOMPARE(g_EndWeek.toInt(), 26);
    canvas::Recording rec;
    graph.pic1->setRecording(&rec);
    // Weeks 3 to 6 leave four counts, hence four circles and the one further circle the chart
    // draws.
    answerPoints(*driver, {"3", "2021", "6", "2021"});
    graph.MnuGraphPoints_Click();
    QCOMPARE(ofOp(rec, Call::Op::Circle).size(), 4 + 1);
    rec.clear();
    // Had Cancel stored 1 to 2, two counts would be left and three circles recorded. Five shows
    // that the range 3 to 6 still holds.
    answerPoints(*driver, {"1", "2021", "2", "2021"}, false);
    graph.MnuGraphPoints_Click();
    QCOMPARE(ofOp(rec, Call::Op::Circle).size(), 4 + 1); // Cancel redraws the range as it was
}

void TestGraph::pointRangeChecks_data() {
    QTest::addColumn<QStringList>("boxes"); // start period, start year, end period, end year
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("start period empty") << QStringList{"", "2021", "10", "2021"} << "Invalid Start Week"
                                        << "txtWeekStart";
    // Periods are compared only within one year: 30 to 10 is refused in 2021, but 30 of 2020 to 10
    // of 2021 is a valid range.
    QTest::newRow("start after end") << QStringList{"30", "2021", "10", "2021"} << "Invalid Start Week"
                                     << "txtWeekStart";
    QTest::newRow("start after end over two years") << QStringList{"30", "2020", "10", "2021"} << ""
                                                    << "";
    // 1980 is the first year accepted, so this row and the next stand on either side of the limit.
    QTest::newRow("year 1979") << QStringList{"1", "1979", "10", "1979"} << "Invalid Start Year"
                               << "txtYearStart";
    QTest::newRow("year 1980") << QStringList{"1", "1980", "10", "1980"} << ""
                               << "";
    QTest::newRow("end year before start") << QStringList{"1", "2021", "10", "2020"} << "Invalid Start Year"
                                           << "txtYearStart";
    // An empty end year is refused and the focus goes to the start year, whereas an empty end
    // period is accepted as no limit.
    QTest::newRow("end year empty") << QStringList{"1", "2021", "10", ""} << "Invalid Start Year"
                                    << "txtYearStart";
    QTest::newRow("end period 0 over two years") << QStringList{"5", "2020", "0", "2021"} << ""
                                                 << "";
    QTest::newRow("end period empty: no limit") << QStringList{"5", "2021", "", "2021"} << ""
                                                << "";
}

void TestGraph::pointRangeChecks() {
    QFETCH(QStringList, boxes);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Known bounds to start from: an accepted range must replace them and a refused one must leave
    // them alone.
    g_StartWeek = 1;
    g_EndWeek = 26;
    g_StartYear = g_EndYear = 2021;
    FrmSetPoints dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.txtWeekStart->setText(boxes[0]);
    dialog.txtYearStart->setText(boxes[1]);
    dialog.txtWeekEnd->setText(boxes[2]);
    dialog.txtYearEnd->setText(boxes[3]);
    if (!message.isEmpty())
        driver->answer(ui::Result::OK);
    // Return is sent to whichever control has the focus, as a user would press it, so the window
    // must be active first or there may be no focus widget to receive it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (message.isEmpty()) {
        QVERIFY(driver->messages.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Compared as text, because an empty end period is stored as empty; read as a number it
        // could not be told from 0, which another row enters.
        QCOMPARE(g_StartWeek.toString(), boxes[0]);
        QCOMPARE(g_EndWeek.toString(), boxes[2]);
        return;
    }
    QCOMPARE(driver->messages.size(), 1);
    QCOMPARE(driver->messages[0].text, message);
    QCOMPARE(driver->messages[0].title, QStringLiteral("Error"));
    QCOMPARE(driver->messages[0].icon, ui::Icon::Exclamation);
    QCOMPARE(driver->beeps, 1);
    QVERIFY(dialog.isVisible());
    QWidget* focused = QApplication::focusWidget();
    QCOMPARE(focused->objectName(), focus);
    // The box to correct holds its text selected: typing replaces it.
    QTest::keyClick(focused, Qt::Key_7);
    QCOMPARE(static_cast<QLineEdit*>(focused)->text(), QStringLiteral("7"));
    // Every refused row differs from the starting bounds in its start period or its end year, so
    // these two checks together catch a store in each of them.
    QCOMPARE(g_StartWeek.toInt(), 1); // nothing stored
    QCOMPARE(g_EndYear.toInt(), 2021);
}

void TestGraph::pointRangeStoresChangedBounds() {
    g_StartWeek = 1;
    g_EndWeek = 26;
    g_StartYear = g_EndYear = 2021;
    // The trend chart's dialog labels both period boxes "Count No:" and fills the boxes from the
    // global bounds when it is made. Only the end year is changed below, so only Eyear may reach
    // the settings file.
    FrmSetPoints dialog(nullptr, core::GraphKind::TrendAnalysis);
    QCOMPARE(dialog.lblStart->text(), QStringLiteral("Count No:"));
    QCOMPARE(dialog.lblEnd->text(), QStringLiteral("Count No:"));
    QCOMPARE(dialog.txtWeekEnd->text(), QStringLiteral("26"));
    dialog.txtYearEnd->setText(QStringLiteral("2022"));
    dialog.cmdOK_Click();
    QCOMPARE(g_EndYear.toString(), QStringLiteral("2022"));
    const QString ini = settingsText();
    QVERIFY(ini.contains(QStringLiteral("Eyear=2022")));
    QVERIFY(!ini.contains(QStringLiteral("Sweek")));
    QVERIFY(!ini.contains(QStringLiteral("Syear")));
    QVERIFY(!ini.contains(QStringLiteral("Eweek")));
}

void TestGraph::pointBoxesTakeDigitsOnly() {
    g_StartWeek = 12;
    FrmSetPoints dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.txtWeekStart->setFocus();
    // Setting the position also drops any selection, so the typed digit is added after "12"
    // instead of replacing it.
    dialog.txtWeekStart->setCursorPosition(2);
    QWidget* typedInto = QApplication::focusWidget();
    QCOMPARE(typedInto, dialog.txtWeekStart);
    QTest::keyClicks(typedInto, QStringLiteral("a-3."));
    QTest::keyClick(typedInto, Qt::Key_Backspace);
    QCOMPARE(dialog.txtWeekStart->text(), QStringLiteral("123"));
    // Home then Delete takes away the first digit, so "123" becomes "23": the filter on typed
    // characters must let the editing keys through.
    QTest::keyClick(typedInto, Qt::Key_Home);
    QTest::keyClick(typedInto, Qt::Key_Delete);
    QCOMPARE(dialog.txtWeekStart->text(), QStringLiteral("23"));
}

void TestGraph::copyAndSaveImage() {
    for (int w = 1; w <= 3; ++w)
        data->count(w, QDate(2021, 1, 1).addDays(7 * w), 0.3 * w, 0.2);
    FrmGraph graph(counterChart());
    // The window is made much smaller than the picture to show that copy and save use the fixed
    // size of PictureSize and not the size on screen.
    graph.resize(300, 200);
    graph.mnuGraphCopy_Click();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), PictureSize);
    QCOMPARE(copied.pixelColor(graph.pic2().toDevice(1, 50).toPoint()), QColor(Qt::black));

    const QString path = data->dir.filePath(QStringLiteral("chart.bmp"));
    // Listed before saving, hidden files included. The folder must afterwards hold these and
    // chart.bmp only, so a working file left behind fails the test.
    const QStringList present = QDir(data->dir.path()).entryList(QDir::Files | QDir::Hidden);
    const workfiles::SharedFolder folder(data->dir.path());
    driver->answerFile(path);
    driver->answer(ui::Result::OK);
    graph.mnuGraphSave_Click();
    folder.verify(present + QStringList{QStringLiteral("chart.bmp")});
    QCOMPARE(driver->fileBoxes.size(), 1);
    QCOMPARE(driver->fileBoxes[0].title, QStringLiteral("Save As"));
    QCOMPARE(driver->fileBoxes[0].folder, g_DataFolder);
    QVERIFY(driver->fileBoxes[0].confirmOverwrite);
    QVERIFY(driver->fileBoxes[0].filter.contains(QStringLiteral("*.bmp")));
    QCOMPARE(driver->messages.size(), 1);
    QCOMPARE(driver->messages[0].text, QStringLiteral("Image Saved!"));
    QCOMPARE(driver->messages[0].title, QStringLiteral("Save Image"));
    QCOMPARE(driver->messages[0].icon, ui::Icon::Information);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A Windows bitmap starts with the letters BM, so this proves the format written and not just
    // the extension of the name.
    QCOMPARE(file.read(2), QByteArray("BM"));
    const QImage saved(path);
    QCOMPARE(saved.size(), PictureSize);
    const QPoint axis = graph.pic2().toDevice(5.5, 0).toPoint();
    // The axis can round to either of two neighbouring pixel rows, so the row above is accepted as
    // well.
    QVERIFY(saved.pixelColor(axis) == QColor(Qt::black) ||
            saved.pixelColor(axis - QPoint(0, 1)) == QColor(Qt::black));
}

void TestGraph::saveImageCancelled() {
    data->count(1, QDate(2021, 1, 7), 0.3);
    FrmGraph graph(counterChart());
    // An empty file name stands for Cancel in the file box: no message follows and no bitmap is
    // written.
    driver->answerFile(QString());
    graph.mnuGraphSave_Click();
    QVERIFY(driver->messages.isEmpty());
    QCOMPARE(QDir(data->dir.path()).entryList({QStringLiteral("*.bmp")}, QDir::Files), QStringList());

    // A folder that cannot take the file: the message names it, nothing is left behind.
    const QString bad = data->dir.filePath(QStringLiteral("missing/chart.bmp"));
    // The folder "missing" does not exist, so the file cannot be created. The cancelled save gave
    // no message, so the single one counted below comes from this attempt.
    driver->answerFile(bad);
    driver->answer(ui::Result::OK);
    graph.mnuGraphSave_Click();
    QCOMPARE(driver->messages.size(), 1);
    QCOMPARE(driver->messages[0].text, QStringLiteral("Unable to save image file: ") + bad);
    QVERIFY(!QFile::exists(bad));
}

// Print opens the print window, which prints the chart with its progress and closes.
void TestGraph::printToPdf() {
    for (int w = 1; w <= 5; ++w)
        data->count(w, QDate(2021, 1, 1).addDays(7 * w), 0.3 * w, 0.2);
    g_ChartPrintWidth = 2;
    core::Sheet printed = core::Sheet::None;
    // Stands in for the program's own Print entry, noting the kind of sheet asked for before it
    // opens the real print window. It holds a reference to a local, so the registry must be
    // cleared before the test ends.
    core::registerWindow(core::window::Print, [&printed](QWidget* opener, const core::SheetRequest& request) {
        printed = request.kind;
        core::showSheetWindow<FrmPrint>(opener, request);
    });
    graphs::registerWindows();
    FrmGraph graph(counterChart());
    QVERIFY(graph.MnuGraphPrint->isEnabled());
    graph.Form_Resize();
    const QString pdf = data->dir.filePath(QStringLiteral("GRAPH.pdf"));
    driver->answerFile(pdf);
    QString shown;
    driver->onModal(QStringLiteral("FrmPrint"), [&shown](QDialog* window) {
        // The print window closes by itself when the job is done. The wait keeps handling events
        // so that printing can go on, for at most 20 seconds, and the label is read while the
        // window object still exists.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        shown = static_cast<FrmPrint*>(window)->lblPC->text();
    });
    graph.MnuGraphPrint_Click();
    QCOMPARE(core::sheetName(printed), QStringLiteral("GRAPH"));
    QCOMPARE(driver->modalShown, QStringList{QStringLiteral("FrmPrint")});
    QCOMPARE(driver->fileBoxes[0].fileName, QStringLiteral("GRAPH.pdf"));
    QCOMPARE(pdfPageCount(pdf), 1);
    QCOMPARE(shown, QStringLiteral("100% complete"));
    core::clearRegisteredWindows();
}

// A chart whose PDF met a full disk is written whole by Retry once there is room; the other files of
// the folder stay.
void TestGraph::printToPdfRetriedOnAFullDisk() {
    for (int w = 1; w <= 3; ++w)
        data->count(w, QDate(2021, 1, 1).addDays(7 * w), 0.3 * w, 0.2);
    core::registerWindow(core::window::Print, [](QWidget* opener, const core::SheetRequest& request) {
        core::showSheetWindow<FrmPrint>(opener, request);
    });
    graphs::registerWindows();
    FrmGraph graph(counterChart());
    graph.Form_Resize();
    const QStringList present = QDir(data->dir.path()).entryList(QDir::Files | QDir::Hidden);
    const workfiles::SharedFolder folder(data->dir.path());
    const QString pdf = data->dir.filePath(QStringLiteral("GRAPH.pdf"));
    bool full = true;
    // While full is true each write step fails with ENOSPC, the system's error for a disk without
    // room; all other steps, and writes once it is false, go through.
    files::setFaultHook(
        [&full](files::Step s, const QString&) { return full && s == files::Step::Write ? ENOSPC : 0; });
    // A failing check returns early from the test. The guard still removes the hook, which refers
    // to the local flag and would otherwise affect the tests that follow.
    const auto unhook = qScopeGuard([] { files::setFaultHook({}); });
    // Room appears while the message is on screen, so the first attempt fails and the one started
    // by Retry succeeds.
    driver->whileMessageShown = [&full](const ui::RecordedMessage&) { full = false; };
    driver->answerFile(pdf);
    driver->answer(ui::Result::Retry);
    driver->onModal(QStringLiteral("FrmPrint"),
                    [](QDialog* window) { QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000); });
    graph.MnuGraphPrint_Click();
    QCOMPARE(driver->messages.size(), 1);
    QVERIFY2(driver->messages[0].text.contains(pdf) &&
                 driver->messages[0].text.contains("the disk that holds it is full"),
             qPrintable(driver->messages[0].text));
    QCOMPARE(pdfPageCount(pdf), 1);
    // The files present before must be unchanged in number, with GRAPH.pdf the only addition: the
    // failed attempt leaves no partial file.
    folder.verify(present + QStringList{QStringLiteral("GRAPH.pdf")});
    core::clearRegisteredWindows();
}

// The registers' Graph command opens the window with their request: the rows, the counter and the
// trend register's scheme.
void TestGraph::openedByTheRegister() {
    data->trend(1, QDate(2021, 1, 7), 0.3);
    graphs::registerWindows();
    QDialog trendRegister;
    grid::DataControl& trends = data->trendRegister();
    QString caption;
    // The title is copied while the window is open, since the window is out of reach once
    // openWindow returns.
    driver->onModal(QStringLiteral("FrmGraph"), [&caption](QDialog* window) {
        caption = window->windowTitle();
        window->reject();
    });
    QVERIFY(core::openWindow(core::window::Graph, &trendRegister,
                             core::GraphRequest{core::GraphKind::TrendAnalysis, &trends, QStringLiteral("Ann"),
                                                QStringLiteral("Water scheme")}));
    QCOMPARE(caption, QStringLiteral("Graph of Individual Counter Performance - Ann Scheme: Water scheme"));
    core::clearRegisteredWindows();
}

void TestGraph::printBitmapFitsThePage_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("orientation");
    // The sizes are in twips. The job starts in portrait for both rows, so the wide chart picture
    // shows that the page is turned to landscape and the square one that it is left as it was.
    QTest::newRow("chart picture") << 33680.0 << 23814.0 << int(QPageLayout::Landscape);
    QTest::newRow("square picture") << 1000.0 << 1000.0 << int(QPageLayout::Portrait);
}

// The picture fills the width of the printable area from its top-left corner.
void TestGraph::printBitmapFitsThePage() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, orientation);
    const QString pdf = data->dir.filePath(QStringLiteral("bitmap.pdf"));
    driver->answerFile(pdf);
    ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), data->dir.path(), QPageLayout::Portrait);
    canvas::PrinterSurface paper(job);
    canvas::Recording rec;
    paper.setRecording(&rec);
    // At 15 twips a pixel the chart becomes 2245 by 1587 pixels and the square 66 by 66. The
    // fractions are dropped, so the fitting is checked against the twip sizes passed along with
    // the picture.
    QImage picture(int(width / 15), int(height / 15), QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(graphs::PrintPictureFitted(paper, picture, width, height));
    QCOMPARE(int(job.printer().pageLayout().orientation()), orientation);
    const Call drawn = ofOp(rec, Call::Op::Picture).value(0);
    QCOMPARE(drawn.from, QPointF(0, 0));
    const double pageW = paper.scaleWidth(), pageH = paper.scaleHeight();
    // A picture at least as wide in proportion as the page is limited by the page width, and its
    // height follows as pageW * height / width; otherwise the page height limits it. The square on
    // a portrait page takes the first branch and comes out pageW by pageW.
    if (width / height >= pageW / pageH) {
        QVERIFY(qAbs(drawn.to.x() - pageW) < 1e-6);
        QVERIFY(qAbs(drawn.to.y() - pageW * height / width) < 1e-6);
    } else {
        QVERIFY(qAbs(drawn.to.y() - pageH) < 1e-6);
        QVERIFY(qAbs(drawn.to.x() - pageH * width / height) < 1e-6);
    }
    // Finishes the document; the page count reads the file, so it has to come after this.
    paper.endDoc();
    QCOMPARE(pdfPageCount(pdf), 1);
}

// F1 opens the topics shipped with the program.
void TestGraph::help() {
    ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
    data->count(1, QDate(2021, 1, 7), 0.3);
    FrmGraph graph(counterChart());
    // The key's release alone is enough to open help: topic 210 from the graph window and 211 from
    // the point range dialog.
    QTest::keyRelease(&graph, Qt::Key_F1);
    QCOMPARE(driver->helpShown, QList<int>{210});
    FrmSetPoints points;
    QTest::keyRelease(&points, Qt::Key_F1);
    QCOMPARE(driver->helpShown, (QList<int>{210, 211}));
    // Also with the focus in an entry box or on a button.
    points.show();
    QVERIFY(QTest::qWaitForWindowActive(&points));
    for (QWidget* control : std::initializer_list<QWidget*>{points.txtYearEnd, points.CmdOk}) {
        control->setFocus();
        QCOMPARE(QApplication::focusWidget(), control);
        // A full click sends a press and a release to the control itself. Each must reach the
        // dialog and open topic 211 once, so two controls add exactly two entries.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    }
    QCOMPARE(driver->helpShown, (QList<int>{210, 211, 211, 211}));
}

// Starts a QApplication, which the widgets need, and runs the private slots as tests. The moc file
// is included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestGraph)
#include "test_graph.moc"
