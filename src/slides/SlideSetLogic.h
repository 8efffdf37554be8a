#pragma once

#include "core/rules/QcStatistics.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>

namespace core {
enum class SaveEnd; // core/datafile/SaveTransaction.h
} // namespace core

namespace db {
class Database;
class Recordset;
} // namespace db

// The work of the slide set windows that needs no window: the cells of a set's count grid, the
// checks of a typed cell, the row density, the set's figures and suitability, the density-type offer,
// the texts the window shows, and the loading and storing of a slide, its set and its counts.
namespace slides {

// The two kinds of slide set: a reference slide of the bank, or a test slide (negative number).
enum class Variant { Reference, Test };

// Columns of the count grid.
enum GridColumnIndex : int {
    ColCountNo = 0,
    ColDateCounted = 1,
    ColCounter = 2,
    ColArea = 3,
    ColFields = 4,
    ColFibres = 5,
    ColDensity = 6,
};
constexpr int GridColumnCount = 7;

// One row of the grid: its seven cells, and the count it was loaded from or stored as.
using Cells = std::array<QVariant, GridColumnCount>;
struct CountRow {
    Cells cells;
    // CountData.CountNo of the stored count this row belongs to; Null while the row is not stored.
    // Saving writes a row back to this count, never to whichever count happens to share its position.
    QVariant countNo;
};
using CountRows = QList<CountRow>;

// A cell counts as empty when its text is empty (nothing, Null or "").
bool IsEmptyCell(const QVariant& cell);
// The number a filled cell holds (a number, or numeric text).
double CellNumber(const QVariant& cell);

// rowCount blank rows numbered from 1, each with the graticule area given.
CountRows BlankCountRows(int rowCount, const QVariant& graticuleArea);

// --- Entry of a cell ---

// The most characters of a counter ID (CountData.Counter and Counters.id are Text(4)).
constexpr int CounterIdLength = 4;

enum class EntryCheck {
    Accepted,
    InvalidDate,
    NotNumeric,
    NotAboveZero,
    Negative,
    Overflow,
    CounterTooLong,
    BeforeEarliestDate
};
struct CellEntry {
    EntryCheck check = EntryCheck::Accepted;
    QString text; // what goes into the cell: a date trimmed, a counter upper-cased, the rest as typed
};
// Checks what the user typed into a cell of the given column. A counter ID is no longer than the
// counters' column holds (CounterIdLength); Area and Fields must be above 0,
// Fibres and a typed density must not be negative, and each must be a number the Single its count
// stores it in holds (Overflow: too large, or too small to keep its digits); an empty cell is always
// accepted.
CellEntry CheckCellEntry(int column, const QString& typed);
// The same for a cell of a set's grid, judged also by what it leads to: the row's density and the
// set's figures with the entry in place must be numbers a Single holds (Overflow), so that neither
// shows as infinite nor fails the save.
CellEntry CheckRowEntry(const CountRows& rows, int row, int column, const QString& typed);
// The message a refused entry shows ("Invalid Date", "Entry must be numeric", "Overflow" ...).
QString EntryCheckMessage(EntryCheck check);

// The density of a row is computed while both Fields and Fibres are filled, so it cannot be typed.
bool IsDensityLocked(const Cells& row);

// --- Densities and figures ---

// Fibres / fields / area in fibres per mm², unrounded. A field count or area of 0 is error 11.
double CalcCountDensity(double fibres, double fields, double area);
// The density a row gets from its Area, Fields and Fibres: empty text unless all three are filled.
QVariant RowDensity(const Cells& row);

// The densities of the rows that have one, in row order, each read as the number its cell holds.
QList<double> CountedDensities(const CountRows& rows);
// An initial set is complete when every row has a density, or after Close Set.
bool IsSetComplete(qsizetype counted, qsizetype setRowCount, bool closeSetPending);

// A set's figures as the windows hold them; -1 means not computed.
struct SetFigures {
    float mean = -1;
    float esd = -1;
    float sd = -1;
    float suitPc = -1;
    qint16 suitability = core::SuitIncomplete;
};
// Mean and SD of the densities entered so far (-1 when there are none; SD 0 for one count), in the
// set window's arithmetic (core::SetArithmetic::SetWindow); for a complete set also its ESD and
// coefficient of variation, with Suitability 0 until judged.
SetFigures CalcSetFigures(const QList<double>& densities, bool complete);
// The verdict of a complete set for the slide's density type (0 low, 1 medium, 2 high; anything
// else, Null included, is never suitable): 2 OK or 0 Unsuitable.
qint16 JudgeSuitability(float suitPc, const QVariant& slideType, const core::RuleSettings& settings);

// The offer to change a slide's density type when the mean of its set does not fit it.
struct DensityTypeOffer {
    qint16 newType = 0;
    QString question; // two lines, CR LF between
};
std::optional<DensityTypeOffer> CheckDensityType(const QVariant& slideType, float mean);

// --- Texts ---

// "  -" for a value not computed (below 0), else its general form.
QString StatisticText(float value);
// The window's suitability label: "Incomplete" while SuitPC is not computed, else "8.8% OK",
// "12% Unsuitable" (another code adds nothing after "% ").
QString SuitabilityLabelText(float suitPc, qint16 suitability);
// A set's suitability shown from its code: 1 "Incomplete", 2 percent + "% OK", 0 percent +
// "% Unsuitable"; any other code gives the percent alone.
QString FormatSuitabilityText(qint16 code, const QString& percent);

// The four labels of the statistics panel.
struct FigureTexts {
    QString mean, esd, sd, suitability;
};
// fixedDecimals: figures computed in this opening of the test window show with their decimals
// (20.00, 8.8); otherwise the general form (20, 8.8).
FigureTexts ShowFigures(const SetFigures& f, bool fixedDecimals);

// --- Reading and storing ---

// The ids of the current counters, in id order.
QStringList CurrentCounterIds(db::Database& database);

// The stored counts of a set, oldest first, in grid rows: the query of the set's counts (newest first)
// is read from its last row backwards. setRowCount < 0 makes one row per count found; otherwise the
// rows left over are blank with the graticule area given.
CountRows LoadCountRows(db::Database& database, const QString& countQuery, int setRowCount,
                        const QVariant& graticuleArea);

// Whether another reference slide has this reference. The bank's own list (a clone of its slide
// recordset) is searched, leaving out the slide itself; letter case is ignored.
bool IsSlideIdTaken(const db::Recordset& bankSlides, const QString& slideId, qint16 ownSlideNo);
// Whether any reference slide of the data file has this reference (letter case ignored).
bool IsBankSlideIdTaken(db::Database& database, const QString& slideId);

// Vals.NextSlide (Null: 1) is advanced and the number it held returned. Error 6 at 32767.
qint16 TakeNextSlideNo(db::Database& database);
// Vals.TestSlideNo (Null: -1) is lowered and the number it held returned. Error 6 at -32768.
qint16 TakeTestSlideNo(db::Database& database);

// What saving writes into the Slides row.
struct SlideValues {
    QString slideId;
    QVariant slideType;
    QVariant rules;
    qint32 initialCounts = 0;
    QVariant useable;
};
// What saving writes into the SlideSets row.
struct SetValues {
    SetFigures figures;
    bool writeComment = false; // the test window leaves the set comment as it is
    QString comment;           // empty text is stored as Null
};

// What a set window read of a stored slide: the values of the slide and of its set that the window
// shows and saves, and every count of the set. Another copy of the program may save into the same slide
// while the window is open; a save compares this with the file inside its write transaction, and stores
// nothing over what changed meanwhile.
struct SetAsRead {
    bool stored = false; // false for a new slide: nothing to compare
    qint16 slideNo = 0;
    qint16 setNo = 0;
    QStringList slide;  // SlideID, SlideType, Rules, InitialCounts, Useable
    QStringList set;    // Mean, ESD, SD, SuitPC, Suitability, Comment; empty without a set row
    QStringList counts; // one line per count of the set, by CountNo
    bool operator==(const SetAsRead&) const = default;
};
// What the window shows: the slide and set rows it loaded (its opener's rows, read when the opener read
// its lists; set may stand on no row) and the set's counts as the file holds them now. Read before the
// window loads its counts, so that a save that another copy makes in between is taken for a change.
SetAsRead SetAsShown(db::Database& database, const db::Recordset& slide, const db::Recordset* set,
                     qint16 slideNo, qint16 setNo);
// The same slide, set and counts as the file holds them now.
SetAsRead SetAsStored(db::Database& database, const SetAsRead& shown);

// One save of a slide set window: the slide row, its set row and the set's count rows.
struct SaveJob {
    Variant variant = Variant::Reference;
    bool newSlide = false; // add a new slide (g_Mode Add)
    qint16 slideNo = 0;    // the slide's number; 0 for a new slide until a number is taken
    qint16 setNo = 0;
    qint16 bankSlideNo = 0;       // test window: the reference number the slide moves to (0: none)
    bool closeSetPending = false; // the initial set was closed early: its rows without a density go
    SlideValues slide;
    SetValues set;
    SetAsRead asRead; // what the window read of a stored slide
    // false once the window has shown the set again as another copy left it: a grid row that holds no
    // stored count and nothing typed is then not stored as an empty count.
    bool storeUnfilledRows = true;
};

// A row in which nothing of a count is filled: no date, counter, fields, fibres or density (the
// graticule area is filled in ahead).
bool IsUnfilledRow(const Cells& row);

// Stores job through the recordsets of the opener (slides: its slide list standing on the slide;
// sets: its set list standing on the set) and the database they belong to. A new slide first takes
// its number (kept in job.slideNo, so that a repeated OK keeps it); then the slide row, the set row
// and the count rows are written in one transaction. The first failing step (reported through the
// error prompt with the procedure's place) stops the save and undoes it all, leaving the recordsets
// where they were; the number taken stays used: Failed. A stored slide whose slide, set or counts the
// file no longer holds as job.asRead says (another copy saved them meanwhile) is not written at all:
// Undone, with nothing shown. Committed: everything was stored, rows' countNo name the stored counts and
// the recordsets stand on the saved slide and set.
core::SaveEnd SaveSlideSet(db::Database& database, db::Recordset& slides, db::Recordset& sets, SaveJob& job,
                           CountRows& rows);

// Writes the set comment alone into the set row (a locked set), in a save that first compares the file
// with asRead as SaveSlideSet does, and ends as it does: Undone when another copy saved meanwhile.
core::SaveEnd SaveSetComment(db::Database& database, db::Recordset& sets, const QString& comment,
                             int errorPlace, const SetAsRead& asRead);

// --- Showing a set again after another copy's save ---

// The slide's own entries in a set window.
struct SetEntries {
    QString reference;
    QVariant rules;
    QVariant slideType;
    QString comment;
    bool operator==(const SetEntries&) const = default;
};
// A set window's rows and entries: as it read them, as the user left them, or as the file holds them.
struct SetShown {
    CountRows rows;
    SetEntries entries;
};
// What a set window shows after a save that stored nothing because another copy had saved into the
// slide: the set as the file holds it now, with what the user typed put back wherever the file still
// holds what the window had read and the set may still be changed (open; a comment goes back into a
// locked set too). Each thing typed that cannot go back is one line of notPutBack ("Row 3: fields 10,
// fibres 95", "Reference: R9", "Counting rules: " and typedRulesName, "Density: Low", "Comment: ...").
struct PutBack {
    CountRows rows;
    SetEntries entries;
    QStringList notPutBack;
    bool rowsPutBack = false; // the set's figures are to be worked out again
    // Whether anything typed went back, so that the window holds changes to save.
    bool changed(const SetEntries& stored) const { return rowsPutBack || entries != stored; }
};
// withComment: the window has a set comment of its own (the test window keeps the slide's).
PutBack PutBackTyped(const SetShown& read, const SetShown& typed, const SetShown& stored, bool open,
                     bool withComment, const QString& typedRulesName);

} // namespace slides
