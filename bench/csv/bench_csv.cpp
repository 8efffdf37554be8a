// The data grid's CSV export of CountData at two sizes of data file (100,000 and 1,000,000 counts by
// default): the time of the export beside two SQLite C-API loops that write the same CSV text (and
// sync it, as the export does), in alternating rounds (the best of each counts): one that formats each
// value through the program's own text functions, and a lean writer that formats the values straight
// into a line with snprintf and writes it with fwrite. Then a check that the files hold the same
// bytes, and the export's peak memory above the open grid's. Run:
// QT_QPA_PLATFORM=offscreen bench_csv [counts...]

#include "admin/GridCsv.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"

#include "../common/ProcessStatus.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::statusKb;

void exec(sqlite3* handle, const char* sql, int counts = 0) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(handle));
        std::exit(1);
    }
    if (sqlite3_bind_parameter_count(s) > 0)
        sqlite3_bind_int(s, 1, counts);
    if (sqlite3_step(s) != SQLITE_DONE) {
        std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(handle));
        std::exit(1);
    }
    sqlite3_finalize(s);
}

// Counts of 200 counters on 10,000 slides over twenty years, with comments on some and the null
// fields a real file has, made in one statement on the program's own connection.
void fillDataFile(const QString& path, int counts) {
    auto database = db::Database::open(path);
    sqlite3* handle = database->handle();
    exec(handle, "BEGIN");
    exec(handle, "with recursive k(i) as (select 0 union all select i + 1 from k where i < 199) "
                 "insert into Counters (id, Name, MicNo, Trainee, Current) "
                 "select printf('C%03d', i), 'Counter ' || i, 'M1', 0, 1 from k");
    exec(handle, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 10000) "
                 "insert into Slides (SlideNo, SlideID, Rules) select i, 'S-' || i, 1 from k");
    exec(handle,
         "with recursive k(i) as (select 0 union all select i + 1 from k where i < ? - 1) "
         "insert into CountData (Counter, WeekNo, SlideNo, SetNo, DateCounted, Area, NoOfFields, Fibres, "
         "Density, n, ESD, PV, Mean6, pvpercent, Status, Comment) "
         "select printf('C%03d', i % 200), (i / 200) % 52 + 1, (i / 7) % 10000 + 1, (i / 3) % 5 + 1, "
         "date('2000-01-01', '+' || (i * 7300 / ?1) || ' days'), 0.00785, 100, 40 + i % 61, "
         "(40 + i % 61) / 0.785, 10 + i % 3, 12.5 + (i % 13) / 7.0, (i % 41 - 20) / 8.0, (i % 23) / 9.0, "
         "60 + i % 40, case when i % 9 = 0 then 2 end, "
         "case when i % 7 = 0 then 'checked, \"twice\"' end from k",
         counts);
    exec(handle, "COMMIT");
    database->close();
}

// Starts the peak (VmHWM) afresh at the present use; false where the kernel does not allow it.
bool resetPeak() {
    QFile refs("/proc/self/clear_refs");
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

enum class Kind { Flag, Whole, Single, Double, Date, Text };

Kind kindOf(const char* declared) {
    const QByteArray d = QByteArray(declared ? declared : "").toUpper();
    if (d.startsWith("BIT"))
        return Kind::Flag;
    if (d.startsWith("BYTE") || d.startsWith("SHORT") || d.startsWith("LONG") || d.startsWith("COUNTER") ||
        d.startsWith("INT"))
        return Kind::Whole;
    if (d.startsWith("SINGLE"))
        return Kind::Single;
    if (d.startsWith("DOUBLE"))
        return Kind::Double;
    if (d.startsWith("DATETIME"))
        return Kind::Date;
    return Kind::Text;
}

int digits(const char* text, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i)
        n = n * 10 + (text[i] - '0');
    return n;
}

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss", as the data file stores dates: a day alone, or a day and time.
QVariant isoDateTime(const char* text, int size) {
    const QDate date(digits(text, 4), digits(text + 5, 2), digits(text + 8, 2));
    if (size == 10)
        return date;
    return QDateTime(date, QTime(digits(text + 11, 2), digits(text + 14, 2), digits(text + 17, 2)));
}

QVariant valueOf(sqlite3_stmt* s, int i, Kind kind) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        const int size = sqlite3_column_bytes(s, i);
        if (kind == Kind::Date && (size == 10 || size == 19))
            return isoDateTime(text, size);
        return QString::fromUtf8(text, size);
    }
    default:
        break;
    }
    switch (kind) {
    case Kind::Flag:
        return sqlite3_column_double(s, i) != 0.0;
    case Kind::Whole:
        return int(sqlite3_column_int64(s, i));
    case Kind::Single:
        return float(sqlite3_column_double(s, i));
    default:
        return sqlite3_column_double(s, i);
    }
}

// The plain loop: one prepared statement stepped through, each value put in the export's text form,
// the lines written through a stdio buffer and the file synced.
void plainLoop(const QString& dataFile, const QString& csv) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(handle, "SELECT * FROM CountData ORDER BY rowid", -1, &s, nullptr);
    const int columns = sqlite3_column_count(s);
    std::vector<Kind> kinds;
    QStringList fields;
    for (int i = 0; i < columns; ++i) {
        kinds.push_back(kindOf(sqlite3_column_decltype(s, i)));
        fields << QString::fromUtf8(sqlite3_column_name(s, i));
    }
    FILE* out = std::fopen(QFile::encodeName(csv).constData(), "wb");
    QByteArray line = text::toCp1252(admin::csvLine(fields));
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
    while (sqlite3_step(s) == SQLITE_ROW) {
        fields.clear();
        for (int i = 0; i < columns; ++i)
            fields << admin::csvValue(valueOf(s, i, kinds[size_t(i)]));
        line.clear();
        text::appendCp1252(line, admin::csvLine(fields));
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
    }
    std::fflush(out);
    ::fsync(::fileno(out));
    std::fclose(out);
    sqlite3_finalize(s);
    sqlite3_close(handle);
}

// Windows-1252 bytes of the characters 0x80-0x9F of the code page, by their Unicode number.
constexpr struct {
    char16_t unicode;
    unsigned char byte;
} kCp1252Extra[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
                    {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
                    {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
                    {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
                    {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
                    {0x017E, 0x9E}, {0x0178, 0x9F}};

// UTF-8 text as Windows-1252 bytes, in quotation marks (its own doubled) when it holds a comma, a
// quotation mark, CR or LF.
void leanText(std::string& line, const unsigned char* text, int size) {
    const bool quoted = std::any_of(
        text, text + size, [](unsigned char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (quoted)
        line += '"';
    for (int i = 0; i < size;) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            if (c == '"')
                line += '"';
            line += char(c);
            ++i;
            continue;
        }
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t code = c & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < size; ++k)
            code = (code << 6) | (text[i + k] & 0x3F);
        i += length;
        char byte = '?';
        if (code >= 0xA0 && code <= 0xFF)
            byte = char(code);
        for (const auto& extra : kCp1252Extra) {
            if (extra.unicode == code)
                byte = char(extra.byte);
        }
        line += byte;
    }
    if (quoted)
        line += '"';
}

// A number as the export writes it: a blank or the minus sign, the digits without a zero before
// the point, a blank. The bench's figures need no exponent.
void leanNumber(std::string& line, double value, int significant) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "% .*g ", significant, value);
    if (n > 3 && buf[1] == '0' && buf[2] == '.') {
        line += buf[0];
        line.append(buf + 2, size_t(n - 2));
    } else {
        line.append(buf, size_t(n));
    }
}

// The lean writer: SELECT * prepared on the C API, each value formatted by its declared type into a
// line with snprintf, the CR LF lines written with fwrite and the file synced.
void leanWriter(const QString& dataFile, const QString& csv) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(handle, "SELECT * FROM CountData ORDER BY rowid", -1, &s, nullptr);
    const int columns = sqlite3_column_count(s);
    std::vector<Kind> kinds;
    std::string line;
    for (int i = 0; i < columns; ++i) {
        kinds.push_back(kindOf(sqlite3_column_decltype(s, i)));
        line += i ? "," : "";
        line += sqlite3_column_name(s, i);
    }
    line += "\r\n";
    FILE* out = std::fopen(QFile::encodeName(csv).constData(), "wb");
    std::fwrite(line.data(), 1, line.size(), out);
    while (sqlite3_step(s) == SQLITE_ROW) {
        line.clear();
        for (int i = 0; i < columns; ++i) {
            if (i)
                line += ',';
            const int storage = sqlite3_column_type(s, i);
            if (storage == SQLITE_NULL)
                continue;
            const Kind kind = kinds[size_t(i)];
            if (storage == SQLITE_TEXT) {
                const unsigned char* text = sqlite3_column_text(s, i);
                const int size = sqlite3_column_bytes(s, i);
                char buf[32];
                if (kind == Kind::Date && size == 10) {
                    line.append(buf, size_t(std::snprintf(buf, sizeof buf, "%.2s/%.2s/%.4s", text + 8,
                                                          text + 5, text)));
                } else if (kind == Kind::Date && size == 19) {
                    line.append(buf, size_t(std::snprintf(buf, sizeof buf, "%.2s/%.2s/%.4s %.8s", text + 8,
                                                          text + 5, text, text + 11)));
                } else {
                    leanText(line, text, size);
                }
                continue;
            }
            switch (kind) {
            case Kind::Flag:
                line += sqlite3_column_double(s, i) != 0.0 ? "True" : "False";
                break;
            case Kind::Whole: {
                char buf[32];
                line.append(buf,
                            size_t(std::snprintf(buf, sizeof buf, "% lld ", sqlite3_column_int64(s, i))));
                break;
            }
            case Kind::Single:
                leanNumber(line, double(float(sqlite3_column_double(s, i))), 7);
                break;
            default:
                leanNumber(line, sqlite3_column_double(s, i), 15);
                break;
            }
        }
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
    ::fsync(::fileno(out));
    std::fclose(out);
    sqlite3_finalize(s);
    sqlite3_close(handle);
}

bool sameBytes(const QString& a, const QString& b) {
    QFile x(a), y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size())
        return false;
    while (!x.atEnd()) {
        if (x.read(1 << 20) != y.read(1 << 20))
            return false;
    }
    return true;
}

constexpr int Rounds = 3;

long maxRssKb() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

struct Figures {
    double exportSeconds = 0;
    double loopSeconds = 0;
    double leanSeconds = 0;
};

Figures measure(const QString& folder, int counts) {
    const QString path = folder + QStringLiteral("/bench%1.zdb").arg(counts);
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/KVX.pro", path)) {
        std::fprintf(stderr, "KVX.pro is missing beside bench_csv\n");
        std::exit(1);
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QElapsedTimer t;
    t.start();
    fillDataFile(path, counts);
    std::printf("\n%d counts: data file made in %.1f s (%.0f MB)\n", counts, seconds(t),
                double(QFileInfo(path).size()) / 1e6);

    const long beforeGrid = statusKb("VmRSS:");
    grid::DataControl grid;
    grid.setDatabaseName(path);
    grid.setRecordSource(QStringLiteral("CountData"));
    t.restart();
    grid.refresh();
    const long withGrid = statusKb("VmRSS:");
    std::printf("grid open                        %.2f s, %ld MB for its rows\n", seconds(t),
                (withGrid - beforeGrid) / 1024);

    ui::TestDriver driver;
    const QString exported = folder + QStringLiteral("/export%1.csv").arg(counts);
    const QString plain = folder + QStringLiteral("/plain%1.csv").arg(counts);
    const QString lean = folder + QStringLiteral("/lean%1.csv").arg(counts);
    bool peakReset = false;
    long maxRssBefore = 0;
    // Rounds alternate, so that neither side has the warmer caches; the best of each counts.
    Figures f{1e300, 1e300, 1e300};
    bool exportedOk = true;
    long peak = 0;
    for (int round = 0; round < Rounds; ++round) {
        t.restart();
        plainLoop(path, plain);
        f.loopSeconds = std::min(f.loopSeconds, seconds(t));
        t.restart();
        leanWriter(path, lean);
        f.leanSeconds = std::min(f.leanSeconds, seconds(t));
        driver.answer(ui::Result::OK);
        if (round == 0) {
            peakReset = resetPeak();
            maxRssBefore = maxRssKb();
        }
        t.restart();
        exportedOk = admin::ExportGridCsv(exported, grid.recordset()) && exportedOk;
        f.exportSeconds = std::min(f.exportSeconds, seconds(t));
        if (round == 0)
            peak = peakReset ? statusKb("VmHWM:") : maxRssKb();
    }

    std::printf("export, best of %d                %.2f s%s\n", Rounds, f.exportSeconds,
                exportedOk ? "" : " (FAILED)");
    std::printf("C-API loop, same text, synced    %.2f s\n", f.loopSeconds);
    std::printf("lean C-API writer, synced        %.2f s\n", f.leanSeconds);
    std::printf("same bytes                       %s (%.0f MB)\n", sameBytes(exported, plain) ? "yes" : "NO",
                double(QFileInfo(exported).size()) / 1e6);
    std::printf("same bytes as the lean writer    %s\n", sameBytes(exported, lean) ? "yes" : "NO");
    if (peakReset)
        std::printf("export peak above the open grid  %.1f MB\n", double(peak - withGrid) / 1024);
    else
        std::printf("export peak above the open grid  %.1f MB (max RSS before %ld kB: only a rise shows)\n",
                    double(peak - maxRssBefore) / 1024, maxRssBefore);
    std::printf("export / C-API loop              %.2f\n", f.exportSeconds / f.loopSeconds);
    std::printf("export / lean C-API writer       %.2f\n", f.exportSeconds / f.leanSeconds);
    QFile::remove(exported);
    QFile::remove(plain);
    QFile::remove(lean);
    return f;
}

// 1000000 as "1M", 100000 as "100k".
std::string sizeName(int counts) {
    if (counts % 1000000 == 0)
        return std::to_string(counts / 1000000) + "M";
    if (counts % 1000 == 0)
        return std::to_string(counts / 1000) + "k";
    return std::to_string(counts);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000};
    QTemporaryDir dir;
    Figures last;
    for (int counts : sizes)
        last = measure(dir.path(), counts);
    std::printf("\nratio export / C-API loop: %.2f\n", last.exportSeconds / last.loopSeconds);
    std::printf("ratio export %s / lean C-API writer: %.2f\n", sizeName(sizes.back()).c_str(),
                last.exportSeconds / last.leanSeconds);
    return 0;
}
