/*
 * Checks a new count against a counter's register, works out its figures, stores it and carries
 * its effect over to the slide. The functions share no state: what one finds travels to the next
 * in PeriodCheck, CountValues and SetCompletion. CalcCountValues reads the slide's NextSet and
 * NextCount before the count is stored, and SaveCount, PrepareSetCompletion and WriteSetCompletion
 * go by those figures, so they follow it in that order. The walks through the register use a clone
 * and expect count-number order. A failed row write is cancelled and thrown on, for the caller's
 * transaction to undo the rest.
 */
#include "counters/AddCountLogic.h"

#include "core/procedures/Procedures.h"
#include "core/procedures/RuleWalks.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <cmath>

namespace counters {

namespace {

// The largest signed 16-bit integer. IsPeriodNumber refuses more, and SaveCount passes the number
// through text::cInt.
constexpr qint32 MostPeriodNo = 32767;
// In per cent. The limit itself still passes: ChooseCompletionCase gives case E only above it.
constexpr float EsdVariationLimit = 10;
// Separates the lines of the message texts; two in a row make a blank line.
const QString CR = QStringLiteral("\r");

using text::isNull;

QString decimal(qint64 v) {
    return text::general(static_cast<double>(v));
}

// Drops the time of day, so that comparisons of count dates go by whole days.
QDate dateOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    return value.toDate();
}

// A held text value as the column takes it: empty text is Null.
QVariant numberOrNull(const QString& held) {
    return held.isEmpty() ? QVariant() : QVariant(text::val(held));
}

// Writes to the current row of rows. If a value is refused, the open edit is cancelled before the
// error goes on, so the recordset is not left halfway through an edit.
void writeRolling(db::Recordset& rows, const core::RollingMean6& r) {
    rows.edit();
    try {
        rows.setValue(QStringLiteral("total6"), numberOrNull(r.total6));
        rows.setValue(QStringLiteral("Mean6"), numberOrNull(r.mean6));
        rows.update();
    } catch (...) {
        rows.cancelUpdate();
        throw;
    }
}

} // namespace

QString FormatSlideLabel(const QVariant& slideNo, const QVariant& slideId, bool useSlideId) {
    if (!useSlideId)
        return text::general(slideNo);
    // The brackets tell a number standing in for a missing SlideID from a SlideID made of digits.
    if (isNull(slideId))
        return QStringLiteral("(slide ") + text::general(slideNo) + u')';
    return slideId.toString();
}

PeriodProposal ProposePeriod(const db::Recordset& rows, const QDate& today) {
    PeriodProposal p;
    if (rows.recordCount() == 0)
        return p;
    // The clone has a position of its own, so the caller's current row stays where it is.
    auto walk = rows.clone();
    walk->moveLast();
    // Taken from the very last row, recount or not, whereas the period number below comes from the
    // last row that is no recount. With periods 11, 12 and a recount after them, the date is the
    // recount's and the proposal is 13.
    p.lastCountDate = dateOf(walk->value(QStringLiteral("DateCounted")));
    while (!walk->bof() && (core::StatusBits(walk->value(QStringLiteral("Status"))) & core::StatusRecount))
        walk->movePrevious();
    // The register holds recounts only: lastPeriodNo and proposed keep their 1, but lastCountDate
    // is already set, so CheckPeriod still refuses an earlier date.
    if (walk->bof())
        return p;
    p.lastPeriodNo = text::cLng(walk->value(QStringLiteral("WeekNo")));
    p.proposed = p.lastPeriodNo + 1;
    p.newYear = dateOf(walk->value(QStringLiteral("DateCounted"))).year() != today.year();
    return p;
}

// Compares what was read as well as the verdict: counts and lastCountNo show a row added or
// removed even when the verdict stays the same. The proposed number and newYear are left out, so a
// difference in those alone does not make two checks unequal.
bool PeriodCheck::operator==(const PeriodCheck& other) const {
    return verdict == other.verdict && duplicateCountNo == other.duplicateCountNo &&
           duplicateSlideNo == other.duplicateSlideNo && counts == other.counts &&
           lastCountNo == other.lastCountNo && period.lastPeriodNo == other.period.lastPeriodNo &&
           period.lastCountDate == other.period.lastCountDate;
}

PeriodCheck CheckPeriod(const db::Recordset& rows, qint32 weekNo, const QDate& date, bool allowOutOfOrder,
                        const QDate& today) {
    PeriodCheck c;
    // An empty register leaves lastCountDate at the earliest date, so a present-day entry passes
    // the date test and is accepted at the year test.
    c.period = ProposePeriod(rows, today);
    c.counts = rows.recordCount();
    if (c.counts > 0) {
        auto last = rows.clone();
        last->moveLast();
        c.lastCountNo = last->value(QStringLiteral("CountNo"));
    }
    // The same day as the last count is allowed; only an earlier one is refused.
    if (date < c.period.lastCountDate) {
        c.verdict = PeriodCheck::Verdict::DateBeforeLast;
        return c;
    }
    // Period numbers are compared within one year only. After a last count numbered 52, number 1
    // dated in the next year is accepted here.
    if (date.year() != c.period.lastCountDate.year())
        return c;
    // With ORDER off only an equal number goes on to the duplicate search. If the last plain count
    // has 12, then 11 is refused, 13 is accepted and 12 is looked up.
    if (!allowOutOfOrder) {
        if (weekNo < c.period.lastPeriodNo) {
            c.verdict = PeriodCheck::Verdict::NumberBelowLast;
            return c;
        }
        if (weekNo > c.period.lastPeriodNo)
            return c;
    }
    const QByteArray candidate = FindDuplicateCandidate(rows, allowOutOfOrder, weekNo, date.year());
    if (candidate.isEmpty())
        return c;
    auto row = rows.clone();
    // The bookmark was taken on another clone of the same recordset, and clones share their
    // bookmarks.
    row->setBookmark(candidate);
    c.verdict = PeriodCheck::Verdict::Duplicate;
    c.duplicateCountNo = row->value(QStringLiteral("CountNo"));
    c.duplicateSlideNo = text::cLng(row->value(QStringLiteral("SlideNo")));
    return c;
}

bool IsPeriodNumber(const QString& entry) {
    if (!text::isNumeric(entry))
        return false;
    // The comparison with floor refuses fractions: 12 passes, 12.5 does not.
    const double v = text::val(entry);
    return v >= 1 && v <= MostPeriodNo && v == std::floor(v);
}

std::optional<QDate> EntryDate(const QString& entry) {
    // A copy, so the caller's entry keeps its text whatever the expansion does.
    QString typed = entry;
    const QVariant expanded = core::ExpandTwoDigitYear(typed);
    if (isNull(expanded))
        return std::nullopt;
    return text::parseDate(expanded.toString());
}

// The limit day itself is not questioned: with 2 weeks and a last count on the 1st, the 15th
// passes and the 16th is questioned. The 7LL makes the product 64 bits wide, so a large setting
// cannot overflow an int.
bool IsBeyondPromptPeriod(const QDate& lastCountDate, const QDate& date, int weeks) {
    return weeks > 0 && lastCountDate > text::EarliestDate && date > lastCountDate.addDays(7LL * weeks);
}

QString PromptPeriodQuestion(int weeks) {
    return QStringLiteral("Date entered is more than ") + decimal(weeks) +
           (weeks == 1 ? QStringLiteral(" week") : QStringLiteral(" weeks")) +
           QStringLiteral(" after previous count.  Is this correct?");
}

namespace {
// The set whose Mean and ESD a count on the slide is judged against, from the slide's NextSet.
qint16 referenceSetOf(qint16 nextSet, const core::RuleSettings& settings) {
    // NextSet is the set now being filled, so the one before it is the last completed set. With
    // NextSet 4, ReferenceSetNo is asked about set 3 and decides by the settings which set
    // applies.
    return core::ReferenceSetNo(static_cast<qint16>(nextSet - 1), settings);
}
} // namespace

bool HasReferenceSet(db::Database& database, qint32 slideNo, const core::RuleSettings& settings) {
    auto slide = database.openRecordset(QStringLiteral("Select NextSet from Slides where SlideNo=?"),
                                        db::OpenKind::Snapshot, {slideNo});
    if (slide->eof())
        return true;
    const QVariant nextSet = slide->value(QStringLiteral("NextSet"));
    if (isNull(nextSet))
        return false;
    // A row with an empty Mean or ESD counts as no reference set. CalcCountValues looks the same
    // set up without these two conditions, so this query is what tells such a row apart
    // beforehand.
    auto set = database.openRecordset(
        QStringLiteral("Select Mean, ESD from SlideSets where SlideNo=? and SetNo=? and Mean is not null and "
                       "ESD is not null"),
        db::OpenKind::Snapshot, {slideNo, referenceSetOf(text::cInt(nextSet), settings)});
    return !set->eof();
}

QString NoReferenceSetText(const QString& slideLabel) {
    return QStringLiteral("Slide ") + slideLabel +
           QStringLiteral(" has no reference set, so a count on it cannot be judged  - data not saved.") +
           CR + QStringLiteral("Choose another slide, or complete the slide's initial set first.");
}

QString NoUsableSlideText(const QString& rulesName) {
    return QStringLiteral("No reference slide of the ") + rulesName +
           QStringLiteral(" rules is usable yet, so there is no slide to count on  - data not saved.") + CR +
           QStringLiteral("A reference slide becomes usable once its initial set is complete and suitable "
                          "(Data > Reference Slides).");
}

bool AreCountValuesHeld(const CountValues& values) {
    for (const QString* figure :
         {&values.density, &values.refN, &values.refEsd, &values.pv, &values.total6, &values.mean6}) {
        // An empty figure is one that was not worked out, as total6 and mean6 are for a count
        // outside the rolling mean. It is not written, so it has no size to check.
        if (!figure->isEmpty() && !text::isHeldBySingle(text::val(*figure)))
            return false;
    }
    return true;
}

QString ValuesTooLargeText() {
    return QStringLiteral("The values worked out for this count are too large to be stored  - data not "
                          "saved.") +
           CR + QStringLiteral("Check the fields and fibres, then try again.");
}

// Each step feeds the next: density, then the reference set's n and ESD, then the PV from these
// three, and from the PV the rolling mean and the percentage. Nothing is written, so it can run
// once for the preview and again inside the save.
CountValues CalcCountValues(db::Database& database, const db::Recordset& countRows, const CountEntry& entry,
                            const core::RuleSettings& settings, const core::PvWarningLimits& limits) {
    CountValues v;
    v.density =
        core::CountDensityText(text::val(entry.fibres), text::val(entry.fields), text::val(entry.area));
    auto slide = database.openRecordset(
        QStringLiteral("Select SlideType, NextSet, NextCount from Slides where SlideNo=?"),
        db::OpenKind::Snapshot, {entry.slideNo});
    if (slide->eof())
        throw err::AppError(err::NoCurrentRecord);
    v.slideType = slide->value(QStringLiteral("SlideType"));
    v.nextSet = text::cInt(slide->value(QStringLiteral("NextSet")));
    const QVariant nextCount = slide->value(QStringLiteral("NextCount"));
    // A slide without a NextCount is taken as 0, so the first step in WriteSetCompletion brings it
    // to 1.
    v.nextCount = isNull(nextCount) ? 0 : text::cLng(nextCount);
    v.referenceSetNo = referenceSetOf(v.nextSet, settings);
    auto set =
        database.openRecordset(QStringLiteral("Select Mean, ESD from SlideSets where SlideNo=? and SetNo=?"),
                               db::OpenKind::Snapshot, {entry.slideNo, v.referenceSetNo});
    if (set->eof())
        throw err::AppError(err::NoCurrentRecord);
    // Rounded before the PV is worked out, so the PV agrees with the n and ESD that SaveCount
    // stores from these same texts.
    v.refN = core::TwoDecimalText(set->value(QStringLiteral("Mean")));
    v.refEsd = core::TwoDecimalText(set->value(QStringLiteral("ESD")));
    v.pv = core::CalcPerformanceValue(v.density, v.refN, v.refEsd);
    // For a count that is not eligible both texts stay empty, which SaveCount takes as a sign to
    // leave the two columns alone.
    if (core::IsRollingMeanEligible(entry.status, settings.counterRecountMode)) {
        // The new count has no row yet, so the bookmark is empty; PairRecount passes the bookmark
        // of the row it is working on.
        const core::RollingMean6 r = core::CalcRollingMean6(countRows, {}, v.pv, settings.counterRecountMode);
        v.total6 = r.total6;
        v.mean6 = r.mean6;
    }
    // The recounted count was judged against the reference set of its own time.
    if (settings.counterRecountMode == 2 && !isNull(entry.recountedSetNo)) {
        const qint16 recountedSet = text::cInt(entry.recountedSetNo);
        // Compares the sets the two counts are judged against, not the sets they belong to. For a
        // recounted count of set 3 and a NextSet of 4, the warning comes only if ReferenceSetNo
        // gives different answers for 2 and 3.
        v.recountWarning =
            v.referenceSetNo != core::ReferenceSetNo(static_cast<qint16>(recountedSet - 1), settings);
    }
    v.pvPercent = core::PvPercentOfNewCount(countRows, text::val(v.pv), entry.date, limits);
    return v;
}

QString RecountWarningText() {
    return QStringLiteral(
               "A new data set has been completed on this slide since the original count was added.") +
           CR +
           QStringLiteral(
               "The PV, n and ESD values calculated for this count may be inaccurate.  You should run "
               "the Database Audit after entering this count, to correct any anomalies.");
}

int SaveCount(db::Recordset& countRows, const CountEntry& entry, const CountValues& values,
              const core::RuleSettings& settings) {
    // Decided from the entry's own status, before the trainee bit is added; the trainee flag is
    // passed separately.
    const bool inSet = core::IsLabReferenceCount(entry.trainee, entry.status, values.pv, settings);
    int status = entry.status | (entry.trainee ? core::StatusTrainee : 0);
    countRows.addNew();
    try {
        countRows.setValue(QStringLiteral("Counter"), entry.counter);
        countRows.setValue(QStringLiteral("WeekNo"), text::cInt(text::val(entry.weekNo)));
        countRows.setValue(QStringLiteral("SlideNo"), entry.slideNo);
        countRows.setValue(QStringLiteral("DateCounted"), entry.date);
        countRows.setValue(QStringLiteral("NoOfFields"), text::val(entry.fields));
        countRows.setValue(QStringLiteral("Fibres"), text::val(entry.fibres));
        countRows.setValue(QStringLiteral("Density"), text::val(values.density));
        countRows.setValue(QStringLiteral("n"), text::val(values.refN));
        countRows.setValue(QStringLiteral("ESD"), text::val(values.refEsd));
        countRows.setValue(QStringLiteral("PV"), text::val(values.pv));
        if (!values.total6.isEmpty())
            countRows.setValue(QStringLiteral("total6"), text::val(values.total6));
        if (!values.mean6.isEmpty())
            countRows.setValue(QStringLiteral("Mean6"), text::val(values.mean6));
        // The set being filled, or Null for a count that takes no part in a set.
        countRows.setValue(QStringLiteral("SetNo"), inSet ? QVariant(values.nextSet) : QVariant());
        countRows.setValue(QStringLiteral("MicNo"), QVariant());
        countRows.setValue(QStringLiteral("Area"), text::val(entry.area));
        // A Status already present in the new row is merged in, so its bits are kept. The result
        // is also what the caller gets back, and WriteSetCompletion compares it as a whole, so an
        // extra bit there keeps NextCount from moving.
        const QVariant preset = countRows.value(QStringLiteral("Status"));
        if (!isNull(preset))
            status |= text::cInt(preset);
        countRows.setValue(QStringLiteral("Status"), status);
        countRows.setValue(QStringLiteral("pvpercent"), values.pvPercent);
        countRows.update();
    } catch (...) {
        // Drops the half-filled new row, so that countRows can be used again after the error.
        countRows.cancelUpdate();
        throw;
    }
    return status;
}

QByteArray FindDuplicateCandidate(const db::Recordset& countRows, bool allowOutOfOrder, qint32 weekNo,
                                  int year) {
    if (countRows.recordCount() == 0)
        return {};
    auto rows = countRows.clone();
    // The number is not compared here. With ORDER off, CheckPeriod calls this only when the number
    // equals that of the last plain count.
    if (!allowOutOfOrder) {
        rows->moveLast();
        return rows->bookmark();
    }
    rows->findLast(QStringLiteral("WeekNo=? and year(DateCounted)=?"), {weekNo, year});
    return rows->noMatch() ? QByteArray() : rows->bookmark();
}

// Works in two passes on a clone: first the candidate's own row, then the rows after it, whose
// rolling values may have included the candidate. Rows before it are not touched.
QVariant PairRecount(db::Recordset& countRows, const QVariant& candidate, int counterRecountMode) {
    auto rows = countRows.clone();
    rows->findFirst(QStringLiteral("CountNo=?"), {candidate});
    // The candidate came from an earlier read, so its row can be gone by the time of the save; the
    // pairing then fails instead of marking another row.
    if (rows->noMatch())
        throw err::AppError(err::NoCurrentRecord);
    const QVariant setNo = rows->value(QStringLiteral("SetNo"));
    rows->edit();
    try {
        rows->setValue(QStringLiteral("Status"), core::MarkRecounted(rows->value(QStringLiteral("Status"))));
        if (counterRecountMode == 2) {
            rows->setValue(QStringLiteral("total6"), QVariant());
            rows->setValue(QStringLiteral("Mean6"), QVariant());
        }
        rows->update();
    } catch (...) {
        rows->cancelUpdate();
        throw;
    }
    // Starts just after the candidate and writes each row before moving to the next, so a later
    // row is worked out on values already renewed. Rows that are not eligible keep what they hold.
    for (rows->moveNext(); !rows->eof(); rows->moveNext()) {
        const QVariant status = rows->value(QStringLiteral("Status"));
        if (!core::IsRollingMeanEligible(status, counterRecountMode))
            continue;
        const core::RollingMean6 r = core::CalcRollingMean6(
            *rows, rows->bookmark(), rows->value(QStringLiteral("PV")), counterRecountMode);
        writeRolling(*rows, r);
    }
    return setNo;
}

SetCompletion PrepareSetCompletion(db::Database& database, qint32 slideNo, const CountValues& values,
                                   const core::RuleSettings& settings) {
    SetCompletion c;
    // Goes by the NextCount read before the count was stored, so the figure must not be read again
    // after the save.
    c.completes = core::CompletesSlideSet(values.nextCount, settings);
    if (!c.completes)
        return c;
    // The new count is already stored at this point, so the query can take it into the set's
    // figures.
    auto rows = database.openRecordset(
        core::BuildCountQuery(settings, slideNo, -1, 9999, QStringLiteral("Density"), 0),
        db::OpenKind::Snapshot);
    c.countsUsed = rows->recordCount();
    QList<double> densities;
    try {
        for (; !rows->eof(); rows->moveNext())
            densities.append(text::cSng(rows->value(QStringLiteral("Density"))));
        c.figures = core::StatisticsOfDensities(densities, core::SetArithmetic::StoredCounts);
    } catch (const err::AppError&) {
        return c;
    }
    c.computed = true;
    const qint16 densityClass = isNull(values.slideType) ? qint16(-1) : text::cInt(values.slideType);
    // Suitability starts at 0, unsuitable, and is raised only when the coefficient of variation
    // passes.
    if (core::IsSuitableCv(c.figures.cv, densityClass, settings))
        c.suitability = core::SuitOK;
    const bool suitable = c.suitability == core::SuitOK;
    // Worked out only where ChooseCompletionCase looks at it: a suitable set after the first, with
    // useLatestLRV off. Otherwise esdVariation stays 0.
    if (suitable && !settings.useLatestLRV && values.nextSet > 1) {
        const QVariant firstEsd = database.scalar(
            QStringLiteral("Select ESD from SlideSets where SlideNo=? and SetNo=1"), {slideNo});
        if (!firstEsd.isValid())
            throw err::AppError(err::NoCurrentRecord);
        c.esdVariation = core::EsdVariation(c.figures.esd, text::cSng(firstEsd));
    }
    c.completionCase = ChooseCompletionCase(settings.useLatestLRV, suitable, values.nextSet, c.esdVariation);
    return c;
}

// The order of the tests matters: an unsuitable set is case B whatever the settings, and the ESD
// variation counts only from set 2 on. For a suitable set 3 with useLatestLRV off, a variation of
// 10 gives D and 10.5 gives E.
CompletionCase ChooseCompletionCase(bool useLatestLRV, bool suitable, qint16 setNo, float esdVariation) {
    if (!suitable)
        return CompletionCase::B;
    if (useLatestLRV)
        return CompletionCase::A;
    if (setNo <= 1)
        return CompletionCase::C;
    return esdVariation > EsdVariationLimit ? CompletionCase::E : CompletionCase::D;
}

QString CompletionText(const SetCompletion& c, const core::RuleSettings& settings) {
    const QString period = decimal(settings.recountPeriod);
    // The first line names the configured period, the second the number of rows actually read, so
    // the two numbers can differ.
    QStringList lines{QStringLiteral("A set of ") + period +
                          QStringLiteral(" counts has been completed for this slide."),
                      QStringLiteral("New reference values based on ") + decimal(c.countsUsed) +
                          QStringLiteral(" counts are:"),
                      QStringLiteral("Mean: ") + text::general(c.figures.mean),
                      QStringLiteral("ESD: ") + text::general(c.figures.esd),
                      QStringLiteral("SD: ") + text::general(c.figures.sd),
                      QString()};
    const QString ok =
        QStringLiteral("Slide Suitability is OK (") + text::general(c.figures.cv) + QStringLiteral("%).");
    const QString display = QStringLiteral("Display reference slide data for more information.");
    switch (c.completionCase) {
    case CompletionCase::A:
        lines << ok << QString()
              << QStringLiteral(
                     "In accordance with your Option Settings, these new values will be used for the "
                     "next set of ") +
                     period + QStringLiteral(" counts on this slide.")
              << display;
        break;
    case CompletionCase::B:
        lines << QStringLiteral("SD out of range - (") + text::general(c.figures.cv) + QStringLiteral("%).")
              << QStringLiteral("Slide withdrawn from list.") << display;
        break;
    case CompletionCase::C:
        lines << ok << QString()
              << QStringLiteral(
                     "In accordance with your Option Settings, as this is the first set of counts since "
                     "the initial set of counts were entered, these new values will be used for all "
                     "future counts on this slide.")
              << display;
        break;
    case CompletionCase::D:
        lines << ok << QString()
              << QStringLiteral(
                     "ESD variation is less than 10% and in accordance with your Option Settings, the "
                     "'Set 1' values will continue to be used for future counts on this slide.")
              << display;
        break;
    // The only case that ends in a question. WriteSetCompletion stores the set as suitable, and
    // WithdrawSlide reverses that when the user gives the slide up.
    case CompletionCase::E:
        lines << ok << QString()
              << QStringLiteral("However, ESD variation with the set 1 values is ") +
                     text::general(c.esdVariation) +
                     QStringLiteral(
                         "% and in accordance with UKAS guidlines you should consider whether the slide "
                         "is still suiable for use.")
              << QString()
              << QStringLiteral(
                     "Click 'Yes' to be able to continue using this slide or 'No' to set the slide as "
                     "unsuitable for future use.");
        break;
    }
    return lines.join(CR);
}

void WriteSetCompletion(db::Database& database, qint32 slideNo, const CountValues& values,
                        const SetCompletion& completion, int newCountStatus,
                        const core::RuleSettings& settings) {
    if (!completion.completes) {
        // A plain count moves NextCount on, and a recount does so unless labRecountMode is 1. A
        // status with the trainee bit matches neither test, so a trainee's count never brings a
        // set nearer to completion.
        const bool counts =
            newCountStatus == 0 || (newCountStatus == core::StatusRecount && settings.labRecountMode != 1);
        if (counts)
            database.execute(QStringLiteral("UPDATE Slides SET NextCount=? WHERE SlideNo=?"),
                             {values.nextCount + 1, slideNo});
        return;
    }
    // Nothing is written, so NextCount keeps its value and the next count on the slide tries the
    // completion again.
    if (!completion.computed)
        return;
    const core::SlideStatistics& f = completion.figures;
    database.execute(QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, Suitability, "
                                    "SuitPC) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {slideNo, values.nextSet, f.mean, f.esd, f.sd, completion.suitability, f.cv});
    // Opens the next set: with NextSet 3, the row above is set 3 and the slide goes on with
    // NextSet 4 and NextCount 1. Without this step the next completion would insert set 3 again.
    // An unsuitable set also clears Useable.
    database.execute(QStringLiteral("UPDATE Slides SET NextCount=1, NextSet=?, Useable=? WHERE SlideNo=?"),
                     {values.nextSet + 1, completion.suitability == core::SuitOK, slideNo});
}

// Runs after WriteSetCompletion, since it changes the SlideSets row inserted there and the Useable
// flag set there. The setNo is the set just completed, one below the slide's new NextSet.
void WithdrawSlide(db::Database& database, qint32 slideNo, qint16 setNo, float esdVariation) {
    database.execute(
        QStringLiteral("UPDATE SlideSets SET Suitability=?, Comment=? WHERE SlideNo=? AND SetNo=?"),
        {core::SuitUnsuitable,
         QStringLiteral("ESD variation of ") + text::general(esdVariation) +
             QStringLiteral("% with Set 1 rendered slide unsuitable for use."),
         slideNo, setNo});
    database.execute(QStringLiteral("UPDATE Slides SET Useable=0 WHERE SlideNo=?"), {slideNo});
}

QString PvPercentSentence(float percent, const QString& upvwl, const QString& lpvwl) {
    const double upper = text::val(upvwl);
    const double lower = text::val(lpvwl);
    QString sentence = text::formatSingle(percent, QStringLiteral("0.0"));
    // Limits that mirror each other are shortened: 1.25 and -1.25 give "±1.25", while 1.5 and -2
    // give "+1.5 and -2", the minus sign coming from the number itself.
    if (-lower == upper)
        sentence += QStringLiteral("% PV values within ±") + text::general(upper);
    else
        sentence += QStringLiteral("% PV values within +") + text::general(upper) + QStringLiteral(" and ") +
                    text::general(lower);
    return sentence + QStringLiteral(" over 4 months");
}

} // namespace counters
