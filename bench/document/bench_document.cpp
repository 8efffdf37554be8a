// Building and paginating a record sheet of 10,000 and of 100,000 rows (heading, column header repeated
// on every page, rows appended one by one with the page count read after each), in alternating rounds
// whose median processor times are compared, so that other work on the machine does not sway them; the memory
// the 100,000-row sheet holds and the peak it reaches while built, per row; then drawing the 10,000-row sheet
// page by page into a PDF file while watching how much memory the drawing takes. Run:
// QT_QPA_PLATFORM=offscreen bench_document

#include "platform/document/Document.h"
#include "reports/ReportDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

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

constexpr int SmallRows = 10000;
constexpr int LargeRows = 100000;
constexpr int Rounds = 5;

// Bytes the heap has handed out and not taken back.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == field + ":" && status >> value)
            return value;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// How much the peak resident size (VmHWM) grows over a stretch of work, in kB. The peak is started again
// from the present size where the system allows it; elsewhere the lifetime peak is all there is, and a
// stretch that stays below an earlier peak shows no growth.
class PeakWatch {
public:
    PeakWatch() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        m_reset = clear.good();
        m_before = statusKilobytes(m_reset ? "VmRSS" : "VmHWM");
    }
    long grownKilobytes() const { return statusKilobytes("VmHWM") - m_before; }
    bool reset() const { return m_reset; }

private:
    bool m_reset = false;
    long m_before = 0;
};

// Processor time the calling thread has used: the machine's other work does not count against it.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Built {
    double seconds = 0;    // elapsed
    double cpuSeconds = 0; // processor time of the building thread
    int pages = 0;
    double heldBytesPerRow = 0; // heap the finished sheet holds
    double peakBytesPerRow = 0; // growth of the peak resident size while it was built
    bool peakReset = false;     // that peak was started again at the build's start
};

Built build(int rows) {
    Built b;
    const PeakWatch peak;
    const size_t heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadSeconds();
    const auto tx1 = buildSheet(rows);
    b.pages = tx1->pageCount();
    b.cpuSeconds = threadSeconds() - cpuStart;
    b.seconds = timer.nsecsElapsed() / 1e9;
    b.heldBytesPerRow = double(heapInUse() - heapBefore) / rows;
    b.peakBytesPerRow = peak.grownKilobytes() * 1024.0 / rows;
    b.peakReset = peak.reset();
    return b;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    build(200); // fonts and metrics loaded once before timing
    std::vector<double> small;
    std::vector<double> large;
    Built largest;
    for (int round = 1; round <= Rounds; ++round) {
        const Built s = build(SmallRows);
        const Built l = build(LargeRows);
        std::printf("round %d: build %d rows %.3f s (processor %.3f s, %d pages), %d rows %.3f s (processor "
                    "%.3f s, %d pages)\n",
                    round, SmallRows, s.seconds, s.cpuSeconds, s.pages, LargeRows, l.seconds, l.cpuSeconds,
                    l.pages);
        small.push_back(s.cpuSeconds);
        large.push_back(l.cpuSeconds);
        if (round == 1)
            largest = l;
    }
    std::printf("memory of the %d-row sheet: %.0f bytes a row held when built, peak resident size grew by "
                "%.0f bytes a row while building%s\n",
                LargeRows, largest.heldBytesPerRow, largest.peakBytesPerRow,
                largest.peakReset ? "" : " (lifetime peak: it cannot be started again here)");

    QTemporaryDir dir;
    const auto tx1 = buildSheet(SmallRows);
    const PeakWatch peak;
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
    const long grown = peak.grownKilobytes();
    std::printf("render %d rows to PDF: %.3f s, %d pages, peak memory grew by %ld kB (%.1f kB a page)\n",
                SmallRows, timer.nsecsElapsed() / 1e9, tx1->pageCount(), grown,
                double(grown) / tx1->pageCount());
    const double ratio = median(large) / median(small);
    std::printf("ratio %d/%d rows build (processor time, medians of %d rounds): %.2f (at most 11)\n",
                LargeRows, SmallRows, Rounds, ratio);
    return ratio <= 11 ? 0 : 1;
}
