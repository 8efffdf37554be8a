// The audit's checks along each counter's counts: rolling means of six and four-month PV percentages.
// Log lines are joined in one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "admin/AuditRun.h"
#include "admin/AuditRunShared.h"

#include "core/datafile/DataFileOps.h"
#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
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

std::vector<QVariant> AuditRun::readCounters() {
    std::vector<QVariant> counters;
    db::RowReader rows(*m_db, QStringLiteral("SELECT DISTINCT Counter FROM CountData ORDER BY Counter"));
    while (rows.next())
        counters.push_back(rows.value(0));
    return counters;
}

void AuditRun::AuditRollingMeans() {
    m_hooks.progress(QStringLiteral("Checking mean values"));
    struct Count {
        PerformanceRow row;
        QVariant status, pv;
    };
    std::vector<Count> counts;
    for (const QVariant& counter : readCounters()) {
        // The counter's counts in count-number order, read before the first is written.
        counts.clear();
        {
            db::RowReader rows(
                *m_db,
                QStringLiteral("SELECT rowid, CountNo, Status, PV, total6, Mean6 FROM CountData "
                               "WHERE Counter IS ? AND ") +
                    PerformanceCounts + QStringLiteral(" ORDER BY CountNo"),
                {counter});
            while (rows.next())
                counts.push_back({{rows.value(0), rows.value(1), rows.value(4), rows.value(5)},
                                  rows.value(2),
                                  rows.value(3)});
        }
        // The window moves along them, holding the PVs of the nearest earlier counts it lets in.
        constexpr size_t Earlier = 5;
        std::array<double, Earlier> earlier{}; // nearest first
        size_t held = 0;
        for (const Count& count : counts) {
            if (cancelled()) {
                commit();
                return;
            }
            const std::optional<double> pv =
                core::RollingMeanPv(count.status, count.pv, m_settings.counterRecountMode);
            if (!pv) {
                ClearRollingTotals(count.row);
                continue;
            }
            const core::RollingMean6 window =
                core::RollingMean6Of(*pv, std::span<const double>(earlier.data(), held));
            if (window.isEmpty())
                ClearRollingTotals(count.row);
            else
                UpdateRollingTotals(count.row, window.total6, window.mean6);
            std::copy_backward(earlier.begin(), earlier.end() - 1, earlier.end());
            earlier[0] = *pv;
            held = std::min(held + 1, Earlier);
        }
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
    struct Count {
        QVariant rowid, countNo, counter, stored;
        std::optional<QDate> date;
        std::optional<double> pv;
    };
    std::vector<Count> counts;
    PercentWalk walk;
    walk.limits = core::PvWarningLimits::fromGlobals();
    // A walk goes on over the counts of the next counter in the file's order when its id is the same
    // as the last one's without regard to case in any letter (the file's order tells only A to Z).
    QString previous;
    bool first = true;
    for (const QVariant& counter : readCounters()) {
        counts.clear();
        {
            db::RowReader rows(
                *m_db,
                QStringLiteral("SELECT rowid, CountNo, Counter, DateCounted, PV, pvpercent FROM "
                               "CountData WHERE Counter IS ? AND ") +
                    PerformanceCounts + QStringLiteral(" ORDER BY CountNo"),
                {counter});
            while (rows.next())
                counts.push_back({rows.value(0), rows.value(1), rows.value(2), rows.value(5),
                                  core::PvPercentWindow::dateOf(rows.value(3)),
                                  core::PvPercentWindow::pvOf(rows.value(4))});
        }
        for (const Count& count : counts) {
            if (cancelled()) {
                commit();
                return;
            }
            const QString counterText = text::isNull(count.counter) ? QString() : count.counter.toString();
            if (first || previous.compare(counterText, Qt::CaseInsensitive) != 0)
                walk.restart();
            previous = counterText;
            first = false;
            const float percent = walk.next(count.date, count.pv);
            if (text::isNull(count.stored) ? percent <= 0 : text::cSng(count.stored) == percent)
                continue;
            static const QStringList PercentColumn{QStringLiteral("pvpercent")};
            const QVariant value = percent;
            writeRow(QStringLiteral("CountData"), count.rowid, PercentColumn, {&value, 1});
            written(QString(QStringLiteral("Count no. ") + plainValue(count.countNo) +
                            QStringLiteral(" 4 month PV% changed from ") + plainValue(count.stored) +
                            QStringLiteral(" to ") + listValue(percent)));
        }
    }
    commit();
}

} // namespace admin
