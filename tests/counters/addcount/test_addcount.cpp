// Adding a count: the opening proposal and slide list, the entry checks, the values stored and shown
// in the preview, recount pairs and their undoing, set completion, and a count that is stored whole or
// not at all.

#include "core/globals.h"
#include "core/settings/CurrentRules.h"
#include "core/settings/Settings.h"
#include "counters/AddCountLogic.h"
#include "counters/FrmAddCount.h"
#include "counters/FrmCalcData.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"

#include "support/DateEntry.h"
#include "support/Prototype.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Erm = 1;
const QString RegisterQuery = QStringLiteral(
    "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides on "
    "countdata.slideno=Slides.slideno where (setno is null or setno>0) and counter=? and rules=1 "
    "order by countno");

// A copy of the prototype with counter AB and two reference slides of the rules ERM: slide 3 (medium,
// filling set 2, reference set 1 with Mean 10 and ESD 2.54) and slide 4 (low, filling set 1).
class DataFile {
public:
    DataFile() {
        path = dir.filePath(QStringLiteral("tests.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        core::setSettingsFolder(dir.path());
        exec("INSERT INTO Counters (id, Name, Current, Trainee) VALUES ('AB', 'Ann', 1, 0)");
        exec("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, Useable, NextSet, NextCount) VALUES "
             "(3, 'A7', 1, 1, 1, 2, 1), (4, NULL, 0, 1, 1, 1, 1), (5, 'X', 1, 1, 0, 1, 1), (6, 'W', 1, 2, 1, "
             "1, 1)");
        exec("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, Suitability, SuitPC) VALUES "
             "(3, 0, 9, 2.5, 1, 2, 10), (3, 1, 10, 2.54, 1, 2, 10), (4, 0, 20, 5, 1, 2, 5)");
    }
    void exec(const char* sql, const QVariantList& params = {}) {
        database->execute(QString::fromLatin1(sql), params);
    }
    // A stored count of AB: week, slide, date, PV, status, set.
    void addCount(int week, int slide, const QDate& date, double pv, const QVariant& status = 0,
                  const QVariant& setNo = 2) {
        database->execute(
            QStringLiteral("INSERT INTO CountData (Counter, WeekNo, SlideNo, DateCounted, Density, n, "
                           "ESD, PV, Status, SetNo, Area, NoOfFields, Fibres) VALUES "
                           "('AB', ?, ?, ?, 10, 10, 2.54, ?, ?, ?, 0.00785, 100, 8)"),
            {week, slide, date, pv, status, setNo});
    }
    QVariant scalar(const QString& sql) { return database->scalar(sql); }
    int counts() { return scalar(QStringLiteral("SELECT count(*) FROM CountData")).toInt(); }
    // Status, total6 and Mean6 of every count, in count order: what an undone attempt must keep.
    QString countState() { return countStateOf(*database); }
    static QString countStateOf(db::Database& database) {
        QStringList rows;
        auto rs = database.openRecordset(
            QStringLiteral("SELECT Status, total6, Mean6 FROM CountData ORDER BY CountNo"),
            db::OpenKind::Snapshot);
        for (; !rs->eof(); rs->moveNext())
            rows << text::general(rs->value(0)) + u'/' + text::general(rs->value(1)) + u'/' +
                        text::general(rs->value(2));
        return rows.join(u' ');
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// The counter register as the dialog sees it: its data control on the register's query.
struct Register {
    Register() {
        data.setDatabase(db::Database::open(g_DatabasePath));
        data.setRecordSource(RegisterQuery, {QStringLiteral("AB")});
        data.refresh();
    }
    AddCountOpener opener() { return {&data, QStringLiteral("ERM"), Erm, QStringLiteral("AB")}; }
    grid::DataControl data;
};

struct Preview {
    QString density, n, esd, pv, mean6, pvPercent;
    QColor pvColour, mean6Colour, percentColour;
};

void fill(FrmAddCount& dialog, const QString& week, const QString& slide, const QString& date,
          const QString& fields = QStringLiteral("100"), const QString& fibres = QStringLiteral("98.125")) {
    // Typed over the proposal, as the user does (a typed week stays whatever the file holds).
    dialog.TxtWeekNo->selectAll();
    dialog.TxtWeekNo->insert(week);
    dialog.CmbSlideNo->setCurrentIndex(dialog.CmbSlideNo->findText(slide));
    dialog.TxtDateCounted->setText(date);
    dialog.TxtArea->setText(QStringLiteral("0.00785"));
    dialog.TxtFields->setText(fields);
    dialog.TxtFibres->setText(fibres);
}

// Answers the preview with OK or Cancel and keeps what it showed.
void answerPreview(ui::TestDriver& driver, Preview& seen, bool accept) {
    driver.onModal(QStringLiteral("FrmCalcData"), [&seen, accept](QDialog* d) {
        auto* p = static_cast<FrmCalcData*>(d);
        seen = {p->LblDensity->text(),
                p->LblN->text(),
                p->LblESD->text(),
                p->LblPV->text(),
                p->LblMean6->text(),
                p->lblPvPercent->text(),
                p->LblPV->palette().color(QPalette::Window),
                p->LblMean6->palette().color(QPalette::Window),
                p->lblPvPercent->palette().color(QPalette::Window)};
        (accept ? p->cmdOK : p->cmdCancel)->click();
    });
}

void settingsOfALab() {
    g_CountLabel = QStringLiteral("Week");
    g_CounterRecountMode = 2;
    g_LabRecountMode = 2;
    g_RecountPeriod = 10;
    g_CountsPerSet = 10;
    g_UseLatestLRV = true;
    g_UPVL = QStringLiteral("2");
    g_LPVL = QStringLiteral("-2");
    g_UPVWL = QStringLiteral("1.25");
    g_LPVWL = QStringLiteral("-1.25");
    g_MML = QStringLiteral("1");
    g_MMWL = QStringLiteral("0.8");
    g_LowSuitLimit = g_MediumSuitLimit = g_HighSuitLimit = 50.0;
}

} // namespace

class TestAddCount : public QObject {
    Q_OBJECT

private slots:
    void init() {
        resetGlobals();
        settingsOfALab();
    }
    void opening();
    void proposalAfterARecountAndANewYear();
    void entryChecks_data();
    void entryChecks();
    void savesTheCountWithItsValues();
    void refusals();
    void recountUndoneByCancel();
    void recountSaved();
    void recountWarning_data();
    void recountWarning();
    void setCompletion();
    void failedWriteLeavesNothing();
    void slideWithoutReferenceSetIsNamed_data();
    void slideWithoutReferenceSetIsNamed();
    void noUsableSlideIsSaid();
    void valuesBeyondASingleAreRefused();
    void largeValuesFitThePreview();
    void futureDateIsAskedAbout();
    void firstCountTakesDatesFromTheEarliest();
    void anotherCopysCountMovesAKeptProposal_data();
    void anotherCopysCountMovesAKeptProposal();
};

// A slide marked usable by hand (in the data grid) without the set its counts are judged against:
// the user is told so, by the slide's name, and nothing is computed or stored.
void TestAddCount::slideWithoutReferenceSetIsNamed_data() {
    QTest::addColumn<QString>("slide");
    QTest::addColumn<QString>("sets");
    QTest::newRow("no set at all") << "1"
                                   << "";
    QTest::newRow("no NextSet") << ""
                                << "(7, 0, 9, 2.5, 1, 2, 10)";
    QTest::newRow("reference set without figures") << "2"
                                                   << "(7, 0, 9, 2.5, 1, 2, 10), (7, 1, NULL, NULL, "
                                                      "NULL, 1, NULL)";
}

void TestAddCount::slideWithoutReferenceSetIsNamed() {
    QFETCH(QString, slide);
    QFETCH(QString, sets);
    DataFile file;
    file.exec("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, Useable, NextSet, NextCount) VALUES "
              "(7, 'Z9', 1, 1, 1, ?, 1)",
              {slide.isEmpty() ? QVariant() : QVariant(slide.toInt())});
    if (!sets.isEmpty())
        file.database->execute(
            QStringLiteral(
                "INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, Suitability, SuitPC) VALUES ") +
            sets);
    g_UseSlideID = true;
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, QStringLiteral("1"), QStringLiteral("Z9"), QStringLiteral("1/2/21"));
    driver.answer(ui::Result::OK);
    dialog.cmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text,
             QStringLiteral("Slide Z9 has no reference set, so a count on it cannot be judged  - data not "
                            "saved.\rChoose another slide, or complete the slide's initial set first."));
    QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.CmbSlideNo->hasFocus());
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcData")));
    QCOMPARE(file.counts(), 0);
    QVERIFY(driver.unexpected.isEmpty());
}

// No slide of the rules is usable yet: OK says so and what makes a slide usable, rather than only putting
// the focus on the empty slide list.
void TestAddCount::noUsableSlideIsSaid() {
    DataFile file;
    file.exec("UPDATE Slides SET Useable=0");
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.CmbSlideNo->count(), 0);
    driver.answer(ui::Result::OK);
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(
        driver.messages[0].text,
        QStringLiteral("No reference slide of the ERM rules is usable yet, so there is no slide to count "
                       "on  - data not saved.\rA reference slide becomes usable once its initial set is "
                       "complete and suitable (Data > Reference Slides)."));
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.CmbSlideNo->hasFocus());
    QCOMPARE(file.counts(), 0);
}

// Five stored PVs of 3E+38 and a sixth as large: the rolling total of six is beyond a Single. The count
// is refused with a plain message before the preview; nothing is stored or changed.
void TestAddCount::valuesBeyondASingleAreRefused() {
    DataFile file;
    for (int i = 0; i < 5; ++i)
        file.addCount(i + 1, 3, QDate(2021, 3, 1 + i), 3e38);
    const QString state = file.countState();
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, QStringLiteral("6"), QStringLiteral("3"), QStringLiteral("8/3/21"), QStringLiteral("1"),
         QStringLiteral("3e38"));
    dialog.TxtArea->setText(QStringLiteral("1"));
    driver.answer(ui::Result::OK);
    dialog.cmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text,
             QStringLiteral("The values worked out for this count are too large to be stored  - data not "
                            "saved.\rCheck the fields and fibres, then try again."));
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.TxtFibres->hasFocus());
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcData")));
    QCOMPARE(file.counts(), 5);
    QCOMPARE(file.countState(), state);
    QVERIFY(driver.unexpected.isEmpty());
}

// Values a Single holds but that are too wide for their labels with all their digits are shown with
// fewer, in a form that still reads as the value; they are stored whole.
void TestAddCount::largeValuesFitThePreview() {
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    fill(dialog, QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("8/3/21"), QStringLiteral("1"),
         QStringLiteral("3e38"));
    dialog.TxtArea->setText(QStringLiteral("1"));
    QStringList shown;
    bool fitting = true;
    driver.onModal(QStringLiteral("FrmCalcData"), [&](QDialog* d) {
        auto* p = static_cast<FrmCalcData*>(d);
        for (QLabel* label : {p->LblDensity, p->LblN, p->LblESD, p->LblPV}) {
            shown << label->text();
            // Inside its frame, not widened beyond it to show a text too long for it.
            fitting =
                fitting &&
                label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() &&
                label->geometry().right() < label->parentWidget()->width();
        }
        p->cmdOK->click();
    });
    dialog.cmdOK_Click();
    QVERIFY2(fitting, qPrintable(shown.join(u' ')));
    QCOMPARE(shown.size(), 4);
    QVERIFY2(shown[0].contains(QLatin1String("E+38")), qPrintable(shown.join(u' ')));
    QVERIFY(qAbs(text::val(shown[0]) / 3e38 - 1) < 0.01);
    QCOMPARE(shown[1], QStringLiteral("10.00"));
    QVERIFY(shown[3].startsWith(u'+') && qAbs(text::val(shown[3]) / (3e38 / 2.54) - 1) < 0.01);
    QCOMPARE(file.counts(), 1);
    QVERIFY(qAbs(file.scalar(QStringLiteral("SELECT Density FROM CountData")).toDouble() / 3e38 - 1) < 1e-6);
    QVERIFY(driver.unexpected.isEmpty());
}

// A date after today is asked about: No goes back to the date with its text selected and stores
// nothing; Yes goes on to the preview and stores the date.
void TestAddCount::futureDateIsAskedAbout() {
    DataFile file;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2021, 3, 8), QTime(9, 0)));
    Register reg;
    FrmAddCount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("01/01/2100"));
    driver.answer(ui::Result::No);
    dialog.cmdOK->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Date entered is in the future. Is this correct?"));
    QCOMPARE(driver.messages[0].buttons, ui::Buttons::YesNo);
    QVERIFY(dialog.TxtDateCounted->hasFocus());
    QCOMPARE(dialog.TxtDateCounted->selectedText(), QStringLiteral("01/01/2100"));
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcData")));
    QCOMPARE(file.counts(), 0);

    dialog.TxtDateCounted->setText(QStringLiteral("9/3/21"));
    driver.answer(ui::Result::Yes);
    Preview seen;
    answerPreview(driver, seen, true);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.size(), 2);
    QCOMPARE(file.scalar(QStringLiteral("SELECT DateCounted FROM CountData")).toDate(), QDate(2021, 3, 9));
    QVERIFY(driver.unexpected.isEmpty());
}

// A counter without counts has no previous count to be earlier than: a date before the earliest the
// program takes is refused for that reason, typed into the focused date box; the earliest itself is
// stored.
void TestAddCount::firstCountTakesDatesFromTheEarliest() {
    DataFile file;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2021, 3, 8), QTime(9, 0)));
    Register reg;
    FrmAddCount dialog(reg.opener());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    fill(dialog, QStringLiteral("1"), QStringLiteral("3"), QString());
    verifyDateBeforeTheEarliestIsRefused(driver, dialog.TxtDateCounted, dialog.cmdOK,
                                         QStringLiteral("31/12/1899"));
    QCOMPARE(file.counts(), 0);

    dialog.TxtDateCounted->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("01/01/1900"));
    Preview seen;
    answerPreview(driver, seen, true);
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(file.scalar(QStringLiteral("SELECT DateCounted FROM CountData")).toDate(), QDate(1900, 1, 1));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestAddCount::opening() {
    DataFile file;
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2021, 6, 1), QTime(9, 0)));
    g_GraticuleArea = QStringLiteral("0.00785");
    g_UseSlideID = true;
    Register reg;
    FrmAddCount dialog(reg.opener());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Count [ERM]"));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Week &No:"));
    QCOMPARE(dialog.lblSlide->text(), QStringLiteral("&Slide Id:"));
    QCOMPARE(dialog.TxtWeekNo->text(), QStringLiteral("1"));
    QCOMPARE(dialog.TxtDateCounted->text(), QStringLiteral("01/06/2021"));
    QCOMPARE(dialog.TxtArea->text(), QStringLiteral("0.00785"));
    // Usable reference slides of the rules only, by SlideID; none chosen.
    QCOMPARE(dialog.CmbSlideNo->count(), 2);
    QCOMPARE(dialog.CmbSlideNo->itemText(0), QStringLiteral("(slide 4)"));
    QCOMPARE(dialog.CmbSlideNo->itemText(1), QStringLiteral("A7"));
    QCOMPARE(dialog.CmbSlideNo->currentIndex(), -1);

    // A low-density slide fills in 200 fields, once, into an empty box.
    dialog.CmbSlideNo->setCurrentIndex(0);
    dialog.CmbSlideNo_Click();
    QCOMPARE(dialog.TxtFields->text(), QStringLiteral("200"));
    dialog.TxtFields->setText(QStringLiteral("150"));
    dialog.CmbSlideNo_Click();
    QCOMPARE(dialog.TxtFields->text(), QStringLiteral("150"));

    // A typed label is taken when it matches exactly.
    dialog.CmbSlideNo->setCurrentIndex(-1);
    dialog.CmbSlideNo->setEditText(QStringLiteral("A7"));
    dialog.CmbSlideNo_LostFocus();
    QCOMPARE(dialog.CmbSlideNo->currentIndex(), 1);
    driver.answer(ui::Result::OK);
    dialog.CmbSlideNo->setEditText(QStringLiteral("a7"));
    dialog.CmbSlideNo_LostFocus();
    QVERIFY(
        driver.sawMessage(QStringLiteral("Slide number not listed!  Please re-enter or select from list.")));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestAddCount::proposalAfterARecountAndANewYear() {
    DataFile file;
    file.addCount(5, 3, QDate(2020, 12, 1), 0.5, QVariant());
    file.addCount(5, 3, QDate(2020, 12, 8), 0.5, 2);
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2021, 1, 4), QTime(9, 0)));
    {
        Register reg;
        FrmAddCount dialog(reg.opener());
        QCOMPARE(dialog.TxtWeekNo->text(), QStringLiteral("1"));
    }
    g_CountLabel = QStringLiteral("week");
    driver.answer(ui::Result::No);
    Register reg;
    FrmAddCount dialog(reg.opener());
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text,
             QStringLiteral("Do you want to reset the week No. to 1 for the new year?"));
    QCOMPARE(dialog.TxtWeekNo->text(), QStringLiteral("6"));
}

void TestAddCount::entryChecks_data() {
    QTest::addColumn<QString>("week");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("fibres");
    QTest::addColumn<QString>("area");
    QTest::newRow("period 0") << "0"
                              << "100"
                              << "8"
                              << "0.00785";
    QTest::newRow("period not whole") << "1.5"
                                      << "100"
                                      << "8"
                                      << "0.00785";
    QTest::newRow("period beyond 32767") << "40000"
                                         << "100"
                                         << "8"
                                         << "0.00785";
    QTest::newRow("no fields") << "1"
                               << "0"
                               << "8"
                               << "0.00785";
    QTest::newRow("area 0") << "1"
                            << "100"
                            << "8"
                            << "0";
    QTest::newRow("negative fibres") << "1"
                                     << "100"
                                     << "-1"
                                     << "0.00785";
    QTest::newRow("fibres not numeric") << "1"
                                        << "100"
                                        << "x"
                                        << "0.00785";
    QTest::newRow("fibres beyond a Single") << "1"
                                            << "100"
                                            << "1e39"
                                            << "0.00785";
    QTest::newRow("area below a Single") << "1"
                                         << "100"
                                         << "8"
                                         << "1e-50";
    QTest::newRow("fields below a Single") << "1"
                                           << "1e-45"
                                           << "8"
                                           << "0.00785";
    QTest::newRow("density beyond a Single") << "1"
                                             << "100"
                                             << "3e38"
                                             << "0.00785";
    QTest::newRow("fields beyond a Single") << "1"
                                            << "99999999999999999999999999999999999999999"
                                            << "8"
                                            << "0.00785";
}

void TestAddCount::entryChecks() {
    QFETCH(QString, week);
    QFETCH(QString, fields);
    QFETCH(QString, fibres);
    QFETCH(QString, area);
    DataFile file;
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    fill(dialog, week, QStringLiteral("3"), QStringLiteral("1/2/21"), fields, fibres);
    dialog.TxtArea->setText(area);
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Incomplete or invalid data entry"));
    QCOMPARE(file.counts(), 0);
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcData")));
}

// Five earlier counts, then a count of 98.125 fibres in 100 fields of 0.00785 mm²: density 125.00
// against set 1 (Mean 10, ESD 2.54) of slide 3 is far out; the values below are worked by hand.
void TestAddCount::savesTheCountWithItsValues() {
    DataFile file;
    file.exec("UPDATE SlideSets SET Mean=120, ESD=4.6 WHERE SlideNo=3 AND SetNo=1");
    const double pvs[] = {0.5, -1.5, 0.2, 0.3, 2.1};
    for (int i = 0; i < 5; ++i)
        file.addCount(i + 1, 3, QDate(2021, 3, 1 + i), pvs[i]);
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2021, 3, 20), QTime(9, 0)));
    Register reg;
    FrmAddCount dialog(reg.opener());
    QCOMPARE(dialog.TxtWeekNo->text(), QStringLiteral("6"));
    fill(dialog, QStringLiteral("6"), QStringLiteral("3"), QStringLiteral("20/3/21"));
    Preview seen;
    answerPreview(driver, seen, true);
    dialog.cmdOK_Click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // (125 - 120) / 4.6 = 1.087 -> +1.09; total 0.5+1.5+0.2+0.3+2.1+1.09 = 5.69, Mean6 0.95; 4 of 6 PVs
    // within ±1.25.
    QCOMPARE(seen.density, QStringLiteral("125.00"));
    QCOMPARE(seen.n, QStringLiteral("120.00"));
    QCOMPARE(seen.esd, QStringLiteral("4.60"));
    QCOMPARE(seen.pv, QStringLiteral("+1.09"));
    QCOMPARE(seen.mean6, QStringLiteral("0.95"));
    QCOMPARE(seen.pvPercent, QStringLiteral("66.7% PV values within ±1.25 over 4 months"));
    QCOMPARE(seen.percentColour, QColor(255, 255, 0));
    QCOMPARE(seen.mean6Colour, QColor(255, 255, 0)); // above MMWL 0.8, not above MML 1
    QVERIFY(seen.pvColour != QColor(255, 255, 0) && seen.pvColour != QColor(255, 0, 0));
    auto row = file.database->openRecordset(QStringLiteral("SELECT * FROM CountData ORDER BY CountNo DESC"),
                                            db::OpenKind::Snapshot);
    QCOMPARE(text::general(row->value(QStringLiteral("Density"))), QStringLiteral("125"));
    QCOMPARE(text::general(row->value(QStringLiteral("PV"))), QStringLiteral("1.09"));
    QCOMPARE(text::general(row->value(QStringLiteral("total6"))), QStringLiteral("5.69"));
    QCOMPARE(text::general(row->value(QStringLiteral("Mean6"))), QStringLiteral("0.95"));
    QCOMPARE(text::general(row->value(QStringLiteral("pvpercent"))), QStringLiteral("66.7"));
    QCOMPARE(row->value(QStringLiteral("SetNo")).toInt(), 2);
    QCOMPARE(row->value(QStringLiteral("Status")).toInt(), 0);
    QCOMPARE(row->value(QStringLiteral("WeekNo")).toInt(), 6);
    QCOMPARE(row->value(QStringLiteral("DateCounted")).toDate(), QDate(2021, 3, 20));
    QVERIFY(text::isNull(row->value(QStringLiteral("MicNo"))));
    QCOMPARE(file.scalar(QStringLiteral("SELECT NextCount FROM Slides WHERE SlideNo=3")).toInt(), 2);
    // The register shows the new count as its current row.
    QCOMPARE(reg.data.recordset()->recordCount(), 6);
    QCOMPARE(text::general(reg.data.recordset()->value(QStringLiteral("PV"))), QStringLiteral("1.09"));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestAddCount::refusals() {
    DataFile file;
    file.addCount(7, 3, QDate(2021, 3, 10), 0.5);
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    const QString state = file.countState();

    fill(dialog, QStringLiteral("8"), QStringLiteral("3"), QStringLiteral("9/3/21"));
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QVERIFY(driver.sawMessage(QStringLiteral("Date cannot be less than previous count  - data not saved.\r"
                                             "Change the date then try again.")));

    fill(dialog, QStringLiteral("6"), QStringLiteral("3"), QStringLiteral("11/3/21"));
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QVERIFY(driver.sawMessage(
        QStringLiteral("Week number cannot be less than previous count - data not saved.")));

    fill(dialog, QStringLiteral("7"), QStringLiteral("4"), QStringLiteral("11/3/21"));
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QVERIFY(
        driver.sawMessage(QStringLiteral("Duplicate Week  - data not saved.\rChange to new Week number then "
                                         "try again.")));

    fill(dialog, QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("11/3/21"));
    driver.answer(ui::Result::No);
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("Count data not saved.\rChange to new Week number then try "
                            "again."));
    QVERIFY(driver.sawMessage(QStringLiteral("Data already exists for Week 7, 2021.\rIs this a recount?")));

    g_PromptPeriod = 1;
    fill(dialog, QStringLiteral("8"), QStringLiteral("3"), QStringLiteral("18/3/21"));
    driver.answer(ui::Result::No);
    dialog.cmdOK_Click();
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("Date entered is more than 1 week after previous count.  Is this correct?"));
    QCOMPARE(file.counts(), 1);
    QCOMPARE(file.countState(), state);
    QVERIFY(!driver.modalShown.contains(QStringLiteral("FrmCalcData")));
    QVERIFY(driver.unexpected.isEmpty());
}

// ECVALUE 2: the recounted count leaves the later rows' windows. Nothing of the pairing is written
// while the preview shows, so Cancel leaves every row as it was, in the data file and in the register;
// the next OK is no recount any more.
void TestAddCount::recountUndoneByCancel() {
    DataFile file;
    for (int i = 0; i < 7; ++i)
        file.addCount(i + 1, 3, QDate(2021, 3, 1 + i), 0.1 * (i + 1), i == 0 ? QVariant() : QVariant(0));
    file.exec("UPDATE CountData SET total6=2.1, Mean6=0.35 WHERE CountNo=6");
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    const QString before = file.countState();
    const QString registerBefore = text::general(reg.data.recordset()->value(QStringLiteral("Status")));

    fill(dialog, QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("8/3/21"));
    driver.answer(ui::Result::Yes);
    Preview seen;
    QString during;
    driver.onModal(QStringLiteral("FrmCalcData"), [&](QDialog* d) {
        during = DataFile::countStateOf(*reg.data.database());
        static_cast<FrmCalcData*>(d)->cmdCancel->click();
    });
    dialog.cmdOK_Click();
    QCOMPARE(during, before);
    QCOMPARE(file.countState(), before);
    QCOMPARE(file.counts(), 7);
    QCOMPARE(dialog.result(), 0);
    auto rows = reg.data.recordset()->clone();
    rows->moveFirst();
    QCOMPARE(registerBefore, text::general(rows->value(QStringLiteral("Status"))));
    rows->moveLast();
    QCOMPARE(text::general(rows->value(QStringLiteral("Status"))), QStringLiteral("0"));

    fill(dialog, QStringLiteral("8"), QStringLiteral("3"), QStringLiteral("9/3/21"));
    answerPreview(driver, seen, true);
    dialog.cmdOK_Click();
    QCOMPARE(file.scalar(QStringLiteral("SELECT Status FROM CountData WHERE CountNo=8")).toInt(), 0);
    QVERIFY(driver.unexpected.isEmpty());
}

// A recount under ECVALUE 2: the original gets bit 1 and loses its rolling values, the later counts'
// windows leave it out, and the recount is stored with status 2 and its set number.
void TestAddCount::recountSaved() {
    DataFile file;
    for (int i = 0; i < 7; ++i)
        file.addCount(i + 1, 3, QDate(2021, 3, 1 + i), 1.0 + i, 4 * (i == 6));
    file.exec("UPDATE CountData SET total6=1, Mean6=1 WHERE CountNo=7");
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    fill(dialog, QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("8/3/21"), QStringLiteral("100"),
         QStringLiteral("7.85"));
    driver.answer(ui::Result::Yes);
    Preview seen;
    answerPreview(driver, seen, true);
    dialog.cmdOK_Click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Density 10.00 against Mean 10 gives +0.00; its window: counts 6, 5, 4, 3, 2 (7 is recounted).
    QCOMPARE(seen.pv, QStringLiteral("+0.00"));
    QCOMPARE(seen.mean6, QStringLiteral("3.33"));
    QCOMPARE(file.countState().split(u' ').mid(6), (QStringList{"5//", "2/20/3.33"}));
    QCOMPARE(file.scalar(QStringLiteral("SELECT SetNo FROM CountData WHERE CountNo=8")).toInt(), 2);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestAddCount::recountWarning_data() {
    QTest::addColumn<bool>("useLatest");
    QTest::addColumn<int>("nextSet");
    QTest::addColumn<int>("recountedSet");
    QTest::addColumn<bool>("warned");
    QTest::newRow("latest values, set still filling") << true << 2 << 2 << false;
    QTest::newRow("latest values, set completed since") << true << 3 << 2 << true;
    QTest::newRow("set 1 values throughout") << false << 4 << 3 << false;
    QTest::newRow("set 1 values, original judged by set 0") << false << 3 << 1 << true;
}

// Warned when the recounted count was judged against another reference set than the recount is.
void TestAddCount::recountWarning() {
    QFETCH(bool, useLatest);
    QFETCH(int, nextSet);
    QFETCH(int, recountedSet);
    QFETCH(bool, warned);
    DataFile file;
    file.exec("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD) VALUES (3, 2, 10, 2.54), (3, 3, 10, 2.54)");
    file.exec("UPDATE Slides SET NextSet=? WHERE SlideNo=3", {nextSet});
    Register reg;
    g_UseLatestLRV = useLatest;
    counters::CountEntry entry{QStringLiteral("AB"), QStringLiteral("1"), 3,
                               QDate(2021, 3, 1),    QStringLiteral("1"), QStringLiteral("1"),
                               QStringLiteral("10"), core::StatusRecount, false,
                               recountedSet};
    const auto values = counters::CalcCountValues(*reg.data.database(), *reg.data.recordset(), entry,
                                                  core::currentRuleSettings(), {});
    QCOMPARE(values.recountWarning, warned);
}

// The tenth count of set 2 completes it: new values from the latest ten counts, case A.
void TestAddCount::setCompletion() {
    DataFile file;
    file.exec("UPDATE Slides SET NextCount=10 WHERE SlideNo=3");
    for (int i = 0; i < 9; ++i)
        file.database->execute(
            QStringLiteral("INSERT INTO CountData (Counter, WeekNo, SlideNo, DateCounted, "
                           "Density, PV, Status, SetNo) VALUES ('AB', ?, 3, ?, ?, 0, 0, 2)"),
            {i + 1, QDate(2021, 3, 1 + i), 9.0 + (i % 3)});
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    fill(dialog, QStringLiteral("10"), QStringLiteral("3"), QStringLiteral("10/3/21"), QStringLiteral("100"),
         QStringLiteral("7.85"));
    Preview seen;
    answerPreview(driver, seen, true);
    driver.answer(ui::Result::OK);
    dialog.cmdOK_Click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].title, QStringLiteral("Add Count"));
    QCOMPARE(driver.messages[0].text,
             QStringLiteral(
                 "A set of 10 counts has been completed for this slide.\rNew reference values based on 10 "
                 "counts are:\rMean: 10\rESD: 3.74\rSD: 0.82\r\rSlide Suitability is OK (8.2%).\r\rIn "
                 "accordance with your Option Settings, these new values will be used for the next set of "
                 "10 counts on this slide.\rDisplay reference slide data for more information."));
    QCOMPARE(file.scalar(QStringLiteral("SELECT Mean FROM SlideSets WHERE SlideNo=3 AND SetNo=2")).toFloat(),
             10.0f);
    QCOMPARE(
        file.scalar(QStringLiteral("SELECT NextSet || '/' || NextCount || '/' || Useable FROM Slides WHERE "
                                   "SlideNo=3"))
            .toString(),
        QStringLiteral("3/1/1"));
    QVERIFY(driver.unexpected.isEmpty());
}

// A write that fails inside the save, answered Abort: no count, no set, no slide change, the register
// as it was, and the dialog open with its entries.
void TestAddCount::failedWriteLeavesNothing() {
    DataFile file;
    file.exec("UPDATE Slides SET NextCount=10 WHERE SlideNo=3");
    for (int i = 0; i < 9; ++i)
        file.addCount(i + 1, 3, QDate(2021, 3, 1 + i), 0.2, 0, 2);
    file.exec(
        "CREATE TRIGGER refuse_sets BEFORE INSERT ON SlideSets BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    ui::TestDriver driver;
    Register reg;
    FrmAddCount dialog(reg.opener());
    fill(dialog, QStringLiteral("10"), QStringLiteral("3"), QStringLiteral("10/3/21"));
    Preview seen;
    answerPreview(driver, seen, true);
    driver.answer(ui::Result::Abort); // the error prompt of the failing write
    dialog.cmdOK_Click();
    QVERIFY(driver.messages.last().title.endsWith(QStringLiteral("/8")));
    QCOMPARE(file.counts(), 9);
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM SlideSets WHERE SlideNo=3")).toInt(), 2);
    QCOMPARE(file.scalar(QStringLiteral("SELECT NextCount FROM Slides WHERE SlideNo=3")).toInt(), 10);
    QCOMPARE(reg.data.recordset()->recordCount(), 9);
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.TxtFibres->text(), QStringLiteral("98.125"));
    QVERIFY(!reg.data.database()->inTransaction());
    QVERIFY(driver.unexpected.isEmpty());
}

void TestAddCount::anotherCopysCountMovesAKeptProposal_data() {
    QTest::addColumn<QString>("typed");      // typed over the proposal; empty: the proposal kept
    QTest::addColumn<bool>("duringPreview"); // the other copy saves while the preview shows, else before OK
    QTest::addColumn<int>("stored");         // the week stored, 0 for none
    QTest::newRow("kept, saved before OK") << QString() << false << 5;
    QTest::newRow("kept, saved during the preview") << QString() << true << 5;
    QTest::newRow("typed, saved before OK") << QStringLiteral("4") << false << 0;
    QTest::newRow("typed, saved during the preview") << QStringLiteral("4") << true << 0;
}

// The dialog proposed week 4; another copy of the program then stores its week 4 of the counter. A
// proposal the user kept means the next week: the checks propose again from the file and week 5 is
// stored, with no question of a recount. A week the user typed stays, and its duplicate is asked
// about (answered No here: nothing stored).
void TestAddCount::anotherCopysCountMovesAKeptProposal() {
    QFETCH(QString, typed);
    QFETCH(bool, duringPreview);
    QFETCH(int, stored);
    DataFile file;
    for (int i = 0; i < 3; ++i)
        file.addCount(i + 1, 3, QDate(2021, 3, 1 + i), 0.5);
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2021, 3, 20), QTime(9, 0)));
    Register reg;
    FrmAddCount dialog(reg.opener());
    dialog.show();
    QCOMPARE(dialog.TxtWeekNo->text(), QStringLiteral("4"));
    if (!typed.isEmpty()) {
        dialog.TxtWeekNo->setFocus();
        dialog.TxtWeekNo->selectAll();
        QTest::keyClicks(dialog.TxtWeekNo, typed);
    }
    dialog.CmbSlideNo->setCurrentIndex(dialog.CmbSlideNo->findText(QStringLiteral("3")));
    dialog.TxtArea->setText(QStringLiteral("0.00785"));
    dialog.TxtFields->setText(QStringLiteral("100"));
    dialog.TxtFibres->setText(QStringLiteral("98.125"));
    const auto otherCopySaves = [&] { file.addCount(4, 3, QDate(2021, 3, 10), 0.2); };
    if (!duringPreview)
        otherCopySaves();
    int previews = 0;
    driver.onModal(QStringLiteral("FrmCalcData"), [&](QDialog* d) {
        if (++previews == 1 && duringPreview)
            otherCopySaves();
        static_cast<FrmCalcData*>(d)->cmdOK->click();
    });
    if (duringPreview)
        driver.answer(ui::Result::OK); // told that another copy saved
    if (!stored)
        driver.answer(ui::Result::No); // no recount
    if (!stored)
        driver.answer(ui::Result::OK); // nothing saved
    QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);

    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(u'|')));
    QCOMPARE(driver.sawMessage(QStringLiteral("Data already exists for Week 4, 2021.\rIs this a recount?")),
             !stored);
    QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM CountData WHERE WeekNo=4")).toInt(), 1);
    QCOMPARE(file.scalar(QStringLiteral("SELECT max(WeekNo) FROM CountData")).toInt(), stored ? stored : 4);
    QCOMPARE(file.scalar(QStringLiteral("SELECT sum(Status) FROM CountData")).toInt(), 0);
    QCOMPARE(dialog.TxtWeekNo->text(), stored ? QString::number(stored) : typed);
    QCOMPARE(dialog.result(), stored ? int(QDialog::Accepted) : 0);
}

QTEST_MAIN(TestAddCount)
#include "test_addcount.moc"
