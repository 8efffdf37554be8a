/*
 * Feeds the values of recordset rows to the counting rules and leaves the arithmetic to them. The
 * rolling mean and the two PV percentages walk a clone backwards until their window is full or
 * closed, so the caller's cursor stays put; the slide statistics and the ESD variation move the
 * caller's own recordset. Where reads are wrapped in steps, the user can retry or ignore an error;
 * elsewhere errors pass to the caller.
 */
#include "core/procedures/RuleWalks.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <array>
#include <span>

namespace core {

namespace {

// A value that reads as a number or a date as the rules read them.
std::optional<double> numberOf(const QVariant& value) {
    return PvPercentWindow::pvOf(value);
}

std::optional<QDate> dateOf(const QVariant& value) {
    return PvPercentWindow::dateOf(value);
}

} // namespace

RollingMean6 CalcRollingMean6(const db::Recordset& rows, const QByteArray& row, const QVariant& ownPv,
                              int counterRecountMode) {
    const std::optional<double> own = numberOf(ownPv);
    if (!own || rows.recordCount() == 0)
        return {};
    auto walk = rows.clone();
    if (row.isEmpty()) {
        walk->moveLast();
    } else {
        walk->setBookmark(row);
        // The count's own PV comes in as ownPv, so the walk steps off its row first; starting on
        // it would count that PV twice.
        walk->movePrevious();
    }
    std::array<double, 5> earlier{};
    size_t found = 0;
    for (; found < earlier.size() && !walk->bof(); walk->movePrevious()) {
        // A row that gives no PV leaves found as it is, so the walk reaches further back: with two
        // such rows among the nearest, seven rows are read to fill the five places.
        if (const std::optional<double> pv = RollingMeanPv(
                walk->value(QStringLiteral("Status")), walk->value(QStringLiteral("PV")), counterRecountMode))
            earlier[found++] = *pv;
    }
    return RollingMean6Of(*own, std::span<const double>(earlier.data(), found));
}

std::optional<float> CalcPvPercent(const db::Recordset& pvRows, const QVariant& newPv, const QDate& refDate,
                                   const PvWarningLimits& limits) {
    PvPercentWindow window;
    window.limits = limits;
    const Outcome outcome = runSteps(place::CalcPvPercent, [&](Steps& step) {
        std::unique_ptr<db::Recordset> walk;
        step([&] { walk = pvRows.clone(); });
        if (!walk)
            return;
        const std::optional<double> added = numberOf(newPv);
        QVariant counter;
        step([&] {
            // A new count has no row yet, so its PV is added by hand and the walk starts at the
            // last stored row. A stored count is taken by the walk itself, which starts on its
            // row.
            if (added) {
                window.add(*added);
                if (walk->recordCount() > 0)
                    walk->moveLast();
            } else {
                walk->setBookmark(pvRows.bookmark());
                counter = walk->value(QStringLiteral("Counter"));
            }
        });
        // Without a valid refDate the window starts from the date of the row the walk stands on,
        // so this step must follow the one that positions the walk.
        step([&] {
            if (refDate.isValid())
                window.start = PvPercentWindowStart(refDate);
            else if (!walk->bof() && !walk->eof())
                if (const std::optional<QDate> own = dateOf(walk->value(QStringLiteral("DateCounted"))))
                    window.start = PvPercentWindowStart(*own);
        });
        const QString counterText = text::isNull(counter) ? QString() : counter.toString();
        // The move to the previous row stays outside the step, so the loop still advances past a
        // row whose error was ignored.
        for (; !walk->bof() && !walk->eof(); walk->movePrevious()) {
            bool stop = false;
            step([&] {
                bool sameCounter = true;
                if (!added) {
                    const QVariant rowCounter = walk->value(QStringLiteral("Counter"));
                    const QString rowText = text::isNull(rowCounter) ? QString() : rowCounter.toString();
                    sameCounter = rowText.compare(counterText, Qt::CaseInsensitive) == 0;
                }
                // Both values are read before take is entered, so a retry after a failed read does
                // not count the row twice.
                stop = !window.take(sameCounter, dateOf(walk->value(QStringLiteral("DateCounted"))),
                                    numberOf(walk->value(QStringLiteral("PV"))));
            });
            if (stop)
                break;
        }
    });
    if (outcome.aborted)
        return std::nullopt;
    return window.percent();
}

float PvPercentOfNewCount(const db::Recordset& pvRows, double newPv, const QDate& date,
                          const PvWarningLimits& limits) {
    PvPercentWindow window;
    window.limits = limits;
    // Added before the walk, so with no stored rows the result rests on this PV alone: 100 inside
    // the limits, 0 outside.
    window.add(newPv);
    window.start = PvPercentWindowStart(date);
    auto walk = pvRows.clone();
    if (walk->recordCount() > 0)
        walk->moveLast();
    for (; !walk->bof() && !walk->eof(); walk->movePrevious()) {
        if (!window.take(true, dateOf(walk->value(QStringLiteral("DateCounted"))),
                         numberOf(walk->value(QStringLiteral("PV")))))
            break;
    }
    return window.percent();
}

bool CalcSlideStatistics(db::Recordset& rows, qint16 densityClass, const RuleSettings& settings, float& mean,
                         float& esd, float& sd, float& cv, qint16& status) {
    QVariantList densities;
    const Outcome outcome = runSteps(place::CalcSlideStatistics, [&](Steps& step) {
        const bool empty = rows.bof() && rows.eof();
        if (!empty)
            rows.moveFirst();
        while (!rows.eof()) {
            // Kept as read, Null included; the overload below turns it into a number under its own
            // error prompt.
            step([&] { densities.append(rows.value(QStringLiteral("Density"))); });
            rows.moveNext();
        }
    });
    if (outcome.aborted)
        return false;
    return CalcSlideStatistics(densities, densityClass, settings, mean, esd, sd, cv, status);
}

bool CalcSlideStatistics(const QVariantList& densities, qint16 densityClass, const RuleSettings& settings,
                         float& mean, float& esd, float& sd, float& cv, qint16& status) {
    QList<double> values;
    values.reserve(densities.size());
    bool computed = false;
    SlideStatistics st;
    const Outcome outcome = runSteps(place::CalcSlideStatistics, [&](Steps& step) {
        for (const QVariant& density : densities)
            step([&] { values.append(text::cSng(density)); });
        step([&] {
            st = StatisticsOfDensities(values, SetArithmetic::StoredCounts);
            // Reached only when the statistics did not throw, which tells an ignored failure here
            // from a result.
            computed = true;
        });
    });
    if (outcome.aborted || !computed)
        return false;
    mean = st.mean;
    esd = st.esd;
    sd = st.sd;
    cv = st.cv;
    if (IsSuitableCv(cv, densityClass, settings))
        status = SuitOK;
    return true;
}

float CalcEsdVariation(db::Recordset& sets, qint32 slideNo) {
    if (text::cInt(sets.value(QStringLiteral("SetNo"))) <= 1)
        return 0;
    // Read before the seek, which leaves this row for the row of set 1.
    const float esd = text::cSng(sets.value(QStringLiteral("ESD")));
    sets.seek(QStringLiteral("="), {slideNo, 1});
    if (sets.noMatch())
        throw err::AppError(err::NoCurrentRecord);
    return EsdVariation(esd, text::cSng(sets.value(QStringLiteral("ESD"))));
}

} // namespace core
