#pragma once

#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"

#include <QByteArray>
#include <QDate>
#include <QVariant>
#include <optional>

namespace db {
class Recordset;
}

// The counting rules run over the rows of a data file: the rolling window and the four-month PV
// percentage walk a cursor backwards from a row and read only the rows their window holds, so the
// audit can run them for every count of a large data file; a set's values are read row by row. The
// rules themselves (core/rules) compute and throw; here each read and each figure goes through the
// error prompt where the program lets the user retry or pass over it.
namespace core {

// The rolling values of a count whose PV is ownPv: the sum of its absolute PV and those of the five
// nearest earlier rows of rows that are eligible (IsRollingMeanEligible, numeric PV), two decimals,
// and that rounded sum / 6, two decimals. Empty when fewer than five such rows come before it.
// The walk starts at the row before the row at `row` (the count itself stored in rows), or at the last
// row when `row` is empty (a count not stored yet). rows is not moved: a clone walks, reading the
// columns PV and Status of each row until the window is full.
RollingMean6 CalcRollingMean6(const db::Recordset& rows, const QByteArray& row, const QVariant& ownPv,
                              int counterRecountMode);

// The four-month PV percentage: the share of PVs inside the warning limits, one decimal, 0 when none
// is inside. pvRows (columns Counter, DateCounted, PV, in count-number order) is not moved.
// - A count not stored yet: newPv is its PV (a number or numeric text) and is counted first, refDate
//   its date; the walk starts at the last row of pvRows.
// - A stored count: newPv is Null and pvRows stands on the count; the walk starts there, takes the
//   window from the count's own date (refDate invalid) and ends at the first row of another counter.
// The walk goes backwards and ends at the first row dated before the window's first day; a row
// without a date does not end it, a row without a numeric PV is passed over. Errors go to the error
// prompt (place code 0): Retry and Ignore go on inside, Abort gives no percentage at all (nullopt).
std::optional<float> CalcPvPercent(const db::Recordset& pvRows, const QVariant& newPv, const QDate& refDate,
                                   const PvWarningLimits& limits);

// The four-month PV percentage of a new count whose PV is newPv, dated date, over the counter's
// counts pvRows (as CalcPvPercent): without an error prompt, for work that must not stop to ask, such
// as a save's transaction. Throws what reading a row throws.
float PvPercentOfNewCount(const db::Recordset& pvRows, double newPv, const QDate& date,
                          const PvWarningLimits& limits);

// Reads the Density of every row of rows (a query of BuildCountQuery) and computes the set's values.
// status is set to 2 when the set is suitable for densityClass and otherwise left as it was.
// Errors go to the error prompt (a row with a Null density, no rows at all); Ignore on a row leaves
// that row out. Returns false when the values could not be computed (Abort, or no counts); the
// outputs are then left as they were. The recordset is left after its last row.
bool CalcSlideStatistics(db::Recordset& rows, qint16 densityClass, const RuleSettings& settings, float& mean,
                         float& esd, float& sd, float& cv, qint16& status);

// The same from the densities of those rows, in the query's order (newest count first), for a caller
// that holds the counts already; each density goes through the error prompt as a row would.
bool CalcSlideStatistics(const QVariantList& densities, qint16 densityClass, const RuleSettings& settings,
                         float& mean, float& esd, float& sd, float& cv, qint16& status);

// Percentage by which the ESD of the current row of sets (a SlideSets table recordset on index "ref")
// differs from the ESD of the slide's set 1, two decimals; 0 for set 1 or below (the recordset then
// stays where it was). Otherwise the recordset is left on the set-1 row. Errors (no set 1, a Null ESD,
// a set-1 ESD of 0) are thrown to the caller.
float CalcEsdVariation(db::Recordset& sets, qint32 slideNo);

} // namespace core
