// The record sheets: the heading of every kind, the slide sheet's rows and set values, its pages and
// repeated column header, and the print window with its progress, Cancel, Abort and the PDF it prints
// where no printer is installed.

#include "core/globals.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/CurrentRules.h"
#include "platform/db/Database.h"
#include "platform/document/Document.h"
#include "platform/files/Files.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"
#include "reports/FrmPrint.h"
#include "reports/ReportDocument.h"
#include "reports/SlideReport.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmTestSlides.h"

#include "support/Pdf.h"
#include "support/Prototype.h"
#include "support/Sheets.h"
#include "support/WorkFiles.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Erm = 1;

// A copy of the prototype with the slides, sets and counts a test adds, and the settings the sheets
// read.
class DataFile {
public:
    DataFile() {
        path = dir.filePath(QStringLiteral("sheets.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        g_DataFolder = dir.path() + QLatin1Char('/');
        g_DefaultRules = Erm;
        g_InitialCounts = 4;
        g_RecountPeriod = 2;
        g_LabRecountMode = 3;
        g_Headings[0] = QStringLiteral("Fibre Lab Ltd");
    }
    void slide(int no, const QString& id, const QVariant& initialCounts = {}) {
        database->execute(
            QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, Rules, InitialCounts, NextSet, "
                           "NextCount, Useable) VALUES (?, ?, ?, ?, 1, 1, 1)"),
            {no, id, Erm, initialCounts});
    }
    void set(int slide, const QVariant& setNo, const QVariant& suitability = 2, const QVariant& suitPC = 8.46,
             const QVariant& mean = 15.0) {
        database->execute(QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, "
                                         "Suitability) VALUES (?, ?, ?, 4.2, 1.27, ?, ?)"),
                          {slide, setNo, mean, suitPC, suitability});
    }
    // Counts of a set, one a day from the given day of March 2021 on, in count-number order.
    void counts(int slide, const QVariant& setNo, const QList<double>& densities, int firstDay = 1) {
        for (int i = 0; i < densities.size(); ++i)
            database->execute(
                QStringLiteral(
                    "INSERT INTO CountData (SlideNo, SetNo, Counter, DateCounted, Area, NoOfFields, "
                    "Fibres, Density) VALUES (?, ?, 'ABC', ?, 0.00785, 100, 40, ?)"),
                {slide, setNo, QDate(2021, 3, firstDay).addDays(i), densities[i]});
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// The print window's progress as a sheet reports it, for builds run without the window.
class Progress : public reports::BuildMonitor {
public:
    void showProgress(double percent) override { shown.append(percent); }
    bool stopRequested() const override { return false; }
    QList<double> shown;
};

reports::SlideSheetRequest request(const DataFile& file, const QString& kind, int slideNo,
                                   const QVariant& initialCounts = {}) {
    reports::SlideSheetRequest r;
    r.kind = kind;
    r.database = file.database;
    r.slideNo = slideNo;
    r.initialCounts = initialCounts;
    r.rules = core::currentRuleSettings();
    r.heading = headingOf(kind);
    return r;
}

// The data rows of a sheet, cells joined with '|', over every page's table (the header tables are the
// odd ids, their lower tables the even ones).
QStringList sheetRows(const doc::Document& d, int tables) {
    QStringList rows;
    for (int table = 2; table <= tables; table += 2) {
        for (int r = 2; r <= d.rowCount(table); ++r) {
            QStringList cells;
            for (int c = 1; c <= d.columnCount(table); ++c)
                cells << d.cellText(table, r, c);
            rows << cells.join(QLatin1Char('|'));
        }
    }
    return rows;
}

QStringList paragraphTexts(const doc::Document& d) {
    QStringList texts;
    for (const doc::ParagraphView& p : d.paragraphs())
        texts << p.text;
    return texts;
}

// Prints from a window whose Print command opens the print window; waits until it has closed.
void expectPrintWindow(ui::TestDriver& driver, std::function<void(QDialog*)> during = {}) {
    driver.onModal(QStringLiteral("FrmPrint"), [during](QDialog* window) {
        if (during)
            during(window);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
    });
}

bool selectSlide(FrmRefSlides& bank, int slideNo) {
    db::Recordset& slides = *bank.Data1->recordset();
    slides.findFirst(QStringLiteral("SlideNo=?"), {slideNo});
    bank.Data1->sync();
    QCoreApplication::processEvents();
    return !slides.noMatch();
}

} // namespace

class TestReports : public QObject {
    Q_OBJECT
private slots:
    void init() {
        resetGlobals();
        core::registerWindow(core::window::Print, core::showSheetWindow<FrmPrint>);
    }
    void cleanup() {
        core::clearRegisteredWindows();
        files::setFaultHook({});
    }

    void heading_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("texts");
        const QStringList top{"Fibre Lab Ltd", "", "INTERNAL QUALITY CONTROL SCHEME RECORD SHEET",
                              "FIBRE COUNTING", ""};
        QTest::newRow("COUNT") << "COUNT"
                               << top + QStringList{"INDIVIDUAL COUNTER PERFORMANCE",
                                                    "",
                                                    "Counter: Ann Other",
                                                    "Microscope No: M7",
                                                    "Counting Rules: ERM",
                                                    "Area of W.B. Graticule: 0.00785 mm²",
                                                    "",
                                                    ""};
        QTest::newRow("TREND") << "TREND"
                               << QStringList{"Fibre Lab Ltd",
                                              "",
                                              "TREND ANALYSIS - RICE",
                                              "FIBRE COUNTING",
                                              "",
                                              "INDIVIDUAL COUNTER PERFORMANCE",
                                              "",
                                              "Counter: Ann Other",
                                              "Microscope No: M7",
                                              "Counting Rules: ERM",
                                              "Area of W.B. Graticule: 0.00785 mm²",
                                              "",
                                              ""};
        QTest::newRow("REF") << "REF" << top + QStringList{"INDIVIDUAL REFERENCE SLIDE DETAILS",
                                                           "",
                                                           "Slide No: 12",
                                                           "Slide ID: S-12",
                                                           "Counting Rules: ERM",
                                                           "",
                                                           ""};
        QTest::newRow("TEST") << "TEST" << top + QStringList{"TEST SLIDE DETAILS",  "", "Slide ID: S-12",
                                                             "Counting Rules: ERM", "", ""};
    }
    // Every kind's lines, as held (the graticule area as its text), in the fonts of the block.
    void heading() {
        QFETCH(QString, kind);
        QFETCH(QStringList, texts);
        ui::TestDriver driver;
        g_Headings[0] = QStringLiteral("Fibre Lab Ltd");
        g_CounterName = QStringLiteral("Ann Other");
        g_MicroscopeNo = QStringLiteral("M7");
        g_RulesName = QStringLiteral("ERM");
        g_GraticuleArea = QStringLiteral("0.00785");
        reports::HeadingDetails heading = headingOf(kind, QStringLiteral("RICE"));
        heading.slideNo = 12;
        heading.slideId = QStringLiteral("S-12");
        doc::Document d;
        QVERIFY(reports::WriteReportHeading(d, heading));
        QCOMPARE(paragraphTexts(d), texts);
        const QList<doc::ParagraphView> lines = d.paragraphs();
        QCOMPARE(lines[0].format, (doc::CharFormat{"Arial", 12, true, false, 0}));
        QCOMPARE(lines[0].alignment, int(doc::AlignCentre));
        QCOMPARE(lines[2].format, (doc::CharFormat{"Arial", 14, true, true, 0}));
        QCOMPARE(lines[5].format, (doc::CharFormat{"Times New Roman", 12, true, false, 0}));
        QCOMPARE(lines[5].alignment, int(doc::AlignLeft));
        QCOMPARE(lines[7].format.bold, false);
        QCOMPARE(lines[lines.size() - 2].format.points, 9.0);
        QCOMPARE(d.format(), (doc::CharFormat{"Times New Roman", 9, false, false, 0}));
    }

    // Sets in set order whatever order they were stored in; each set its oldest counts up to its size,
    // the values on the row that reaches the size; a set short of its size shows no values; counts of
    // the set being filled and of no set never print.
    void slideSheetRowsAndValues() {
        ui::TestDriver driver;
        DataFile file;
        file.slide(5, QStringLiteral("S-5"), 3);
        file.set(5, 2, 0, 23.14, 20.0);
        file.set(5, 0, 2, 8.46, 15.0);
        file.set(5, 1, 1, QVariant(), QVariant());
        file.counts(5, 0, {12, 12.3, 12.35, 99}, 1);
        file.counts(5, 1, {20, 21, 22}, 10);
        file.counts(5, 2, {30}, 20);
        file.counts(5, 3, {40}, 25);
        file.counts(5, QVariant(), {50}, 26);
        doc::Document d;
        Progress progress;
        QCOMPARE(reports::PrintSlideReport(d, request(file, "REF", 5, 3), progress), reports::Build::Done);
        const QString count = QStringLiteral("|ABC|0.00785|100|40|");
        QCOMPARE(sheetRows(d, 2),
                 (QStringList{
                     "01/03/2021" + count + "12.0||||", "02/03/2021" + count + "12.3||||",
                     "03/03/2021" + count + "12.35|15.0|4.2|1.27|8.5% OK", "10/03/2021" + count + "20.0||||",
                     "11/03/2021" + count + "21.0||4.2|1.27|Incomplete", "20/03/2021" + count + "30.0||||"}));
        QCOMPARE(progress.shown, (QList<double>{100.0 / 3, 200.0 / 3, 100}));
        QCOMPARE(reports::SlideSuitabilityText(0, 23.14f), QStringLiteral("23.1% XXXX"));
        QCOMPARE(d.pageCount(), 1);
    }

    // The initial set's size: the slide's own, or the setting where the slide has none or 0 (a 0
    // would otherwise hide the whole initial set); a test slide always takes the setting.
    void initialSetSize_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("initialCounts");
        QTest::addColumn<int>("rows");
        QTest::newRow("own size") << "REF" << QVariant(3) << 3;
        QTest::newRow("none: the setting") << "REF" << QVariant() << 4;
        QTest::newRow("0: the setting") << "REF" << QVariant(0) << 4;
        QTest::newRow("test slide: the setting") << "TEST" << QVariant(3) << 4;
    }
    void initialSetSize() {
        QFETCH(QString, kind);
        QFETCH(QVariant, initialCounts);
        QFETCH(int, rows);
        ui::TestDriver driver;
        DataFile file;
        file.slide(7, QStringLiteral("S-7"), initialCounts);
        file.set(7, 0);
        file.counts(7, 0, {1, 2, 3, 4, 5, 6});
        doc::Document d;
        Progress progress;
        QCOMPARE(reports::PrintSlideReport(d, request(file, kind, 7, initialCounts), progress),
                 reports::Build::Done);
        const QStringList printed = sheetRows(d, 2);
        QCOMPARE(printed.size(), rows);
        QVERIFY(printed.last().endsWith(QStringLiteral("8.5% OK")));
    }

    void noSetsSaysNoDataToPrint() {
        ui::TestDriver driver;
        DataFile file;
        file.slide(8, QStringLiteral("S-8"));
        file.counts(8, 0, {1, 2});
        driver.answer(ui::Result::OK);
        doc::Document d;
        Progress progress;
        QCOMPARE(reports::PrintSlideReport(d, request(file, "TEST", 8), progress),
                 reports::Build::NothingToPrint);
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text, QStringLiteral("No data to print"));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
        QCOMPARE(driver.beeps, 1);
        QVERIFY(paragraphTexts(d).join(QString()).isEmpty());
    }

    // A row that would start a new page goes there under a repeated column header; the old page ends
    // with the row before it.
    void longSheetRepeatsHeaderOnNextPage() {
        ui::TestDriver driver;
        DataFile file;
        file.slide(9, QStringLiteral("S-9"), 70);
        file.set(9, 0);
        QList<double> densities;
        for (int i = 0; i < 70; ++i)
            densities << 10 + i;
        file.counts(9, 0, densities);
        doc::Document d;
        Progress progress;
        QCOMPARE(reports::PrintSlideReport(d, request(file, "REF", 9, 70), progress), reports::Build::Done);
        QCOMPARE(d.pageCount(), 2);
        const int firstRows = d.rowCount(2) - 1;
        QVERIFY(firstRows > 30 && firstRows < 70);
        QCOMPARE(d.pageOfRow(2, d.rowCount(2)), 1);
        QCOMPARE(d.pageOfRow(3, 1), 2);
        QCOMPARE(d.cellText(3, 1, 3), QStringLiteral("Analysis Details"));
        QCOMPARE(d.cellText(4, 1, 6), QStringLiteral("Fibres/mm²"));
        QCOMPARE(d.pageOfRow(4, 2), 2);
        const QStringList rows = sheetRows(d, 4);
        QCOMPARE(rows.size(), 70);
        QVERIFY(rows.last().endsWith(QStringLiteral("79.0|15.0|4.2|1.27|8.5% OK")));
    }

    // The window shows the share done as a whole percentage (halves to even) and a bar of that share.
    void progressDisplay() {
        FrmPrint window(nullptr, {});
        QCOMPARE(window.lblPC->text(), QStringLiteral("0%"));
        window.showProgress(12.5);
        QCOMPARE(window.lblPC->text(), QStringLiteral("12% complete"));
        window.showProgress(50);
        QCOMPARE(window.lblFlood->width(), window.lblPC->width() / 2);
        window.showProgress(130);
        QCOMPARE(window.lblPC->text(), QStringLiteral("100% complete"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Printing Data"));
    }

    // The bank's and the test list's Print print the selected slide's sheet; without a printer to the
    // PDF named in the save box, "<kind>.pdf" in the data folder proposed; every page with its footer.
    void printFromTheSlideListsToPdf() {
        ui::TestDriver driver;
        DataFile file;
        file.slide(3, QStringLiteral("S-3"), 70);
        file.set(3, 0);
        QList<double> densities;
        for (int i = 0; i < 70; ++i)
            densities << 10 + i;
        file.counts(3, 0, densities);
        file.slide(-4, QStringLiteral("T-4"));
        file.set(-4, 0);
        file.counts(-4, 0, {5, 6, 7, 8});
        const QString refPdf = file.dir.filePath(QStringLiteral("ref.pdf"));
        const QString testPdf = file.dir.filePath(QStringLiteral("test.pdf"));
        expectPrintWindow(driver);
        {
            FrmRefSlides bank;
            QVERIFY(selectSlide(bank, 3));
            QVERIFY(bank.btnPrint->isEnabled());
            driver.answerFile(refPdf);
            bank.tb1_ButtonClick(QStringLiteral("Print"));
        }
        {
            FrmTestSlides list;
            QVERIFY(list.CmdPrint->isEnabled());
            driver.answerFile(testPdf);
            list.CmdPrint->click();
        }
        QCOMPARE(driver.modalShown, (QStringList{"FrmPrint", "FrmPrint"}));
        QCOMPARE(driver.fileBoxes.size(), 2);
        QCOMPARE(driver.fileBoxes[0].fileName, QStringLiteral("REF.pdf"));
        QCOMPARE(driver.fileBoxes[0].folder, g_DataFolder);
        QCOMPARE(driver.fileBoxes[1].fileName, QStringLiteral("TEST.pdf"));
        QCOMPARE(pdfPageCount(refPdf), 2);
        QCOMPARE(pdfPageCount(testPdf), 1);
        QVERIFY(driver.unexpected.isEmpty());
    }

    // Cancel during the build, and Abort at an error prompt, stop it: nothing is asked or printed, the
    // window closes and the cancel flag is clear again.
    void cancelAndAbortPrintNothing() {
        ui::TestDriver driver;
        DataFile file;
        file.slide(2, QStringLiteral("S-2"));
        file.set(2, 0);
        file.counts(2, 0, {1, 2, 3, 4});
        FrmRefSlides bank;
        QVERIFY(selectSlide(bank, 2));
        g_SlideNo = 2;
        core::SheetRequest request;
        request.kind = core::Sheet::ReferenceSlide;
        request.database = bank.Data1->database();
        request.slideNo = 2;
        {
            FrmPrint window(&bank, request);
            window.show();
            // Pressed as soon as the window lets the window system run.
            QMetaObject::invokeMethod(window.cmdCancel, "click", Qt::QueuedConnection);
            QTRY_VERIFY(!window.isVisible());
        }

        file.set(2, QVariant()); // a set row without a number stops the walk with an error
        expectPrintWindow(driver);
        driver.answer(ui::Result::Abort);
        bank.tb1_ButtonClick(QStringLiteral("Print"));
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error 94/30"));
        QCOMPARE(driver.modalShown, QStringList{QStringLiteral("FrmPrint")});
        QVERIFY(driver.fileBoxes.isEmpty());
        QCOMPARE(QDir(file.dir.path()).entryList({QStringLiteral("*.pdf")}), QStringList());
    }

    void failedPdfKeepsTheOldFile_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full while writing")
            << int(files::Step::Write) << ENOSPC << "the disk that holds it is full";
        QTest::newRow("I/O error while writing") << int(files::Step::Write) << EIO << "Input/output error";
        QTest::newRow("sync fails") << int(files::Step::Sync) << EIO << "Input/output error";
        QTest::newRow("rename fails") << int(files::Step::Rename) << EACCES << "Permission denied";
        QTest::newRow("old file's rights refused")
            << int(files::Step::Rights) << EPERM << "Operation not permitted";
    }

    // A PDF that could not be written whole is not put in place: the older file keeps its bytes, no
    // work file stays (nor one an earlier crash left), the users' other files stay, and the error
    // names the file (not the work file) and the reason instead of a finished print.
    void failedPdfKeepsTheOldFile() {
        QFETCH(int, step);
        QFETCH(int, error);
        QFETCH(QString, reason);
        ui::TestDriver driver;
        DataFile file;
        file.slide(2, QStringLiteral("S-2"));
        file.set(2, 0);
        file.counts(2, 0, {1, 2, 3, 4});
        const QString pdf = file.dir.filePath(QStringLiteral("out.pdf"));
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("%PDF-1.4 the sheet printed last week");
        old.close();
        const workfiles::SharedFolder folder(file.dir.path());
        FrmRefSlides bank;
        QVERIFY(selectSlide(bank, 2));
        files::setFaultHook(
            [step, error](files::Step s, const QString&) { return int(s) == step ? error : 0; });
        expectPrintWindow(driver);
        driver.answerFile(pdf);
        driver.answer(ui::Result::Abort);
        bank.tb1_ButtonClick(QStringLiteral("Print"));
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY2(driver.messages[0].title.startsWith(QStringLiteral("Error 75/")),
                 qPrintable(driver.messages[0].title));
        QVERIFY2(driver.messages[0].text.contains(pdf), qPrintable(driver.messages[0].text));
        QVERIFY2(driver.messages[0].text.contains(reason), qPrintable(driver.messages[0].text));
        QVERIFY2(!driver.messages[0].text.contains(QStringLiteral("~lumeno3-")),
                 qPrintable(driver.messages[0].text));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("%PDF-1.4 the sheet printed last week"));
        folder.verify({"out.pdf", "sheets.zdb"});
        QVERIFY(driver.unexpected.isEmpty());
    }

    void retryWritesThePdfAgain_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("failures");
        QTest::newRow("disk full, then room")
            << int(files::Step::Write) << ENOSPC << "the disk that holds it is full" << 1;
        QTest::newRow("disk full at two tries")
            << int(files::Step::Write) << ENOSPC << "the disk that holds it is full" << 2;
        QTest::newRow("sync fails once") << int(files::Step::Sync) << EIO << "Input/output error" << 1;
        QTest::newRow("rename fails once") << int(files::Step::Rename) << EACCES << "Permission denied" << 1;
        QTest::newRow("rights refused once")
            << int(files::Step::Rights) << EPERM << "Operation not permitted" << 1;
    }

    // Retry at the error prompt writes the whole sheet again over the old file once the disk lets it
    // (every failure says why); the work files of the failed tries are gone.
    void retryWritesThePdfAgain() {
        QFETCH(int, step);
        QFETCH(int, error);
        QFETCH(QString, reason);
        QFETCH(int, failures);
        ui::TestDriver driver;
        DataFile file;
        file.slide(2, QStringLiteral("S-2"));
        file.set(2, 0);
        file.counts(2, 0, {1, 2, 3, 4});
        const QString pdf = file.dir.filePath(QStringLiteral("out.pdf"));
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("%PDF-1.4 the sheet printed last week");
        old.close();
        FrmRefSlides bank;
        QVERIFY(selectSlide(bank, 2));
        int failing = failures;
        files::setFaultHook(
            [&](files::Step s, const QString&) { return failing > 0 && int(s) == step ? error : 0; });
        // The user makes room (or the disk recovers) while the error is up.
        driver.whileMessageShown = [&](const ui::RecordedMessage&) { --failing; };
        expectPrintWindow(driver);
        driver.answerFile(pdf);
        for (int i = 0; i < failures; ++i)
            driver.answer(ui::Result::Retry);
        bank.tb1_ButtonClick(QStringLiteral("Print"));
        QCOMPARE(driver.messages.size(), failures);
        for (const ui::RecordedMessage& m : driver.messages) {
            QVERIFY2(m.title.startsWith(QStringLiteral("Error 75/")), qPrintable(m.title));
            QVERIFY2(m.text.contains(pdf) && m.text.contains(reason), qPrintable(m.text));
        }
        QCOMPARE(pdfPageCount(pdf), 1);
        QCOMPARE(QDir(file.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"out.pdf", "sheets.zdb"}));
        QVERIFY(driver.unexpected.isEmpty());
    }
};

QTEST_MAIN(TestReports)
#include "test_reports.moc"
