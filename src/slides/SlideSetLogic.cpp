/*
 * Checks, computes, loads and saves one set of a slide's counts. Grid rows come from LoadCountRows
 * or BlankCountRows, and a typed cell is judged by CheckRowEntry before it counts. The densities
 * of the rows feed CalcSetFigures, whose result is turned into text by ShowFigures and stored by
 * SaveSlideSet. A save writes slide, set and counts as one unit, after comparing the file with the
 * SetAsRead reading taken by SetAsShown. PutBackTyped then sorts typed entries into those that can
 * go over the stored values and those that are listed for the user.
 */
#include "slides/SlideSetLogic.h"

#include "core/datafile/SaveTransaction.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <cmath>
#include <functional>
#include <utility>

namespace slides {

namespace {

const QString EmptyMark = QStringLiteral("  -");

using text::isNull;

QVariant nullIfEmpty(const QVariant& cell) {
    return IsEmptyCell(cell) ? QVariant() : cell;
}

// A figure goes into the data file as Null while it is not computed.
QVariant storedFigure(float value) {
    // A negative figure stands for "not computed"; 0 is a real result and is stored as 0.
    return value >= 0 ? QVariant(value) : QVariant();
}

// Gives -1 for Null or for a value that is no number. Numbers outside 0 to 2 pass through
// unchanged, so callers have to deal with them.
int densityClass(const QVariant& slideType) {
    if (isNull(slideType))
        return -1;
    bool ok = false;
    const int cls = slideType.toInt(&ok);
    return ok ? cls : -1;
}

// Whatever is not 0 or 1 is called High, so the class must be known to lie in 0 to 2 before this
// is called; CheckDensityType and PutBackTyped see to that.
QString typeName(int cls) {
    switch (cls) {
    case 0:
        return QStringLiteral("Low");
    case 1:
        return QStringLiteral("Medium");
    default:
        return QStringLiteral("High");
    }
}

// The bound is the limit that the mean crossed, and newType the code to store if the user agrees.
// For class 0, "greater than" and 30 the question says the type is set as 'Low' but the mean
// density is actually greater than 30f/mm².
DensityTypeOffer offer(int cls, const QString& comparison, int bound, qint16 newType,
                       const QString& newName) {
    DensityTypeOffer o;
    o.newType = newType;
    o.question = QStringLiteral("The density type for this slide has been set as '") + typeName(cls) +
                 QStringLiteral("' but the mean density is actually ") + comparison + QLatin1Char(' ') +
                 text::general(static_cast<double>(bound)) + QStringLiteral("f/mm².\r\n") +
                 QStringLiteral("Do you want to change the slide type to ") + newName +
                 QStringLiteral(" density?");
    return o;
}

// Runs one step of a save with the error prompt of its procedure; true when it succeeded.
bool saveStep(int place, const std::function<void()>& step) {
    return core::runSteps(place, [&](core::Steps& s) { s(step); }).ok();
}

struct SavePlaces {
    int slide, set, counts;
};
// Both variants run the same save code; these places let an error prompt name the procedure of the
// window that started it.
SavePlaces savePlaces(Variant v) {
    if (v == Variant::Test)
        return {core::place::FrmTestSlideData_SaveSlideRecord, core::place::FrmTestSlideData_SaveSetRecord,
                core::place::FrmTestSlideData_SaveSetCounts};
    return {core::place::FrmSlideData_SaveSlideRecord, core::place::FrmSlideData_SaveSetRecord,
            core::place::FrmSlideData_SaveSetCounts};
}

QString decimal(qint32 v) {
    return text::general(static_cast<double>(v));
}

// A failed attempt can leave the recordset in the middle of an edit or an added row. That pending
// work has to be dropped before a new edit, a new row or a requery begins.
void leaveEditing(db::Recordset& rs) {
    if (rs.editMode() != db::EditMode::None)
        rs.cancelUpdate();
}

// Where a recordset stood, as criteria that find the row again after a requery.
QString positionCriteria(const db::Recordset& rs, bool withSet) {
    // Without a current row there is nothing to find again, and the empty result tells
    // restorePosition to requery without searching. Otherwise the text reads like "SlideNo=12 and
    // SetNo=0".
    if (rs.bof() || rs.eof())
        return {};
    QString criteria = QStringLiteral("SlideNo=") + decimal(text::cInt(rs.value(QStringLiteral("SlideNo"))));
    if (withSet)
        criteria += QStringLiteral(" and SetNo=") + decimal(text::cInt(rs.value(QStringLiteral("SetNo"))));
    return criteria;
}

// After an undone save the opener's rows are read again, so that none shows what was not stored.
void restorePosition(db::Recordset& rs, const QString& criteria) {
    try {
        // The order matters: the pending edit is dropped first, the requery then loses the
        // position, and the search finds the row again among the fresh rows.
        leaveEditing(rs);
        rs.requery();
        if (!criteria.isEmpty())
            rs.findFirst(criteria);
    } catch (const err::AppError&) {
        // The opener refreshes its lists itself when it gets control back.
    }
}

void SaveSlideRecord(db::Recordset& slides, const SaveJob& job, qint16 storedNo) {
    leaveEditing(slides);
    if (job.newSlide) {
        // A new slide starts with next set 1, the value for which IsActiveSet treats all sets of
        // the slide as active.
        slides.addNew();
        slides.setValue(QStringLiteral("SlideNo"), storedNo);
        slides.setValue(QStringLiteral("NextSet"), 1);
        slides.setValue(QStringLiteral("NextCount"), 1);
    } else {
        slides.edit();
        // A bank number above 0 means that a test slide moves to the bank: its negative number is
        // replaced by the positive one. Otherwise the stored number stays as it is.
        if (job.bankSlideNo > 0)
            slides.setValue(QStringLiteral("SlideNo"), job.bankSlideNo);
    }
    slides.setValue(QStringLiteral("Useable"), job.slide.useable);
    slides.setValue(QStringLiteral("SlideID"), job.slide.slideId);
    slides.setValue(QStringLiteral("SlideType"), job.slide.slideType);
    slides.setValue(QStringLiteral("Rules"), job.slide.rules);
    slides.setValue(QStringLiteral("InitialCounts"), job.slide.initialCounts);
    slides.update();
    // Moves to the row just written. After adding a row the recordset does not stand on it by
    // itself, and the caller's window works on the current row.
    slides.setBookmark(slides.lastModified());
}

void SaveSetRecord(db::Database& database, db::Recordset& sets, const SaveJob& job, qint16 storedNo) {
    leaveEditing(sets);
    // A stored slide that has no set row yet gets one, so that its counts can be saved at all.
    if (job.newSlide || sets.bof() || sets.eof()) {
        // The first set of a slide has number 0, which SetNoText shows as "Initial". When a
        // set-less slide moves to the bank, storedNo is already the bank number.
        sets.addNew();
        sets.setValue(QStringLiteral("SlideNo"), storedNo);
        sets.setValue(QStringLiteral("SetNo"), 0);
    } else {
        sets.edit();
        if (job.bankSlideNo > 0)
            sets.setValue(QStringLiteral("SlideNo"), job.bankSlideNo);
    }
    const SetFigures& f = job.set.figures;
    // Figures that are not computed go in as Null, while the suitability code is written as it
    // stands.
    sets.setValue(QStringLiteral("Mean"), storedFigure(f.mean));
    sets.setValue(QStringLiteral("ESD"), storedFigure(f.esd));
    sets.setValue(QStringLiteral("SD"), storedFigure(f.sd));
    sets.setValue(QStringLiteral("SuitPC"), storedFigure(f.suitPc));
    sets.setValue(QStringLiteral("Suitability"), f.suitability);
    // Without writeComment the stored comment is left untouched; with it, an empty text clears the
    // comment to Null.
    if (job.set.writeComment)
        sets.setValue(QStringLiteral("Comment"),
                      job.set.comment.isEmpty() ? QVariant() : QVariant(job.set.comment));
    sets.update();
    sets.setBookmark(sets.lastModified());
    // A test slide that moves to the bank takes every set it has along.
    if (job.bankSlideNo > 0 && !job.newSlide)
        database.execute(QStringLiteral("UPDATE SlideSets SET SlideNo=? WHERE SlideNo=?"),
                         {job.bankSlideNo, job.slideNo});
}

void writeCountCells(db::Recordset& count, const Cells& cells) {
    // Stays Null for an empty date cell, so clearing the cell also clears a stored date.
    QVariant date;
    if (!IsEmptyCell(cells[ColDateCounted])) {
        QString typed = cells[ColDateCounted].toString();
        const std::optional<QDate> parsed = text::parseDate(core::ExpandTwoDigitYear(typed).toString());
        // A date text that cannot be read stops the save with an error instead of being stored as
        // no date. The exception leaves the work of RunSave, which rolls back what was written
        // before it.
        if (!parsed)
            throw err::AppError(err::TypeMismatch);
        date = *parsed;
    }
    count.setValue(QStringLiteral("DateCounted"), date);
    // An empty counter is stored as empty text, unlike the other empty cells, which become Null.
    count.setValue(QStringLiteral("Counter"),
                   IsEmptyCell(cells[ColCounter]) ? QString() : cells[ColCounter].toString());
    count.setValue(QStringLiteral("Area"), nullIfEmpty(cells[ColArea]));
    count.setValue(QStringLiteral("NoOfFields"), nullIfEmpty(cells[ColFields]));
    count.setValue(QStringLiteral("Fibres"), nullIfEmpty(cells[ColFibres]));
    count.setValue(QStringLiteral("Density"),
                   IsEmptyCell(cells[ColDensity]) ? QVariant() : QVariant(CellNumber(cells[ColDensity])));
}

// Collects the keys of the counts of all the slide's sets, not just the one shown. The keys stay
// the same when the slide number changes, so rekeyCounts can still find these counts after the
// slide has moved.
QVariantList storedCountNos(db::Database& database, qint16 slideNo) {
    QVariantList keys;
    auto rs = database.openRecordset(QStringLiteral("Select CountNo from CountData where SlideNo=?"),
                                     db::OpenKind::Snapshot, {slideNo});
    for (; !rs->eof(); rs->moveNext())
        keys.append(rs->value(0));
    return keys;
}

// Writes every grid row to the count it belongs to, or adds a count for it. newNos[i] receives the
// number of a count added for row i, so that a repeated step updates that count instead of adding
// another.
void SaveSetCounts(db::Database& database, const SaveJob& job, qint16 storedNo, const CountRows& rows,
                   QVariantList& newNos) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row's own count number comes first; failing that, the number noted for it by an
        // earlier attempt of the same save.
        const QVariant key = isNull(rows[i].countNo) ? newNos[i] : rows[i].countNo;
        // Skipping is limited to rows without a count. A row that has one and was emptied goes on,
        // so that its stored cells are emptied as well.
        if (isNull(key) && !job.storeUnfilledRows && IsUnfilledRow(rows[i].cells))
            continue;
        std::unique_ptr<db::Recordset> count;
        if (!isNull(key)) {
            count = database.openRecordset(QStringLiteral("Select * from CountData where CountNo=?"),
                                           db::OpenKind::Dynaset, {key});
        }
        // A key alone is not enough: a count added by an attempt that was rolled back is gone, the
        // query finds no row, and the count is added anew below.
        const bool stored = count && !count->eof();
        if (stored) {
            count->edit();
            if (job.bankSlideNo > 0)
                count->setValue(QStringLiteral("SlideNo"), job.bankSlideNo);
        } else {
            count = database.openRecordset(tbl::CountData, db::OpenKind::Table);
            count->addNew();
            count->setValue(QStringLiteral("SlideNo"), storedNo);
            count->setValue(QStringLiteral("SetNo"), job.setNo);
        }
        writeCountCells(*count, rows[i].cells);
        count->update();
        if (!stored) {
            // CountNo belongs to the stored row, so the recordset must stand on that row before
            // the number can be read and noted.
            count->setBookmark(count->lastModified());
            newNos[i] = count->value(QStringLiteral("CountNo"));
        }
    }
    // Closing a set removes its counts without a density. This follows the loop, so that a count
    // whose density was cleared in this same save goes too.
    if (job.closeSetPending)
        database.execute(
            QStringLiteral("DELETE FROM CountData WHERE SlideNo=? AND SetNo=? AND Density IS NULL"),
            {storedNo, job.setNo});
}

// One list serves both readings, the one shown and the one taken from the file again. A field
// added here is therefore compared on both sides; a field left out can change in the file without
// stopping a save.
const QStringList SlideFieldsRead{QStringLiteral("SlideID"), QStringLiteral("SlideType"),
                                  QStringLiteral("Rules"), QStringLiteral("InitialCounts"),
                                  QStringLiteral("Useable")};
const QStringList SetFieldsRead{QStringLiteral("Mean"),        QStringLiteral("ESD"),
                                QStringLiteral("SD"),          QStringLiteral("SuitPC"),
                                QStringLiteral("Suitability"), QStringLiteral("Comment")};

// A value as the comparison of two readings sees it: to the last bit of a number.
QString valueText(const QVariant& v) {
    // The marker keeps Null apart from empty text, which would otherwise look the same in the
    // comparison.
    if (isNull(v))
        return QStringLiteral("(Null)");
    // Seventeen significant digits tell any two different doubles apart: 0.1 + 0.2 gives
    // 0.30000000000000004, while 0.3 gives 0.29999999999999999.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
}

QStringList rowTexts(const db::Recordset* rs, const QStringList& fields) {
    QStringList texts;
    // A missing row gives an empty list. It differs from the texts of a row that was there, so a
    // row deleted meanwhile counts as a change, while a row missing at both readings does not.
    if (!rs || rs->bof() || rs->eof())
        return texts;
    for (const QString& field : fields)
        texts << valueText(rs->value(field));
    return texts;
}

QStringList countTexts(db::Database& database, qint16 slideNo, qint16 setNo) {
    // The fixed order makes two readings comparable item by item, and the loop below relies on the
    // query having exactly eight columns. Status takes part although writeCountCells does not
    // write it, so a change to it also stops a save.
    auto rs = database.openRecordset(
        QStringLiteral("Select CountNo, DateCounted, Counter, Area, NoOfFields, Fibres, Density, Status from "
                       "CountData where SlideNo=? and SetNo=? order by CountNo"),
        db::OpenKind::Snapshot, {slideNo, setNo});
    QStringList counts;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < 8; ++i)
            values << valueText(rs->value(i));
        counts << values.join(QLatin1Char('|'));
    }
    return counts;
}

// A save of a stored slide stores nothing when the file no longer holds what the window read.
bool changedSinceRead(db::Database& database, const SetAsRead& asRead) {
    // A slide that was not stored when the window read it has nothing to compare, so the file is
    // not read again for it.
    return asRead.stored && SetAsStored(database, asRead) != asRead;
}

// Does nothing for an empty list, which is what SaveSlideSet passes unless a stored slide moves to
// the bank. Counts that SaveSetCounts has already renumbered get the same number once more.
void rekeyCounts(db::Database& database, const QVariantList& keys, qint16 bankSlideNo) {
    for (const QVariant& key : keys)
        database.execute(QStringLiteral("UPDATE CountData SET SlideNo=? WHERE CountNo=?"),
                         {bankSlideNo, key});
}

} // namespace

// Null and empty text are empty. The number 0 is not, and neither is a text of blanks.
bool IsEmptyCell(const QVariant& cell) {
    return isNull(cell) || cell.toString().isEmpty();
}

double CellNumber(const QVariant& cell) {
    return text::cDbl(cell);
}

CountRows BlankCountRows(int rowCount, const QVariant& graticuleArea) {
    // A negative row count gives no rows rather than a failure.
    CountRows rows(qMax(rowCount, 0));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Cells& c = rows[i].cells;
        // Count No is the row's place in the grid, starting at 1; it is not the key of the stored
        // count, which is kept in countNo.
        c[ColCountNo] = static_cast<int>(i + 1);
        // The area is filled in beforehand, so it says nothing about whether the user has entered
        // a count; IsUnfilledRow leaves it out for that reason.
        c[ColArea] = isNull(graticuleArea) ? QVariant(QString()) : graticuleArea;
        for (int col : {ColDateCounted, ColCounter, ColFields, ColFibres, ColDensity})
            c[col] = QString();
    }
    return rows;
}

// Judges one cell by itself and returns the verdict with the text the cell should take: dates
// trimmed, counter IDs in upper case, numbers as typed. An empty date or number is accepted, since
// a row may be filled in step by step. Columns not named here are accepted unchecked.
CellEntry CheckCellEntry(int column, const QString& typed) {
    switch (column) {
    case ColDateCounted: {
        const QString trimmed = text::trim(typed);
        if (!trimmed.isEmpty()) {
            // The year is expanded on a copy for the check alone. The returned text keeps the year
            // as typed, and writeCountCells expands it again when the count is saved.
            QString expanded = trimmed;
            const QVariant withYear = core::ExpandTwoDigitYear(expanded);
            if (!withYear.isValid() || !text::isDate(withYear.toString()))
                return {EntryCheck::InvalidDate, trimmed};
            if (core::IsBeforeEarliestDate(trimmed))
                return {EntryCheck::BeforeEarliestDate, trimmed};
        }
        return {EntryCheck::Accepted, trimmed};
    }
    case ColCounter:
        return {typed.size() > CounterIdLength ? EntryCheck::CounterTooLong : EntryCheck::Accepted,
                text::ucase(typed)};
    case ColArea:
    case ColFields:
    case ColFibres:
    case ColDensity: {
        if (typed.isEmpty())
            return {EntryCheck::Accepted, typed};
        double v = 0;
        try {
            v = text::cDbl(typed);
        } catch (const err::AppError& e) {
            return {e.number() == err::Overflow ? EntryCheck::Overflow : EntryCheck::NotNumeric, typed};
        }
        // Figures are held as Single, whose largest value is about 3.4E38. An entry of 1E39 is a
        // good double but is refused here.
        if (!text::isHeldBySingle(v))
            return {EntryCheck::Overflow, typed};
        // A field count or area of 0 would divide by zero; a negative count means nothing.
        if ((column == ColArea || column == ColFields) && v <= 0)
            return {EntryCheck::NotAboveZero, typed};
        // Reached with a negative value by fibres and density only; a negative area or field count
        // has been refused above. So 0 fibres are accepted, while 0 fields are not.
        if (v < 0)
            return {EntryCheck::Negative, typed};
        return {EntryCheck::Accepted, typed};
    }
    default:
        return {EntryCheck::Accepted, typed};
    }
}

namespace {

bool figuresHoldSingles(const SetFigures& f) {
    return text::isHeldBySingle(f.mean) && text::isHeldBySingle(f.esd) && text::isHeldBySingle(f.sd) &&
           text::isHeldBySingle(f.suitPc);
}

} // namespace

// Checks the cell by itself first, then what it would do to the figures. Fibres of 1E38 with 1
// field and an area of 0.001 pass the first check, but give a density of 1E41, which a Single
// cannot hold, so the entry is out of range.
CellEntry CheckRowEntry(const CountRows& rows, int row, int column, const QString& typed) {
    const CellEntry entry = CheckCellEntry(column, typed);
    const bool figuresInput =
        column == ColArea || column == ColFields || column == ColFibres || column == ColDensity;
    if (entry.check != EntryCheck::Accepted || !figuresInput || row < 0 || row >= rows.size())
        return entry;
    // The entry is tried on a copy, so the caller's rows stay as they are whatever the verdict.
    CountRows after = rows;
    Cells& cells = after[row].cells;
    cells[column] = entry.text;
    try {
        // A typed density is taken as it stands; for the other columns the density has to be
        // worked out again from the row.
        if (column != ColDensity)
            cells[ColDensity] = RowDensity(cells);
        if (!IsEmptyCell(cells[ColDensity]) && !text::isHeldBySingle(CellNumber(cells[ColDensity])))
            return {EntryCheck::Overflow, entry.text};
        const QList<double> densities = CountedDensities(after);
        // The set is treated as complete here, so that ESD and suitability percentage are worked
        // out and tested too, even while rows are still open.
        if (!densities.isEmpty() && !figuresHoldSingles(CalcSetFigures(densities, true)))
            return {EntryCheck::Overflow, entry.text};
    } catch (const err::AppError& e) {
        if (e.number() == err::Overflow)
            return {EntryCheck::Overflow, entry.text};
        // Another failure of the figures is the window's to report when it works them out.
    }
    return entry;
}

QString EntryCheckMessage(EntryCheck check) {
    switch (check) {
    case EntryCheck::Overflow:
        return QStringLiteral("Entry is out of range");
    case EntryCheck::InvalidDate:
        return QStringLiteral("Invalid Date");
    case EntryCheck::BeforeEarliestDate:
        return core::EarliestDateMessage();
    case EntryCheck::NotNumeric:
        return QStringLiteral("Entry must be numeric");
    case EntryCheck::NotAboveZero:
        return QStringLiteral("Entry must be greater than zero");
    case EntryCheck::Negative:
        return QStringLiteral("Entry must not be negative");
    case EntryCheck::CounterTooLong:
        return QStringLiteral("A counter ID has at most %1 characters").arg(CounterIdLength);
    case EntryCheck::Accepted:
        break;
    }
    return {};
}

// Once fields and fibres are both filled, the density follows from them through RowDensity and is
// not to be typed. The area does not count here: with an empty area the row is locked as well and
// its density is empty.
bool IsDensityLocked(const Cells& row) {
    return !IsEmptyCell(row[ColFields]) && !IsEmptyCell(row[ColFibres]);
}

// Fibres per field, divided by the area of a field: 40 fibres in 100 fields of 0.00785 mm² give
// 0.4 / 0.00785, about 51 fibres/mm². A zero divisor raises an error, because floating-point
// division would yield infinity or no number without stopping.
double CalcCountDensity(double fibres, double fields, double area) {
    if (fields == 0 || area == 0)
        throw err::AppError(err::DivisionByZero);
    return fibres / fields / area;
}

// A row with one of the three inputs missing has no density yet. The empty text makes it an empty
// cell, which CountedDensities passes over.
QVariant RowDensity(const Cells& row) {
    if (IsEmptyCell(row[ColArea]) || IsEmptyCell(row[ColFields]) || IsEmptyCell(row[ColFibres]))
        return QString();
    return CalcCountDensity(CellNumber(row[ColFibres]), CellNumber(row[ColFields]), CellNumber(row[ColArea]));
}

QList<double> CountedDensities(const CountRows& rows) {
    QList<double> densities;
    for (const CountRow& row : rows) {
        // A density of 0 is a count like the others and stays in the list; an empty one is left
        // out.
        if (!IsEmptyCell(row.cells[ColDensity]))
            densities.append(CellNumber(row.cells[ColDensity]));
    }
    return densities;
}

// With 4 rows, 3 counted densities leave the set incomplete and 4 complete it. Closing the set
// makes 3 enough, but a set without a counted density stays incomplete even then.
bool IsSetComplete(qsizetype counted, qsizetype setRowCount, bool closeSetPending) {
    return counted > 0 && (counted == setRowCount || closeSetPending);
}

// Mean and SD are given as soon as there is one density. ESD, suitability percentage and code are
// filled for a complete set alone and otherwise keep the initial values of SetFigures.
SetFigures CalcSetFigures(const QList<double>& densities, bool complete) {
    SetFigures f;
    if (densities.isEmpty())
        return f;
    const core::SlideStatistics st = core::StatisticsOfDensities(densities, core::SetArithmetic::SetWindow);
    f.mean = st.mean;
    f.sd = st.sd;
    if (complete) {
        f.esd = st.esd;
        f.suitPc = st.cv;
        // A provisional verdict: the real one depends on slide type and rule settings, which are
        // not known here, and comes from JudgeSuitability.
        f.suitability = core::SuitUnsuitable;
    }
    return f;
}

// A slide type that is Null or no number is passed on as class -1.
qint16 JudgeSuitability(float suitPc, const QVariant& slideType, const core::RuleSettings& settings) {
    return core::IsSuitableCv(suitPc, densityClass(slideType), settings) ? core::SuitOK
                                                                         : core::SuitUnsuitable;
}

// Low lies below 15, medium from 15 to 30 and high above 30, but a mean exactly on a bound suits
// the types on both sides: 15 brings no offer for a low or a medium slide, 30 none for a medium or
// a high one. The mean must have been computed, because a negative one would count as below 15.
std::optional<DensityTypeOffer> CheckDensityType(const QVariant& slideType, float mean) {
    const QString greater = QStringLiteral("greater than");
    const QString less = QStringLiteral("less than");
    const QString low = QStringLiteral("low");
    const QString medium = QStringLiteral("medium");
    const QString high = QStringLiteral("high");
    switch (densityClass(slideType)) {
    case 0:
        // The farther bound is tested first. A mean of 35 on a low slide also exceeds 15, and the
        // other order would offer medium instead of high.
        if (mean > 30)
            return offer(0, greater, 30, 2, high);
        if (mean > 15)
            return offer(0, greater, 15, 1, medium);
        return std::nullopt;
    case 1:
        if (mean < 15)
            return offer(1, less, 15, 0, low);
        if (mean > 30)
            return offer(1, greater, 30, 2, high);
        return std::nullopt;
    case 2:
        // Farther bound first here as well: a mean of 10 is also below 30, but has to lead to low,
        // not medium.
        if (mean < 15)
            return offer(2, less, 15, 0, low);
        if (mean < 30)
            return offer(2, less, 30, 1, medium);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

QString StatisticText(float value) {
    return value < 0 ? EmptyMark : text::general(value);
}

// An incomplete set drops the percentage, and an unknown code shows the percentage without a per
// cent sign or verdict.
QString FormatSuitabilityText(qint16 code, const QString& percent) {
    switch (code) {
    case core::SuitIncomplete:
        return QStringLiteral("Incomplete");
    case core::SuitOK:
        return percent + QStringLiteral("% OK");
    case core::SuitUnsuitable:
        return percent + QStringLiteral("% Unsuitable");
    default:
        return percent;
    }
}

namespace {
QString verdictText(const QString& percent, qint16 suitability) {
    QString label = percent + QStringLiteral("% ");
    if (suitability == core::SuitOK)
        label += QStringLiteral("OK");
    else if (suitability == core::SuitUnsuitable)
        label += QStringLiteral("Unsuitable");
    return label;
}
} // namespace

QString SuitabilityLabelText(float suitPc, qint16 suitability) {
    // A negative percentage is one that was not computed, so the code is not looked at.
    if (suitPc < 0)
        return QStringLiteral("Incomplete");
    return verdictText(text::general(suitPc), suitability);
}

// Without fixedDecimals the figures appear in general number format, with it mean, ESD and SD have
// two decimals and the percentage one: 12.34 with the code for OK becomes "12.3% OK". In both
// forms a negative figure shows the empty mark, and a negative percentage "Incomplete".
FigureTexts ShowFigures(const SetFigures& f, bool fixedDecimals) {
    if (!fixedDecimals)
        return {StatisticText(f.mean), StatisticText(f.esd), StatisticText(f.sd),
                SuitabilityLabelText(f.suitPc, f.suitability)};
    const auto twoDecimals = [](float v) {
        return v < 0 ? EmptyMark : text::formatSingle(v, QStringLiteral("0.00"));
    };
    // Starts with "Incomplete", which stays unless a percentage has been computed. An ESD of 2 is
    // shortened to "2" below when the formula gives less than 2; where the formula itself reaches
    // 2, it stays "2.00".
    FigureTexts t{twoDecimals(f.mean), twoDecimals(f.esd), twoDecimals(f.sd), QStringLiteral("Incomplete")};
    // The floor of a low mean's ESD is the whole number 2, and a mean of 0 has a plain 0 per cent.
    if (f.esd == 2 && core::EsdFormula(f.mean) < 2)
        t.esd = QStringLiteral("2");
    if (f.suitPc >= 0) {
        const QString percent =
            f.mean == 0 ? QStringLiteral("0") : text::formatSingle(f.suitPc, QStringLiteral("0.0"));
        t.suitability = verdictText(percent, f.suitability);
    }
    return t;
}

QStringList CurrentCounterIds(db::Database& database) {
    QStringList ids;
    auto rs = database.openRecordset(QStringLiteral("Select id from Counters where Current<>0 order by id"),
                                     db::OpenKind::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        const QVariant id = rs->value(0);
        if (!isNull(id))
            ids.append(id.toString());
    }
    return ids;
}

namespace {
// Count No is left unset, because a stored count does not know its place in the grid;
// LoadCountRows fills it in.
CountRow rowFromCount(const db::Recordset& count) {
    CountRow row;
    Cells& c = row.cells;
    const QVariant date = count.value(QStringLiteral("DateCounted"));
    c[ColDateCounted] = isNull(date) ? QString() : text::shortDate(date);
    const QVariant counter = count.value(QStringLiteral("Counter"));
    c[ColCounter] = isNull(counter) ? QString() : counter.toString();
    c[ColArea] = text::general(count.value(QStringLiteral("Area")));
    c[ColFields] = text::general(count.value(QStringLiteral("NoOfFields")));
    c[ColFibres] = text::general(count.value(QStringLiteral("Fibres")));
    // The density keeps its stored value; the grid shows it with two decimals.
    const QVariant density = count.value(QStringLiteral("Density"));
    c[ColDensity] = isNull(density) ? QVariant(QString()) : density;
    // This key ties the grid row to its stored count. SaveSetCounts updates that count by it, and
    // would add a second one without it.
    row.countNo = count.value(QStringLiteral("CountNo"));
    return row;
}
} // namespace

CountRows LoadCountRows(db::Database& database, const QString& countQuery, int setRowCount,
                        const QVariant& graticuleArea) {
    auto rs = database.openRecordset(countQuery, db::OpenKind::Snapshot);
    CountRows found;
    // An empty recordset has no last record to move to, so the walk is left out for it.
    if (rs->recordCount() > 0) {
        // Runs from last to first, so grid row 1 takes the last record of the query.
        for (rs->moveLast(); !rs->bof(); rs->movePrevious())
            found.append(rowFromCount(*rs));
    }
    // A negative setRowCount asks for as many rows as there are counts.
    const int rowCount = setRowCount < 0 ? static_cast<int>(found.size()) : setRowCount;
    CountRows rows = BlankCountRows(rowCount, graticuleArea);
    // With 4 rows and 2 counts, rows 1 and 2 are filled and rows 3 and 4 stay blank. With 6
    // counts, the last 4 of the query are taken and its first 2 are left out.
    for (qsizetype i = 0; i < rows.size() && i < found.size(); ++i) {
        // Kept aside because the assignment below replaces the whole row, number included.
        const QVariant number = rows[i].cells[ColCountNo];
        rows[i] = found[i];
        rows[i].cells[ColCountNo] = number;
    }
    return rows;
}

// The slide's own number is excluded, so that keeping its ID unchanged is no clash. The search
// runs on a clone and leaves the caller's current record alone, and the typed ID is a parameter,
// so a quote in it does not break the criteria.
bool IsSlideIdTaken(const db::Recordset& bankSlides, const QString& slideId, qint16 ownSlideNo) {
    auto search = bankSlides.clone();
    search->findFirst(QStringLiteral("slideid=? and slideno<>") + decimal(ownSlideNo), {slideId});
    return !search->noMatch();
}

// Asks the table itself rather than a list that may be narrowed to some rules. Test slides have
// negative numbers and do not count.
bool IsBankSlideIdTaken(db::Database& database, const QString& slideId) {
    auto rs =
        database.openRecordset(QStringLiteral("Select SlideNo from Slides where SlideNo>0 and SlideID=?"),
                               db::OpenKind::Snapshot, {slideId});
    return !rs->eof();
}

namespace {
std::unique_ptr<db::Recordset> valsRow(db::Database& database) {
    return core::schema::openValsRow(database);
}

bool slideNoHeld(db::Database& database, qint16 slideNo) {
    return database.scalar(QStringLiteral("Select count(*) from Slides where SlideNo=?"), {slideNo}).toInt() >
           0;
}

// The numbering's next number that no slide holds yet: a numbering that lags behind its slides (a
// data file changed by hand, or by an older copy) is put right as the number is taken.
qint16 advanceCounter(db::Database& database, const QString& field, qint16 whenNull, int step) {
    auto vals = valsRow(database);
    // A counter that is still Null starts at whenNull. If the test numbering stands at -5 and
    // slides hold -5 and -6, the loop moves on to -7; -8 is stored as the next number and -7 is
    // returned.
    const QVariant held = vals->value(field);
    qint16 n = isNull(held) ? whenNull : text::cInt(held);
    while (slideNoHeld(database, n))
        n = text::cInt(static_cast<double>(n) + step);
    const qint16 next = text::cInt(static_cast<double>(n) + step);
    vals->edit();
    vals->setValue(field, next);
    vals->update();
    return n;
}
} // namespace

// Bank numbers run upwards from 1 and test numbers downwards from -1. The list queries tell the
// two kinds of slide apart by this sign, so the steps must not cross over.
qint16 TakeNextSlideNo(db::Database& database) {
    return advanceCounter(database, QStringLiteral("NextSlide"), 1, 1);
}

qint16 TakeTestSlideNo(db::Database& database) {
    return advanceCounter(database, QStringLiteral("TestSlideNo"), -1, -1);
}

// Stores slide, set and counts in one save. The number and the keys of counts that move are
// fetched first, the writing happens within RunSave, and the caller's rows learn their new count
// numbers after a commit. A number taken for a new slide stays in the job even if storing fails,
// so another call with the same job does not take a second one.
core::SaveEnd SaveSlideSet(db::Database& database, db::Recordset& slides, db::Recordset& sets, SaveJob& job,
                           CountRows& rows) {
    const SavePlaces places = savePlaces(job.variant);
    // The number is used up even when storing the slide fails: it is taken outside the transaction.
    if (job.newSlide && job.slideNo == 0 && job.bankSlideNo == 0) {
        const bool numbered = saveStep(places.slide, [&] {
            job.slideNo =
                job.variant == Variant::Test ? TakeTestSlideNo(database) : TakeNextSlideNo(database);
        });
        if (!numbered)
            return core::SaveEnd::Failed;
    }
    // True just for a number drawn from the numbering; a bank number chosen by the caller is not
    // swapped for another one when it is already held.
    const bool fromNumbering = job.newSlide && job.bankSlideNo == 0;
    qint16 storedNo = job.bankSlideNo > 0 ? job.bankSlideNo : job.slideNo;
    // Both positions are noted before the save begins, because adding, editing and requerying move
    // the recordsets.
    const QString slidePosition = positionCriteria(slides, false);
    const QString setPosition = positionCriteria(sets, true);

    QVariantList movedKeys;
    // One Null for each row. The list lives outside the work below, so that a repeated attempt
    // sees the numbers noted by the one before.
    QVariantList newNos(rows.size());
    // The keys are read while the counts still carry the old slide number; after the move that
    // number would no longer find them.
    if (job.bankSlideNo > 0 && !job.newSlide &&
        !saveStep(places.counts, [&] { movedKeys = storedCountNos(database, job.slideNo); }))
        return core::SaveEnd::Failed;
    // One save: a failure rolls all of it back before the error prompt, and Retry starts it again from
    // the rows as they were. Work that finds another copy's save stores nothing: the save is Undone.
    bool retried = false;
    const core::SaveEnd end = core::RunSave(database, places.slide, [&](int& place) {
        // Compared at the start of each attempt and before the first write, so a change made by
        // another copy while an error prompt was open is noticed too.
        if (changedSinceRead(database, job.asRead))
            return false;
        // False on the first run and true from then on, so the recordsets are read again and put
        // back in place for repeated attempts alone.
        if (std::exchange(retried, true)) {
            restorePosition(slides, slidePosition);
            restorePosition(sets, setPosition);
        }
        // A number from the numbering that a slide took meanwhile (a statement typed in the data grid)
        // gives way to the next free one, so that Retry stores the slide.
        if (fromNumbering && slideNoHeld(database, storedNo))
            storedNo = job.variant == Variant::Test ? TakeTestSlideNo(database) : TakeNextSlideNo(database);
        // The slide goes first, then its set, then the counts, so that a row's parent is there
        // before it. The place is moved on between the steps, so that a failure is reported for
        // the part it happened in.
        SaveSlideRecord(slides, job, storedNo);
        place = places.set;
        SaveSetRecord(database, sets, job, storedNo);
        place = places.counts;
        SaveSetCounts(database, job, storedNo, rows, newNos);
        // The shown counts have just been written with the bank number; this brings along the
        // slide's remaining counts, such as those of its other sets.
        rekeyCounts(database, movedKeys, job.bankSlideNo);
        return true;
    });
    if (end != core::SaveEnd::Committed) {
        restorePosition(slides, slidePosition);
        restorePosition(sets, setPosition);
        return end;
    }
    // Done after the commit, because numbers from an attempt that was rolled back belong to no
    // stored count.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!isNull(newNos[i]))
            rows[i].countNo = newNos[i];
    }
    // The final number may differ from the one the job came with: it can be the bank number or a
    // replacement for one taken meanwhile.
    job.slideNo = storedNo;
    return end;
}

// Slide and set come from the recordsets the window stands on, the counts from the file. A null
// set, or one without a current row, gives empty texts, which match a later reading that finds no
// set.
SetAsRead SetAsShown(db::Database& database, const db::Recordset& slide, const db::Recordset* set,
                     qint16 slideNo, qint16 setNo) {
    SetAsRead read;
    read.stored = true;
    read.slideNo = slideNo;
    read.setNo = setNo;
    read.counts = countTexts(database, slideNo, setNo);
    read.slide = rowTexts(&slide, SlideFieldsRead);
    read.set = rowTexts(set, SetFieldsRead);
    return read;
}

SetAsRead SetAsStored(db::Database& database, const SetAsRead& shown) {
    // Starting from a copy keeps the numbers and the stored flag equal, so a difference between
    // the two readings can come from the texts alone.
    SetAsRead read = shown;
    auto slide = database.openRecordset(QStringLiteral("Select * from Slides where SlideNo=?"),
                                        db::OpenKind::Snapshot, {shown.slideNo});
    auto set = database.openRecordset(QStringLiteral("Select * from SlideSets where SlideNo=? and SetNo=?"),
                                      db::OpenKind::Snapshot, {shown.slideNo, shown.setNo});
    read.slide = rowTexts(slide.get(), SlideFieldsRead);
    read.set = rowTexts(set.get(), SetFieldsRead);
    read.counts = countTexts(database, shown.slideNo, shown.setNo);
    return read;
}

// The recordset must stand on the set whose comment is saved. The comparison covers slide, set and
// counts, so a change to a count also keeps the comment from being stored.
core::SaveEnd SaveSetComment(db::Database& database, db::Recordset& sets, const QString& comment,
                             int errorPlace, const SetAsRead& asRead) {
    const QString setPosition = positionCriteria(sets, true);
    const core::SaveEnd end = core::RunSave(database, errorPlace, [&](int&) {
        if (changedSinceRead(database, asRead))
            return false;
        leaveEditing(sets);
        sets.edit();
        sets.setValue(QStringLiteral("Comment"), comment.isEmpty() ? QVariant() : QVariant(comment));
        sets.update();
        return true;
    });
    if (end != core::SaveEnd::Committed)
        restorePosition(sets, setPosition);
    return end;
}

bool IsUnfilledRow(const Cells& row) {
    for (int col : {ColDateCounted, ColCounter, ColFields, ColFibres, ColDensity}) {
        if (!IsEmptyCell(row[col]))
            return false;
    }
    return true;
}

namespace {

constexpr int FirstEntryColumn = ColDateCounted;

// Null and empty text are the same entry, and a number equals its text: 12 matches "12".
bool sameText(const QVariant& a, const QVariant& b) {
    return (IsEmptyCell(a) && IsEmptyCell(b)) || a.toString() == b.toString();
}

// The cells a user types into, Count No left aside.
bool sameEntries(const Cells& a, const Cells& b) {
    for (int col = FirstEntryColumn; col < GridColumnCount; ++col) {
        if (!sameText(a[col], b[col]))
            return false;
    }
    return true;
}

// The names are looked up by column, so their order must follow the column constants. The row
// index 2 with counter AB and 100 fields gives "Row 3: counter AB, fields 100".
QString rowLine(qsizetype row, const Cells& cells) {
    const QString names[GridColumnCount] = {QString(),
                                            QStringLiteral("date"),
                                            QStringLiteral("counter"),
                                            QStringLiteral("graticule area"),
                                            QStringLiteral("fields"),
                                            QStringLiteral("fibres"),
                                            QStringLiteral("fibres/mm²")};
    QStringList parts;
    for (int col = FirstEntryColumn; col < ColDensity; ++col) {
        if (!IsEmptyCell(cells[col]))
            parts << names[col] + QLatin1Char(' ') + cells[col].toString();
    }
    if (parts.isEmpty())
        parts << QStringLiteral("emptied");
    return QStringLiteral("Row ") + decimal(static_cast<qint32>(row + 1)) + QStringLiteral(": ") +
           parts.join(QStringLiteral(", "));
}

// Keeps values away from typeName that it would call High although they are no density class.
bool isDensityType(const QVariant& slideType) {
    const int cls = densityClass(slideType);
    return cls >= 0 && cls <= 2;
}

} // namespace

// Compares three states of the window's contents: as first read, as typed, and as the file holds
// them now. An entry that was not changed by typing takes the stored value. A typed change goes
// back if the file still has what was read; if the file changed as well, the stored value stays
// and the typed one is listed in notPutBack. For instance, with 100 fields read and 120 typed, 120
// returns if the stored row is unchanged, but is listed if the file now says 110.
PutBack PutBackTyped(const SetShown& read, const SetShown& typed, const SetShown& stored, bool open,
                     bool withComment, const QString& typedRulesName) {
    // The result starts as the stored state, so whatever is not put back below shows what the file
    // holds.
    PutBack result{stored.rows, stored.entries, {}, false};
    for (qsizetype i = 0; i < typed.rows.size(); ++i) {
        const bool wasRead = i < read.rows.size();
        if (wasRead && sameEntries(typed.rows[i].cells, read.rows[i].cells))
            continue;
        // A row is judged as a whole: one changed cell in the stored row is enough to keep the
        // typed row out. The size test also makes sure that result.rows has a row i to write to.
        const bool keptAsRead =
            wasRead && i < stored.rows.size() && sameEntries(stored.rows[i].cells, read.rows[i].cells);
        if (open && keptAsRead) {
            // Count No and the count's key are not copied, so the row stays tied to the count that
            // the file holds.
            for (int col = FirstEntryColumn; col < GridColumnCount; ++col)
                result.rows[i].cells[col] = typed.rows[i].cells[col];
            result.rowsPutBack = true;
        } else {
            result.notPutBack << rowLine(i, typed.rows[i].cells);
        }
    }
    // The slide's own entries likewise: each goes back where the file kept what the window read.
    const SetEntries& was = read.entries;
    // When the set is no longer open, changed reference, rules and density type are listed even if
    // the file kept the old values.
    const SetEntries& now = typed.entries;
    const SetEntries& held = stored.entries;
    if (now.reference != was.reference) {
        if (open && held.reference == was.reference)
            result.entries.reference = now.reference;
        else
            result.notPutBack << QStringLiteral("Reference: ") + now.reference;
    }
    if (now.rules != was.rules) {
        if (open && held.rules == was.rules)
            result.entries.rules = now.rules;
        else
            result.notPutBack << QStringLiteral("Counting rules: ") + typedRulesName;
    }
    // A density type the window cannot show is neither put back nor listed.
    if (now.slideType != was.slideType && isDensityType(now.slideType)) {
        if (open && held.slideType == was.slideType)
            result.entries.slideType = now.slideType;
        else
            result.notPutBack << QStringLiteral("Density: ") + typeName(densityClass(now.slideType));
    }
    if (withComment && now.comment != was.comment) {
        // Unlike the entries above, the comment does not depend on the set being open.
        if (held.comment == was.comment)
            result.entries.comment = now.comment;
        else
            result.notPutBack << QStringLiteral("Comment: ") + now.comment;
    }
    return result;
}

} // namespace slides
