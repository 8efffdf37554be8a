// The trend register (lists, query, grid, colours, commands, edit mode, the graph and print windows
// over its rows) and adding a trend count (proposal, entry checks, date and count number order, the
// preview and what is stored), with the transaction around the checks ended on every way out.

#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmComments.h"
#include "core/windows/FrmPassword.h"
#include "graphs/FrmGraph.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ui.h"
#include "recount_trend/FrmAddTrendCount.h"
#include "recount_trend/FrmCalcTrendData.h"
#include "recount_trend/frmTrendAnalysis.h"
#include "reports/FrmDataPrint.h"
#include "reports/FrmPrint.h"

#include "support/DateEntry.h"
#include "support/Pdf.h"
#include "support/Prototype.h"
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The Ref of the scheme named "RICE" in the prototype. The differently cased scheme "Rice", which
// DataFile adds, has another Ref and has to be looked up with DataFile::scheme().
constexpr int Rice = 1;
// The Refs of the counting rules. They are also what g_DefaultRules holds and what the settings
// file records, so choosing WHO has to leave "DefaultRules=2" there.
constexpr int Erm = 1;
constexpr int Who = 2;

// The exact colours that cells and preview labels are compared with. An invalid QColor stands for
// "no colour" throughout these tests.
const QColor LightRed(255, 0, 0);
const QColor Yellow(255, 255, 0);

// A trend count as the fixture stores it.
struct Trend {
    // The tests fill this struct with designated initialisers, which C++ accepts in declaration
    // order alone. Moving a field therefore breaks the callers that name it before or after its
    // neighbours.
    int weekNo;
    QDate date;
    // The values left as an empty QVariant are bound as Null. A trend without a PV or densities is
    // thus a row with missing values, not one with zeros.
    QVariant pv{};
    QVariant mean6{};
    QVariant density{};
    QVariant refDensity{};
    QVariant comment{};
    QString counter = QStringLiteral("ABC");
    int scheme = Rice;
    int rules = Erm;
};

// A copy of the prototype (rules ERM and WHO, scheme RICE) with counters and more schemes.
class DataFile {
public:
    // The path has to be set before the copy and the copy made before the open. g_DatabasePath
    // then points the program's windows at this copy, and the settings folder moves into the same
    // temporary folder, so a test that changes the default rules writes its settings there.
    DataFile() {
        path = dir.filePath(QStringLiteral("tests.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        core::setSettingsFolder(dir.path());
        // The counters cover the cases of the list and of the counter's details: two current ones
        // with full details, a former one (Current 0), and one with a quote in the id and Null for
        // name, microscope and trainee.
        database->execute(QStringLiteral(
            "INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES ('KLM', 'Kim', 'M2', 0, 1), "
            "('ABC', 'Ann', 'M1', 1, 1), ('OLD', 'Retired', NULL, 0, 0), ('O''N', NULL, NULL, NULL, 1)"));
        // "Rice" differs from the prototype's "RICE" in case alone. It shows that grading goes by
        // the exact name, and the Null name must not reach the scheme list.
        database->execute(QStringLiteral("INSERT INTO Schemes (Name) VALUES ('AFRICA'), ('Rice'), (NULL)"));
    }
    // The binary collation keeps "RICE" and "Rice" apart whatever collation the column has; a
    // comparison that ignores case could return the Ref of the wrong one.
    int scheme(const QString& name) {
        return database->scalar(QStringLiteral("SELECT Ref FROM Schemes WHERE Name=? COLLATE BINARY"), {name})
            .toInt();
    }
    // Inserts the trends in list order, which is the entry order the register is expected to keep.
    // Fields, fibres, ESD and area are the same for all rows, and the density is stored as given,
    // not computed from them. The slide ID is built from the number, so count 7 gets "S-7" and a
    // test can tell by it which row is left.
    void add(const QList<Trend>& trends) {
        for (const Trend& t : trends)
            database->execute(
                QStringLiteral("INSERT INTO TrendData (Counter, Scheme, Rules, WeekNo, DateCounted, SlideID, "
                               "NoOfFields, Fibres, Density, RefDensity, ESD, PV, Mean6, Comment, Area) "
                               "VALUES (?, ?, ?, ?, ?, ?, 100, 25, ?, ?, 8.51, ?, ?, ?, 0.00785)"),
                {t.counter, t.scheme, t.rules, t.weekNo, t.date, QStringLiteral("S-%1").arg(t.weekNo),
                 t.density, t.refDensity, t.pv, t.mean6, t.comment});
    }
    // Counts the rows of all counters, schemes and rules together, so it also reveals a row stored
    // or deleted outside the list being shown.
    int trendCounts() { return database->scalar(QStringLiteral("SELECT count(*) FROM TrendData")).toInt(); }
    // Reads the settings file afresh at each call, so a test sees what has been written up to that
    // moment. A file that cannot be opened gives an empty text, which lets a test check that a
    // setting is absent before anything was saved.
    QString settings() {
        QFile file(core::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    // SQLite in its rollback mode keeps a file of this name beside the database while a write
    // transaction is open and removes it at commit or rollback. One that is still there after OK
    // has returned means that the transaction was not ended.
    bool journalLeft() const { return QFile::exists(path + QStringLiteral("-journal")); }

    // Members are destroyed in reverse order, so this object's hold on the database goes before
    // the temporary folder is removed. Keep the folder declared first.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

QStringList entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// The match is case sensitive because the scheme list holds both "RICE" and "Rice". A text that is
// not in the list gives index -1 and clears the choice. Choosing the entry that is already current
// changes nothing, so the list sends no change signal.
void choose(QComboBox* list, const QString& text) {
    list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Collects the texts as the grid shows them, top to bottom, so a comparison covers the number of
// rows, their order and their format at once. Column 1 is the count number and column 3 the slide
// ID.
QStringList column(const frmTrendAnalysis& reg, int col) {
    QStringList shown;
    for (int r = 0; r < reg.Table1->rowCount(); ++r)
        shown << reg.Table1->cellText(r, col);
    return shown;
}

void selectRow(frmTrendAnalysis& reg, int row, int col = 1) {
    reg.Table1->setCurrentIndex(reg.Table1->model()->index(row, col));
}

// The register with the default rules ERM, shown, on the scheme given.
std::unique_ptr<frmTrendAnalysis> openRegister(const QString& scheme = QStringLiteral("RICE")) {
    // The default rules must be set before the window is built, because its constructor picks the
    // rules from them. The scheme is chosen after show(), since showing the window makes its own
    // first choice of counter and scheme (ABC and AFRICA with this fixture) and runs the query.
    // Callers need a DataFile before this.
    g_DefaultRules = Erm;
    auto reg = std::make_unique<frmTrendAnalysis>();
    reg->show();
    choose(reg->cmbSchemes, scheme);
    return reg;
}

// A label that does not fill its own background gives an invalid colour, which equals the QColor()
// the data rows use for "plain". Its palette alone would report the window's ordinary colour.
QColor backgroundOf(const QLabel* label) {
    return label->autoFillBackground() ? label->palette().color(QPalette::Window) : QColor();
}

// The boxes of the dialog in screen order: count no, slide ID, date, area, fields, fibres, reference.
QList<QLineEdit*> boxes(FrmAddTrendCount& dialog) {
    // This order is a contract: fill(), typedIn(), Typical and the box numbers in
    // entryChecks_data() all index by it. For example, 2 is the date, 5 the fibres and 6 the
    // reference density.
    return {dialog.txtCountNo, dialog.txtSlideID, dialog.TxtDateCounted, dialog.TxtArea,
            dialog.TxtFields,  dialog.TxtFibres,  dialog.txtRefDensity};
}

// Sets the first boxes and leaves the rest as they are when fewer texts are given. More than seven
// would index past the end of the list.
void fill(FrmAddTrendCount& dialog, const QStringList& typed) {
    const QList<QLineEdit*> all = boxes(dialog);
    for (int i = 0; i < typed.size(); ++i)
        all[i]->setText(typed[i]);
}

QStringList typedIn(FrmAddTrendCount& dialog) {
    QStringList texts;
    for (const QLineEdit* box : boxes(dialog))
        texts << box->text();
    return texts;
}

// A complete, acceptable entry. Its date is 1 July 2024, so the clock a test sets decides how it
// is taken: on that day it is today, on 30 June it is in the future and the dialog asks about it.
const QStringList Typical = {"8", "R-8", "01/07/2024", "0.00785", "100", "25", "40"};

// The values the preview showed, with the colours of PV and Mean6.
struct Preview {
    // Usually filled by acceptPreview() with five texts. anotherCopySavedMeanwhile() stores just
    // PV and Mean6 here, so the Mean6 is at index 1 there and not at 4.
    QStringList values; // density, reference density, ESD, PV, Mean6
    QColor pv, mean6;
};

// Registers the answer before OK is pressed, because the preview is modal and runs inside
// cmdOK_Click(). The handler stays in force, so one call serves several presses of OK. A target
// passed in must still exist when the preview opens, and the labels are read before the click that
// closes the window.
void acceptPreview(ui::TestDriver& driver, Preview* seen = nullptr) {
    driver.onModal(QStringLiteral("FrmCalcTrendData"), [seen](QDialog* d) {
        auto* preview = static_cast<FrmCalcTrendData*>(d);
        if (seen)
            *seen = {{preview->LblDensity->text(), preview->lblRefDensity->text(), preview->LblESD->text(),
                      preview->LblPV->text(), preview->LblMean6->text()},
                     backgroundOf(preview->LblPV),
                     backgroundOf(preview->LblMean6)};
        preview->cmdOK->click();
    });
}

// Five earlier counts of ABC, RICE, ERM in 2024 whose PVs give the worked rolling mean.
QList<Trend> fiveEarlier(int scheme = Rice) {
    QList<Trend> trends;
    const QList<double> pvs{0.5, -1.2, 0.3, 2.0, -0.1};
    for (int i = 0; i < pvs.size(); ++i)
        trends.append({.weekNo = i + 1,
                       .date = QDate(2024, 1, 10 + i),
                       .pv = pvs[i],
                       .density = 31.85,
                       .refDensity = 40,
                       .scheme = scheme});
    return trends;
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot named with _data
// first to supply its rows. As the class is declared in a source file, the moc output has to be
// included at the end of that file for Q_OBJECT to link.
class TestTrendWindows : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row. No globals and
    // no registered windows carry over, which commands() relies on when it expects Graph and Print
    // to be disabled at first.
    void init() {
        resetGlobals();
        core::clearRegisteredWindows();
        g_CountLabel = QStringLiteral("Week");
    }
    void listsAndQuery();
    void firstCountTakesDatesFromTheEarliest();
    void queryWaitsForAllThreeChoices();
    void gridColumns();
    void colours_data();
    void colours();
    void commands();
    void editModeAndDelete();
    void graphAndPrintOverTheRegister();

    void proposal_data();
    void proposal();
    void entryChecks_data();
    void entryChecks();
    void order_data();
    void order();
    void previewAndSave_data();
    void previewAndSave();
    void cancelledPreviewKeepsTheEntries();
    void helpAndSelectionOnFocus();
    void abortInComputationEndsOk();
    void failedSaveKeepsTheDialog();
    void anotherCopySavedMeanwhile_data();
    void anotherCopySavedMeanwhile();
    void futureDateIsAskedAbout();
};

// The lists leave out former counters, counters without id and schemes without name; the counts are
// those of the chosen counter, scheme and rules in entry order, the choices bound (a quote is no harm).
void TestTrendWindows::listsAndQuery() {
    DataFile file;
    const int africa = file.scheme(QStringLiteral("AFRICA"));
    // Each row differs from the first list in at least one of the three choices, so a query that
    // dropped a condition would show an extra number. Count 5 is entered before 3, so a list
    // sorted by number would fail as well.
    file.add({{.weekNo = 5, .date = QDate(2024, 1, 2), .scheme = africa},
              {.weekNo = 3, .date = QDate(2024, 1, 3), .scheme = africa},
              {.weekNo = 1, .date = QDate(2024, 1, 4)},
              {.weekNo = 2, .date = QDate(2024, 1, 5), .counter = QStringLiteral("KLM"), .scheme = africa},
              {.weekNo = 4, .date = QDate(2024, 1, 6), .scheme = africa, .rules = Who},
              {.weekNo = 9, .date = QDate(2024, 1, 7), .counter = QStringLiteral("O'N")}});
    g_DefaultRules = Erm;
    ui::TestDriver driver;
    frmTrendAnalysis reg;
    // The constructor fills the lists and picks the default rules, but no counts are listed until
    // the window is shown and a counter and a scheme have been chosen.
    QVERIFY(column(reg, 1).isEmpty());
    QCOMPARE(entries(reg.CmbCounter), (QStringList{"ABC", "KLM", "O'N"}));
    QCOMPARE(entries(reg.cmbSchemes), (QStringList{"AFRICA", "RICE", "Rice"}));
    QCOMPARE(entries(reg.cmbRules), (QStringList{"ERM", "WHO"}));
    QCOMPARE(reg.cmbRules->currentText(), QStringLiteral("ERM"));

    reg.show();
    QCOMPARE(reg.CmbCounter->currentText(), QStringLiteral("ABC"));
    QCOMPARE(reg.cmbSchemes->currentText(), QStringLiteral("AFRICA"));
    QCOMPARE(column(reg, 1), (QStringList{"5", "3"}));
    QCOMPARE(g_CounterName, QStringLiteral("Ann"));
    QCOMPARE(g_Headings[2].toString(), QStringLiteral("Name: Ann"));
    QCOMPARE(g_MicroscopeNo, QStringLiteral("M1"));
    QVERIFY(g_CounterIsTrainee);
    QCOMPARE(g_RulesName, QStringLiteral("ERM"));

    choose(reg.cmbSchemes, QStringLiteral("RICE"));
    QCOMPARE(column(reg, 1), QStringList{"1"});
    choose(reg.CmbCounter, QStringLiteral("O'N"));
    QCOMPARE(column(reg, 1), QStringList{"9"});
    // This counter has Null for name, microscope and trainee. The globals must be emptied for it;
    // otherwise the details of Ann, chosen just before, would stay and be attributed to the wrong
    // counter.
    QCOMPARE(g_Headings[2].toString(), QStringLiteral("Name: "));
    QCOMPARE(g_CounterName, QString());
    QCOMPARE(g_MicroscopeNo, QString());
    QVERIFY(!g_CounterIsTrainee);
    choose(reg.CmbCounter, QStringLiteral("KLM"));
    choose(reg.cmbSchemes, QStringLiteral("AFRICA"));
    QCOMPARE(column(reg, 1), QStringList{"2"});
    QCOMPARE(g_CounterName, QStringLiteral("Kim"));

    choose(reg.CmbCounter, QStringLiteral("ABC"));
    // The scheme is still AFRICA from the step before, so ABC with WHO leaves count 4 alone.
    // Choosing rules also makes them the new default, both in the global and in the settings file.
    choose(reg.cmbRules, QStringLiteral("WHO"));
    QCOMPARE(column(reg, 1), QStringList{"4"});
    QCOMPARE(g_RulesName, QStringLiteral("WHO"));
    QCOMPARE(g_DefaultRules, Who);
    QVERIFY(file.settings().contains(QStringLiteral("DefaultRules=2")));
    QVERIFY(driver.messages.isEmpty());
}

// Without default rules among the rules nothing is listed and nothing can be added until rules are
// chosen; without schemes nothing at all.
void TestTrendWindows::queryWaitsForAllThreeChoices() {
    DataFile file;
    file.add({{.weekNo = 1, .date = QDate(2024, 1, 2), .scheme = file.scheme(QStringLiteral("AFRICA"))}});
    ui::TestDriver driver;
    {
        // No rules have the Ref 0, so the rules list starts without a choice while counter and
        // scheme still get theirs.
        g_DefaultRules = 0;
        frmTrendAnalysis reg;
        reg.show();
        QCOMPARE(reg.cmbRules->currentIndex(), -1);
        QCOMPARE(reg.cmbSchemes->currentText(), QStringLiteral("AFRICA"));
        QCOMPARE(reg.Table1->rowCount(), 0);
        QVERIFY(!reg.commandEnabled(QStringLiteral("Add")));
        // Opening the register without rules must not write a default. The setting appears once
        // the user has chosen, which the end of this block checks.
        QVERIFY(!file.settings().contains(QStringLiteral("DefaultRules")));
        choose(reg.cmbRules, QStringLiteral("ERM"));
        QCOMPARE(column(reg, 1), QStringList{"1"});
        QVERIFY(reg.commandEnabled(QStringLiteral("Add")));
        QVERIFY(file.settings().contains(QStringLiteral("DefaultRules=1")));
    }
    // The choice of ERM above has become the default, so the second window starts with rules and
    // the missing scheme alone keeps its list empty.
    file.database->execute(QStringLiteral("DELETE FROM Schemes"));
    frmTrendAnalysis reg;
    reg.show();
    QCOMPARE(reg.cmbSchemes->count(), 0);
    QCOMPARE(reg.Table1->rowCount(), 0);
    QVERIFY(!reg.commandEnabled(QStringLiteral("Add")));
    // Runs the command although it is disabled: it has to check for itself that a scheme is chosen
    // and open no dialog.
    reg.runCommand(QStringLiteral("Add"));
    QVERIFY(driver.modalShown.isEmpty());
}

// Checks the captions and the cell formats on one full row and one sparse row. Dates show the day
// first (4 March as 04/03/2024), a PV shows its sign even at zero (+0.00), and a Mean6 that is
// Null shows nothing.
void TestTrendWindows::gridColumns() {
    DataFile file;
    file.add({{.weekNo = 7,
               .date = QDate(2024, 3, 4),
               .pv = -0.96,
               .mean6 = 0.84,
               .density = 31.85,
               .refDensity = 40,
               .comment = QStringLiteral("checked")},
              {.weekNo = 8, .date = QDate(2024, 3, 5), .pv = 0.0, .density = 2, .refDensity = 2}});
    ui::TestDriver driver;
    auto reg = openRegister();
    QStringList captions;
    for (int col = 0; col < reg->Table1->columnCount(); ++col)
        captions << reg->Table1->column(col).caption;
    QCOMPARE(captions, (QStringList{"", "Count", "Date Counted", "Slide ID", "Fields", "Fibres",
                                    "Density\n(F/mm²)", "Ref. Density\n(F/mm²)", "ESD", "PV", "Mean6"}));
    QStringList first, second;
    // Starts at 1 because column 0 has no caption and marks the counts that have a comment; it is
    // checked separately below.
    for (int col = 1; col < reg->Table1->columnCount(); ++col) {
        first << reg->Table1->cellText(0, col);
        second << reg->Table1->cellText(1, col);
    }
    QCOMPARE(first,
             (QStringList{"7", "04/03/2024", "S-7", "100", "25", "31.85", "40", "8.51", "-0.96", "0.84"}));
    QCOMPARE(second, (QStringList{"8", "05/03/2024", "S-8", "100", "25", "2", "2", "8.51", "+0.00", ""}));
    // The marker column holds -1 for the count with a comment and has no text for the one without.
    QCOMPARE(reg->Table1->cellValue(0, 0).toInt(), -1);
    QVERIFY(reg->Table1->cellText(1, 0).isEmpty());
}

void TestTrendWindows::colours_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("limits"); // UPVL, LPVL, UPVWL, LPVWL, MML, MMWL
    QTest::addColumn<QList<QColor>>("pv");
    QTest::addColumn<QList<QColor>>("mean6");
    const QStringList limits{"3", "-3", "2", "-2", "1.5", "1"};
    const QColor none;
    // Reference 50 for every row: density 40 grades A, 90 B, 150 C; the last row has no densities.
    QTest::newRow("RICE grades, Mean6 plain")
        << "RICE" << limits << QList<QColor>{none, Yellow, LightRed, none} << QList<QColor>(4, none);
    // Traced: -3.0 is not below -3 but is below -2, so yellow; 2.5 is above 2, yellow; 3.5 is
    // above 3, red. For the Mean6, 1.6 is above 1.5, red, and 1.2 is above 1, yellow. The third
    // row has no Mean6 and the last has 0.5, so both stay plain.
    QTest::newRow("Rice by the limits") << "Rice" << limits << QList<QColor>{Yellow, Yellow, LightRed, none}
                                        << QList<QColor>{LightRed, Yellow, none, none};
    // An empty limit switches its check off. It must not be read as 0, or a PV of 2.5 would be
    // coloured here.
    QTest::newRow("no limits") << "Rice" << QStringList(6, QString()) << QList<QColor>(4, none)
                               << QList<QColor>(4, none);
    // A Null PV or Mean6 counts as 0, coloured only when 0 lies beyond a limit.
    QTest::newRow("Null beyond a limit")
        << "Rice" << QStringList{"", "", "", "1", "-1", ""} << QList<QColor>{Yellow, none, none, Yellow}
        << QList<QColor>{LightRed, LightRed, LightRed, LightRed};
}

// Colours go by grade for the scheme "RICE" only, by the limits (strict) otherwise; a RICE row without
// densities stays plain without an error prompt.
void TestTrendWindows::colours() {
    QFETCH(QString, scheme);
    QFETCH(QStringList, limits);
    QFETCH(QList<QColor>, pv);
    QFETCH(QList<QColor>, mean6);
    DataFile file;
    const int ref = file.scheme(scheme);
    // The PV of -3.00 equals the lower action limit: only the warning holds.
    file.add(
        {{.weekNo = 1,
          .date = QDate(2024, 1, 1),
          .pv = -3.0,
          .mean6 = 1.6,
          .density = 40,
          .refDensity = 50,
          .scheme = ref},
         {.weekNo = 2,
          .date = QDate(2024, 1, 2),
          .pv = 2.5,
          .mean6 = 1.2,
          .density = 90,
          .refDensity = 50,
          .scheme = ref},
         {.weekNo = 3, .date = QDate(2024, 1, 3), .pv = 3.5, .density = 150, .refDensity = 50, .scheme = ref},
         {.weekNo = 4, .date = QDate(2024, 1, 4), .mean6 = 0.5, .scheme = ref}});
    // The limits are set before the register opens, so that its grid has them from the first list
    // on.
    g_UPVL = limits[0];
    g_LPVL = limits[1];
    g_UPVWL = limits[2];
    g_LPVWL = limits[3];
    g_MML = limits[4];
    g_MMWL = limits[5];
    ui::TestDriver driver;
    auto reg = openRegister(scheme);
    QCOMPARE(reg->Table1->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        // Columns 9 and 10 are PV and Mean6 in the order that gridColumns() fixes. Inserting a
        // column moves both and also the range of plain columns checked below.
        const grid::CellStyle pvStyle = reg->Table1->paintStyle(row, 9, false);
        const grid::CellStyle meanStyle = reg->Table1->paintStyle(row, 10, false);
        QCOMPARE(pvStyle.background, pv[row]);
        QCOMPARE(meanStyle.background, mean6[row]);
        // A coloured PV cell also gets black text so that it stays readable, while an uncoloured
        // cell leaves the foreground to the grid.
        QCOMPARE(pvStyle.foreground, pv[row].isValid() ? QColor(Qt::black) : QColor());
        for (int col = 0; col < 9; ++col)
            QVERIFY(reg->Table1->paintStyle(row, col, false).isPlain());
    }
    QVERIFY(driver.messages.isEmpty());
}

// Comments, Graph and Print need a row, Graph and Print their window too; each hands its window what
// it reads. Add goes through the dialog and shows the new count as the current row.
void TestTrendWindows::commands() {
    DataFile file;
    file.add({{.weekNo = 1, .date = QDate(2024, 1, 2), .pv = 0.5, .comment = QStringLiteral("seen")},
              {.weekNo = 2, .date = QDate(2024, 1, 3), .pv = 0.5}});
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    QStringList opened;
    {
        auto reg = openRegister();
        QVERIFY(reg->commandEnabled(QStringLiteral("Comments")));
        QVERIFY(!reg->commandEnabled(QStringLiteral("Graph")));
        QVERIFY(!reg->commandEnabled(QStringLiteral("Print")));
    }
    core::registerWindow(core::window::Graph, [&](QWidget* opener, const core::GraphRequest& request) {
        opened << QStringLiteral("graph ") + (request.kind == core::GraphKind::TrendAnalysis ? u'T' : u'C') +
                      u' ' + request.scheme + u' ' + opener->objectName();
    });
    core::registerWindow(core::window::DataPrint, [&](QWidget* opener, const core::SheetRequest& request) {
        opened << QStringLiteral("print ") + core::sheetName(request.kind) + u' ' + opener->objectName();
    });
    driver.onModal(QStringLiteral("FrmComments"), [&](QDialog* d) {
        opened << d->windowTitle();
        static_cast<FrmComments*>(d)->cmdCancel_Click();
    });
    auto reg = openRegister();
    QVERIFY(QTest::qWaitForWindowActive(reg.get()));
    auto doubleClick = [&](int row) {
        QTest::mouseDClick(reg->Table1->viewport(), Qt::LeftButton, {},
                           reg->Table1->visualRect(reg->Table1->model()->index(row, 0)).center());
    };
    // Row 1 goes first so that a comments window opened for it by mistake would appear as an
    // additional entry at the head of the list compared below.
    doubleClick(1); // no comment: nothing
    doubleClick(0);
    reg->runCommand(QStringLiteral("Graph"));
    reg->runCommand(QStringLiteral("Print"));
    QCOMPARE(opened, (QStringList{"Comments - Trend Data ", "graph T RICE frmTrendAnalysis",
                                  "print TREND frmTrendAnalysis"}));
    ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
    QTest::keyClick(reg->Table1, Qt::Key_F1);
    QCOMPARE(driver.helpShown, QList<int>{275});
    const QList<QPair<Qt::Key, QWidget*>> altFocus{
        {Qt::Key_S, reg->cmbSchemes}, {Qt::Key_N, reg->CmbCounter}, {Qt::Key_U, reg->cmbRules}};
    // QApplication::focusWidget() is null while none of the program's windows is active, so the
    // register has to be active again before the Alt keys are checked.
    reg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(reg.get()));
    for (const auto& [key, list] : altFocus) {
        QTest::keyClick(reg->Table1, key, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), list);
    }
    // The window keeps at least 2500 twips of height.
    reg->resize(reg->width(), 40);
    QCOMPARE(reg->height(), 2500 / frmTrendAnalysis::TwipsPerPixel);

    // Runs inside the Add command while the dialog is open. The proposal is 3 because the last
    // count is 2 and from the same year, and the date typed is the driver's today, so no question
    // interrupts OK. A QCOMPARE that fails here leaves the lambda alone; the checks after the
    // command still run.
    driver.onModal(QStringLiteral("FrmAddTrendCount"), [&](QDialog* d) {
        auto* dialog = static_cast<FrmAddTrendCount*>(d);
        QCOMPARE(g_Mode, Mode::Add);
        QCOMPARE(dialog->txtCountNo->text(), QStringLiteral("3"));
        fill(*dialog, {"3", "R-3", "01/05/2024", "0.00785", "100", "25", "40"});
        dialog->cmdOK_Click();
    });
    acceptPreview(driver);
    reg->runCommand(QStringLiteral("Add"));
    QCOMPARE(column(*reg, 1), (QStringList{"1", "2", "3"}));
    // The rows count from 0, so 2 is the third row, the count just added.
    QCOMPARE(reg->Table1->row(), 2);

    // A scheme without counts: Add only.
    choose(reg->cmbSchemes, QStringLiteral("AFRICA"));
    QVERIFY(reg->commandEnabled(QStringLiteral("Add")));
    for (const char* key : {"Comments", "Graph", "Print"})
        QVERIFY(!reg->commandEnabled(QString::fromLatin1(key)));
    QVERIFY(driver.unexpected.isEmpty());
}

// The password opens the edit mode; Ctrl+Shift+Delete then deletes the current count: the previous
// becomes current after the last, and with the list empty only Add stays enabled.
void TestTrendWindows::editModeAndDelete() {
    DataFile file;
    // The file holds the MD5 of the word in capitals, while the prompt below receives it in small
    // letters. The edit mode opens only if the entry is put into capitals before it is hashed.
    file.database->execute(QStringLiteral("UPDATE Vals SET Pwd=?"),
                           {core::ComputeMd5Hex(QStringLiteral("SECRET"))});
    file.add({{.weekNo = 1, .date = QDate(2024, 1, 2)},
              {.weekNo = 2, .date = QDate(2024, 1, 3)},
              {.weekNo = 1, .date = QDate(2024, 1, 4), .scheme = file.scheme(QStringLiteral("AFRICA"))}});
    // Registered because Graph and Print depend on their windows as well as on rows. Without
    // these, the checks after the deletions could not show that the rows decide.
    core::registerWindow(core::window::Graph, [](QWidget*) {});
    core::registerWindow(core::window::DataPrint, [](QWidget*) {});
    ui::TestDriver driver;
    auto reg = openRegister();
    QVERIFY(QTest::qWaitForWindowActive(reg.get()));
    // The answer is queued before the key press because the question is modal and has to be
    // answered while the key is still being handled.
    auto deleteKey = [&] {
        driver.answer(ui::Result::Yes);
        QTest::keyClick(reg->Table1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    };
    QTest::keyClick(reg->Table1, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(driver.messages.isEmpty()); // outside the edit mode: nothing

    driver.onModal(QStringLiteral("FrmPassword"), [](QDialog* d) {
        auto* prompt = static_cast<FrmPassword*>(d);
        prompt->TxtPassword->setText(QStringLiteral("secret"));
        prompt->cmdOK_Click();
    });
    driver.answer(ui::Result::OK);
    QTest::keyClick(reg->Table1, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(reg->editing());
    QCOMPARE(driver.messages.last().text, QStringLiteral("Table is now in Edit Mode"));
    // Picks the last of the two rows, so the deletion has no following row to move to and must
    // step back to the one before.
    selectRow(*reg, 1);
    driver.clearRecord();
    deleteKey();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Delete highlighted count?"));
    QCOMPARE(driver.messages[0].title, QStringLiteral("Delete count"));
    // Slide S-1 being left shows that the current row was deleted and not the first one.
    QCOMPARE(column(*reg, 3), QStringList{"S-1"});
    QCOMPARE(reg->Table1->row(), 0);
    QVERIFY(reg->commandEnabled(QStringLiteral("Graph")));
    deleteKey();
    QCOMPARE(reg->Table1->rowCount(), 0);
    for (const char* key : {"Comments", "Graph", "Print"})
        QVERIFY(!reg->commandEnabled(QString::fromLatin1(key)));
    QVERIFY(reg->commandEnabled(QStringLiteral("Add")));
    // The remaining count belongs to AFRICA and has the same number and slide ID as the first one
    // deleted. A deletion by number alone would have removed it too.
    QCOMPARE(file.trendCounts(), 1);

    // A new list ends the edit mode.
    choose(reg->cmbSchemes, QStringLiteral("AFRICA"));
    QVERIFY(!reg->editing());
    QVERIFY(driver.unexpected.isEmpty());
}

// The graph window and the print range dialog open over the register's rows: the chart names the
// counter and the scheme, the record sheet is the trend sheet of the listed counts.
void TestTrendWindows::graphAndPrintOverTheRegister() {
    DataFile file;
    QList<Trend> trends = fiveEarlier();
    // The count of another counter in the same scheme and rules, with number 1 again. If the
    // windows read beyond the listed rows, it would turn up as a sixth count on the sheet.
    trends.append({.weekNo = 1, .date = QDate(2024, 2, 1), .pv = 9.0, .counter = QStringLiteral("KLM")});
    file.add(trends);
    // Registers the real windows here, unlike commands(), so the test runs from the register's
    // request to the finished document.
    graphs::registerWindows();
    core::registerWindow(core::window::DataPrint, core::showSheetWindow<FrmDataPrint>);
    core::registerWindow(core::window::Print, core::showSheetWindow<FrmPrint>);
    ui::TestDriver driver;
    auto reg = openRegister();
    QString graphTitle;
    driver.onModal(QStringLiteral("FrmGraph"), [&](QDialog* d) {
        graphTitle = d->windowTitle();
        d->reject();
    });
    reg->runCommand(QStringLiteral("Graph"));
    QCOMPARE(graphTitle, QStringLiteral("Graph of Individual Counter Performance - Ann Scheme: RICE"));

    // The range offered runs from the first to the last listed number, 1 to 5, and is accepted as
    // it stands.
    driver.onModal(QStringLiteral("FrmDataPrint"), [](QDialog* d) {
        auto* dialog = static_cast<FrmDataPrint*>(d);
        QCOMPARE(dialog->txtWeekStart->text(), QStringLiteral("1"));
        QCOMPARE(dialog->txtWeekEnd->text(), QStringLiteral("5"));
        dialog->CmdOk->click();
    });
    QStringList heading;
    QStringList counts;
    driver.onModal(QStringLiteral("FrmPrint"), [&](QDialog* window) {
        // The print window hides itself when it has finished. The wait keeps the event loop
        // running for up to 20 seconds, and the document is read inside the handler, where the
        // window still exists.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        const doc::Document& d = static_cast<FrmPrint*>(window)->tx1;
        for (const doc::ParagraphView& p : d.paragraphs().mid(0, 12))
            heading << p.text;
        // The counts are read from row 2 of the second table on, so the five of them take rows 2
        // to 6.
        for (int row = 2; row <= 6; ++row)
            counts << d.cellText(2, row, 1);
    });
    const QString pdf = file.dir.filePath(QStringLiteral("trend.pdf"));
    // The file name has to be queued before the command, since the file box appears while Print is
    // still running.
    driver.answerFile(pdf);
    reg->runCommand(QStringLiteral("Print"));
    QCOMPARE(driver.modalShown, (QStringList{"FrmGraph", "FrmDataPrint", "FrmPrint"}));
    QVERIFY(heading.contains(QStringLiteral("TREND ANALYSIS - RICE")));
    QVERIFY(heading.contains(QStringLiteral("Counter: Ann")));
    QVERIFY(heading.contains(QStringLiteral("Counting Rules: ERM")));
    QCOMPARE(counts, (QStringList{"1", "2", "3", "4", "5"}));
    QCOMPARE(driver.fileBoxes.at(0).fileName, QStringLiteral("TREND.pdf"));
    QCOMPARE(pdfPageCount(pdf), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestTrendWindows::proposal_data() {
    QTest::addColumn<QList<Trend>>("trends");
    QTest::addColumn<int>("answer"); // -1: no question expected
    QTest::addColumn<QString>("countNo");
    // December 2023 against a clock of May 2024: the last count lies in an earlier year, and that
    // is what brings up the question about starting again at 1.
    const Trend lastYear{.weekNo = 7, .date = QDate(2023, 12, 1)};
    QTest::newRow("empty register") << QList<Trend>{} << -1 << "1";
    QTest::newRow("this year") << QList<Trend>{{.weekNo = 7, .date = QDate(2024, 3, 1)}} << -1 << "8";
    QTest::newRow("new year, Yes") << QList<Trend>{lastYear} << int(ui::Result::Yes) << "1";
    QTest::newRow("new year, No") << QList<Trend>{lastYear} << int(ui::Result::No) << "8";
}

// The count number proposed; the area from the settings and today's date.
void TestTrendWindows::proposal() {
    QFETCH(QList<Trend>, trends);
    QFETCH(int, answer);
    QFETCH(QString, countNo);
    DataFile file;
    file.add(trends);
    g_GraticuleArea = 0.00785;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    auto reg = openRegister();
    if (answer >= 0)
        driver.answer(ui::Result(answer));
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Count [ERM]"));
    // Compares all seven boxes, so slide ID, fields, fibres and reference density are also shown
    // to start empty.
    QCOMPARE(typedIn(dialog), (QStringList{countNo, "", "01/05/2024", "0.00785", "", "", ""}));
    if (answer >= 0) {
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text,
                 QStringLiteral("Do you want to reset the Week No. to 1 for the new year?"));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Add Count"));
        QCOMPARE(driver.messages[0].buttons, ui::Buttons::YesNo);
        QCOMPARE(driver.messages[0].icon, ui::Icon::Question);
    }
    QVERIFY(driver.unexpected.isEmpty());
}

void TestTrendWindows::entryChecks_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("entry");
    // Labels for the row names, in the order of boxes(); the box number indexes both.
    const char* names[] = {"count no", "slide ID", "date", "area", "fields", "fibres", "reference density"};
    auto row = [&](int box, const QString& entry) {
        QTest::addRow("%s '%s'", names[box], qPrintable(entry)) << box << entry;
    };
    // Bad count numbers: missing, not a number, zero, not whole, negative, and 32768, which is one
    // more than a 16-bit integer holds.
    for (const char* e : {"", "x", "0", "1.5", "32768", "-2"})
        row(0, QString::fromLatin1(e));
    row(1, QString());
    // 21 characters are too many for a slide ID. The test also expects the box to keep the whole
    // text, so the entry is refused and not cut short.
    row(1, QString(21, u'X'));
    row(2, QStringLiteral("31/2/2024"));
    row(2, QStringLiteral("soon"));
    // 1e-50 is positive as typed but smaller than a Single can hold and would become 0 there,
    // which leaves an area that cannot be divided by.
    for (const char* e : {"", "0", "-0.1", "1e-50"})
        row(3, QString::fromLatin1(e));
    for (const char* e : {"x", "0", "1e-45"})
        row(4, QString::fromLatin1(e));
    // 3e38 fibres in 100 fields of 0.00785 mm² give a density beyond a Single.
    for (const char* e : {"", "-1", "1e39", "1e-45", "3e38"})
        row(5, QString::fromLatin1(e));
    // 3.5e38 lies just above the largest Single, about 3.4e38, and 1e-50 would turn into 0.
    for (const char* e : {"", "-0.5", "3.5e38", "1e-50"})
        row(6, QString::fromLatin1(e));
}

// A wrong entry stops OK at its box with the entry message, before the transaction begins.
void TestTrendWindows::entryChecks() {
    QFETCH(int, box);
    QFETCH(QString, entry);
    DataFile file;
    ui::TestDriver driver;
    // The clock stands two months before the typical date, so a valid entry would bring the
    // question about a future date. The single message expected below shows that the entry checks
    // come before that question, whichever box is wrong.
    driver.setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    // The focus check below needs an active window; without one there is no focus widget to
    // compare.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList typed = Typical;
    typed[box] = entry;
    fill(dialog, typed);
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Incomplete or invalid data entry"));
    QCOMPARE(driver.beeps, 1);
    QCOMPARE(QApplication::focusWidget(), boxes(dialog)[box]);
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcTrendData")));
    QCOMPARE(typedIn(dialog), typed);
    QCOMPARE(file.trendCounts(), 0);
    QVERIFY(!reg->Data1->database()->inTransaction());
    QVERIFY(dialog.isVisible());
}

// A register without counts has no previous count to be earlier than: a date before the earliest the
// program takes is refused for that reason, and nothing is stored.
void TestTrendWindows::firstCountTakesDatesFromTheEarliest() {
    DataFile file;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 7, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList typed = Typical;
    // The date box is left empty, with the other boxes valid, so the date is the one entry left to
    // decide.
    typed[2] = QString();
    fill(dialog, typed);
    verifyDateBeforeTheEarliestIsRefused(driver, dialog.TxtDateCounted, dialog.cmdOK,
                                         QStringLiteral("31/12/1899"));
    QCOMPARE(file.trendCounts(), 0);
    QVERIFY(!reg->Data1->database()->inTransaction());
}

void TestTrendWindows::order_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("countNo");
    QTest::addColumn<bool>("orderOn");
    QTest::addColumn<QString>("refusal"); // empty: the count is stored
    const QString dateRefused = QStringLiteral(
        "Date cannot be less than previous count  - data not saved.\rChange the date then try again.");
    const QString below = QStringLiteral("Count number cannot be less than previous count - data not saved.\r"
                                         "Change to new count number then try again.");
    const QString duplicate = QStringLiteral(
        "Duplicate count number  - data not saved.\rChange to new count number then try again.");
    // The register: 3 in 2023, then 2 and 5 in 2024, the last on 10 June; KLM has a 6 in 2024.
    QTest::newRow("day before the last") << "09/06/2024"
                                         << "9" << false << dateRefused;
    QTest::newRow("same day") << "10/06/2024"
                              << "6" << false << "";
    QTest::newRow("off: below the last") << "10/06/2024"
                                         << "4" << false << below;
    QTest::newRow("off: the last") << "10/06/2024"
                                   << "5" << false << duplicate;
    QTest::newRow("off: a gap") << "11/06/2024"
                                << "9" << false << "";
    QTest::newRow("off: later year") << "03/01/25"
                                     << "1" << false << "";
    QTest::newRow("on: lower, free") << "10/06/2024"
                                     << "4" << true << "";
    QTest::newRow("on: taken this year") << "10/06/2024"
                                         << "2" << true << duplicate;
    QTest::newRow("on: the last") << "10/06/2024"
                                  << "5" << true << duplicate;
    QTest::newRow("on: taken only last year") << "10/06/2024"
                                              << "3" << true << "";
    QTest::newRow("on: another counter's number") << "10/06/2024"
                                                  << "6" << true << "";
    QTest::newRow("on: date still first") << "09/06/2024"
                                          << "9" << true << dateRefused;
}

// The date and count number against the register's counts, ORDER off and on. A refusal leaves the
// dialog open with the entries, stores nothing and leaves no transaction nor journal behind.
void TestTrendWindows::order() {
    QFETCH(QString, date);
    QFETCH(QString, countNo);
    QFETCH(bool, orderOn);
    QFETCH(QString, refusal);
    DataFile file;
    file.add({{.weekNo = 3, .date = QDate(2023, 11, 2), .pv = 0.1},
              {.weekNo = 2, .date = QDate(2024, 2, 1), .pv = 0.1},
              {.weekNo = 5, .date = QDate(2024, 6, 10), .pv = 0.1},
              {.weekNo = 6, .date = QDate(2024, 3, 1), .pv = 0.1, .counter = QStringLiteral("KLM")}});
    // The setting uses -1 for true. With it on, a number below the last one is accepted if it is
    // free in that year, but the date order still applies.
    g_AllowOutOfOrder = orderOn ? -1 : 0;
    ui::TestDriver driver;
    // The dialog is created in the year of the last count, so its constructor does not ask about a
    // new year. With the 2025 clock set below it would ask, and the message counts would no longer
    // fit.
    driver.setNow(QDateTime(QDate(2024, 7, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QStringList typed = Typical;
    typed[0] = countNo;
    typed[2] = date;
    fill(dialog, typed);
    // OK is pressed on a day after every typed date, the later year's too.
    driver.setNow(QDateTime(QDate(2025, 1, 31), QTime(9, 0)));
    // Set up for the refusals too. That no preview appears among the windows shown then proves
    // that the order checks stop OK before the computation.
    acceptPreview(driver);
    if (!refusal.isEmpty())
        driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QVERIFY(!reg->Data1->database()->inTransaction());
    QVERIFY(!file.journalLeft());
    if (refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(file.trendCounts(), 5);
        // The count just stored must be the current row of the refreshed register. For the later
        // year that is count 1, although higher numbers come before it.
        QCOMPARE(reg->Data1->recordset()->value("WeekNo").toString(), countNo);
        QVERIFY(driver.messages.isEmpty());
        return;
    }
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, refusal);
    QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
    QCOMPARE(driver.messages[0].icon, ui::Icon::Critical);
    QCOMPARE(driver.messages[0].buttons, ui::Buttons::OK);
    QCOMPARE(driver.beeps, 1);
    // The refusals begin with different words, and the first word tells which box must get the
    // focus: "Date" the date box, the other two the count number box.
    QCOMPARE(QApplication::focusWidget(),
             refusal.startsWith(QStringLiteral("Date")) ? dialog.TxtDateCounted : dialog.txtCountNo);
    QVERIFY(driver.modalShown.isEmpty());
    QVERIFY(dialog.isVisible());
    QCOMPARE(typedIn(dialog), typed);
    QCOMPARE(file.trendCounts(), 4);
}

void TestTrendWindows::previewAndSave_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("limits"); // UPVL, LPVL, UPVWL, LPVWL, MML, MMWL
    QTest::addColumn<bool>("earlier");       // the five earlier counts of the worked rolling mean
    QTest::addColumn<QStringList>("typed");  // fields, fibres, area, reference density
    QTest::addColumn<QStringList>("shown");  // density, reference density, ESD, PV, Mean6
    QTest::addColumn<QColor>("pvColour");
    QTest::addColumn<QColor>("meanColour");
    // With these limits the PV of -0.96 lies below -0.5 but not below -3, and the Mean6 of 0.84
    // lies above 0.8 but not above 1.5, so both are yellow. The next set puts them beyond -0.9 and
    // 0.5, so both turn red.
    const QStringList warnings{"3", "-3", "2", "-0.5", "1.5", "0.8"};
    const QStringList actions{"3", "-0.9", "2", "-0.5", "0.5", "0.3"};
    const QStringList worked{"100", "25", "0.00785", "40"};
    // Worked out: 25 fibres / (100 fields x 0.00785) = 31.85; (31.85 - 40) / 8.51 = -0.96; with
    // the five earlier PVs the mean is 5.06 / 6 = 0.84.
    const QStringList workedShown{"31.85", "40", "8.51", "-0.96", "0.84"};
    QTest::newRow("warning limits") << "AFRICA" << warnings << true << worked << workedShown << Yellow
                                    << Yellow;
    QTest::newRow("action limits") << "AFRICA" << actions << true << worked << workedShown << LightRed
                                   << LightRed;
    QTest::newRow("no limits") << "AFRICA" << QStringList(6, QString()) << true << worked << workedShown
                               << QColor() << QColor();
    // Density 100 / (100 x 0.5) = 2.00 and PV (2 - 3) / 1.47 = -0.68. There are no earlier PVs to
    // average, so the Mean6 stays empty and is stored as Null.
    QTest::newRow("first count, no ESD floor")
        << "AFRICA" << QStringList(6, QString()) << false << QStringList{"100", "100", "0.5", "3"}
        << QStringList{"2.00", "3", "1.47", "-0.68", ""} << QColor() << QColor();
    // Reference 50: 40 grades A, 90 B, 150 C; the limits would colour all of them.
    QTest::newRow("RICE A") << "RICE" << actions << true << QStringList{"100", "4000", "1", "50"}
                            << QStringList{"40.00", "50", "10.20", "-0.98", "0.85"} << QColor() << QColor();
    // PV (90 - 50) / 20.35 = +1.97 and Mean6 (4.1 + 1.97) / 6 = 1.01. The Mean6 stays plain
    // although it exceeds the action limit of 0.5, since grading colours the PV alone.
    QTest::newRow("RICE B") << "RICE" << actions << true << QStringList{"100", "9000", "1", "50"}
                            << QStringList{"90.00", "50", "20.35", "+1.97", "1.01"} << Yellow << QColor();
    QTest::newRow("RICE C") << "RICE" << actions << true << QStringList{"100", "15000", "1", "50"}
                            << QStringList{"150.00", "50", "32.40", "+3.09", "1.20"} << LightRed << QColor();
}

// The preview shows the values as they are stored, coloured by grade for "RICE" and by the limits for
// any other scheme; OK stores the count, refreshes the register on the new row and closes.
void TestTrendWindows::previewAndSave() {
    QFETCH(QString, scheme);
    QFETCH(QStringList, limits);
    QFETCH(bool, earlier);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    QFETCH(QColor, pvColour);
    QFETCH(QColor, meanColour);
    DataFile file;
    const int ref = file.scheme(scheme);
    if (earlier)
        file.add(fiveEarlier(ref));
    g_UPVL = limits[0];
    g_LPVL = limits[1];
    g_UPVWL = limits[2];
    g_LPVWL = limits[3];
    g_MML = limits[4];
    g_MMWL = limits[5];
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    auto reg = openRegister(scheme);
    const int before = reg->Table1->rowCount();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    // The data rows list fields, fibres, area and reference density, while the boxes expect area,
    // fields, fibres and reference density, hence the changed indexes. The short date has to be
    // read as 1 May 2024.
    fill(dialog, {"8", "R-8", "1/5/24", typed[2], typed[0], typed[1], typed[3]});
    Preview seen;
    acceptPreview(driver, &seen);
    dialog.cmdOK_Click();
    QCOMPARE(seen.values, shown);
    QCOMPARE(seen.pv, pvColour);
    QCOMPARE(seen.mean6, meanColour);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!reg->Data1->database()->inTransaction());
    QVERIFY(!file.journalLeft());

    // Reads the count back from the file through the fixture's own connection, so it sees what was
    // committed and not what the register holds in memory.
    auto row = file.database->openRecordset(QStringLiteral("Select * from TrendData where WeekNo=8"),
                                            db::OpenKind::Snapshot);
    QCOMPARE(row->recordCount(), 1);
    QCOMPARE(row->value("Counter").toString(), QStringLiteral("ABC"));
    QCOMPARE(row->value("Scheme").toInt(), ref);
    QCOMPARE(row->value("Rules").toInt(), Erm);
    QCOMPARE(row->value("SlideID").toString(), QStringLiteral("R-8"));
    QCOMPARE(row->value("DateCounted").toDate(), QDate(2024, 5, 1));
    QCOMPARE(row->value("NoOfFields").toFloat(), typed[0].toFloat());
    QCOMPARE(row->value("Fibres").toFloat(), typed[1].toFloat());
    QCOMPARE(row->value("Area").toFloat(), typed[2].toFloat());
    QCOMPARE(row->value("RefDensity").toFloat(), typed[3].toFloat());
    // The stored value is compared with the text shown. This checks the rounding as well: 31.85 is
    // expected in the file, and the unrounded 31.847 would fail.
    QCOMPARE(row->value("Density").toFloat(), shown[0].toFloat());
    QCOMPARE(row->value("ESD").toFloat(), shown[2].toFloat());
    QCOMPARE(row->value("PV").toFloat(), shown[3].toFloat());
    if (shown[4].isEmpty())
        QVERIFY(row->value("Mean6").isNull());
    else
        QCOMPARE(row->value("Mean6").toFloat(), shown[4].toFloat());
    QCOMPARE(reg->Table1->rowCount(), before + 1);
    QCOMPARE(reg->Data1->recordset()->value("WeekNo").toInt(), 8);
    QVERIFY(driver.unexpected.isEmpty());
}

// Cancel in the preview stores nothing and ends the transaction; the entries stay, and the next OK
// runs every check again. Cancel in the dialog closes it.
void TestTrendWindows::cancelledPreviewKeepsTheEntries() {
    DataFile file;
    // This earlier count of 1 June lets the typical entry pass at first and makes the date of 31
    // May, typed later, fail the order check.
    file.add({{.weekNo = 7, .date = QDate(2024, 6, 1), .pv = 0.1}});
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 7, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    fill(dialog, Typical);
    driver.onModal(QStringLiteral("FrmCalcTrendData"),
                   [](QDialog* d) { static_cast<FrmCalcTrendData*>(d)->cmdCancel->click(); });
    dialog.cmdOK_Click();
    // Replaces the handler above, so the same preview is now left by Esc. Both ways out must end
    // the transaction and keep the entries.
    driver.onModal(QStringLiteral("FrmCalcTrendData"), [](QDialog* d) { d->reject(); }); // Esc
    dialog.cmdOK_Click();
    QCOMPARE(driver.modalShown, (QStringList{"FrmCalcTrendData", "FrmCalcTrendData"}));
    QVERIFY(dialog.isVisible());
    QCOMPARE(typedIn(dialog), Typical);
    QCOMPARE(file.trendCounts(), 1);
    QVERIFY(!reg->Data1->database()->inTransaction());
    QVERIFY(!file.journalLeft());

    dialog.TxtDateCounted->setText(QStringLiteral("31/5/2024"));
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QVERIFY(driver.sawMessage(QStringLiteral("Date cannot be less than previous count")));
    // Still the two previews from before: the third OK was refused by the date check and did not
    // rely on the checks that had passed earlier.
    QCOMPARE(driver.modalShown.size(), 2);

    dialog.cmdCancel->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(file.trendCounts(), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

// F1 opens the topics of the dialog and of its preview; the number boxes select their text on entry,
// the slide ID and the reference density do not.
void TestTrendWindows::helpAndSelectionOnFocus() {
    DataFile file;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 7, 1), QTime(9, 0)));
    ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, Typical);
    const QList<QLineEdit*> all = boxes(dialog);
    for (int i = 0; i < all.size(); ++i) {
        all[i]->setFocus(Qt::OtherFocusReason);
        // Lets any events posted by the focus change run before the selection is looked at.
        QCoreApplication::processEvents();
        QCOMPARE(all[i]->hasSelectedText(), i != 1 && i != 6);
        // Clears the selection so that what is found in a box comes from its own focus change and
        // not from an earlier one.
        all[i]->deselect();
    }
    QTest::keyClick(dialog.TxtFields, Qt::Key_F1);
    driver.onModal(QStringLiteral("FrmCalcTrendData"), [](QDialog* d) {
        // The preview must be the active window before F1 is sent, so the topic opened is the
        // preview's and not that of the dialog behind it.
        d->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), d);
        QTest::keyClick(d, Qt::Key_F1);
        d->reject();
    });
    dialog.cmdOK_Click();
    QCOMPARE(driver.helpShown, (QList<int>{276, 277}));
    QVERIFY(driver.unexpected.isEmpty());
}

// 0 fibres leaves the PV without an ESD to divide by: the computation's prompt, and whatever the answer
// OK ends there: no preview, nothing stored, the transaction rolled back.
void TestTrendWindows::abortInComputationEndsOk() {
    DataFile file;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 7, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    QStringList typed = Typical;
    // Zero passes the entry checks, unlike a missing or negative number of fibres, so the failure
    // arises later, in the computation and inside the transaction.
    typed[5] = "0";
    fill(dialog, typed);
    // Both answers must lead to the same end. The record is cleared in each round, so the counts
    // of messages and windows apply to that round alone.
    for (ui::Result answer : {ui::Result::Abort, ui::Result::Ignore}) {
        driver.clearRecord();
        driver.answer(answer);
        dialog.cmdOK_Click();
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error 11/1"));
        QVERIFY(driver.modalShown.isEmpty());
        QVERIFY(dialog.isVisible());
        QVERIFY(!reg->Data1->database()->inTransaction());
        QVERIFY(!file.journalLeft());
    }
    QCOMPARE(file.trendCounts(), 0);

    // The same dialog is used again after the failures. A transaction or state left over from them
    // would keep this count from being stored.
    dialog.TxtFibres->setText(QStringLiteral("25"));
    acceptPreview(driver);
    dialog.cmdOK_Click();
    QCOMPARE(file.trendCounts(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// A count the data file refuses: the save's prompt, the dialog stays open with the entries, the
// register is not refreshed; once the cause is gone the same entries are stored.
void TestTrendWindows::failedSaveKeepsTheDialog() {
    DataFile file;
    // The trigger makes SQLite refuse the insert itself, so all checks and the preview succeed and
    // the failure comes at the very last step.
    file.database->execute(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON TrendData BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 7, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    fill(dialog, Typical);
    acceptPreview(driver);
    bool refreshed = false;
    // Connected after the register has opened, so its first list does not count. The flag is
    // checked before the successful save below, which does refresh.
    QObject::connect(reg->Data1, &grid::DataControl::refreshed, [&] { refreshed = true; });
    for (ui::Result answer : {ui::Result::Abort, ui::Result::Ignore}) {
        driver.clearRecord();
        driver.answer(answer);
        dialog.cmdOK_Click();
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(driver.messages[0].title.endsWith(QStringLiteral("/6")));
        QVERIFY(dialog.isVisible());
        QCOMPARE(typedIn(dialog), Typical);
        QVERIFY(!reg->Data1->database()->inTransaction());
        QVERIFY(!file.journalLeft());
    }
    QVERIFY(!refreshed);
    QCOMPARE(file.trendCounts(), 0);

    file.database->execute(QStringLiteral("DROP TRIGGER refuse"));
    // The preview handler from above is still in force, so this OK runs through with the unchanged
    // entries.
    dialog.cmdOK_Click();
    QCOMPARE(file.trendCounts(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestTrendWindows::anotherCopySavedMeanwhile_data() {
    QTest::addColumn<int>("theirWeek");
    QTest::addColumn<bool>("stored");
    QTest::newRow("an earlier number: the new values are shown and stored") << 7 << true;
    QTest::newRow("the same number: refused as a duplicate") << 8 << false;
}

// While the preview shows, another copy of the program saves a count of the same counter, scheme and
// rules (through a connection of its own). Accepting stores nothing of the old values: the user is
// told, and the checks and the preview run again on the counts the file now holds.
void TestTrendWindows::anotherCopySavedMeanwhile() {
    QFETCH(int, theirWeek);
    QFETCH(bool, stored);
    DataFile file;
    file.add(fiveEarlier());
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    fill(dialog, {"8", "R-8", "1/5/24", "0.00785", "100", "25", "40"});
    QList<Preview> seen;
    driver.onModal(QStringLiteral("FrmCalcTrendData"), [&](QDialog* d) {
        auto* preview = static_cast<FrmCalcTrendData*>(d);
        seen.append({{preview->LblPV->text(), preview->LblMean6->text()}, {}, {}});
        // Saves their count during the first preview only; the repeated preview must find it there
        // and not add another. Their insert has to succeed at this point, so the dialog cannot be
        // holding a write lock on the file while the preview is open.
        if (seen.size() == 1)
            file.add({{.weekNo = theirWeek, .date = QDate(2024, 4, 30), .pv = 3.0, .scheme = Rice}});
        preview->cmdOK->click();
    });
    // The answers are used in the order the messages appear: first the notice about the other
    // copy, then, for the same number, the refusal of the duplicate.
    driver.answer(ui::Result::OK); // told that another copy saved
    if (!stored)
        driver.answer(ui::Result::OK); // the duplicate's refusal
    dialog.cmdOK_Click();
    QVERIFY(driver.messages.first().text.startsWith(
        QStringLiteral("Another copy of Lumeno 3 has saved into this data file")));
    // One row in both cases: the user's own count when theirs is 7, and theirs alone when they
    // took the 8.
    QCOMPARE(file.database->scalar(QStringLiteral("SELECT count(*) FROM TrendData WHERE WeekNo=8")).toInt(),
             1);
    // The refused dialog has not been closed, so its result still has the initial value 0.
    QCOMPARE(dialog.result(), stored ? int(QDialog::Accepted) : 0);
    if (stored) {
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[1].values[1] != seen[0].values[1]); // the Mean6 takes their count in
        QCOMPARE(
            file.database->scalar(QStringLiteral("SELECT Mean6 FROM TrendData WHERE WeekNo=8")).toFloat(),
            seen[1].values[1].toFloat());
    } else {
        QCOMPARE(seen.size(), 1);
        QVERIFY(driver.sawMessage(QStringLiteral("Duplicate count number  - data not saved.")));
    }
    QVERIFY(driver.unexpected.isEmpty());
}
QTEST_MAIN(TestTrendWindows)
// A date after today is asked about: No goes back to the date with its text selected and stores
// nothing; Yes goes on to the preview and stores the count.
void TestTrendWindows::futureDateIsAskedAbout() {
    DataFile file;
    ui::TestDriver driver;
    // One day before the typical date, the smallest step that makes it a future date.
    driver.setNow(QDateTime(QDate(2024, 6, 30), QTime(9, 0)));
    auto reg = openRegister();
    FrmAddTrendCount dialog(reg->addTrendCountOpener(), reg.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, Typical);
    driver.answer(ui::Result::No);
    dialog.cmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Date entered is in the future. Is this correct?"));
    QCOMPARE(QApplication::focusWidget(), dialog.TxtDateCounted);
    // The whole text is selected, so typing a new date replaces the old one directly.
    QCOMPARE(dialog.TxtDateCounted->selectedText(), QStringLiteral("01/07/2024"));
    QVERIFY(driver.modalShown.isEmpty());
    QCOMPARE(file.trendCounts(), 0);
    QVERIFY(!reg->Data1->database()->inTransaction());

    // The same dialog and date again: the question is asked at every OK and not remembered, which
    // the total of two messages shows.
    driver.answer(ui::Result::Yes);
    acceptPreview(driver);
    dialog.cmdOK->click();
    QCOMPARE(driver.messages.size(), 2);
    QCOMPARE(file.trendCounts(), 1);
    QVERIFY(driver.unexpected.isEmpty());
}

#include "test_trend_windows.moc"
