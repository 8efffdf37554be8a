// Building and paginating a record sheet of 1,000 and of 10,000 rows (heading, column header repeated
// on every page, rows appended one by one with the page count read after each), then drawing the
// 10,000-row sheet page by page into a PDF file while watching how much memory the drawing takes.
// Run: QT_QPA_PLATFORM=offscreen bench_document

#include "platform/document/Document.h"
#include "reports/ReportDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

const reports::ColumnHeader Header{
    {{"Date", 19}, {"Counter", 19}, {"Analysis Details", 77}, {"Reference Values", 66}},
    {{"", 19},
     {"", 19},
     {"Graticule Area mm²", 20},
     {"Fields", 17},
     {"Fibres", 17},
     {"Fibres/mm²", 23},
     {"Mean", 15},
     {"E.S.D.", 15},
     {"S.D.", 15},
     {"Suitability", 21}}};

std::unique_ptr<doc::Document> buildSheet(int rows) {
    auto tx1 = std::make_unique<doc::Document>();
    tx1->setFooter(true, 567);
    reports::HeadingDetails heading;
    heading.kind = "REF";
    heading.company = "Bench Laboratory";
    heading.slideNo = 1;
    heading.slideId = "B-1";
    heading.rulesName = "ERM";
    reports::WriteReportHeading(*tx1, heading);
    reports::SheetTable table(*tx1, [](doc::Document& d) { return reports::writeColumnHeader(d, Header); });
    table.start();
    for (int i = 0; i < rows; ++i) {
        const bool limitRow = i % 10 == 9;
        QStringList cells{
            QString("%1/03/2021").arg(i % 28 + 10), "ABC", "0.00785", "100", QString::number(40 + i % 60),
            QString::number(50 + i % 60) + ".5"};
        if (limitRow)
            cells << "15.0"
                  << "4.2"
                  << "1.27"
                  << "8.5% OK";
        table.appendRow(cells);
    }
    return tx1;
}

double buildSeconds(int rows, int& pages) {
    QElapsedTimer timer;
    timer.start();
    const auto tx1 = buildSheet(rows);
    pages = tx1->pageCount();
    return timer.nsecsElapsed() / 1e9;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    buildSeconds(200, *std::make_unique<int>()); // fonts and metrics loaded once before timing
    int smallPages = 0;
    int largePages = 0;
    const double small = buildSeconds(1000, smallPages);
    const double large = buildSeconds(10000, largePages);
    std::printf("build 1000 rows: %.3f s, %d pages\n", small, smallPages);
    std::printf("build 10000 rows: %.3f s, %d pages\n", large, largePages);

    QTemporaryDir dir;
    const auto tx1 = buildSheet(10000);
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    {
        QPdfWriter pdf(dir.filePath("sheet.pdf"));
        pdf.setResolution(1200);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&pdf);
        for (int page = 1; page <= tx1->pageCount(); ++page) {
            if (page > 1)
                pdf.newPage();
            tx1->renderPage(painter, page);
        }
    }
    const long after = peakKilobytes();
    std::printf("render 10000 rows to PDF: %.3f s, %d pages, peak memory grew by %ld kB (%.1f kB a page)\n",
                timer.nsecsElapsed() / 1e9, tx1->pageCount(), after - before,
                double(after - before) / tx1->pageCount());
    const double ratio = large / small;
    std::printf("ratio 10000/1000 rows build: %.2f (at most 11)\n", ratio);
    return ratio <= 11 ? 0 : 1;
}
