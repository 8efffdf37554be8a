// The report document: widths, paragraphs and tables, rows that never split, incremental pagination,
// the page-number footer, drawing, and printing it through a print job to a PDF file.

#include "platform/document/Document.h"
#include "platform/ui/Printing.h"
#include "platform/ui/TestDriver.h"

#include "support/Pdf.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Width = 1500;

// A document with a one-row table of three columns and `rows` more rows appended below the caret.
int tableWithRows(doc::Document& d, int rows) {
    const int id = d.insertTable(1, 3);
    d.setCellAttribute(id, 0, 0, doc::CellAttribute::Width, Width);
    d.setCellAttribute(id, 0, 0, doc::CellAttribute::TopGap, 30);
    d.setCellAttribute(id, 0, 0, doc::CellAttribute::BottomGap, 30);
    for (int r = 0; r < rows; ++r) {
        const int row = d.insertRow();
        for (int c = 1; c <= 3; ++c) {
            d.moveCaretToCell(id, row, c);
            d.insertText(QStringLiteral("r%1c%2").arg(row).arg(c));
        }
    }
    return id;
}

// Which page each row of the table is on.
QList<int> pagesOfRows(const doc::Document& d, int table) {
    QList<int> pages;
    for (int r = 1; r <= d.rowCount(table); ++r)
        pages << d.pageOfRow(table, r);
    return pages;
}

QImage renderedPage(const doc::Document& d, int page, int Dpi = 96) {
    QImage image(d.pageWidth() * Dpi / doc::TwipsPerInch, d.pageHeight() * Dpi / doc::TwipsPerInch,
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(Dpi / 0.0254));
    image.setDotsPerMeterY(qRound(Dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    d.renderPage(painter, page);
    return image;
}

constexpr int SheetRows = 140;
constexpr int Yellow = 0xFFFF00;
constexpr int White = 0xFFFFFF;

QString sheetCell(int row, int col) {
    if (col == 4 && row % 10 == 0)
        return QStringLiteral("a text long enough to wrap in its cell, row %1").arg(row);
    return QStringLiteral("r%1 c%2").arg(row).arg(col);
}

// A sheet of four columns and a footer, its rows in Arial 9 with gaps above and below and the second
// cell of every third row yellow, the others white. In order: each row formatted first, then its
// cells written left to right. Otherwise: each cell written in two pieces from the right, the second
// pieces after the others, and the row formatted cell by cell once its text is in.
int writeSheet(doc::Document& d, bool inOrder) {
    d.setFooter(true, 567);
    d.editFooter();
    d.insertText(QStringLiteral("Page "));
    d.insertPageNumberField();
    d.editMainText();
    const int id = d.insertTable(1, 4);
    d.setCellAttribute(id, 0, 0, doc::CellAttribute::Width, 2500);
    d.setCellAttribute(id, 0, 0, doc::CellAttribute::FrameWidth, 10);
    const doc::CharFormat rowFormat{QStringLiteral("Arial"), 9, false, false, 0};
    for (int r = 2; r <= SheetRows + 1; ++r) {
        d.insertRow();
        const int background = r % 3 == 0 ? Yellow : White;
        if (inOrder) {
            d.setRowFormat(id, r, rowFormat);
            d.setCellAttribute(id, r, 0, doc::CellAttribute::TopGap, 30);
            d.setCellAttribute(id, r, 0, doc::CellAttribute::BottomGap, 30);
            d.setCellAttribute(id, r, 2, doc::CellAttribute::Background, background);
            for (int c = 1; c <= 4; ++c) {
                d.moveCaretToCell(id, r, c);
                d.insertText(sheetCell(r, c));
            }
            continue;
        }
        for (int c = 4; c >= 1; --c) {
            d.moveCaretToCell(id, r, c);
            d.insertText(sheetCell(r, c).left(3));
        }
        for (int c = 1; c <= 4; ++c) {
            d.moveCaretToCell(id, r, c);
            d.insertText(sheetCell(r, c).mid(3));
            d.setCellAttribute(id, r, c, doc::CellAttribute::BottomGap, 30);
            d.setCellAttribute(id, r, c, doc::CellAttribute::TopGap, 30);
        }
        d.setCellAttribute(id, r, 2, doc::CellAttribute::Background, background);
        d.setRowFormat(id, r, rowFormat);
    }
    return id;
}

// Per row its page, per cell its text and attributes.
QStringList inspected(const doc::Document& d, int table) {
    QStringList rows;
    for (int r = 1; r <= d.rowCount(table); ++r) {
        QStringList row{QString::number(d.pageOfRow(table, r))};
        for (int c = 1; c <= d.columnCount(table); ++c) {
            row << d.cellText(table, r, c);
            for (const auto a :
                 {doc::CellAttribute::Width, doc::CellAttribute::Background, doc::CellAttribute::FrameWidth,
                  doc::CellAttribute::TopGap, doc::CellAttribute::BottomGap})
                row << QString::number(d.cellAttribute(table, r, c, a));
        }
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestDocument : public QObject {
    Q_OBJECT
private slots:
    void widthsFromMillimetres_data() {
        QTest::addColumn<double>("mm");
        QTest::addColumn<int>("twips");
        QTest::newRow("half goes to even") << 15.0 << 850;
        QTest::newRow("17") << 17.0 << 964;
        QTest::newRow("19") << 19.0 << 1077;
        QTest::newRow("21") << 21.0 << 1191;
        QTest::newRow("23") << 23.0 << 1304;
        QTest::newRow("66") << 66.0 << 3742;
        QTest::newRow("77") << 77.0 << 4366;
    }
    void widthsFromMillimetres() {
        QFETCH(double, mm);
        QFETCH(int, twips);
        QCOMPARE(doc::mmToTwips(mm), twips);
    }

    // Line feeds end paragraphs that keep the formatting; an empty paragraph at the caret gives way to
    // a table; a form feed starts a new page.
    void paragraphsTablesAndPageBreaks() {
        doc::Document d;
        d.setFace(QStringLiteral("Times New Roman"));
        d.setPoints(12);
        d.setBold(true);
        d.setAlignment(doc::AlignCentre);
        d.insertText(QStringLiteral("Title\n\nBody\n"));
        d.setPoints(9);
        d.insertText(QStringLiteral("\n"));
        const QList<doc::ParagraphView> before = d.paragraphs();
        QCOMPARE(before.size(), 5);
        QCOMPARE(before[0].text, QStringLiteral("Title"));
        QCOMPARE(before[1].text, QString());
        QCOMPARE(before[1].format.face, QStringLiteral("Times New Roman"));
        QVERIFY(before[1].format.bold);
        QCOMPARE(before[1].alignment, int(doc::AlignCentre));
        QCOMPARE(before[3].format.points, 9.0);

        const int upper = d.insertTable(1, 2);
        d.moveCaretToEnd();
        const int lower = d.insertTable(1, 2);
        QCOMPARE(d.paragraphs().size(), 4); // the empty paragraph at the caret made way for the table
        QCOMPARE(d.pageOfRow(upper, 1), 1);

        d.moveCaretToEnd();
        d.insertText(QStringLiteral("\f"));
        QCOMPARE(d.pageCount(), 2);
        const int next = d.insertTable(1, 2);
        QCOMPARE(d.pageOfRow(lower, 1), 1);
        QCOMPARE(d.pageOfRow(next, 1), 2);
    }

    // Rows never split: a row that does not fit starts the next page. Layout kept row by row as rows
    // are appended agrees with a layout of the whole document, and deleting the row that spilled
    // gives the page back.
    void rowsPaginateIncrementally() {
        doc::Document d;
        d.setFooter(true, 567);
        const int id = d.insertTable(1, 3);
        QList<int> incremental{d.pageOfRow(id, 1)};
        int spill = 0;
        for (int r = 0; r < 150; ++r) {
            const int row = d.insertRow();
            d.moveCaretToCell(id, row, 1);
            d.insertText(QStringLiteral("row %1").arg(row));
            incremental << d.pageOfRow(id, row);
            if (!spill && d.pageCount() == 2)
                spill = row;
        }
        QVERIFY(spill > 1);
        QCOMPARE(incremental.value(spill - 2), 1);
        QCOMPARE(incremental.value(spill - 1), 2);

        d.setMargins(567, 567, 567, 567); // the same layout, laid out afresh
        QCOMPARE(pagesOfRows(d, id), incremental);

        doc::Document small;
        const int t = small.insertTable(1, 3);
        while (small.pageCount() == 1)
            small.insertRow();
        small.moveCaretToCell(t, small.rowCount(t), 1);
        small.deleteRow();
        QCOMPARE(small.pageCount(), 1);
    }

    // The footer's page-number field shows each page's own number; writing the footer after the
    // document is complete does not move a page break.
    void pageNumberFooter() {
        doc::Document d;
        d.setFooter(true, 567);
        const int id = tableWithRows(d, 120);
        const int pages = d.pageCount();
        const QList<int> rowPages = pagesOfRows(d, id);
        QVERIFY(pages >= 2);
        d.editFooter();
        d.setAlignment(doc::AlignCentre);
        d.setPoints(10);
        d.insertText(QStringLiteral("Page "));
        d.insertPageNumberField();
        d.insertText(QStringLiteral(" of %1").arg(pages));
        d.editMainText();
        QCOMPARE(d.footerText(1), QStringLiteral("Page 1 of %1").arg(pages));
        QCOMPARE(d.footerText(2), QStringLiteral("Page 2 of %1").arg(pages));
        QCOMPARE(d.pageCount(), pages);
        QCOMPARE(pagesOfRows(d, id), rowPages);
    }

    // A sheet reads and draws the same, page by page, whichever order its cells' text, formats and
    // attributes were written in; a cell's attributes are its own, however many cells look alike.
    void sameSheetWhicheverOrderItIsWritten() {
        doc::Document inOrder;
        const int a = writeSheet(inOrder, true);
        doc::Document otherwise;
        const int b = writeSheet(otherwise, false);

        const QStringList rows = inspected(inOrder, a);
        QCOMPARE(inspected(otherwise, b), rows);
        QVERIFY(inOrder.pageCount() >= 3);
        QCOMPARE(otherwise.pageCount(), inOrder.pageCount());
        for (int r = 2; r <= SheetRows + 1; ++r) {
            for (int c = 1; c <= 4; ++c)
                QCOMPARE(inOrder.cellText(a, r, c), sheetCell(r, c));
            QCOMPARE(inOrder.cellAttribute(a, r, 2, doc::CellAttribute::Background),
                     r % 3 == 0 ? Yellow : White);
            QCOMPARE(inOrder.cellAttribute(a, r, 3, doc::CellAttribute::Background), -1);
        }
        QCOMPARE(inOrder.cellAttribute(a, 1, 1, doc::CellAttribute::TopGap), 0);
        QCOMPARE(otherwise.cellAttribute(b, 1, 1, doc::CellAttribute::TopGap), 0);
        for (int p = 1; p <= inOrder.pageCount(); ++p)
            QVERIFY2(renderedPage(otherwise, p) == renderedPage(inOrder, p), qPrintable(QString::number(p)));
    }

    // A coloured cell is filled on the page, its frame and text drawn in black.
    void drawsCellsWithBackgroundAndText() {
        doc::Document d;
        const int id = d.insertTable(1, 2);
        d.setCellAttribute(id, 0, 0, doc::CellAttribute::Width, 2000);
        d.setCellAttribute(id, 0, 0, doc::CellAttribute::FrameWidth, 10);
        d.setCellAttribute(id, 1, 2, doc::CellAttribute::Background, 0xFFFF00);
        d.moveCaretToCell(id, 1, 1);
        d.setPoints(20);
        d.insertText(QStringLiteral("WWWW"));
        QCOMPARE(d.cellAttribute(id, 1, 2, doc::CellAttribute::Background), 0xFFFF00);
        QCOMPARE(d.cellText(id, 1, 1), QStringLiteral("WWWW"));

        const QImage page = renderedPage(d, 1);
        const auto px = [](int twips) { return twips * 96 / doc::TwipsPerInch; };
        const int rowMiddle = px(567 + 200);
        QCOMPARE(page.pixelColor(px(567 + 3000), rowMiddle), QColor(255, 255, 0));
        int dark = 0;
        for (int x = px(567); x < px(567 + 2000); ++x)
            for (int y = px(567); y < px(567 + 400); ++y)
                dark += qGray(page.pixel(x, y)) < 100;
        QVERIFY2(dark > 50, "the text and frame of the first cell are drawn");
        QCOMPARE(page.pixelColor(px(567 + 6000), rowMiddle), QColor(Qt::white));
    }

    // A row's line under a filled cell is as thick as under a cell without a fill: the next row's
    // fill, white or coloured, does not cover half of it. The rows draw only their bottom lines, as
    // the sheets' rows do.
    void rowLinesStayWholeUnderFilledCells() {
        doc::Document d;
        const int id = d.insertTable(1, 3);
        d.setCellAttribute(id, 0, 0, doc::CellAttribute::Width, 2000);
        d.setCellAttribute(id, 0, 0, doc::CellAttribute::FrameWidth, 10);
        d.setCellAttribute(id, 0, 0, doc::CellAttribute::TopLine, 0);
        for (int r = 2; r <= 5; ++r) {
            d.insertRow();
            d.setCellAttribute(id, r, 0, doc::CellAttribute::TopGap, 30);
            d.setCellAttribute(id, r, 0, doc::CellAttribute::BottomGap, 30);
            d.setCellAttribute(id, r, 2, doc::CellAttribute::Background, r % 2 ? Yellow : 0xFF8080);
            d.setCellAttribute(id, r, 3, doc::CellAttribute::Background, White);
        }
        constexpr int Dpi = 288;
        const QImage page = renderedPage(d, 1, Dpi);
        const auto px = [](int twips) { return twips * Dpi / doc::TwipsPerInch; };
        // The dark pixels down the middle of each column: the bottom lines of its five rows (a line of
        // 10 twips is 2 pixels at 288 dpi) and nothing else.
        const auto darkDown = [&](int column) {
            const int x = px(567 + 2000 * column + 1000);
            int dark = 0;
            for (int y = 0; y < page.height(); ++y)
                dark += qGray(page.pixel(x, y)) < 100;
            return dark;
        };
        const int bare = darkDown(0);
        QVERIFY2(bare >= 5 * 2, qPrintable(QString::number(bare)));
        QCOMPARE(darkDown(1), bare);
        QCOMPARE(darkDown(2), bare);
        int yellow = 0;
        for (int y = 0; y < page.height(); ++y)
            yellow += page.pixel(px(567 + 3000), y) == QColor(Qt::yellow).rgb();
        QVERIFY(yellow > 0);
    }

    // A print job without a printer writes the PDF named in the save box, page by page; Cancel in the
    // save box prints nothing; an aborted job leaves an existing file as it was and no temporary file.
    void printJobToPdf() {
        ui::TestDriver driver;
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
        doc::Document d;
        d.setFooter(true, 567);
        tableWithRows(d, 120);
        const int pages = d.pageCount();
        {
            driver.answerFile(pdf);
            ui::PrintJob job(nullptr, QStringLiteral("REF"), dir.path(), QPageLayout::Portrait);
            QVERIFY(job.begin());
            for (int p = 1; p <= pages; ++p) {
                if (p > 1)
                    job.newPage();
                d.renderPage(job.painter(), p);
            }
            job.finish();
        }
        QCOMPARE(driver.fileBoxes.size(), 1);
        QCOMPARE(driver.fileBoxes[0].fileName, QStringLiteral("REF.pdf"));
        QCOMPARE(driver.fileBoxes[0].folder, dir.path());
        QVERIFY(driver.fileBoxes[0].confirmOverwrite);
        QCOMPARE(pdfPageCount(pdf), pages);

        {
            driver.answerFile(QString());
            ui::PrintJob job(nullptr, QStringLiteral("REF"), dir.path(), QPageLayout::Portrait);
            QVERIFY(!job.begin());
        }
        {
            driver.answerFile(pdf);
            ui::PrintJob job(nullptr, QStringLiteral("REF"), dir.path(), QPageLayout::Landscape);
            QVERIFY(job.begin());
            d.renderPage(job.painter(), 1);
            job.abort();
        }
        QCOMPARE(pdfPageCount(pdf), pages);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("sheet.pdf")});
    }
};

QTEST_MAIN(TestDocument)
#include "test_document.moc"
