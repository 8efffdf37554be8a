// The audit's checks along each counter's counts: rolling means of six and four-month PV percentages.
// Log lines are joined in one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "admin/AuditRun.h"
#include "admin/AuditRunShared.h"

#include "core/datafile/DataFileOps.h"
#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
#include "core/settings/CurrentRules.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/RowReader.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>

namespace admin {

using namespace audit;

// The four-month PV percentages of one counter's counts, taken in count-number order. The walk of
// a count goes back over the counter's earlier counts and ends at the first dated before its window's
// first day: the counts so far are tallied, and the dated counts that can end a later walk are held
// with the tallies up to them, in order of date (a count dated no later than an earlier one ends
// every walk the earlier one would, and nearer), so a count's window is found without walking it.
struct AuditRun::PercentWalk {
    struct Tally {
        qint32 counted = 0; // counts with a numeric PV
        qint32 inside = 0;  // those inside the warning limits
    };
    core::PvWarningLimits limits;
    Tally total;
    std::vector<std::pair<QDate, Tally>> ends; // dates ascending

    void restart() {
        total = {};
        ends.clear();
    }

    // Takes the next count and gives its percentage.
    float next(const std::optional<QDate>& date, const std::optional<double>& pv) {
        if (pv) {
            ++total.counted;
            if (limits.inside(static_cast<float>(*pv)))
                ++total.inside;
        }
        core::PvPercentWindow window;
        window.limits = limits;
        window.counted = total.counted;
        window.inside = total.inside;
        if (date) {
            const QDate start = core::PvPercentWindowStart(*date);
            const auto end =
                std::lower_bound(ends.begin(), ends.end(), start,
                                 [](const auto& held, const QDate& d) { return held.first < d; });
            if (end != ends.begin()) {
                window.counted -= std::prev(end)->second.counted;
                window.inside -= std::prev(end)->second.inside;
            }
            while (!ends.empty() && ends.back().first >= *date)
                ends.pop_back();
            ends.emplace_back(*date, total);
        }
        return window.percent();
    }
};

namespace {

// Whether two counters' ids are one counter as the file orders them: equal but for the case of the
// letters A to Z (the ids' own collation), a missing id only with another missing one.
bool sameCounter(const QVariant& a, const QVariant& b) {
    const bool aNull = text::isNull(a);
    if (aNull || text::isNull(b))
        return aNull == text::isNull(b);
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() != QMetaType::QString)
        return a == b;
    const QString x = a.toString();
    const QString y = b.toString();
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        char16_t c = x[i].unicode();
        char16_t d = y[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += 32;
        if (d >= u'A' && d <= u'Z')
            d += 32;
        if (c != d)
            return false;
    }
    return true;
}

} // namespace

// The counts these checks walk, counter after counter in the ids' order and each counter's in
// count-number order, from one pass over the file that the engine sorts: a counter's counts lie on
// pages all over a large file, and reading them counter by counter through the index would read
// most pages of the file again for every counter once the file outgrows the page cache. The sort is
// done before the first row is given, so the writes of the walk do not reach it.
db::RowReader AuditRun::performanceCounts(const QString& columns) {
    return db::RowReader(*m_db, QStringLiteral("SELECT Counter, ") + columns +
                                    QStringLiteral(" FROM CountData NOT INDEXED WHERE ") + PerformanceCounts +
                                    QStringLiteral(" ORDER BY Counter, CountNo"));
}

void AuditRun::AuditRollingMeans() {
    m_hooks.progress(QStringLiteral("Checking mean values"));
    db::RowReader rows = performanceCounts(QStringLiteral("rowid, CountNo, Status, PV, total6, Mean6"));
    // The window moves along a counter's counts, holding the PVs of the nearest earlier counts it
    // lets in.
    constexpr size_t Earlier = 5;
    std::array<double, Earlier> earlier{}; // nearest first
    size_t held = 0;
    QVariant counter;
    bool first = true;
    for (bool more = startSorted(rows); more; more = rows.next()) {
        if (cancelled()) {
            commit();
            return;
        }
        const QVariant rowCounter = rows.value(0);
        if (first || !sameCounter(counter, rowCounter)) {
            counter = rowCounter;
            held = 0;
        }
        first = false;
        const PerformanceRow row{rows.value(1), rows.value(2), rows.value(5), rows.value(6)};
        const std::optional<double> pv =
            core::RollingMeanPv(rows.value(3), rows.value(4), m_settings.counterRecountMode);
        if (!pv) {
            ClearRollingTotals(row);
            continue;
        }
        const core::RollingMean6 window =
            core::RollingMean6Of(*pv, std::span<const double>(earlier.data(), held));
        if (window.isEmpty())
            ClearRollingTotals(row);
        else
            UpdateRollingTotals(row, window.total6, window.mean6);
        std::copy_backward(earlier.begin(), earlier.end() - 1, earlier.end());
        earlier[0] = *pv;
        held = std::min(held + 1, Earlier);
    }
    commit();
}

void AuditRun::ClearRollingTotals(const PerformanceRow& count) {
    static const QStringList Columns[] = {{},
                                          {QStringLiteral("Mean6")},
                                          {QStringLiteral("total6")},
                                          {QStringLiteral("Mean6"), QStringLiteral("total6")}};
    int changed = 0;
    if (!text::isNull(count.mean6)) {
        log(QStringLiteral("Count ") + listValue(count.countNo) + QStringLiteral(" mean6 changed from ") +
            listValue(count.mean6) + QStringLiteral(" to null"));
        changed |= 1;
    }
    if (!text::isNull(count.total6)) {
        log(QStringLiteral("Count ") + listValue(count.countNo) + QStringLiteral(" total6 changed from ") +
            listValue(count.total6) + QStringLiteral(" to null"));
        changed |= 2;
    }
    if (changed == 0)
        return;
    const std::array<QVariant, 2> nulls;
    writeRow(QStringLiteral("CountData"), count.rowid, Columns[changed],
             std::span<const QVariant>(nulls.data(), size_t(Columns[changed].size())));
    commitIfDue();
}

void AuditRun::UpdateRollingTotals(const PerformanceRow& count, const QString& total6, const QString& mean6) {
    static const QStringList Columns[] = {{},
                                          {QStringLiteral("total6")},
                                          {QStringLiteral("Mean6")},
                                          {QStringLiteral("total6"), QStringLiteral("Mean6")}};
    int changed = 0;
    std::array<QVariant, 2> values;
    const float total = text::cSng(total6);
    if (!withinTolerance(count.total6, total, 0.01)) {
        log(QStringLiteral("Count ") + plainValue(count.countNo) + QStringLiteral(" total6 changed from ") +
            plainValue(count.total6) + QStringLiteral(" - ") + total6);
        changed |= 1;
        values[0] = total;
    }
    const float mean = text::cSng(mean6);
    if (!withinTolerance(count.mean6, mean, 0.01)) {
        log(QStringLiteral("Count ") + plainValue(count.countNo) + QStringLiteral(" mean6 changed from ") +
            plainValue(count.mean6) + QStringLiteral(" - ") + mean6);
        values[changed ? 1 : 0] = mean;
        changed |= 2;
    }
    if (changed == 0)
        return;
    writeRow(QStringLiteral("CountData"), count.rowid, Columns[changed],
             std::span<const QVariant>(values.data(), size_t(Columns[changed].size())));
    commitIfDue();
}

void AuditRun::AuditPVPercentages() {
    m_hooks.progress(QStringLiteral("Checking PV Percentages"));
    PercentWalk walk;
    walk.limits = core::currentPvWarningLimits();
    // A walk goes on over the counts of the next counter in the file's order when its id is the same
    // as the last one's without regard to case in any letter (the file's order tells only A to Z).
    QString previous;
    bool first = true;
    db::RowReader rows =
        performanceCounts(QStringLiteral("rowid, CountNo, Counter, DateCounted, PV, pvpercent"));
    for (bool more = startSorted(rows); more; more = rows.next()) {
        if (cancelled()) {
            commit();
            return;
        }
        const QVariant counter = rows.value(3);
        const QString counterText = text::isNull(counter) ? QString() : counter.toString();
        if (first || previous.compare(counterText, Qt::CaseInsensitive) != 0)
            walk.restart();
        previous = counterText;
        first = false;
        const float percent = walk.next(core::PvPercentWindow::dateOf(rows.value(4)),
                                        core::PvPercentWindow::pvOf(rows.value(5)));
        const QVariant stored = rows.value(6);
        if (text::isNull(stored) ? percent <= 0 : text::cSng(stored) == percent)
            continue;
        static const QStringList PercentColumn{QStringLiteral("pvpercent")};
        const QVariant value = percent;
        writeRow(QStringLiteral("CountData"), rows.value(1), PercentColumn, {&value, 1});
        written(QString(QStringLiteral("Count no. ") + plainValue(rows.value(2)) +
                        QStringLiteral(" 4 month PV% changed from ") + plainValue(stored) +
                        QStringLiteral(" to ") + listValue(percent)));
    }
    commit();
}

} // namespace admin
