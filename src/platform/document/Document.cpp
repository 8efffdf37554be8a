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
#include <tuple>

namespace doc {

qint32 mmToTwips(double mm) {
    return text::cLng(text::roundTo(mm * 56.7, 10));
}

namespace {

constexpr int A4Width = 11907;
constexpr int A4Height = 16840;
constexpr int DefaultMargin = 567;
constexpr int DefaultTabStep = 1134;
// Space between a cell's side borders and its text.
constexpr int CellSideGap = 60;

// The device whose metrics lay the document out: 1440 dots per inch, so that one dot is one twip.
class TwipsDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return A4Height;
        case PdmWidthMM:
        case PdmHeightMM:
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
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

const TwipsDevice& twipsDevice() {
    static const TwipsDevice device;
    return device;
}

// A font sized in twips: on the layout device and on a painter scaled to twips it has the same size.
QFont fontOf(const CharFormat& f) {
    QFont font(f.face);
    font.setPixelSize(std::max(1, static_cast<int>(f.points * TwipsPerPoint + 0.5)));
    font.setBold(f.bold);
    font.setUnderline(f.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

struct Run {
    QString text;
    CharFormat format;
    bool pageField = false;
};

struct Paragraph {
    std::vector<Run> runs;
    CharFormat mark; // the format of the paragraph's end: the height of an empty paragraph
    int alignment = AlignLeft;
    std::array<int, TabStopCount> tabs{};

    Paragraph() {
        for (int i = 0; i < TabStopCount; ++i)
            tabs[i] = DefaultTabStep * (i + 1);
    }
    bool empty() const { return runs.empty(); }
    // The paragraph's text with page-number fields showing page.
    QString text(int page) const {
        QString out;
        for (const Run& r : runs)
            out += r.pageField ? text::general(static_cast<double>(page)) : r.text;
        return out;
    }
    void append(const QString& s, const CharFormat& f) {
        if (s.isEmpty())
            return;
        if (!runs.empty() && !runs.back().pageField && runs.back().format == f)
            runs.back().text += s;
        else
            runs.push_back({s, f, false});
    }
    // A copy with the formatting and no text.
    Paragraph formatOnly() const {
        Paragraph p;
        p.mark = mark;
        p.alignment = alignment;
        p.tabs = tabs;
        return p;
    }
};

struct Cell {
    int width = DefaultTabStep;
    int background = -1;
    int frame = 0;
    int topLine = -1;
    int bottomLine = -1;
    int topGap = 0;
    int bottomGap = 0;
    Paragraph para;
};

struct Row {
    std::vector<Cell> cells;
    int page = 0;
    int top = 0;
    int height = 0;
    bool heightKnown = false;
};

struct Table {
    std::vector<Row> rows;
    int block = -1;
};

enum class BlockKind { Para, Table, PageBreak };

struct PlacedLine {
    int page;
    int top;
};

struct Block {
    BlockKind kind = BlockKind::Para;
    Paragraph para;
    int table = 0; // index into tables
    std::vector<PlacedLine> lines;
    int endPage = 1;
    int endY = 0;
};

// A piece of a laid-out line.
struct Fragment {
    QString text;
    CharFormat format;
    qreal x = 0;
};

struct Line {
    std::vector<Fragment> fragments;
    qreal width = 0; // up to the end of its last visible character
    qreal ascent = 0;
    qreal height = 0;
};

// Where layout stands: block, row of a table (a page break's own start is row 1), line of a paragraph.
struct Pos {
    int block = 0;
    int row = 0;
    int line = 0;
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
    mutable QHash<QString, QFontMetricsF> metrics;

    Impl() {
        Block first;
        first.para.mark = format;
        blocks.push_back(first);
    }

    const QFontMetricsF& metricsOf(const CharFormat& f) const {
        const QString key = f.face + QLatin1Char('|') + QString::number(f.points) +
                            (f.bold ? QLatin1Char('b') : QLatin1Char('-')) +
                            (f.underline ? QLatin1Char('u') : QLatin1Char('-'));
        auto it = metrics.find(key);
        if (it == metrics.end())
            it = metrics.insert(key, QFontMetricsF(fontOf(f), &twipsDevice()));
        return *it;
    }

    int bodyTop() const { return marginTop; }
    int bodyBottom() const {
        int bottom = pageHeight - marginBottom;
        if (footerOn)
            bottom = std::min(bottom, pageHeight - footerDistance - footerBand);
        return bottom;
    }
    int textWidth() const { return pageWidth - marginLeft - marginRight; }

    // ---- line breaking

    std::vector<Line> breakLines(const Paragraph& p, qreal width, int page) const {
        std::vector<Line> lines(1);
        qreal x = 0;
        auto newLine = [&] {
            lines.emplace_back();
            x = 0;
        };
        auto place = [&](const QString& piece, const CharFormat& f, bool visible) {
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
        for (const Run& run : p.runs) {
            const QString content = run.pageField ? text::general(static_cast<double>(page)) : run.text;
            const QFontMetricsF& fm = metricsOf(run.format);
            qsizetype i = 0;
            while (i < content.size()) {
                const QChar c = content[i];
                if (c == QLatin1Char('\v') || c == QLatin1Char('\n') || c == QLatin1Char('\f')) {
                    Line& line = lines.back();
                    line.ascent = std::max(line.ascent, fm.ascent());
                    line.height = std::max(line.height, fm.lineSpacing());
                    newLine();
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\t')) {
                    x = nextTabStop(p, x);
                    ++i;
                    continue;
                }
                // A word and the spaces after it.
                qsizetype end = i;
                while (end < content.size() && content[end] != QLatin1Char(' ') && !isBreak(content[end]))
                    ++end;
                const QString word = content.mid(i, end - i);
                qsizetype spacesEnd = end;
                while (spacesEnd < content.size() && content[spacesEnd] == QLatin1Char(' '))
                    ++spacesEnd;
                if (!word.isEmpty()) {
                    const qreal w = fm.horizontalAdvance(word);
                    if (x > 0 && x + w > width && !lines.back().fragments.empty())
                        newLine();
                    place(word, run.format, true);
                }
                if (spacesEnd > end)
                    place(content.mid(end, spacesEnd - end), run.format, false);
                i = spacesEnd;
            }
        }
        for (Line& line : lines) {
            if (line.height == 0) {
                const QFontMetricsF& fm = metricsOf(p.mark);
                line.ascent = fm.ascent();
                line.height = fm.lineSpacing();
            }
        }
        return lines;
    }

    // The nearest set stop beyond x; past the last one, the next multiple of the default step.
    static qreal nextTabStop(const Paragraph& p, qreal x) {
        int best = 0;
        for (int t : p.tabs)
            if (t > x && (best == 0 || t < best))
                best = t;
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

    int rowHeight(Row& row) const {
        if (row.heightKnown)
            return row.height;
        qreal tallest = 0;
        for (const Cell& cell : row.cells) {
            qreal h = cell.topGap + cell.bottomGap;
            for (const Line& line : breakLines(cell.para, cell.width - 2 * CellSideGap, 1))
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
        while (pageStarts.size() > 1 && pageStarts.back() >= from)
            pageStarts.pop_back();
    }
    void invalidateAll() const { invalidate(Pos{}); }

    void invalidateRow(int table, int row) const { invalidate(Pos{tables[table].block, row, 0}); }

    // The page and height where the item at `at` would start.
    std::pair<int, int> cursorAt(const Pos& at) const {
        if (at.row > 0 && blocks[at.block].kind == BlockKind::Table) {
            const Row& prev = tables[blocks[at.block].table].rows[at.row - 1];
            return {prev.page, prev.top + prev.height};
        }
        if (at.block > 0)
            return {blocks[at.block - 1].endPage, blocks[at.block - 1].endY};
        return {1, bodyTop()};
    }

    void layout() const {
        if (valid.block >= static_cast<int>(blocks.size()))
            return;
        auto [page, y] = cursorAt(valid);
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
                startPage(Pos{b, 1, 0});
                break;
            case BlockKind::Para: {
                const std::vector<Line> lines = breakLines(block.para, textWidth(), page);
                mutableBlock.lines.clear();
                for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
                    const int h = static_cast<int>(std::ceil(lines[i].height));
                    if (y + h > bottom && y > bodyTop())
                        startPage(Pos{b, 0, i});
                    mutableBlock.lines.push_back({page, y});
                    y += h;
                }
                break;
            }
            case BlockKind::Table: {
                Table& table = const_cast<Table&>(tables[block.table]);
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
        valid = Pos{static_cast<int>(blocks.size()), 0, 0};
    }

    // ---- editing

    Paragraph& endParagraph() {
        if (!openParagraph) {
            Block block;
            block.para = lastParagraphFormat();
            block.para.mark = format;
            blocks.push_back(block);
            openParagraph = true;
        }
        invalidate(Pos{static_cast<int>(blocks.size()) - 1, 0, 0});
        return blocks.back().para;
    }

    Paragraph lastParagraphFormat() const {
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            if (it->kind == BlockKind::Para)
                return it->para.formatOnly();
        return Paragraph();
    }

    Cell& caretCell() { return tables[caretTable].rows[caretRow].cells[caretCol]; }

    // The paragraph that holds the caret.
    Paragraph& caretParagraph() {
        switch (caret) {
        case CaretPlace::Cell:
            invalidateRow(caretTable, caretRow);
            tables[caretTable].rows[caretRow].heightKnown = false;
            return caretCell().para;
        case CaretPlace::Footer:
            return footer;
        case CaretPlace::End:
            break;
        }
        return endParagraph();
    }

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
        qsizetype start = 0;
        for (qsizetype i = 0; i <= s.size(); ++i) {
            const bool atEnd = i == s.size();
            if (!atEnd && s[i] != QLatin1Char('\n') && s[i] != QLatin1Char('\f'))
                continue;
            Paragraph& para = endParagraph();
            para.append(s.mid(start, i - start), format);
            para.mark = format;
            start = i + 1;
            if (atEnd)
                break;
            if (s[i] == QLatin1Char('\n')) {
                Block next;
                next.para = para.formatOnly();
                next.para.mark = format;
                blocks.push_back(next);
            } else {
                pageBreak();
            }
        }
    }

    void pageBreak() {
        dropEmptyOpenParagraph();
        Block pageBreakBlock;
        pageBreakBlock.kind = BlockKind::PageBreak;
        blocks.push_back(pageBreakBlock);
        Block next;
        next.para = lastParagraphFormat();
        next.para.mark = format;
        blocks.push_back(next);
        openParagraph = true;
        invalidate(Pos{static_cast<int>(blocks.size()) - 2, 0, 0});
    }

    void dropEmptyOpenParagraph() {
        if (openParagraph && !blocks.empty() && blocks.back().kind == BlockKind::Para &&
            blocks.back().para.empty()) {
            blocks.pop_back();
            invalidate(Pos{static_cast<int>(blocks.size()), 0, 0});
        }
        openParagraph = false;
    }

    Table& table(int id) {
        if (id < 1 || id > static_cast<int>(tables.size()))
            throw err::AppError(err::InvalidArgument, QStringLiteral("No table %1").arg(id));
        return tables[id - 1];
    }
    const Table& table(int id) const { return const_cast<Impl*>(this)->table(id); }

    Cell& cell(int id, int row, int col) {
        Table& t = table(id);
        if (row < 1 || row > static_cast<int>(t.rows.size()) || col < 1 ||
            col > static_cast<int>(t.rows[row - 1].cells.size()))
            throw err::AppError(err::InvalidArgument, QStringLiteral("No cell %1,%2").arg(row).arg(col));
        return t.rows[row - 1].cells[col - 1];
    }
};

Document::Document() : d(std::make_unique<Impl>()) {}
Document::~Document() = default;

void Document::setPageSize(int width, int height) {
    d->pageWidth = width;
    d->pageHeight = height;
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

void Document::setFormat(const CharFormat& format) {
    d->format = format;
    if (d->caret == CaretPlace::End && d->openParagraph)
        d->endParagraph().mark = format;
}

const CharFormat& Document::format() const {
    return d->format;
}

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
    d->caretParagraph().alignment = alignment;
}

void Document::setTabStop(int index, int position) {
    if (index < 1 || index > TabStopCount)
        throw err::AppError(err::InvalidArgument, QStringLiteral("No tab stop %1").arg(index));
    d->caretParagraph().tabs[index - 1] = std::max(position, 0);
}

void Document::insertText(const QString& text) {
    if (text.isEmpty())
        return;
    if (d->caret == CaretPlace::End) {
        d->insertAtEnd(text);
        return;
    }
    Paragraph& para = d->caretParagraph();
    para.append(text, d->format);
    para.mark = d->format;
    if (d->caret == CaretPlace::Footer)
        d->footerChanged();
}

void Document::moveCaretToEnd() {
    d->caret = CaretPlace::End;
}

void Document::moveCaretToCell(int table, int row, int col) {
    d->format = d->cell(table, row, col).para.mark;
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
    Table t;
    Cell cell;
    cell.width = d->textWidth() / cols;
    cell.para = d->lastParagraphFormat();
    cell.para.alignment = AlignLeft;
    cell.para.mark = d->format;
    Row row;
    row.cells.assign(cols, cell);
    t.rows.assign(rows, row);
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
    return t.rows.empty() ? 0 : static_cast<int>(t.rows.front().cells.size());
}

void Document::setCellAttribute(int table, int row, int col, CellAttribute attribute, int value) {
    Table& t = d->table(table);
    const int rowFirst = row == 0 ? 1 : row;
    const int rowLast = row == 0 ? static_cast<int>(t.rows.size()) : row;
    for (int r = rowFirst; r <= rowLast; ++r) {
        const int colLast = col == 0 ? static_cast<int>(t.rows[r - 1].cells.size()) : col;
        for (int c = col == 0 ? 1 : col; c <= colLast; ++c) {
            Cell& cell = d->cell(table, r, c);
            switch (attribute) {
            case CellAttribute::Width:
                cell.width = value;
                break;
            case CellAttribute::Background:
                cell.background = value;
                break;
            case CellAttribute::FrameWidth:
                cell.frame = value;
                break;
            case CellAttribute::TopLine:
                cell.topLine = value;
                break;
            case CellAttribute::BottomLine:
                cell.bottomLine = value;
                break;
            case CellAttribute::TopGap:
                cell.topGap = value;
                break;
            case CellAttribute::BottomGap:
                cell.bottomGap = value;
                break;
            }
        }
        t.rows[r - 1].heightKnown = false;
    }
    d->invalidateRow(table - 1, rowFirst - 1);
}

int Document::cellAttribute(int table, int row, int col, CellAttribute attribute) const {
    const Cell& cell = const_cast<Impl&>(*d).cell(table, row, col);
    switch (attribute) {
    case CellAttribute::Width:
        return cell.width;
    case CellAttribute::Background:
        return cell.background;
    case CellAttribute::FrameWidth:
        return cell.frame;
    case CellAttribute::TopLine:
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
    Row& r = d->table(table).rows.at(row - 1);
    for (Cell& cell : r.cells) {
        for (Run& run : cell.para.runs)
            run.format = format;
        cell.para.mark = format;
    }
    r.heightKnown = false;
    d->invalidateRow(table - 1, row - 1);
}

QString Document::cellText(int table, int row, int col) const {
    return const_cast<Impl&>(*d).cell(table, row, col).para.text(1);
}

bool Document::canInsertRow() const {
    return d->caret == CaretPlace::Cell;
}

int Document::insertRow() {
    if (!canInsertRow())
        throw err::AppError(err::InvalidArgument, QStringLiteral("The caret is not in a table"));
    Table& t = d->tables[d->caretTable];
    Row row;
    for (const Cell& source : t.rows[d->caretRow].cells) {
        Cell cell = source;
        cell.para = source.para.formatOnly();
        row.cells.push_back(std::move(cell));
    }
    const int at = d->caretRow + 1;
    t.rows.insert(t.rows.begin() + at, std::move(row));
    d->invalidateRow(d->caretTable, at);
    moveCaretToCell(d->caretTable + 1, at + 1, 1);
    return at + 1;
}

void Document::deleteRow() {
    if (!canInsertRow())
        throw err::AppError(err::InvalidArgument, QStringLiteral("The caret is not in a table"));
    Table& t = d->tables[d->caretTable];
    t.rows.erase(t.rows.begin() + d->caretRow);
    d->invalidateRow(d->caretTable, d->caretRow);
    d->caret = CaretPlace::End;
}

void Document::setFooter(bool on, int distance) {
    d->footerOn = on;
    d->footerDistance = distance;
    d->footerBand = 0;
    d->footerChanged();
    d->invalidateAll();
}

void Document::insertPageNumberField() {
    d->footer.runs.push_back({QStringLiteral(" "), d->format, true});
    d->footer.mark = d->format;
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
        out.append({p.text(1), p.empty() ? p.mark : p.runs.front().format, p.alignment,
                    block.lines.empty() ? 0 : block.lines.front().page});
    }
    return out;
}

namespace {

void drawLine(QPainter& painter, const Line& line, qreal left, qreal top) {
    const qreal baseline = top + line.ascent;
    for (const Fragment& f : line.fragments) {
        painter.setFont(fontOf(f.format));
        painter.drawText(QPointF(left + f.x, baseline - f.format.baseline), f.text);
    }
}

void drawBorder(QPainter& painter, qreal x1, qreal y1, qreal x2, qreal y2, int width) {
    if (width <= 0)
        return;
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
    painter.scale(static_cast<qreal>(device->logicalDpiX()) / TwipsPerInch,
                  static_cast<qreal>(device->logicalDpiY()) / TwipsPerInch);
    painter.setPen(Qt::black);

    const Pos start = d->pageStarts[page - 1];
    bool past = false;
    for (int b = start.block; b < static_cast<int>(d->blocks.size()) && !past; ++b) {
        const Block& block = d->blocks[b];
        switch (block.kind) {
        case BlockKind::PageBreak:
            past = block.endPage > page;
            break;
        case BlockKind::Para: {
            const std::vector<Line> lines = d->breakLines(block.para, d->textWidth(), page);
            for (size_t i = 0; i < lines.size() && i < block.lines.size(); ++i) {
                if (block.lines[i].page < page)
                    continue;
                if (block.lines[i].page > page) {
                    past = true;
                    break;
                }
                painter.setPen(Qt::black);
                drawLine(painter, lines[i],
                         d->marginLeft + Impl::alignedLeft(lines[i], block.para.alignment, d->textWidth()),
                         block.lines[i].top);
            }
            break;
        }
        case BlockKind::Table: {
            const Table& table = d->tables[block.table];
            for (int r = b == start.block ? start.row : 0; r < static_cast<int>(table.rows.size()); ++r) {
                const Row& row = table.rows[r];
                if (row.page < page)
                    continue;
                if (row.page > page) {
                    past = true;
                    break;
                }
                qreal x = d->marginLeft;
                for (const Cell& cell : row.cells) {
                    const QRectF box(x, row.top, cell.width, row.height);
                    if (cell.background >= 0)
                        painter.fillRect(box, QColor::fromRgb(static_cast<QRgb>(cell.background)));
                    drawBorder(painter, box.left(), box.top(), box.left(), box.bottom(), cell.frame);
                    drawBorder(painter, box.right(), box.top(), box.right(), box.bottom(), cell.frame);
                    drawBorder(painter, box.left(), box.top(), box.right(), box.top(),
                               cell.topLine < 0 ? cell.frame : cell.topLine);
                    drawBorder(painter, box.left(), box.bottom(), box.right(), box.bottom(),
                               cell.bottomLine < 0 ? cell.frame : cell.bottomLine);
                    const qreal inner = cell.width - 2 * CellSideGap;
                    qreal y = row.top + cell.topGap;
                    painter.setPen(Qt::black);
                    for (const Line& line : d->breakLines(cell.para, inner, page)) {
                        drawLine(painter, line,
                                 x + CellSideGap + Impl::alignedLeft(line, cell.para.alignment, inner), y);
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
        qreal y = d->pageHeight - d->footerDistance - d->footerBand;
        for (const Line& line : d->breakLines(d->footer, d->textWidth(), page)) {
            drawLine(painter, line,
                     d->marginLeft + Impl::alignedLeft(line, d->footer.alignment, d->textWidth()), y);
            y += line.height;
        }
    }
    painter.restore();
}

} // namespace doc
