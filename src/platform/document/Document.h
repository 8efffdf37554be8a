#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QPainter;

// A paginated document of paragraphs and tables, laid out in twips (1/1440 inch) with font metrics
// taken from a fixed 1440-dpi device, so that where a page breaks never depends on the screen or the
// printer. Text goes in at a caret: at the end of the main text, into a table cell, or into the
// footer. Rows of a table are never split across pages: a row that does not fit starts the next
// page. Layout is kept incrementally, so appending a row and asking for the page count costs the same
// at the thousandth row as at the first. A row keeps its cells' text and refers to character formats
// and cell styles the document holds once, so a long table costs little more than its text. Pages
// are drawn one at a time with QPainter.
namespace doc {

constexpr int TwipsPerInch = 1440;
constexpr int TwipsPerPoint = 20;

// Millimetres as the sheets give their widths: mm x 56.7 twips, to the nearest whole twip with halves
// to even, judged on the product's decimal form (15 mm gives 850).
qint32 mmToTwips(double mm);

struct CharFormat {
    QString face = QStringLiteral("Arial");
    double points = 10;
    bool bold = false;
    bool underline = false;
    int baseline = 0; // twips; negative lowers the text
    bool operator==(const CharFormat&) const = default;
};

// Paragraph alignment, numbered as the report builders set it.
enum Alignment : int { AlignLeft = 0, AlignRight = 1, AlignCentre = 2 };

enum class CellAttribute {
    Width,      // twips
    Background, // RGB as 0xRRGGBB; -1 none
    FrameWidth, // width of the cell's border lines, twips
    TopLine,    // overrides the top border's width
    BottomLine, // overrides the bottom border's width
    TopGap,     // space between the top border and the text
    BottomGap,  // space between the text and the bottom border
};

constexpr int TabStopCount = 14;

// What a test or a caller can read back of a paragraph of the main text.
struct ParagraphView {
    QString text;
    CharFormat format; // of its first run, or of its paragraph mark when it is empty
    int alignment = AlignLeft;
    int page = 0; // page of its first line
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Page layout (twips). The initial page is A4 portrait with margins of 567.
    void setPageSize(int width, int height);
    int pageWidth() const;
    int pageHeight() const;
    void setMargins(int left, int top, int right, int bottom);

    // Character formatting applied to the text inserted next.
    void setFormat(const CharFormat& format);
    const CharFormat& format() const;
    void setFace(const QString& face);
    void setPoints(double points);
    void setBold(bool on);
    void setUnderline(bool on);
    void setBaseline(int twips);
    // Alignment of the paragraph that holds the caret.
    void setAlignment(int alignment);
    // One of the 14 tab stops (index 1-14) of the caret's paragraph; position 0 clears it. A tab
    // beyond the last stop goes to the next multiple of 1134 twips.
    void setTabStop(int index, int position);

    // Inserts text at the caret. LF ends a paragraph (the next one takes the same formatting), FF
    // breaks the page, VT breaks the line within the paragraph, TAB goes to the next tab stop. In a
    // table cell or the footer, LF and FF break the line.
    void insertText(const QString& text);

    // Caret: at the end of the main text, into a cell (table id, row and column from 1; the caret takes
    // the cell's formatting), or into the footer.
    void moveCaretToEnd();
    void moveCaretToCell(int table, int row, int col);
    void editFooter();
    void editMainText();

    // Inserts a table at the end of the main text and returns its id; the caret goes into its first
    // cell. An empty paragraph at the caret gives way to it, so tables inserted one after another
    // stack without a line between them.
    int insertTable(int rows, int cols);
    int rowCount(int table) const;
    int columnCount(int table) const;
    // Row 0 stands for every row, column 0 for every column.
    void setCellAttribute(int table, int row, int col, CellAttribute attribute, int value);
    int cellAttribute(int table, int row, int col, CellAttribute attribute) const;
    // Sets the character format of a whole row (its text and what is typed into it next).
    void setRowFormat(int table, int row, const CharFormat& format);
    QString cellText(int table, int row, int col) const;

    // True when the caret is in a table cell.
    bool canInsertRow() const;
    // Inserts an empty row below the caret's row, formatted as that row; the caret goes into the new
    // row's first cell. Returns the new row's number.
    int insertRow();
    // Deletes the row that holds the caret; the caret goes to the end of the main text.
    void deleteRow();

    // The footer: a band on every page whose bottom stands the distance above the page's bottom edge.
    void setFooter(bool on, int distance);
    // Inserts at the footer's caret a field that shows, on each page, that page's number.
    void insertPageNumberField();
    QString footerText(int page) const;

    // Number of pages the document fills now.
    int pageCount() const;
    int pageOfRow(int table, int row) const;
    QList<ParagraphView> paragraphs() const;

    // Draws one page (from 1) with its footer. The painter's device gives the scale: its logical dpi
    // maps twips to device units, the page's top-left corner at the device's origin.
    void renderPage(QPainter& painter, int page) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace doc
