// The counter performance and trend sheets: the run of rows a range chooses, the cells, formats and
// colours, and the print range dialog that opens the print window over the register.

#include "core/globals.h"
#include "core/registers/Register.h"
#include "core/settings/CurrentRules.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/document/Document.h"
#include "platform/grid/DataControl.h"
#include "platform/ui/TestDriver.h"
#include "reports/FrmDataPrint.h"
#include "reports/FrmPrint.h"
#include "reports/FrmRecDataPrint.h"
#include "reports/PeriodReport.h"

#include "support/Pdf.h"
#include "support/Prototype.h"
#include "support/Sheets.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// These ids go into the Rules and Scheme columns and into the trend query. The counter query
// spells its rules=1 out as a literal, so a change to Erm must be made there too or the register
// comes up empty.
constexpr int Erm = 1;
constexpr int Rice = 1;
// Colours are compared as plain 0xRRGGBB integers with the Background attribute of a cell.
constexpr int LightRed = 0xFF0000;
constexpr int Yellow = 0xFFFF00;
constexpr int White = 0xFFFFFF;

// One count: period number, date, PV and rolling mean (Null when invalid), density.
struct Count {
    // Filled by position, so the order of the fields matters to every list of counts below. The
    // defaults for PV and mean lie inside the limits of setLimits, and a test that only cares
    // about periods can give just week and date. QVariant lets a value be Null.
    int week;
    QDate date;
    QVariant pv = 0.5;
    QVariant mean6 = 0.4;
    QVariant density = 12.0;
};

// A copy of the prototype with counts of counter ABC, and a register window over them: its data
// control Data1 with the register's query, and its rules (and, for trend counts, scheme) lists.
class Register {
public:
    // Besides building the fixture this writes globals: the database path, the data folder, the
    // first heading and perhaps the count label. The prototype has to be copied before the
    // database is opened, since the copy is the file that gets opened.
    explicit Register(const QString& mode) : mode(mode) {
        path = dir.filePath(QStringLiteral("sheets.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        g_DataFolder = dir.path() + QLatin1Char('/');
        g_Headings[0] = QStringLiteral("Fibre Lab Ltd");
        // Only an empty label is filled in, so a test that wants another period name must set it
        // before it constructs the Register.
        if (g_CountLabel.isEmpty())
            g_CountLabel = QStringLiteral("Week");
        // The window is the parent of the data control and of both lists and deletes them; the
        // pointers kept here own nothing.
        data = new grid::DataControl(&window);
        data->setObjectName(QStringLiteral("Data1"));
        data->setDatabase(database);
        rules = new QComboBox(&window);
        rules->setObjectName(QStringLiteral("cmbRules"));
        // Qt makes the first item of a filled list current, so the register shows "(All)" until a
        // test chooses otherwise.
        rules->addItems({QStringLiteral("(All)"), QStringLiteral("ERM")});
        schemes = new QComboBox(&window);
        schemes->setObjectName(QStringLiteral("cmbSchemes"));
        // The list has no items, and setCurrentText on a list that is not editable only selects an
        // existing item. Being editable lets a test show any scheme name.
        schemes->setEditable(true);
        // Slide 12 has a Null SlideID on purpose: its counts must be printed as "(slide 12)".
        // Slide 14 below has an ID and is printed by it.
        database->execute(
            QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, Rules, Useable) VALUES (12, NULL, ?, 1)"),
            {Erm});
        database->execute(
            QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, Rules, Useable) VALUES (14, 'S-14', ?, 1)"),
            {Erm});
    }

    // Appends the counts, then sets the register's query again and reruns it, so a second call
    // adds rows to those already there. An empty list still sets and runs the query. slideNo
    // matters only to counter counts; trend counts always carry the SlideID R-7.
    void add(const QList<Count>& counts, int slideNo = 12) {
        for (const Count& c : counts) {
            // Any mode other than "COUNT" is treated as trend, here and in the other methods. The
            // literals in both inserts reappear in the expected cells: 100 fields, 40 fibres, an
            // ESD of 4.25, and n 15 or a reference density of 50.
            if (mode == QStringLiteral("COUNT"))
                database->execute(
                    QStringLiteral(
                        "INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, NoOfFields, "
                        "Fibres, Density, n, ESD, PV, Mean6) VALUES (?, 1, 'ABC', ?, ?, 100, 40, ?, 15, "
                        "4.25, ?, ?)"),
                    {slideNo, c.week, c.date, c.density, c.pv, c.mean6});
            else
                database->execute(
                    QStringLiteral(
                        "INSERT INTO TrendData (DateCounted, SlideID, Counter, Fibres, NoOfFields, Area, "
                        "Density, RefDensity, ESD, PV, Scheme, Mean6, WeekNo, Rules) VALUES (?, 'R-7', "
                        "'ABC', 40, 100, 0.00785, ?, 50, 4.25, ?, ?, ?, ?, ?)"),
                    {c.date, c.density, c.pv, Rice, c.mean6, c.week, Erm});
        }
        // Rows come in countno order, which the inserts do not set themselves. The inner join
        // drops a count whose slide is not in Slides, so slideNo must be 12 or 14.
        if (mode == QStringLiteral("COUNT"))
            data->setRecordSource(
                QStringLiteral(
                    "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides "
                    "on countdata.slideno=Slides.slideno where (setno is null or setno>0) and counter=? "
                    "and rules=1 order by countno"),
                {QStringLiteral("ABC")});
        else
            data->setRecordSource(
                QStringLiteral(
                    "Select * from TrendData where counter=? and scheme=? and Rules=? order by countno"),
                {QStringLiteral("ABC"), Rice, Erm});
        data->refresh();
    }

    // Takes the limits, the count label, the slide ID setting and the scheme text as they stand at
    // the call. Tests must therefore set these globals and the scheme first; a later change does
    // not reach the request.
    reports::PeriodSheetRequest request() const {
        reports::PeriodSheetRequest r;
        r.rows = data->recordset();
        r.heading = headingOf(mode);
        r.limits = core::currentLimits();
        r.countLabel = g_CountLabel;
        r.useSlideId = g_UseSlideID;
        r.scheme = schemes->currentText();
        return r;
    }

    // Runs the sheet builder that belongs to the mode directly, without a dialog or print window,
    // and fills the caller's document.
    reports::Build build(doc::Document& d, const reports::PeriodSheetRequest& r) const {
        Progress progress;
        return mode == QStringLiteral("COUNT") ? reports::PrintCounterPerformance(d, r, progress)
                                               : reports::PrintTrendAnalysis(d, r, progress);
    }

    // What the register hands its print range dialog: its rows, and the rules and scheme it shows.
    core::SheetRequest sheetRequest() const {
        // The rows and rules come from the controls; the scheme is not passed to registerSheet and
        // is added afterwards.
        core::SheetRequest r = core::registerSheet(
            mode == QStringLiteral("COUNT") ? core::Sheet::CounterPerformance : core::Sheet::TrendAnalysis,
            *data, *rules);
        r.scheme = schemes->currentText();
        return r;
    }

    // Never asks for a stop, so a build in these tests is not cut short by its monitor.
    class Progress : public reports::BuildMonitor {
    public:
        void showProgress(double) override {}
        bool stopRequested() const override { return false; }
    };

    // Members are destroyed from the last to the first: the window goes with its data control,
    // then this handle on the database, and only after them the temporary directory that holds the
    // file.
    QString mode; // "COUNT" or "TREND"
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
    QWidget window;
    grid::DataControl* data = nullptr;
    QComboBox* rules = nullptr;
    QComboBox* schemes = nullptr;
};

// The data rows of a sheet, over every page's lower table (the even table ids).
QList<QStringList> sheetRows(const doc::Document& d) {
    // Page p has the tables 2p-1 above and 2p below, so two pages give the data tables 2 and 4.
    // Rows and columns count from 1, and row 1 is the column header, which is why reading starts
    // at row 2.
    QList<QStringList> rows;
    for (int table = 2; table <= 2 * d.pageCount(); table += 2) {
        for (int r = 2; r <= d.rowCount(table); ++r) {
            QStringList cells;
            for (int c = 1; c <= d.columnCount(table); ++c)
                cells << d.cellText(table, r, c);
            rows << cells;
        }
    }
    return rows;
}

// Gives the printed period numbers in sheet order, which is enough to tell which run of rows was
// chosen.
QStringList firstColumn(const doc::Document& d) {
    QStringList weeks;
    for (const QStringList& row : sheetRows(d))
        weeks << row.first();
    return weeks;
}

// The limits are kept as text. Beyond 2.0 either way a PV is light red, beyond 1.5 yellow; the
// rolling mean has the same two steps but only upwards. Call this before request(), which reads
// the current limits.
void setLimits() {
    g_UPVL = QStringLiteral("2.0");
    g_LPVL = QStringLiteral("-2.0");
    g_UPVWL = QStringLiteral("1.5");
    g_LPVWL = QStringLiteral("-1.5");
    g_MML = QStringLiteral("2.0");
    g_MMWL = QStringLiteral("1.5");
}

} // namespace

// Qt Test runs each private slot as a test, once for every row when a slot of the same name ending
// in _data exists. Each test builds its own Register and TestDriver; the driver holds the queued
// answers to message and file boxes and records what was shown.
class TestPeriodSheets : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row, because the tests and the Register write globals.
    // The real print window is registered by default; tests that only want to see what would be
    // printed register their own function over it.
    void init() {
        resetGlobals();
        core::registerWindow(core::window::Print, core::showSheetWindow<FrmPrint>);
    }
    // Also runs after a failed test. It drops the functions that hold references to the local
    // variables of the finished test.
    void cleanup() { core::clearRegisteredWindows(); }

    // The run runs from the first row at or after the start period and year to the last row at or
    // before the end period and year, in the register's order; the typed texts count as the numbers they
    // begin with. Both registers' sheets choose their rows alike.
    void chosenRun_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("range"); // start week, start year, end week, end year
        QTest::addColumn<QString>("weeks");     // printed period numbers; empty: "No data to print"
        // Each case is added once per mode, with the mode in front of its name to keep the names
        // distinct.
        for (const QString& mode : {QStringLiteral("COUNT"), QStringLiteral("TREND")}) {
            const QByteArray m = mode.toLatin1() + ": ";
            QTest::newRow(m + "all") << mode << false << QStringList() << "50 52 1 5 30 40 2 10";
            QTest::newRow(m + "within a year")
                << mode << true << QStringList{"5", "2021", "30", "2021"} << "5 30";
            // Periods are compared together with their years: 2 of 2022 is below 30, yet it comes
            // after 30 of 2021 and is printed.
            QTest::newRow(m + "over a year's end, rows between included")
                << mode << true << QStringList{"30", "2021", "10", "2022"} << "30 40 2 10";
            QTest::newRow(m + "year edges")
                << mode << true << QStringList{"50", "2020", "1", "2021"} << "50 52 1";
            // The counts of 2022 have the periods 2 and 10, so no row is at or after 30/2022 and
            // the run has no start.
            QTest::newRow(m + "start period 30 excludes a later year's lower periods")
                << mode << true << QStringList{"30", "2022", "60", "2022"} << "";
            // The first row from 31/2021 on is period 40 and the last up to 35/2021 is period 30.
            // The end lies before the start, so nothing is chosen.
            QTest::newRow(m + "between two counts: end before start")
                << mode << true << QStringList{"31", "2021", "35", "2021"} << "";
            // An empty end period chooses nothing, even though counts follow the start.
            QTest::newRow(m + "empty end period with different years")
                << mode << true << QStringList{"1", "2021", "", "2022"} << "";
            // The texts count as 5 and 30, so the result equals that of the plain range 5 to 30 of
            // 2021.
            QTest::newRow(m + "pasted text is read as its number, not as a query")
                << mode << true << QStringList{"5' or 1=1 --", "2021", "30 or 1=1", "2021"} << "5 30";
        }
    }
    void chosenRun() {
        QFETCH(QString, mode);
        QFETCH(bool, selected);
        QFETCH(QStringList, range);
        QFETCH(QString, weeks);
        ui::TestDriver driver;
        Register reg(mode);
        reg.add({{50, QDate(2020, 12, 10)},
                 {52, QDate(2020, 12, 24)},
                 {1, QDate(2021, 1, 7)},
                 {5, QDate(2021, 2, 4)},
                 {30, QDate(2021, 7, 29)},
                 {40, QDate(2021, 10, 7)},
                 {2, QDate(2022, 1, 13)},
                 {10, QDate(2022, 3, 10)}});
        reports::PeriodSheetRequest r = reg.request();
        r.selectedRange = selected;
        // The "all" case has an empty range list, so it must not be indexed.
        if (selected) {
            r.startWeek = range[0];
            r.startYear = range[1];
            r.endWeek = range[2];
            r.endYear = range[3];
        }
        // The answer has to be queued before the build, which shows its message while it runs. It
        // is queued only when a message is expected.
        if (weeks.isEmpty())
            driver.answer(ui::Result::OK);
        doc::Document d;
        const reports::Build built = reg.build(d, r);
        if (weeks.isEmpty()) {
            QCOMPARE(built, reports::Build::NothingToPrint);
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(driver.messages[0].text, QStringLiteral("No data to print"));
            QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
            QCOMPARE(driver.beeps, 1);
            return;
        }
        QCOMPARE(built, reports::Build::Done);
        QCOMPARE(driver.messages.size(), 0);
        QCOMPARE(firstColumn(d).join(QLatin1Char(' ')), weeks);
        // The builder is given the register's own recordset, so it must leave the current row
        // where it was, here the first.
        QCOMPARE(reg.data->recordset()->absolutePosition(), 0); // the register's row stays
    }

    // add({}) inserts nothing but still runs the query, so the builder gets a recordset without
    // rows. The whole register is asked for, so the message does not depend on a range.
    void emptyRegisterHasNothingToPrint() {
        ui::TestDriver driver;
        Register reg(QStringLiteral("COUNT"));
        reg.add({});
        driver.answer(ui::Result::OK);
        doc::Document d;
        QCOMPARE(reg.build(d, reg.request()), reports::Build::NothingToPrint);
        QVERIFY(driver.sawMessage(QStringLiteral("No data to print")));
    }

    // Counter sheet cells: the slide without an ID by its number, decimals "0.0#", the PV signed; the PV
    // and rolling mean coloured against the limits, strictly, a Null taken as 0, no lower mean limits.
    void countCellsAndColours() {
        ui::TestDriver driver;
        setLimits();
        // Must be set before request() copies it; it makes the sheet show slide IDs, with the
        // slide number standing in where the ID is Null.
        g_UseSlideID = true;
        Register reg(QStringLiteral("COUNT"));
        const QDate day(2021, 3, 4);
        // The values sit on and just beyond the limits. PV 1.5 stays white and 1.51 turns yellow;
        // a mean of 2.0 is still yellow and 2.01 is light red. The mean of -50.0 stays white
        // because the mean has no lower limit.
        reg.add({{1, day, 1.5, 1.6, 12.0},
                 {2, day, 1.51, QVariant(), 12.25},
                 {3, day, QVariant(), -50.0},
                 {4, day, -2.5, 2.0},
                 {5, day, 2.01, 2.01},
                 {6, day, 0.0, 1.5},
                 {7, day, -1.51, 0.0}});
        // A second call appends, so this count becomes the eighth row and the only one on slide
        // 14.
        reg.add({{8, day, -2.0, 1.0}}, 14); // on the lower action limit: only beyond the warning one
        doc::Document d;
        QCOMPARE(reg.build(d, reg.request()), reports::Build::Done);
        const QList<QStringList> rows = sheetRows(d);
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows[0], (QStringList{"1", "(slide 12)", "04/03/2021", "100", "40", "12.0", "15.0", "4.25",
                                       "+1.5", "1.6"}));
        // From the density on: 12.25 keeps both decimals where 12.0 above shows one, and the Null
        // mean prints as an empty cell.
        QCOMPARE(rows[1].mid(5), (QStringList{"12.25", "15.0", "4.25", "+1.51", ""}));
        QCOMPARE(rows[2][8], QString());
        // Zero also gets a plus sign.
        QCOMPARE(rows[5][8], QStringLiteral("+0.0"));
        QCOMPARE(rows[6][8], QStringLiteral("-1.51"));
        QCOMPARE(rows[7][1], QStringLiteral("S-14"));
        // Each pair is the PV colour and the mean colour of one row, in the order of the counts
        // added above.
        const QList<QPair<int, int>> expected{{White, Yellow},    {Yellow, White},      {White, White},
                                              {LightRed, Yellow}, {LightRed, LightRed}, {White, White},
                                              {Yellow, White},    {Yellow, White}};
        // Table 2 is the data table of the first page. Row i + 2 skips the header, and columns 9
        // and 10 are the PV and mean that the row lists hold at 8 and 9.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(d.cellAttribute(2, i + 2, 9, doc::CellAttribute::Background), expected[i].first);
            QCOMPARE(d.cellAttribute(2, i + 2, 10, doc::CellAttribute::Background), expected[i].second);
        }
        QCOMPARE(d.cellText(1, 1, 1), QStringLiteral("Week"));
        QCOMPARE(d.cellText(2, 1, 10), QStringLiteral("Mean6"));
    }

    // Trend sheet: the graded scheme colours the PV by grade and leaves the rolling mean alone; any other
    // name, even one differing only in case, colours by the limits. The title names the scheme.
    void trendCellsAndColours_data() {
        // A mean colour of -1 stands for a cell that was never coloured, which is not the same as
        // one coloured white.
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QList<int>>("pvColours");
        QTest::addColumn<QList<int>>("meanColours");
        // With the graded scheme the PV cell follows the density: the PV of 2.5 is beyond the
        // action limit but turns yellow for grade B. In the next row the same PV is light red by
        // the limits, and the Null mean counts as 0 and is white.
        QTest::newRow("graded") << "RICE" << QList<int>{White, Yellow, LightRed} << QList<int>{-1, -1, -1};
        QTest::newRow("other case") << "Rice" << QList<int>{White, LightRed, Yellow}
                                    << QList<int>{LightRed, White, White};
    }
    void trendCellsAndColours() {
        QFETCH(QString, scheme);
        QFETCH(QList<int>, pvColours);
        QFETCH(QList<int>, meanColours);
        ui::TestDriver driver;
        setLimits();
        Register reg(QStringLiteral("TREND"));
        // Only the shown name changes. The rows are still chosen by the stored scheme id, so both
        // cases print the same three counts.
        reg.schemes->setCurrentText(scheme);
        const QDateTime evening(QDate(2021, 3, 4), QTime(18, 30));
        // Reference density 50: 40 grades A, 90 grades B, 150 grades C.
        reg.add({{1, evening.date(), 0.0, 2.5, 40.0},
                 {2, evening.date(), 2.5, QVariant(), 90.0},
                 {3, evening.date(), -1.6, 1.0, 150.0}});
        // A Count holds only a date, so the time of day is put in afterwards. The first row must
        // still print as 04/03/2021 without the time.
        reg.database->execute(QStringLiteral("UPDATE TrendData SET DateCounted=? WHERE WeekNo=1"), {evening});
        // The recordset was read before the update, so it has to be read again before request()
        // takes it.
        reg.data->refresh();
        reports::PeriodSheetRequest r = reg.request();
        // request() builds the heading from the mode alone; the title with the scheme name needs
        // this one.
        r.heading = headingOf(reg.mode, scheme);
        doc::Document d;
        QCOMPARE(reg.build(d, r), reports::Build::Done);
        const QList<QStringList> rows = sheetRows(d);
        QCOMPARE(rows[0],
                 (QStringList{"1", "04/03/2021", "R-7", "100", "40", "40.0", "50.0", "4.25", "+0.0", "2.5"}));
        QCOMPARE(rows[1][9], QString());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(d.cellAttribute(2, i + 2, 9, doc::CellAttribute::Background), pvColours[i]);
            // Row 1 is the column header, whose background serves as the value of an uncoloured
            // cell.
            if (meanColours[i] >= 0)
                QCOMPARE(d.cellAttribute(2, i + 2, 10, doc::CellAttribute::Background), meanColours[i]);
            else // as the header's never coloured cells
                QCOMPARE(d.cellAttribute(2, i + 2, 10, doc::CellAttribute::Background),
                         d.cellAttribute(2, 1, 10, doc::CellAttribute::Background));
        }
        QCOMPARE(d.paragraphs().at(2).text, QStringLiteral("TREND ANALYSIS - ") + scheme);
        // The trend sheet heads its first column "Count" whatever the count label says; the
        // counter sheet uses the label.
        QCOMPARE(d.cellText(1, 1, 1), QStringLiteral("Count"));
        QCOMPARE(d.cellText(2, 1, 7), QStringLiteral("(F/mm²)"));
    }

    // The dialog proposes the register's first and last periods, names the period by the setting, checks
    // the range before storing it and opening the print window, takes digits only, and Esc opens the
    // printer set-up.
    void rangeDialog() {
        ui::TestDriver driver;
        // Set before the Register is built, which would otherwise fill in "Week".
        g_CountLabel = QStringLiteral("Month");
        Register reg(QStringLiteral("COUNT"));
        reg.add({{50, QDate(2020, 12, 10)}, {7, QDate(2021, 7, 1)}, {10, QDate(2021, 10, 7)}});
        QStringList printed;
        // Stands in for the print window and notes the opener and the range globals at the moment
        // of opening. A range stored only after the opening would show up here as the old one.
        core::registerWindow(core::window::Print, [&](QWidget* opener) {
            printed << opener->objectName() + u' ' + g_StartWeek.toString() + u'/' + g_StartYear.toString() +
                           u'-' + g_EndWeek.toString() + u'/' + g_EndYear.toString();
        });
        {
            FrmDataPrint dialog(&reg.window, reg.sheetRequest());
            QCOMPARE(dialog.OptSelected->text(), QStringLiteral("&Selected Months"));
            QCOMPARE(dialog.lblEnd->text(), QStringLiteral("Month No:"));
            const QList<QLineEdit*> boxes{dialog.txtWeekStart, dialog.txtYearStart, dialog.txtWeekEnd,
                                          dialog.txtYearEnd};
            QCOMPARE((QStringList{boxes[0]->text(), boxes[1]->text(), boxes[2]->text(), boxes[3]->text()}),
                     (QStringList{"50", "2020", "10", "2021"}));
            // The range boxes stay disabled until the option for a selected range is clicked.
            QVERIFY(!dialog.fraSelect->isEnabled() && !dialog.txtYearEnd->isEnabled());
            dialog.show();
            // Focus checks and key presses need the dialog to be the active window.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.OptSelected->click();
            QVERIFY(dialog.txtYearEnd->isEnabled());
            QCOMPARE(QApplication::focusWidget(), dialog.txtWeekStart);
            dialog.txtWeekEnd->setFocus(Qt::TabFocusReason);
            // Reaching a line edit by Tab selects its text, and typing would replace it. This
            // drops the selection and puts the cursor behind "10".
            dialog.txtWeekEnd->end(false);
            QWidget* typedInto = QApplication::focusWidget();
            QCOMPARE(typedInto, dialog.txtWeekEnd);
            // The "a" and "-" are refused and the 1 is appended, which makes 101. Backspace is not
            // taken either, so the text is still 101 at the check.
            QTest::keyClicks(typedInto, QStringLiteral("a-1"));
            QTest::keyClick(typedInto, Qt::Key_Backspace);
            QCOMPARE(dialog.txtWeekEnd->text(), QStringLiteral("101"));
            // No pending answer afterwards proves that Esc asked for the printer set-up. The
            // dialog must stay open, though Esc closes a QDialog by default.
            driver.answerPrinterSetup(false);
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QCOMPARE(driver.pendingAnswers(), 0);
            QVERIFY(dialog.isVisible());
        }
        struct Case {
            QStringList range;
            QString refusal; // empty: accepted
            QString focus;
        };
        // A start period of 0, an empty one, or one after the end in the same year is refused, as
        // are the year 1979 and a start year after the end year. 40/2003 to 10/2004 passes because
        // the years differ, and equal ends pass too. The last case leaves its range stored for the
        // check after the loop.
        const QList<Case> cases{{{"0", "2021", "5", "2021"}, "Invalid Start Month", "txtWeekStart"},
                                {{"10", "2004", "5", "2004"}, "Invalid Start Month", "txtWeekStart"},
                                {{"", "2004", "5", "2004"}, "Invalid Start Month", "txtWeekStart"},
                                {{"5", "1979", "6", "1979"}, "Invalid Start Year", "txtYearStart"},
                                {{"5", "2004", "6", "2003"}, "Invalid Start Year", "txtYearStart"},
                                {{"40", "2003", "10", "2004"}, "", ""},
                                {{"60", "2004", "60", "2004"}, "", ""}};
        for (const Case& c : cases) {
            // Clears the messages and beeps of the previous case, so the counts below belong to
            // this one.
            driver.clearRecord();
            FrmDataPrint dialog(&reg.window, reg.sheetRequest());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // Enables the boxes and moves the focus to the start period, where the Return key is
            // sent below.
            dialog.OptSelected->click();
            const QList<QLineEdit*> boxes{dialog.txtWeekStart, dialog.txtYearStart, dialog.txtWeekEnd,
                                          dialog.txtYearEnd};
            for (int i = 0; i < 4; ++i)
                boxes[i]->setText(c.range[i]);
            if (!c.refusal.isEmpty())
                driver.answer(ui::Result::OK);
            // The list grows over all cases, so each case compares with the length before its own
            // Return.
            const int before = static_cast<int>(printed.size());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (c.refusal.isEmpty()) {
                QCOMPARE(printed.size(), before + 1);
                QCOMPARE(printed.last(), QStringLiteral("FrmDataPrint ") + c.range[0] + u'/' + c.range[1] +
                                             u'-' + c.range[2] + u'/' + c.range[3]);
                QVERIFY(!dialog.isVisible());
                continue;
            }
            QCOMPARE(printed.size(), before);
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(driver.messages[0].text, c.refusal);
            QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
            QCOMPARE(driver.beeps, 1);
            QVERIFY(dialog.isVisible());
            QWidget* focused = QApplication::focusWidget();
            QCOMPARE(focused->objectName(), c.focus);
            // Typing replaces the refused entry.
            QTest::keyClick(focused, Qt::Key_7);
            QCOMPARE(static_cast<QLineEdit*>(focused)->text(), QStringLiteral("7"));
        }
        // "All" keeps the stored range.
        FrmDataPrint dialog(&reg.window, reg.sheetRequest());
        // This dialog is never shown and its option is left at all counts. Its boxes propose
        // 50/2020 to 10/2021, but the globals keep 60/2004 from the last accepted case.
        dialog.CmdOk->click();
        QCOMPARE(printed.last(), QStringLiteral("FrmDataPrint 60/2004-60/2004"));
    }

    // The recount register's date range: a refused date leaves the dialog open with the box to correct
    // focused and its text selected, so that typing replaces it; an accepted range goes to the sheet.
    void recountRangeDialog() {
        ui::TestDriver driver;
        QList<QPair<QDate, QDate>> printed;
        core::registerWindow(core::window::Print, [&](QWidget*, const core::SheetRequest& request) {
            printed.append({request.from, request.to});
        });
        struct Case {
            QString from, to;
            QString refusal; // empty: accepted
            QString focus;
        };
        // 31 February is no date, and an empty date is refused with the same text. The year 24 is
        // read as 2024, and a range of one day is accepted. The accepted case must stay last,
        // because every refused case expects the printed list to be still empty.
        const QList<Case> cases{
            {"31/02/2024", "01/03/2024", "Incomplete or invalid data entry", "TxtFrom"},
            {"01/02/2024", "", "Incomplete or invalid data entry", "TxtTo"},
            {"10/02/2024", "09/02/2024", "'To' date cannot be earlier than 'From' date", "TxtTo"},
            {"10/02/24", "10/02/24", "", ""}};
        for (const Case& c : cases) {
            driver.clearRecord();
            core::SheetRequest request;
            request.kind = core::Sheet::RecountRegister;
            FrmRecDataPrint dialog(nullptr, request);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTest::mouseClick(dialog.OptSelected, Qt::LeftButton);
            QVERIFY(dialog.TxtFrom->isEnabled());
            dialog.TxtFrom->setText(c.from);
            dialog.TxtTo->setText(c.to);
            // Filling the boxes from code does not move the focus, so one Tab from the clicked
            // option must lead to the "from" box.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), dialog.TxtFrom);
            if (!c.refusal.isEmpty())
                driver.answer(ui::Result::OK);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (c.refusal.isEmpty()) {
                QCOMPARE(printed, (QList<QPair<QDate, QDate>>{{QDate(2024, 2, 10), QDate(2024, 2, 10)}}));
                QVERIFY(!dialog.isVisible());
                continue;
            }
            QVERIFY(printed.isEmpty());
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(driver.messages[0].text, c.refusal);
            QCOMPARE(driver.beeps, 1);
            QVERIFY(dialog.isVisible());
            QWidget* focused = QApplication::focusWidget();
            QCOMPARE(focused->objectName(), c.focus);
            // The box still holds the refused text; it becomes just "7" only if that text was
            // selected.
            QTest::keyClicks(focused, QStringLiteral("7"));
            QCOMPARE(static_cast<QLineEdit*>(focused)->text(), QStringLiteral("7"));
        }
        QVERIFY(driver.unexpected.isEmpty());
    }

    // The register's Print: the dialog, then the print window over it, to a PDF; the heading names the
    // rules the register shows, "(All)" included, and a second page starts with the column header.
    void printFromRegisterToPdf() {
        ui::TestDriver driver;
        g_CountLabel = QStringLiteral("Week");
        // Differs from the rules the register shows, so the heading check fails if the name is
        // taken from this global.
        g_RulesName = QStringLiteral("ERM");
        Register reg(QStringLiteral("COUNT"));
        QList<Count> counts;
        // Sixty weekly counts, from 4 January 2021 to 21 February 2022, are enough to fill more
        // than one page.
        for (int week = 1; week <= 60; ++week)
            counts.append({week, QDate(2021, 1, 4).addDays(7 * (week - 1))});
        reg.add(counts);
        reg.rules->setCurrentText(QStringLiteral("(All)"));
        core::registerWindow(core::window::DataPrint, core::showSheetWindow<FrmDataPrint>);
        // The handlers must be in place before openWindow, since each modal dialog blocks until it
        // is closed and can be driven only from inside.
        driver.onModal(QStringLiteral("FrmDataPrint"),
                       [](QDialog* d) { static_cast<FrmDataPrint*>(d)->CmdOk->click(); });
        QStringList heading;
        int pages = 0;
        QString secondPageCaption;
        driver.onModal(QStringLiteral("FrmPrint"), [&](QDialog* window) {
            // The print window hides itself when its work is done; reading the document earlier
            // could find it half built. If 20 seconds pass, the handler returns early and the
            // variables keep their empty values, which the checks below then reject.
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
            const doc::Document& d = static_cast<FrmPrint*>(window)->tx1;
            for (const doc::ParagraphView& p : d.paragraphs().mid(0, 10))
                heading << p.text;
            pages = d.pageCount();
            // Table 3 is the upper table of page 2, so its first cell holds the repeated column
            // header.
            secondPageCaption = d.cellText(3, 1, 1);
        });
        const QString pdf = reg.dir.filePath(QStringLiteral("count.pdf"));
        // The file box appears during openWindow, so the path is queued first.
        driver.answerFile(pdf);
        QVERIFY(core::openWindow(core::window::DataPrint, &reg.window, reg.sheetRequest()));
        QCOMPARE(driver.modalShown, (QStringList{"FrmDataPrint", "FrmPrint"}));
        // This is the name the file box proposed, not the path the driver answered with.
        QCOMPARE(driver.fileBoxes.at(0).fileName, QStringLiteral("COUNT.pdf"));
        QVERIFY(heading.contains(QStringLiteral("Counting Rules: (All)")));
        QCOMPARE(pages, 2);
        QCOMPARE(secondPageCaption, QStringLiteral("Week"));
        QCOMPARE(pdfPageCount(pdf), 2);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The class is declared in a
// source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestPeriodSheets)
#include "test_period_sheets.moc"
