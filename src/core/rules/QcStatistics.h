#pragma once

#include "core/rules/RuleSettings.h"

#include <QList>
#include <QString>
#include <QVariant>

// The quality-control rules that turn the counts of a slide into its reference values. The slide set
// windows, the completion of a set when a count is added, the slide reports and the audit all use
// these, so a set's Mean, ESD, SD and coefficient of variation come out the same wherever they are
// computed.
namespace core {

// Suitability codes of a set, as stored in SlideSets.Suitability.
enum SuitabilityCode : qint16 { SuitUnsuitable = 0, SuitIncomplete = 1, SuitOK = 2 };

// The query (SQLite) that selects the counts of a slide from which a set's reference values come:
// the counts of sets fromSet..toSet (fromSet >= 0), or else the latest counts up to toSet, as many as
// COUNTSPERSET (toSet > 0) or topN / INITIALCOUNTS allow. Recounts are left out as ELVALUE and EPVVALUE
// choose. Newest count first.
QString BuildCountQuery(const RuleSettings& settings, qint32 slideNo, qint32 fromSet, qint32 toSet,
                        const QString& fields, qint32 topN);

// The same selection for counts already in memory: how many of the newest counts BuildCountQuery
// takes (fromSet below 0; 0: all of them), and whether its recount exclusion keeps a count with this
// Status and PV.
qint32 NewestCountsLimit(const RuleSettings& settings, qint32 toSet, qint32 topN);
bool KeptForSetValues(const RuleSettings& settings, const QVariant& status, const QVariant& pv);

// A value brought to the given decimals as the program rounds (halves away from zero on its decimal
// form, 15 significant digits) and held in single precision.
float roundToSingle(double value, int decimals);

// The ESDs. Each is the square root of (d + 0.04 * d^2) of a density or mean d, worked out by one
// formula in double precision, so a change to it reaches every ESD; they differ on purpose only in
// what they take and how they hold the result.
//
// ESD of a mean: of the single-precision mean, two decimals, held as a Single as a set's reference
// values are; without the floor of a set.
float EsdFormula(float mean);
// ESD of a set: EsdFormula, raised to 2 when it is below 2 and the mean rounded to a whole number
// (halves to even) is at most 2.
float CalcEsd(float mean);
// ESD of one trend count: of the count's own density as its two-decimal text reads (a Double), written
// "0.00", as every value of a trend count is held as text from its computation to its stored row.
// There is no floor (a density of 2.00 gives 1.47): the trend counts were always figured without it,
// and a stored count's ESD and PV must come out the same when they are figured again.
QString TrendEsdText(const QString& density);
// Coefficient of variation in percent, one decimal: sd * 100 / mean, 0 when the mean is 0.
float CalcCv(float sd, float mean);
// True when the slide's density class (0 low, 1 medium, 2 high) has a suitability limit (LS, MS, HS)
// and cv, taken as the one-decimal number shown, is strictly below it. An unset limit counts as 0;
// any other class is never suitable.
bool IsSuitableCv(float cv, int densityClass, const RuleSettings& settings);

struct SlideStatistics {
    float mean = 0;
    float esd = 0;
    float sd = 0;
    float cv = 0;
};
// The arithmetic of a set's mean and SD.
enum class SetArithmetic {
    // The counting rules, the set completion and the audit: the stored (single-precision) densities
    // are summed in single precision, the mean's quotient is formed in double precision and brought
    // to two decimals on its 15-digit decimal form; deviations and their squares are singles.
    StoredCounts,
    // The slide set window: the grid's unrounded densities are summed in single precision and the
    // mean's quotient is formed in single precision, then brought to two decimals as a Single shows
    // it (20 and 20.01 have the mean 20.01); deviations are taken in double precision. The initial
    // sets in every data file were figured so, and the window shows and judges them again as they
    // were stored, so it keeps this arithmetic rather than moving to the other.
    SetWindow,
};

// The reference values of a set of densities: mean and SD by the arithmetic chosen, the ESD of the
// mean (CalcEsd) and the coefficient of variation (CalcCv); SD 0 for a single density. Throws
// err::AppError 6 when there are none.
SlideStatistics StatisticsOfDensities(const QList<double>& densities, SetArithmetic arithmetic);

// The set of a slide whose values judge a new count, given the slide's latest set number: 0 for 0,
// otherwise that set under USELATESTLRV, else set 1.
qint16 ReferenceSetNo(qint16 setNo, const RuleSettings& settings);

// The same percentage from the two ESDs: |firstEsd - esd| / firstEsd * 100, two decimals. A set-1 ESD
// of 0 throws error 11 (error 6 when both are 0).
float EsdVariation(float esd, float firstEsd);

} // namespace core
