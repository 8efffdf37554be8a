/*
 * Builds a document of paragraphs, tables and page breaks with one footer, edits it at a caret,
 * places it on pages in twips and draws a page with a QPainter. An edit changes the blocks and
 * calls invalidate, which moves the end of the finished layout back; nothing is placed at that
 * moment. The queries that need pages run layout first, and it resumes from that point. An edit
 * must therefore invalidate from its first changed block or row, and clear a changed row's
 * heightKnown, or old places stay in use. Measuring and drawing share breakLines, so both find the
 * same lines.
 */
#include "platform/document/Document.h"

#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace doc {

// Works at 56.7 twips to the millimetre: 10 mm give 567 and 20 mm give 1134, the default margin
// and tab step below.
qint32 mmToTwips(double mm) {
    return text::cLng(text::roundTo(mm * 56.7, 10));
}

namespace {

// In twips at the rate of mmToTwips: 210 mm give 11907, and 297 mm give 16839.9, kept here as
// 16840.
constexpr int A4Width = 11907;
constexpr int A4Height = 16840;
constexpr int DefaultMargin = 567;
constexpr int DefaultTabStep = 1134;
// Space between a cell's side borders and its text.
constexpr int CellSideGap = 60;

// The device whose metrics lay the document out: 1440 dots per inch, so that one dot is one twip.
class TwipsDevice : public QPaintDevice {
public:
    // There is nothing to paint on: the device exists to be measured against, and font metrics ask
    // it for its resolution alone.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return A4Height;
        case PdmWidthMM:
        case PdmHeightMM:
            // An inch is 25.4 mm, written as 254 / 10 to stay in whole numbers: 16840 * 254 /
            // 14400 gives 297.
            return A4Height * 254 / (TwipsPerInch * 10);
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return TwipsPerInch;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this ratio as a fixed-point number, so the answer for a ratio of 1 is the
            // scale itself.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

const TwipsDevice& twipsDevice() {
    // Built at the first call and shared from then on by the metrics of all formats.
    static const TwipsDevice device;
    return device;
}

// A font sized in twips: on the layout device and on a painter scaled to twips it has the same size.
QFont fontOf(const CharFormat& f) {
    QFont font(f.face);
    // A pixel is one twip here, so 10 points become 200 pixels. The size is rounded to the nearest
    // whole one and kept at 1 or more, because QFont refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(f.points * TwipsPerPoint + 0.5)));
    font.setBold(f.bold);
    font.setUnderline(f.underline);
    // Hinting fits glyphs to the pixel grid of the device at hand; without it the widths measured
    // on the layout device still hold on a painter of another resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A character format and a cell's style are kept once in the document's tables and named by number
// wherever they are used, so that the rows of a long sheet share them instead of each holding copies.
using FormatId = quint32;
using StyleId = quint32;

// Stops at the multiples of the default step, 1134, 2268, 3402 and so on, the same grid
// nextTabStop continues past the last stop.
std::array<int, TabStopCount> defaultTabs() {
    std::array<int, TabStopCount> tabs{};
    for (int i = 0; i < TabStopCount; ++i)
        tabs[i] = DefaultTabStep * (i + 1);
    return tabs;
}

// The defaulted comparison matters beyond this type: CellStyle's comparison includes it, so two
// cells that differ in a single tab stop get two styles.
struct ParaStyle {
    FormatId mark = 0; // the format of the paragraph's end: the height of an empty paragraph
    int alignment = AlignLeft;
    std::array<int, TabStopCount> tabs = defaultTabs();
    bool operator==(const ParaStyle&) const = default;
};

// Lengths are in twips. This is the key of the style table, so a field added here is compared
// without further work, but CellStyleHash lists its fields by hand and has to be extended to
// spread the new values.
struct CellStyle {
    int width = DefaultTabStep;
    // An RGB value; a negative one means no fill, while 0 is black and is painted.
    int background = -1;
    int frame = 0;
    // A negative width means the line follows `frame`; 0 removes the line even when the cell has a
    // frame. The bottom line works alike.
    int topLine = -1;
    int bottomLine = -1;
    int topGap = 0;
    int bottomGap = 0;
    ParaStyle para;
    bool operator==(const CellStyle&) const = default;
};

// The seed's own shifted bits take part in each step, so the order of the values counts: a width
// of 5 with a frame of 0 hashes differently from the reverse in the ordinary case.
void mixHash(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

struct FormatHash {
    size_t operator()(const CharFormat& f) const {
        size_t h = qHash(f.face);
        mixHash(h, qHash(f.points));
        // The two flags share one number: bold is bit 0 and underline bit 1, so underlined text
        // gives 2 and bold underlined text 3.
        mixHash(h, size_t(f.bold) | size_t(f.underline) << 1);
        mixHash(h, size_t(f.baseline));
        return h;
    }
};

struct CellStyleHash {
    size_t operator()(const CellStyle& s) const {
        size_t h = 0;
        for (int v : {s.width, s.background, s.frame, s.topLine, s.bottomLine, s.topGap, s.bottomGap,
                      static_cast<int>(s.para.mark), s.para.alignment})
            mixHash(h, size_t(v));
        for (int t : s.para.tabs)
            mixHash(h, size_t(t));
        return h;
    }
};

// A stretch of text in one format, as line breaking reads it from a paragraph or a cell.
struct RunView {
    // Points into the string of the paragraph or row it was made from, so a view must be used up
    // before that text is edited or goes away.
    QStringView text;
    FormatId format;
    bool pageField;
};

struct Run {
    QString text;
    FormatId format = 0;
    // Marks a page-number field: the run's own text is then a placeholder, and the page number is
    // measured and drawn in its place.
    bool pageField = false;
};

// A paragraph of the main text or the footer.
struct Paragraph {
    std::vector<Run> runs;
    ParaStyle style;

    // No runs means no text, because append adds no run for an empty string.
    bool empty() const { return runs.empty(); }
    // The paragraph's text with page-number fields showing page.
    QString text(int page) const {
        QString out;
        for (const Run& r : runs)
            out += r.pageField ? text::general(static_cast<double>(page)) : r.text;
        return out;
    }
    void append(const QString& s, FormatId f) {
        if (s.isEmpty())
            return;
        // A page field is not extended even in the same format: its whole text is replaced by the
        // page number, so anything added to it would vanish.
        if (!runs.empty() && !runs.back().pageField && runs.back().format == f)
            runs.back().text += s;
        else
            runs.push_back({s, f, false});
    }
    // A copy with the formatting and no text.
    Paragraph formatOnly() const {
        Paragraph p;
        p.style = style;
        return p;
    }
    std::vector<RunView> view() const {
        std::vector<RunView> out;
        out.reserve(runs.size());
        for (const Run& r : runs)
            out.push_back({r.text, r.format, r.pageField});
        return out;
    }
};

// A cell of a row: its style, and where its runs end in the row's list of runs.
struct CellSlot {
    StyleId style = 0;
    // One past the cell's last run; the cell begins at the runsEnd of the cell before it, and
    // equal values mean an empty cell.
    quint32 runsEnd = 0;
};

// Where a run of a row's text ends, and its format.
struct CellRun {
    // One past the run's last character, counted from the start of the row's text and not of the
    // cell.
    quint32 end = 0;
    FormatId format = 0;
};

// A row holds the text of all its cells in one string, cell after cell, cut into runs; a cell's runs
// follow those of the cell before it.
struct Row {
    // Cells "ab", "" and "cde" in one format give the text "abcde", runs ending at 2 and 5, and
    // runsEnd values 1, 1 and 2. The middle cell starts and ends at run 1, so it is empty.
    QString text;
    std::vector<CellSlot> cells;
    std::vector<CellRun> runs;
    // Page, top and height are results of layout: they are current only for rows before `valid`,
    // and page is 0 in a row not yet placed.
    int page = 0;
    int top = 0;
    int height = 0;
    // Says that `height` fits the present text and styles. Moving a row to another page leaves it
    // set, which spares breaking the lines again; a change of text, format or cell style has to
    // clear it.
    bool heightKnown = false;

    quint32 firstRun(int col) const { return col == 0 ? 0 : cells[col - 1].runsEnd; }
    quint32 runStart(quint32 run) const { return run == 0 ? 0 : runs[run - 1].end; }

    QString cellText(int col) const {
        // Both bounds come from run ends, so for an empty cell they are equal and the length is 0.
        const quint32 from = runStart(firstRun(col));
        return text.mid(from, runStart(cells[col].runsEnd) - from);
    }

    std::vector<RunView> cellView(int col) const {
        std::vector<RunView> out;
        for (quint32 r = firstRun(col); r < cells[col].runsEnd; ++r)
            out.push_back(
                {QStringView(text).mid(runStart(r), runs[r].end - runStart(r)), runs[r].format, false});
        return out;
    }

    // Appends to the cell's text; text in the cell's last format extends its last run.
    void append(int col, const QString& s, FormatId f) {
        if (s.isEmpty())
            return;
        // `last` is the index just after the cell's runs and `at` the end of its text, which is
        // where the new text goes in, ahead of the text of the following cells.
        const quint32 last = cells[col].runsEnd;
        const quint32 at = runStart(last);
        const auto n = static_cast<quint32>(s.size());
        text.insert(at, s);
        // The first test keeps an empty cell from extending the last run of the cell before it,
        // which ends at the same offset.
        if (last > firstRun(col) && runs[last - 1].format == f) {
            runs[last - 1].end += n;
        } else {
            // Adding "X" in a new format to the first of the cells "ab" and "cde" inserts a run
            // ending at 3 after the run ending at 2. The runsEnd values go from 1 and 2 to 2 and
            // 3, since this cell and those after it now end one run later.
            runs.insert(runs.begin() + last, CellRun{at + n, f});
            for (size_t c = col; c < cells.size(); ++c)
                ++cells[c].runsEnd;
        }
        // The runs of the later cells move by the length inserted. runsEnd already counts a run
        // added above, so that run is not moved a second time; in the example the end 5 becomes 6.
        for (size_t r = cells[col].runsEnd; r < runs.size(); ++r)
            runs[r].end += n;
    }
};

struct Table {
    std::vector<Row> rows;
    // The table's index in `blocks`. It stays right because blocks are added and removed at the
    // end alone, and a table's block is not removed.
    int block = -1;
};

enum class BlockKind { Para, Table, PageBreak };

// Where layout put one line of a paragraph, by its index in what breakLines returns; the text of
// the line is not kept.
struct PlacedLine {
    int page;
    int top;
};

struct Block {
    BlockKind kind = BlockKind::Para;
    Paragraph para;
    int table = 0; // index into tables
    std::vector<PlacedLine> lines;
    // The end of the block, where the next one begins: layout can resume after this block by
    // reading these two numbers.
    int endPage = 1;
    int endY = 0;
};

// A piece of a laid-out line.
struct Fragment {
    QString text;
    FormatId format;
    // Measured from the left end of the line before alignment; renderPage adds the shift for
    // centred or right-aligned text.
    qreal x = 0;
};

struct Line {
    std::vector<Fragment> fragments;
    // Alignment works from this width, so spaces at the end of a line do not push centred or
    // right-aligned text to the left.
    qreal width = 0; // up to the end of its last visible character
    qreal ascent = 0;
    qreal height = 0;
};

// Where layout stands: block, row of a table (a page break's own start is row 1), line of a paragraph.
struct Pos {
    int block = 0;
    int row = 0;
    int line = 0;
    // Compares block, then row, then line, in the order the fields are declared; invalidate and
    // the page starts depend on that order being the order of the document.
    auto operator<=>(const Pos&) const = default;
};

enum class CaretPlace { End, Cell, Footer };

} // namespace

struct Document::Impl {
    int pageWidth = A4Width;
    int pageHeight = A4Height;
    int marginLeft = DefaultMargin, marginTop = DefaultMargin, marginRight = DefaultMargin,
        marginBottom = DefaultMargin;
    bool footerOn = false;
    int footerDistance = 0;
    Paragraph footer;
    int footerBand = 0; // height of the footer band laid out so far

    // Formats and styles are added and not removed, so a number stays good for as long as the
    // document lives. The maps find the number of a value already in the table.
    std::vector<CharFormat> formats;
    std::unordered_map<CharFormat, FormatId, FormatHash> formatIds;
    std::vector<CellStyle> styles;
    std::unordered_map<CellStyle, StyleId, CellStyleHash> styleIds;

    CharFormat format;
    std::vector<Block> blocks;
    std::vector<Table> tables;
    bool openParagraph = true; // the last block takes text typed at the end
    CaretPlace caret = CaretPlace::End;
    int caretTable = 0, caretRow = 0, caretCol = 0; // 0-based while in a cell

    // Incremental layout: everything before `valid` is placed; pageStarts[p - 1] is where page p begins.
    mutable Pos valid;
    mutable std::vector<Pos> pageStarts{Pos{}};
    mutable int pages = 1;
    mutable std::vector<std::unique_ptr<QFontMetricsF>> metrics; // by format

    // A document starts with one empty paragraph open for typing. Registering the default format
    // first gives it number 0, which makes the initial mark 0 of the footer and of a fresh
    // ParaStyle a valid index.
    Impl() {
        Block first;
        first.para.style.mark = formatId(format);
        blocks.push_back(first);
    }

    FormatId formatId(const CharFormat& f) {
        // The number offered is the next free index of `formats`; the push below must follow
        // whenever it was taken, or the map and the table would drift apart.
        const auto [it, added] = formatIds.try_emplace(f, static_cast<FormatId>(formats.size()));
        if (added)
            formats.push_back(f);
        return it->second;
    }

    StyleId styleId(const CellStyle& s) {
        const auto [it, added] = styleIds.try_emplace(s, static_cast<StyleId>(styles.size()));
        if (added)
            styles.push_back(s);
        return it->second;
    }

    // Cells are mostly changed one after another with the same edit and share their style: `last` keeps
    // the latest style changed and what it became.
    using Restyled = std::optional<std::pair<StyleId, StyleId>>;
    // `last` must serve one edit with one set of values: a hit returns the earlier result without
    // calling `edit`. For 1000 cells of one style the style is changed and looked up once.
    template <class Edit> StyleId restyle(StyleId id, Restyled& last, Edit edit) {
        if (last && last->first == id)
            return last->second;
        // A copy, for two reasons: other cells may still use the old style, and styleId can grow
        // `styles`, which would leave a reference dangling.
        CellStyle style = styles[id];
        edit(style);
        last = {id, styleId(style)};
        return last->second;
    }

    const QFontMetricsF& metricsOf(FormatId f) const {
        // Metrics are made at the first use of a format. They are held by pointer so that a resize
        // here moves the pointers and not the objects: breakLines keeps a reference to one while
        // it asks for others.
        if (metrics.size() <= f)
            metrics.resize(formats.size());
        if (!metrics[f])
            metrics[f] = std::make_unique<QFontMetricsF>(fontOf(formats[f]), &twipsDevice());
        return *metrics[f];
    }

    int bodyTop() const { return marginTop; }
    // The height below which no further item is placed, unless it stands at the top of a page. A
    // footer can only raise it: with height 16840 and margin 567 it is 16273, and a footer band of
    // 240 at distance 567 brings it to 16033.
    int bodyBottom() const {
        int bottom = pageHeight - marginBottom;
        if (footerOn)
            bottom = std::min(bottom, pageHeight - footerDistance - footerBand);
        return bottom;
    }
    int textWidth() const { return pageWidth - marginLeft - marginRight; }

    // ---- line breaking

    std::vector<Line> breakLines(const std::vector<RunView>& runs, const ParaStyle& style, qreal width,
                                 int page) const {
        // One line exists from the start, so that empty text still yields a line with a height.
        std::vector<Line> lines(1);
        qreal x = 0;
        auto newLine = [&] {
            lines.emplace_back();
            x = 0;
        };
        // Spaces are placed as not visible: they move x on but leave the line's width, until a
        // later word on the same line takes them in.
        auto place = [&](const QString& piece, FormatId f, bool visible) {
            const QFontMetricsF& fm = metricsOf(f);
            const qreal w = fm.horizontalAdvance(piece);
            Line& line = lines.back();
            line.fragments.push_back({piece, f, x});
            line.ascent = std::max(line.ascent, fm.ascent());
            line.height = std::max(line.height, fm.lineSpacing());
            x += w;
            if (visible)
                line.width = x;
        };
        // Declared outside the loop body's narrower scopes because `content` is a view into it
        // while a page field is being broken.
        QString field;
        for (const RunView& run : runs) {
            if (run.pageField)
                field = text::general(static_cast<double>(page));
            const QStringView content = run.pageField ? QStringView(field) : run.text;
            const QFontMetricsF& fm = metricsOf(run.format);
            qsizetype i = 0;
            while (i < content.size()) {
                const QChar c = content[i];
                if (c == QLatin1Char('\v') || c == QLatin1Char('\n') || c == QLatin1Char('\f')) {
                    // A break adds no fragment, so the line it ends takes its height from the run
                    // here; otherwise a blank line would fall back to the paragraph's mark.
                    Line& line = lines.back();
                    line.ascent = std::max(line.ascent, fm.ascent());
                    line.height = std::max(line.height, fm.lineSpacing());
                    newLine();
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\t')) {
                    // A tab moves x without a fragment, so it adds neither width nor height to the
                    // line by itself; the next word on the line shows the gap.
                    x = nextTabStop(style, x);
                    ++i;
                    continue;
                }
                // A word and the spaces after it.
                qsizetype end = i;
                while (end < content.size() && content[end] != QLatin1Char(' ') && !isBreak(content[end]))
                    ++end;
                const QString word = content.mid(i, end - i).toString();
                qsizetype spacesEnd = end;
                while (spacesEnd < content.size() && content[spacesEnd] == QLatin1Char(' '))
                    ++spacesEnd;
                if (!word.isEmpty()) {
                    const qreal w = fm.horizontalAdvance(word);
                    // The word is measured without the spaces after it. In a width of 1000, a word
                    // of 150 at x = 900 would reach 1050 and goes to the next line. On a line
                    // without fragments it stays even if too wide, since a new line would give it
                    // no more room.
                    if (x > 0 && x + w > width && !lines.back().fragments.empty())
                        newLine();
                    place(word, run.format, true);
                }
                if (spacesEnd > end)
                    place(content.mid(end, spacesEnd - end).toString(), run.format, false);
                i = spacesEnd;
            }
        }
        for (Line& line : lines) {
            // Still zero when the line met neither text nor a break: an empty paragraph, a line of
            // tabs alone, or the last line after a final break.
            if (line.height == 0) {
                const QFontMetricsF& fm = metricsOf(style.mark);
                line.ascent = fm.ascent();
                line.height = fm.lineSpacing();
            }
        }
        return lines;
    }

    std::vector<Line> breakLines(const Paragraph& p, qreal width, int page) const {
        return breakLines(p.view(), p.style, width, page);
    }

    // The nearest set stop beyond x; past the last one, the next multiple of the default step.
    static qreal nextTabStop(const ParaStyle& style, qreal x) {
        // Zero serves as "none found", which is possible because x is not negative and a stop must
        // lie strictly beyond it. Stops may stand in any order, and a stop set to 0 is passed
        // over.
        int best = 0;
        for (int t : style.tabs)
            if (t > x && (best == 0 || t < best))
                best = t;
        // With 3402 as the last set stop, x = 3500 gives floor(3.09) + 1 = 4 steps, which is 4536.
        return best > 0 ? best : (std::floor(x / DefaultTabStep) + 1) * DefaultTabStep;
    }

    static bool isBreak(QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char('\v') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\f');
    }

    static qreal alignedLeft(const Line& line, int alignment, qreal width) {
        if (alignment == AlignCentre)
            return (width - line.width) / 2;
        if (alignment == AlignRight)
            return width - line.width;
        return 0;
    }

    // The tallest cell decides: its line heights plus its top and bottom gaps, rounded up to a
    // whole twip. Cells hold no page fields, so the page given to breakLines has no effect and the
    // height holds wherever the row lands.
    int rowHeight(Row& row) const {
        if (row.heightKnown)
            return row.height;
        qreal tallest = 0;
        for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
            const CellStyle& style = styles[row.cells[c].style];
            qreal h = style.topGap + style.bottomGap;
            for (const Line& line : breakLines(row.cellView(c), style.para, style.width - 2 * CellSideGap, 1))
                h += line.height;
            tallest = std::max(tallest, h);
        }
        row.height = static_cast<int>(std::ceil(tallest));
        row.heightKnown = true;
        return row.height;
    }

    // ---- incremental layout

    void invalidate(Pos from) const {
        from.line = 0;
        if (from < valid)
            valid = from;
        // A page that starts exactly at `from` is dropped as well, because layout decides anew
        // whether the item needs a new page. The first entry stays, as page 1 begins at the start
        // of the document whatever changes.
        while (pageStarts.size() > 1 && pageStarts.back() >= from)
            pageStarts.pop_back();
    }
    void invalidateAll() const { invalidate(Pos{}); }

    void invalidateRow(int table, int row) const { invalidate(Pos{tables[table].block, row, 0}); }

    // The page and height where the item at `at` would start.
    std::pair<int, int> cursorAt(const Pos& at) const {
        // Reads the item just before `at`, which must be placed already: the row above inside a
        // table, otherwise the block before, or the top of page 1 for the first block.
        if (at.row > 0 && blocks[at.block].kind == BlockKind::Table) {
            const Row& prev = tables[blocks[at.block].table].rows[at.row - 1];
            return {prev.page, prev.top + prev.height};
        }
        if (at.block > 0)
            return {blocks[at.block - 1].endPage, blocks[at.block - 1].endY};
        return {1, bodyTop()};
    }

    // Places are a cache held in the blocks and rows, which is why a const method writes them. It
    // does work only from `valid` on, so typing at the end of a long document does not lay out its
    // beginning again.
    void layout() const {
        if (valid.block >= static_cast<int>(blocks.size()))
            return;
        auto [page, y] = cursorAt(valid);
        // The page number and pageStarts have to grow together: renderPage finds page p at index p
        // - 1.
        auto startPage = [&](const Pos& at) {
            ++page;
            y = bodyTop();
            pageStarts.push_back(at);
        };
        const int bottom = bodyBottom();
        for (int b = valid.block; b < static_cast<int>(blocks.size()); ++b) {
            const Block& block = blocks[b];
            Block& mutableBlock = const_cast<Block&>(block);
            switch (block.kind) {
            case BlockKind::PageBreak:
                // Row 1 puts the start of the new page behind the break itself, which belongs to
                // the page before. Drawing may still begin at this block, because the break draws
                // nothing.
                startPage(Pos{b, 1, 0});
                break;
            case BlockKind::Para: {
                const std::vector<Line> lines = breakLines(block.para, textWidth(), page);
                mutableBlock.lines.clear();
                for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
                    const int h = static_cast<int>(std::ceil(lines[i].height));
                    // With the limit at 16273, a line of 240 at y = 16100 would end at 16340 and
                    // goes to the next page. An item already at the top stays there however tall
                    // it is; another page would not fit it better.
                    if (y + h > bottom && y > bodyTop())
                        startPage(Pos{b, 0, i});
                    mutableBlock.lines.push_back({page, y});
                    y += h;
                }
                break;
            }
            case BlockKind::Table: {
                Table& table = const_cast<Table&>(tables[block.table]);
                // Only the block where layout resumes can start in its middle; its rows above keep
                // their places, and tables after it are placed from row 0.
                const int first = b == valid.block ? valid.row : 0;
                for (int r = first; r < static_cast<int>(table.rows.size()); ++r) {
                    Row& row = table.rows[r];
                    const int h = rowHeight(row);
                    if (y + h > bottom && y > bodyTop())
                        startPage(Pos{b, r, 0});
                    row.page = page;
                    row.top = y;
                    y += h;
                }
                break;
            }
            }
            mutableBlock.endPage = page;
            mutableBlock.endY = y;
        }
        pages = page;
        // One past the last block. A block appended later is found at this very position, so it
        // counts as not yet placed.
        valid = Pos{static_cast<int>(blocks.size()), 0, 0};
    }

    // ---- editing

    Paragraph& endParagraph() {
        // After a table no paragraph is open, so typing starts a new one that takes its alignment
        // and tabs from the last paragraph and its mark from the current format.
        if (!openParagraph) {
            Block block;
            block.para = lastParagraphFormat();
            block.para.style.mark = formatId(format);
            blocks.push_back(block);
            openParagraph = true;
        }
        // Invalidated here because the callers go on to change the paragraph. The reference
        // returned is good until `blocks` grows or shrinks.
        invalidate(Pos{static_cast<int>(blocks.size()) - 1, 0, 0});
        return blocks.back().para;
    }

    // Looks back past tables and page breaks for a paragraph. When none is left, the default style
    // is returned.
    Paragraph lastParagraphFormat() const {
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            if (it->kind == BlockKind::Para)
                return it->para.formatOnly();
        return Paragraph();
    }

    Row& caretRowRef() { return tables[caretTable].rows[caretRow]; }

    // The caret's row is about to change: its height and everything after it are laid out again.
    Row& editCaretRow() {
        invalidateRow(caretTable, caretRow);
        Row& row = caretRowRef();
        row.heightKnown = false;
        return row;
    }

    // Changes the style of the paragraph that holds the caret.
    template <class Edit> void editCaretStyle(Edit edit) {
        switch (caret) {
        case CaretPlace::Cell: {
            CellSlot& slot = editCaretRow().cells[caretCol];
            // A fresh memory for each call: one cell is changed, and a result kept from another
            // edit would be wrong here.
            Restyled last;
            slot.style = restyle(slot.style, last, [&](CellStyle& style) { edit(style.para); });
            return;
        }
        case CaretPlace::Footer:
            edit(footer.style);
            return;
        case CaretPlace::End:
            edit(endParagraph().style);
            return;
        }
    }

    // A footer of another height moves the lower limit of the body on all pages, so the whole
    // layout is dropped; with the same height the pages stay. While the footer is off nothing is
    // measured, and setFooter does it when turning it on.
    void footerChanged() {
        if (!footerOn)
            return;
        qreal band = 0;
        for (const Line& line : breakLines(footer, textWidth(), 1))
            band += line.height;
        const int h = static_cast<int>(std::ceil(band));
        if (h != footerBand) {
            footerBand = h;
            invalidateAll();
        }
    }

    void insertAtEnd(const QString& s) {
        const FormatId f = formatId(format);
        qsizetype start = 0;
        // Runs one step past the last character so that the text after the final break is added
        // too. "a\nb\fc" gives paragraph a, paragraph b, a page break and paragraph c; a '\v'
        // stays in the text and breaks a line inside the paragraph.
        for (qsizetype i = 0; i <= s.size(); ++i) {
            const bool atEnd = i == s.size();
            if (!atEnd && s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\f'))
                continue;
            // Fetched again for each piece, since the blocks added below can move the paragraphs
            // in memory.
            Paragraph& para = endParagraph();
            para.append(s.mid(start, i - start), f);
            // The mark follows the text last added, and formatOnly passes it on, so an empty
            // paragraph after it has the height of this format.
            para.style.mark = f;
            start = i + 1;
            if (atEnd)
                break;
            if (s[i] == QLatin1Char('\n')) {
                Block next;
                // Copied into `next` before the push, which may move `blocks` and leave `para`
                // dangling.
                next.para = para.formatOnly();
                blocks.push_back(next);
            } else {
                pageBreak();
            }
        }
    }

    void pageBreak() {
        // An empty paragraph before the break is removed, so "a\n\fb" leaves no blank line after
        // a.
        dropEmptyOpenParagraph();
        Block pageBreakBlock;
        pageBreakBlock.kind = BlockKind::PageBreak;
        blocks.push_back(pageBreakBlock);
        Block next;
        next.para = lastParagraphFormat();
        next.para.style.mark = formatId(format);
        blocks.push_back(next);
        openParagraph = true;
        // Two blocks were added, so the break is the last but one, and layout has to take up from
        // there.
        invalidate(Pos{static_cast<int>(blocks.size()) - 2, 0, 0});
    }

    // Keeps a paragraph that was opened but not typed in from taking a line above the table or
    // page break that follows. No paragraph is open afterwards, so the caller adds its own block
    // or the next typing opens one.
    void dropEmptyOpenParagraph() {
        if (openParagraph && !blocks.empty() && blocks.back().kind == BlockKind::Para &&
            blocks.back().para.empty()) {
            blocks.pop_back();
            // Points just past the remaining blocks, which takes back the removed paragraph's
            // place and any page it had started.
            invalidate(Pos{static_cast<int>(blocks.size()), 0, 0});
        }
        openParagraph = false;
    }

    // Tables are numbered from 1 in the order they were inserted and are not removed, so a number
    // keeps its meaning.
    Table& table(int id) {
        if (id < 1 || id > static_cast<int>(tables.size()))
            throw err::AppError(err::InvalidArgument, QStringLiteral("No table %1").arg(id));
        return tables[id - 1];
    }
    // Borrows the other overload for its check; the table is handed back as const and nothing is
    // changed.
    const Table& table(int id) const { return const_cast<Impl*>(this)->table(id); }

    // The row that holds a cell (row and column from 1).
    Row& rowOfCell(int id, int row, int col) {
        Table& t = table(id);
        // The row is checked before its cells are counted. Deleting rows can leave a table with
        // none, and then any row number is refused.
        if (row < 1 || row > static_cast<int>(t.rows.size()) || col < 1 ||
            col > static_cast<int>(t.rows[row - 1].cells.size()))
            throw err::AppError(err::InvalidArgument, QStringLiteral("No cell %1,%2").arg(row).arg(col));
        return t.rows[row - 1];
    }
    CellSlot& cell(int id, int row, int col) { return rowOfCell(id, row, col).cells[col - 1]; }
    // The reference points into `styles`, so it is good until an edit adds a new style.
    const CellStyle& cellStyle(int id, int row, int col) const {
        return styles[const_cast<Impl*>(this)->cell(id, row, col).style];
    }
};

Document::Document() : d(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete: the unique_ptr needs the full type to delete it.
Document::~Document() = default;

void Document::setPageSize(int width, int height) {
    d->pageWidth = width;
    d->pageHeight = height;
    // Places are dropped but row heights stay, since they depend on the cells' own widths. Columns
    // likewise keep the widths they got when the table was inserted.
    d->invalidateAll();
}

int Document::pageWidth() const {
    return d->pageWidth;
}

int Document::pageHeight() const {
    return d->pageHeight;
}

void Document::setMargins(int left, int top, int right, int bottom) {
    std::tie(d->marginLeft, d->marginTop, d->marginRight, d->marginBottom) =
        std::tie(left, top, right, bottom);
    d->invalidateAll();
}

// Sets the format of text inserted later; text already there keeps its own. The open last
// paragraph takes it as its mark at once, which changes its height while it is empty. In a cell or
// the footer the mark follows when text is inserted.
void Document::setFormat(const CharFormat& format) {
    d->format = format;
    if (d->caret == CaretPlace::End && d->openParagraph)
        d->endParagraph().style.mark = d->formatId(format);
}

const CharFormat& Document::format() const {
    return d->format;
}

// Like the four setters below, changes one property of a copy and goes through setFormat, so that
// the mark of an open paragraph follows.
void Document::setFace(const QString& face) {
    CharFormat f = d->format;
    f.face = face;
    setFormat(f);
}

void Document::setPoints(double points) {
    CharFormat f = d->format;
    f.points = points;
    setFormat(f);
}

void Document::setBold(bool on) {
    CharFormat f = d->format;
    f.bold = on;
    setFormat(f);
}

void Document::setUnderline(bool on) {
    CharFormat f = d->format;
    f.underline = on;
    setFormat(f);
}

void Document::setBaseline(int twips) {
    CharFormat f = d->format;
    f.baseline = twips;
    setFormat(f);
}

void Document::setAlignment(int alignment) {
    d->editCaretStyle([&](ParaStyle& style) { style.alignment = alignment; });
}

void Document::setTabStop(int index, int position) {
    if (index < 1 || index > TabStopCount)
        throw err::AppError(err::InvalidArgument, QStringLiteral("No tab stop %1").arg(index));
    // Stops are numbered from 1. A negative position becomes 0, which nextTabStop passes over, so
    // it switches the stop off.
    d->editCaretStyle([&](ParaStyle& style) { style.tabs[index - 1] = std::max(position, 0); });
}

void Document::insertText(const QString& text) {
    // Without this, empty text at the end of the document would still open a paragraph after a
    // table.
    if (text.isEmpty())
        return;
    const FormatId f = d->formatId(d->format);
    switch (d->caret) {
    case CaretPlace::End:
        d->insertAtEnd(text);
        return;
    case CaretPlace::Cell:
        d->editCaretRow().append(d->caretCol, text, f);
        // The cell's mark remembers the format last typed: moveCaretToCell makes it current again
        // when the caret returns.
        d->editCaretStyle([&](ParaStyle& style) { style.mark = f; });
        return;
    case CaretPlace::Footer:
        d->footer.append(text, f);
        d->footer.style.mark = f;
        d->footerChanged();
        return;
    }
}

// The current format is kept, so text typed after leaving a cell goes on in the format used there.
void Document::moveCaretToEnd() {
    d->caret = CaretPlace::End;
}

void Document::moveCaretToCell(int table, int row, int col) {
    // cellStyle checks the numbers first, so a cell that does not exist throws before the caret or
    // format changes. The format is set directly because setFormat, with the caret still at the
    // end, would also change the mark of the open paragraph there.
    d->format = d->formats[d->cellStyle(table, row, col).para.mark];
    d->caret = CaretPlace::Cell;
    d->caretTable = table - 1;
    d->caretRow = row - 1;
    d->caretCol = col - 1;
}

void Document::editFooter() {
    d->caret = CaretPlace::Footer;
}

void Document::editMainText() {
    d->caret = CaretPlace::End;
}

int Document::insertTable(int rows, int cols) {
    if (rows < 1 || cols < 1)
        throw err::AppError(err::InvalidArgument, QStringLiteral("A table needs rows and columns"));
    d->dropEmptyOpenParagraph();
    CellStyle style;
    // Whole twips, with the remainder left unused: the default text width of 10773 over 4 columns
    // gives 2693 each, 10772 together.
    style.width = d->textWidth() / cols;
    style.para = d->lastParagraphFormat().style;
    style.para.alignment = AlignLeft;
    style.para.mark = d->formatId(d->format);
    Row row;
    // All cells start with one shared style, so a large table adds a single entry to the style
    // table at most.
    row.cells.assign(cols, CellSlot{d->styleId(style), 0});
    Table t;
    t.rows.assign(rows, row);
    // Taken before the block is pushed below, when the size is still the index the block will get.
    t.block = static_cast<int>(d->blocks.size());
    d->tables.push_back(std::move(t));
    Block block;
    block.kind = BlockKind::Table;
    block.table = static_cast<int>(d->tables.size()) - 1;
    d->blocks.push_back(block);
    d->openParagraph = false;
    d->invalidate(Pos{static_cast<int>(d->blocks.size()) - 1, 0, 0});
    const int id = static_cast<int>(d->tables.size());
    moveCaretToCell(id, 1, 1);
    return id;
}

int Document::rowCount(int table) const {
    return static_cast<int>(d->table(table).rows.size());
}

int Document::columnCount(int table) const {
    const Table& t = d->table(table);
    // The first row speaks for the table, as a new row copies the cells of an existing one. With
    // all rows deleted the answer is 0.
    return t.rows.empty() ? 0 : static_cast<int>(t.rows.front().cells.size());
}

// Row 0 stands for all rows and column 0 for all columns: row 0 with column 2 changes the second
// cell of each row.
void Document::setCellAttribute(int table, int row, int col, CellAttribute attribute, int value) {
    Table& t = d->table(table);
    const int rowFirst = row == 0 ? 1 : row;
    const int rowLast = row == 0 ? static_cast<int>(t.rows.size()) : row;
    // One memory for the whole range is right because attribute and value stay the same; cells
    // that shared a style share the changed one afterwards.
    Impl::Restyled last;
    for (int r = rowFirst; r <= rowLast; ++r) {
        const int colLast = col == 0 ? static_cast<int>(t.rows[r - 1].cells.size()) : col;
        for (int c = col == 0 ? 1 : col; c <= colLast; ++c) {
            CellSlot& slot = d->cell(table, r, c);
            slot.style = d->restyle(slot.style, last, [&](CellStyle& style) {
                switch (attribute) {
                case CellAttribute::Width:
                    style.width = value;
                    break;
                case CellAttribute::Background:
                    style.background = value;
                    break;
                case CellAttribute::FrameWidth:
                    style.frame = value;
                    break;
                case CellAttribute::TopLine:
                    style.topLine = value;
                    break;
                case CellAttribute::BottomLine:
                    style.bottomLine = value;
                    break;
                case CellAttribute::TopGap:
                    style.topGap = value;
                    break;
                case CellAttribute::BottomGap:
                    style.bottomGap = value;
                    break;
                }
            });
        }
        t.rows[r - 1].heightKnown = false;
    }
    // The first changed row is enough, since layout goes on from there to the end of the document.
    d->invalidateRow(table - 1, rowFirst - 1);
}

int Document::cellAttribute(int table, int row, int col, CellAttribute attribute) const {
    const CellStyle& cell = d->cellStyle(table, row, col);
    switch (attribute) {
    case CellAttribute::Width:
        return cell.width;
    case CellAttribute::Background:
        return cell.background;
    case CellAttribute::FrameWidth:
        return cell.frame;
    case CellAttribute::TopLine:
        // Returns the width actually drawn: without a line of its own the cell shows its frame, by
        // the same rule renderPage uses.
        return cell.topLine < 0 ? cell.frame : cell.topLine;
    case CellAttribute::BottomLine:
        return cell.bottomLine < 0 ? cell.frame : cell.bottomLine;
    case CellAttribute::TopGap:
        return cell.topGap;
    case CellAttribute::BottomGap:
        return cell.bottomGap;
    }
    return 0;
}

void Document::setRowFormat(int table, int row, const CharFormat& format) {
    // A row number outside the table throws std::out_of_range from at(), not an AppError.
    Row& r = d->table(table).rows.at(row - 1);
    const FormatId f = d->formatId(format);
    for (CellRun& run : r.runs)
        run.format = f;
    Impl::Restyled last;
    // The marks change with the text, so empty cells take the height of the new format and text
    // typed after moving into a cell of the row uses it.
    for (CellSlot& slot : r.cells)
        slot.style = d->restyle(slot.style, last, [&](CellStyle& style) { style.para.mark = f; });
    r.heightKnown = false;
    d->invalidateRow(table - 1, row - 1);
}

QString Document::cellText(int table, int row, int col) const {
    return d->rowOfCell(table, row, col).cellText(col - 1);
}

bool Document::canInsertRow() const {
    return d->caret == CaretPlace::Cell;
}

int Document::insertRow() {
    if (!canInsertRow())
        throw err::AppError(err::InvalidArgument, QStringLiteral("The caret is not in a table"));
    Table& t = d->tables[d->caretTable];
    // The row the caret leaves is mostly complete: it gives back what its text and runs kept to grow.
    t.rows[d->caretRow].text.squeeze();
    t.rows[d->caretRow].runs.shrink_to_fit();
    Row row;
    row.cells = t.rows[d->caretRow].cells;
    // The copied cells bring the styles wanted, but their run counts belong to the old row; the
    // new one has no runs, so each cell must end at run 0.
    for (CellSlot& slot : row.cells)
        slot.runsEnd = 0;
    row.runs.reserve(row.cells.size()); // a cell usually gets one run
    const int at = d->caretRow + 1;
    t.rows.insert(t.rows.begin() + at, std::move(row));
    // Rows are counted from 0 here and from 1 in the calls below: with the caret in the first row,
    // `at` is 1 and the new row has number 2.
    d->invalidateRow(d->caretTable, at);
    moveCaretToCell(d->caretTable + 1, at + 1, 1);
    return at + 1;
}

void Document::deleteRow() {
    if (!canInsertRow())
        throw err::AppError(err::InvalidArgument, QStringLiteral("The caret is not in a table"));
    Table& t = d->tables[d->caretTable];
    // The rows below move up by one and keep their known heights. A table that loses its last row
    // stays in the document, so the numbers of other tables do not shift.
    t.rows.erase(t.rows.begin() + d->caretRow);
    d->invalidateRow(d->caretTable, d->caretRow);
    // The caret's row is gone, and its stored position may now name another row or none.
    d->caret = CaretPlace::End;
}

void Document::setFooter(bool on, int distance) {
    d->footerOn = on;
    d->footerDistance = distance;
    // Cleared first so that a footer turned off takes no space; when it is on, footerChanged
    // measures it from zero.
    d->footerBand = 0;
    d->footerChanged();
    // Needed even when the band keeps its height, because switching the footer or moving it
    // changes where the body ends.
    d->invalidateAll();
}

void Document::insertPageNumberField() {
    const FormatId f = d->formatId(d->format);
    // Goes into the footer wherever the caret is. The space is the placeholder; breakLines and
    // footerText put the page number in its place.
    d->footer.runs.push_back({QStringLiteral(" "), f, true});
    d->footer.style.mark = f;
    d->footerChanged();
}

QString Document::footerText(int page) const {
    return d->footer.text(page);
}

int Document::pageCount() const {
    d->layout();
    return d->pages;
}

int Document::pageOfRow(int table, int row) const {
    d->layout();
    return d->table(table).rows.at(row - 1).page;
}

QList<ParagraphView> Document::paragraphs() const {
    d->layout();
    QList<ParagraphView> out;
    for (const Block& block : d->blocks) {
        if (block.kind != BlockKind::Para)
            continue;
        const Paragraph& p = block.para;
        // The format given is that of the first run, or the mark when the paragraph is empty; the
        // page is the one its first line is on.
        out.append({p.text(1), d->formats[p.empty() ? p.style.mark : p.runs.front().format],
                    p.style.alignment, block.lines.empty() ? 0 : block.lines.front().page});
    }
    return out;
}

namespace {

void drawBorder(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, int width) {
    // Without this test a width of 0 would still show, because a Qt pen of width 0 draws a line
    // one pixel wide.
    if (width <= 0)
        return;
    // The line is centred on the edge, half its width to each side. Square caps lengthen it by
    // half its width at both ends, which closes the corners where two borders meet.
    painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

} // namespace

void Document::renderPage(QPainter& painter, int page) const {
    d->layout();
    if (page < 1 || page > d->pages)
        return;
    painter.save();
    const QPaintDevice* device = painter.device();
    // From here on one unit is one twip: on a device of 96 dots per inch the factor is 96 / 1440,
    // and 1440 twips cover 96 dots. Fonts are sized in the same unit and scale along.
    painter.scale(static_cast<qreal>(device->logicalDpiX()) / TwipsPerInch,
                  static_cast<qreal>(device->logicalDpiY()) / TwipsPerInch);
    painter.setPen(Qt::black);

    const auto drawLine = [&](const Line& line, qreal left, qreal top) {
        const qreal baseline = top + line.ascent;
        for (const Fragment& f : line.fragments) {
            const CharFormat& format = d->formats[f.format];
            painter.setFont(fontOf(format));
            // A positive baseline raises the text above the line's baseline and a negative one
            // lowers it; the height of the line is not affected.
            painter.drawText(QPointF(left + f.x, baseline - format.baseline), f.text);
        }
    };

    // Begins at the block that holds the top of the page, without passing through the pages before
    // it. `past` ends the loop at the first item of a later page.
    const Pos start = d->pageStarts[page - 1];
    bool past = false;
    for (int b = start.block; b < static_cast<int>(d->blocks.size()) && !past; ++b) {
        const Block& block = d->blocks[b];
        switch (block.kind) {
        case BlockKind::PageBreak:
            // A break ends on the page it starts. On the page before it, that stops the drawing;
            // on the new page itself the loop goes on to the next block.
            past = block.endPage > page;
            break;
        case BlockKind::Para: {
            // Layout kept the places but not the lines, so they are broken again. The same width
            // gives the same lines, which lets line i be drawn at place i.
            const std::vector<Line> lines = d->breakLines(block.para, d->textWidth(), page);
            for (size_t i = 0; i < lines.size() && i < block.lines.size(); ++i) {
                if (block.lines[i].page < page)
                    continue;
                if (block.lines[i].page > page) {
                    past = true;
                    break;
                }
                painter.setPen(Qt::black);
                drawLine(lines[i],
                         d->marginLeft +
                             Impl::alignedLeft(lines[i], block.para.style.alignment, d->textWidth()),
                         block.lines[i].top);
            }
            break;
        }
        case BlockKind::Table: {
            const Table& table = d->tables[block.table];
            const int rows = static_cast<int>(table.rows.size());
            // The page may begin inside this table, and then its first row is known from the page
            // start; a table that begins further down the page starts at row 0.
            int first = b == start.block ? start.row : 0;
            while (first < rows && table.rows[first].page < page)
                ++first;
            int end = first;
            while (end < rows && table.rows[end].page == page)
                ++end;
            // Rows left over are on later pages, so no block after this table can be on this page.
            past = end < rows;
            // Every background goes down before any line: a cell's fill covers the whole box, so
            // the next row's (or next column's) fill would hide half of a line drawn before it.
            for (int r = first; r < end; ++r) {
                const Row& row = table.rows[r];
                qreal x = d->marginLeft;
                for (const auto& rowCell : row.cells) {
                    const CellStyle& cell = d->styles[rowCell.style];
                    if (cell.background >= 0)
                        painter.fillRect(QRectF(x, row.top, cell.width, row.height),
                                         QColor::fromRgb(static_cast<QRgb>(cell.background)));
                    x += cell.width;
                }
            }
            for (int r = first; r < end; ++r) {
                const Row& row = table.rows[r];
                qreal x = d->marginLeft;
                for (int c = 0; c < static_cast<int>(row.cells.size()); ++c) {
                    const CellStyle& cell = d->styles[row.cells[c].style];
                    const QRectF box(x, row.top, cell.width, row.height);
                    // Neighbouring cells both draw the edge they share, so a line of width 0 in
                    // one cell still shows the line its neighbour has there.
                    drawBorder(painter, box.left(), box.top(), box.left(), box.bottom(), cell.frame);
                    drawBorder(painter, box.right(), box.top(), box.right(), box.bottom(), cell.frame);
                    drawBorder(painter, box.left(), box.top(), box.right(), box.top(),
                               cell.topLine < 0 ? cell.frame : cell.topLine);
                    drawBorder(painter, box.left(), box.bottom(), box.right(), box.bottom(),
                               cell.bottomLine < 0 ? cell.frame : cell.bottomLine);
                    // The width rowHeight used to measure, so the text takes the number of lines
                    // the row's height allows for.
                    const qreal inner = cell.width - 2 * CellSideGap;
                    qreal y = row.top + cell.topGap;
                    painter.setPen(Qt::black);
                    for (const Line& line : d->breakLines(row.cellView(c), cell.para, inner, page)) {
                        drawLine(line, x + CellSideGap + Impl::alignedLeft(line, cell.para.alignment, inner),
                                 y);
                        y += line.height;
                    }
                    x += cell.width;
                }
            }
            break;
        }
        }
    }

    if (d->footerOn) {
        // The top of the band, the value bodyBottom sets against the bottom margin: 16840 - 567 -
        // 240 gives 16033. Page fields are filled with the number of the page being drawn.
        qreal y = d->pageHeight - d->footerDistance - d->footerBand;
        for (const Line& line : d->breakLines(d->footer, d->textWidth(), page)) {
            drawLine(line, d->marginLeft + Impl::alignedLeft(line, d->footer.style.alignment, d->textWidth()),
                     y);
            y += line.height;
        }
    }
    painter.restore();
}

} // namespace doc
