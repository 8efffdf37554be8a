#pragma once

#include "core/rules/RuleSettings.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>
#include <span>

// The rules that turn one count into its performance values: the PV against the slide's reference
// values, the rolling total and mean of six absolute PVs, the four-month PV percentage, and whether a
// count takes a place in its slide's sets. The add-count dialog, the trend dialog, the charts, the
// reports and the audit call these, so a count gets the same values wherever they are worked out.
// Their walks over a data file's rows are in core/procedures/RuleWalks.h.
namespace core {

// Bits of CountData.Status. An empty (Null) Status has none.
enum CountStatusBit : int {
    StatusRecounted = 1, // a count that was later recounted
    StatusRecount = 2,   // a recount
    StatusTrainee = 4,   // a trainee's count, in no slide set
    StatusInvalid = 128, // marked invalid by the audit
};
int StatusBits(const QVariant& status);

// The Status of a count that a new count recounts: bit 1 set, bit 2 cleared, other bits kept. Only
// the newest count of a chain of recounts is a recount.
qint16 MarkRecounted(const QVariant& status);

// A value held as the dialogs hold their figures, with two decimals ("0.00"). A Single is judged on
// its 7-digit decimal form, a Double on its 15-digit one. Null throws error 94.
QString TwoDecimalText(const QVariant& value);

// Fibres per mm² of a count: fibres / fields / area, held with two decimals ("0.00"). A field count
// or area of 0 throws error 11.
QString CountDensityText(double fibres, double fields, double area);

// The PV of a count: (density − n) / ESD, each first brought to two decimals, the quotient to two
// decimals, written "+0.00;-0.00" (a PV of 0 is "+0.00"). n and ESD are the Mean and ESD of the
// slide's reference set. An ESD of 0 throws error 11, a Null value error 94.
QString CalcPerformanceValue(const QVariant& density, const QVariant& n, const QVariant& esd);
// The same from values already brought to two decimals (the numbers of their TwoDecimalText).
QString PerformanceValueOf(double density, double n, double esd);

// Whether a count's status lets it into a rolling window under ECVALUE: mode 1 leaves recounts out,
// mode 2 the counts that were later recounted, mode 3 none. A count without a numeric PV is passed
// over by the walk as well.
bool IsRollingMeanEligible(const QVariant& status, int counterRecountMode);

// total6 and Mean6 as held for a count: texts "0.00", both empty when the count has no window.
struct RollingMean6 {
    QString total6;
    QString mean6;
    bool isEmpty() const { return total6.isEmpty(); }
};

// The PV that a count brings into a rolling window: its numeric PV when its status is eligible
// (IsRollingMeanEligible); none when it is passed over.
std::optional<double> RollingMeanPv(const QVariant& status, const QVariant& pv, int counterRecountMode);

// The rolling values from a count's own PV and the PVs of the nearest earlier counts that
// RollingMeanPv lets in, nearest first: the sum of the absolute values of the own PV and the first
// five, two decimals, and that rounded sum / 6, two decimals. Empty when fewer than five are given.
RollingMean6 RollingMean6Of(double ownPv, std::span<const double> earlier);

// The PV warning limits (LPVWL, UPVWL) as the four-month percentage compares them: in single
// precision, so a stored PV equal to a limit lies inside. A limit that is not set counts as 0.
struct PvWarningLimits {
    float lower = 0;
    float upper = 0;
    bool inside(float pv) const { return lower <= pv && pv <= upper; }
};

// The first day of the calendar month three months before date's month (31 May -> 1 February).
QDate PvPercentWindowStart(const QDate& date);

// One four-month PV percentage, counted as its walk goes backwards over the rows before a count.
struct PvPercentWindow {
    std::optional<QDate> start; // the window's first day; none: no row ends it by its date
    PvWarningLimits limits;
    qint32 counted = 0; // rows with a numeric PV
    qint32 inside = 0;  // those inside the warning limits

    // A row's date and PV as the walk reads them: a date or date and time, a number or numeric text.
    static std::optional<QDate> dateOf(const QVariant& value);
    static std::optional<double> pvOf(const QVariant& value);
    // Counts a PV (a new count's own PV, counted first).
    void add(double pv);
    // Takes the next row of the walk: false when the row ends the window (another counter's, or dated
    // before the first day; a row without a date does not end it); a row without a PV is passed over.
    bool take(bool sameCounter, const std::optional<QDate>& date, const std::optional<double>& pv);
    // The share of counted PVs inside the limits, one decimal; 0 when none is inside.
    float percent() const;
};

// Whether a new count takes a set number of its slide (and so a place in its lab reference values):
// not a trainee's count, not a recount (status bit 2) under ELVALUE 1, and, under ELVALUE 3 with
// EPVVALUE above 0, not a count whose |PV| is above EPVVALUE (compared in single precision, so a PV
// equal to the limit stays in, as the set query keeps it).
bool IsLabReferenceCount(bool trainee, int status, const QVariant& pv, const RuleSettings& settings);

// Whether a count that takes a set number completes its slide's set: the set being filled already
// holds RECOUNTPERIOD - 1 counts (nextCount at RECOUNTPERIOD, or above it after the setting was
// lowered).
bool CompletesSlideSet(qint32 nextCount, const RuleSettings& settings);

} // namespace core
