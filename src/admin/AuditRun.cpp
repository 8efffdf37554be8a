// Log lines are joined in one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "admin/AuditRun.h"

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

namespace {

// A batch holds the log lines of its changes until it is committed: their number is bounded. Its
// queued rows go into the open batch a number at a time, so that they take no more memory than the
// engine's page cache.
constexpr int BatchWrites = 500000;
constexpr int QueuedWrites = 100000;
constexpr qint64 BatchMs = 500;
constexpr qint64 CommitShare = 4;
constexpr int InvalidBit = core::StatusInvalid;

const QString BatchLost =
    QStringLiteral("A write to the data file failed and the changes made since the last commit were undone.");

// The counts whose rolling means and PV percentages the audit checks: those in no set or in a set
// after the initial one, not marked invalid. A count without a Status has no bits set and belongs.
const QString PerformanceCounts =
    QStringLiteral("(SetNo IS NULL OR SetNo > 0) AND (Status IS NULL OR Status < 128)");

// How many counts the density check reads before it writes what they need.
constexpr int DensityChunk = 10000;

// A stored Single against a new value, with the tolerance taken in double precision.
bool withinTolerance(const QVariant& stored, float value, double tolerance) {
    if (text::isNull(stored))
        return false;
    const float old = text::cSng(stored);
    return old >= double(value) - tolerance && old <= double(value) + tolerance;
}

} // namespace

QString plainValue(const QVariant& value) {
    return text::general(value);
}

QString listValue(const QVariant& value) {
    if (text::isNull(value))
        return QStringLiteral("Null");
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    QString digits = text::general(value);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    if (digits.startsWith(QLatin1String("0.")))
        digits.remove(0, 1);
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QLatin1Char(' ');
}

bool EventPacer::due() {
    constexpr qint64 IntervalMs = 15;
    const qint64 now = ui::monotonicMs();
    if (m_started && now - m_last < IntervalMs)
        return false;
    m_started = true;
    m_last = now;
    return true;
}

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

AuditRun::AuditRun(std::shared_ptr<db::Database> database, Hooks hooks, core::RuleSettings settings)
    : m_db(std::move(database)), m_writer(*m_db), m_hooks(std::move(hooks)), m_settings(std::move(settings)) {
    // The checks visit counts by slide and by counter, all over the file: a page cache that holds a
    // batch's changed pages keeps SQLite from writing them out (and syncing its journal) mid-batch.
    m_db->execute(QStringLiteral("PRAGMA cache_size = -65536"));
}

AuditRun::~AuditRun() {
    // A run left by an error that was not reported keeps nothing half-written: the open batch goes.
    if (m_db && m_db->inTransaction()) {
        try {
            m_db->rollback();
        } catch (...) {
        }
    }
}

void AuditRun::log(const QString& line) {
    core::addAuditLogLine(m_pending, line);
}

void AuditRun::write(const QString& line, const QString& sql, const QVariantList& params) {
    write(line.isNull() ? QStringList() : QStringList{line}, [&] { m_db->execute(sql, params); });
}

void AuditRun::write(const QStringList& lines, const std::function<void()>& change) {
    begin();
    change();
    ++m_batchWrites;
    written(lines);
}

void AuditRun::begin() {
    m_dataChanged = true;
    if (batchLost())
        throw err::AppError(err::DiskError, BatchLost);
    if (!m_db->inTransaction()) {
        m_db->beginTrans();
        m_batchOpen = true;
        m_batchStart = ui::monotonicMs();
    }
}

bool AuditRun::batchLost() {
    if (!m_batchOpen || m_db->inTransaction())
        return false;
    dropBatch();
    return true;
}

void AuditRun::dropBatch() {
    m_writer.clear();
    m_pending.clear();
    m_batchWrites = 0;
    m_queuedWrites = 0;
    m_batchOpen = false;
}

void AuditRun::abandonBatch() {
    // The batch goes as a whole, with its lines.
    dropBatch();
    try {
        if (m_db->inTransaction())
            m_db->rollback();
    } catch (...) {
    }
}

void AuditRun::writeRow(const QString& table, const QVariant& rowid, const QStringList& columns,
                        std::span<const QVariant> values) {
    begin();
    m_writer.set(table, rowid.toLongLong(), columns, values);
    ++m_batchWrites;
    ++m_queuedWrites;
}

void AuditRun::writeRows() {
    m_queuedWrites = 0;
    m_writer.write();
}

void AuditRun::written(const QStringList& lines) {
    for (const QString& line : lines)
        log(line);
    commitIfDue();
}

void AuditRun::written(const QString& line) {
    log(line);
    commitIfDue();
}

void AuditRun::commitIfDue() {
    // A commit writes every page the batch changed, and in a large file the changes of a batch reach
    // pages all over it: a batch stays open several times as long as the last commit took, so that
    // commits take a bounded share of the run whatever the size of the file.
    const qint64 due = std::max(BatchMs, CommitShare * m_lastCommitMs);
    if (m_batchWrites >= BatchWrites || (m_batchWrites > 0 && ui::monotonicMs() - m_batchStart >= due)) {
        commit();
    } else if (m_queuedWrites >= QueuedWrites) {
        try {
            writeRows();
        } catch (...) {
            abandonBatch();
            throw;
        }
    }
}

void AuditRun::commit() {
    if (batchLost())
        throw err::AppError(err::DiskError, BatchLost);
    if (m_batchOpen) {
        const qint64 start = ui::monotonicMs();
        try {
            writeRows();
            m_db->commitTrans();
        } catch (...) {
            abandonBatch();
            throw;
        }
        m_batchOpen = false;
        m_lastCommitMs = ui::monotonicMs() - start;
    }
    m_unappended += m_pending;
    m_pending.clear();
    m_unappendedWrites += std::exchange(m_batchWrites, 0);
    if (!m_unappended.isEmpty()) {
        core::appendAuditLogText(m_unappended);
        m_unappended.clear();
        m_unappendedWrites = 0;
    }
}

void AuditRun::abandonUnappendedLines() {
    m_unloggedChanges += m_unappendedWrites;
    m_unappended.clear();
    m_unappendedWrites = 0;
}

bool AuditRun::cancelled() {
    return m_hooks.cancelled && m_hooks.cancelled();
}

void AuditRun::AuditDeletedSlideCounts() {
    m_hooks.progress(QStringLiteral("Checking slides"));
    // Counts whose slide is gone, a count without a slide number among them, lowest number first.
    auto orphans = m_db->openRecordset(
        QStringLiteral("SELECT DISTINCT CountData.SlideNo AS SlideNo FROM CountData LEFT JOIN Slides "
                       "ON CountData.SlideNo = Slides.SlideNo WHERE Slides.SlideNo IS NULL "
                       "ORDER BY CountData.SlideNo"),
        db::OpenKind::Snapshot);
    QVariantList slides;
    for (; !orphans->eof(); orphans->moveNext())
        slides << orphans->value(0);
    orphans->close();
    if (slides.isEmpty())
        return;

    commit();
    const ui::Result answer = ui::msgBox(
        QStringLiteral("Database contains counts for slides which have been deleted.  Delete counts?\r\n\r\n"
                       "Note that if these counts are not deleted they may cause apparent inconsistencies "
                       "in Counter Performance data."),
        ui::Buttons::YesNoCancel, ui::Icon::None, QStringLiteral("Error"));
    if (answer == ui::Result::Cancel) {
        m_stopRequested = true;
        return;
    }
    if (answer == ui::Result::Yes) {
        for (const QVariant& slideNo : slides) {
            write(QStringLiteral("Count data destroyed for deleted slide no. ") + plainValue(slideNo),
                  QStringLiteral("DELETE FROM CountData WHERE SlideNo IS ?"), {slideNo});
            write(QString(), QStringLiteral("DELETE FROM SlideSets WHERE SlideNo IS ?"), {slideNo});
        }
    } else {
        for (const QVariant& slideNo : slides)
            log(QStringLiteral("Count data found for deleted slide no. ") + plainValue(slideNo));
        log(QStringLiteral("Data not destroyed"));
    }
    commit();
}

void AuditRun::AuditCountValidity() {
    m_hooks.progress(QStringLiteral("Checking for valid count data"));
    // Marked counts of reference slides that are valid again.
    const std::vector<StatusRow> reset = readStatusRows(
        QStringLiteral("SELECT rowid, CountNo, Status FROM CountData WHERE SlideNo > 0 AND Status >= 128 AND "
                       "((Fibres >= 0 AND NoOfFields > 0 AND Area > 0) OR Density >= 0) ORDER BY CountNo"));
    bool stop = false;
    for (const StatusRow& row : reset) {
        if ((stop = cancelled()))
            break;
        write(QStringLiteral("Count ") + listValue(row.countNo) + QStringLiteral(" invalid status reset"),
              QStringLiteral("UPDATE CountData SET Status = ? WHERE rowid = ?"),
              {text::cInt(row.status) - InvalidBit, row.rowid});
    }
    if (!stop) {
        // Unmarked counts of reference slides with neither usable counting data nor a usable density.
        const std::vector<StatusRow> mark = readStatusRows(
            QStringLiteral("SELECT rowid, CountNo, Status FROM CountData WHERE SlideNo > 0 AND "
                           "(Status IS NULL OR Status < 128) AND (Fibres IS NULL OR NoOfFields IS NULL OR "
                           "Area IS NULL OR Fibres < 0 OR NoOfFields <= 0 OR Area <= 0) AND "
                           "(Density IS NULL OR Density < 0) ORDER BY CountNo"));
        for (const StatusRow& row : mark) {
            if (cancelled())
                break;
            write(QStringLiteral("Count ") + listValue(row.countNo) +
                      QStringLiteral(" invalid entry, count excluded from audit"),
                  QStringLiteral("UPDATE CountData SET Status = ?, SetNo = NULL WHERE rowid = ?"),
                  {core::StatusBits(row.status) + InvalidBit, row.rowid});
        }
    }
    commit();
}

std::vector<AuditRun::StatusRow> AuditRun::readStatusRows(const QString& sql) {
    std::vector<StatusRow> rows;
    db::RowReader reader(*m_db, sql);
    while (reader.next())
        rows.push_back({reader.value(0), reader.value(1), reader.value(2)});
    return rows;
}

void AuditRun::AuditCountDensities() {
    m_hooks.progress(QStringLiteral("Checking slide densities"));
    struct Count {
        QVariant rowid, countNo;
        double fibres, fields, area;
        QVariant density;
    };
    // The counts are read a number at a time, each lot before its first is written.
    std::vector<Count> counts;
    qint64 after = std::numeric_limits<qint64>::min();
    do {
        counts.clear();
        {
            db::RowReader rows(
                *m_db,
                QStringLiteral("SELECT rowid, CountNo, Fibres, NoOfFields, Area, Density FROM "
                               "CountData WHERE SlideNo > 0 AND Fibres >= 0 AND NoOfFields > 0 "
                               "AND Area > 0 AND CountNo > ? ORDER BY CountNo LIMIT ?"),
                {after, DensityChunk});
            while (rows.next())
                counts.push_back({rows.value(0), rows.value(1), text::cDbl(rows.value(2)),
                                  text::cDbl(rows.value(3)), text::cDbl(rows.value(4)), rows.value(5)});
        }
        for (const Count& count : counts) {
            if (cancelled()) {
                commit();
                return;
            }
            const QString densityText = core::CountDensityText(count.fibres, count.fields, count.area);
            const float d = text::cSng(densityText);
            if (withinTolerance(count.density, d, 0.01))
                continue;
            static const QStringList DensityColumn{QStringLiteral("Density")};
            const QVariant value = d;
            writeRow(QStringLiteral("CountData"), count.rowid, DensityColumn, {&value, 1});
            written(QString(QStringLiteral("Count no. ") + plainValue(count.countNo) +
                            QStringLiteral(" density changed from ") + listValue(count.density) +
                            QStringLiteral(" to ") + densityText));
        }
        if (!counts.empty())
            after = counts.back().countNo.toLongLong();
    } while (counts.size() == size_t(DensityChunk));
    commit();
}

// A count of the slide being audited, as read and as the walks have put it right so far.
struct AuditRun::CountRow {
    QVariant rowid, countNo, status, setNo, pv, density, n, esd;
    std::optional<qint32> set; // SetNo as a number
    bool walked = true;        // Status Null or below 128: the walks number and check it
    QStringList changed;       // columns put right and not yet written, in the order they were changed
    void changeSet(const QVariant& value) {
        setNo = value;
        set = text::isNull(value) ? std::nullopt : std::optional<qint32>(text::cLng(value));
        change(QStringLiteral("SetNo"));
    }
    void change(const QString& column) {
        if (!changed.contains(column))
            changed << column;
    }
    QVariant value(const QString& column) const {
        if (column == QLatin1String("SetNo"))
            return setNo;
        if (column == QLatin1String("n"))
            return n;
        if (column == QLatin1String("ESD"))
            return esd;
        return pv;
    }
};

struct AuditRun::SetValues {
    QVariant mean, esd;
    QString meanText, esdText; // as the log lines write them
    double meanFigure = 0;     // the two decimals a PV is worked out from
    double esdFigure = 0;
};

// One pass over a slide: its counts, its set rows, and the changes decided and not yet written. The
// walks decide in memory and the slide's changes are written together with their lines, so a batch
// never commits a line whose change is still to be written.
struct AuditRun::SlideWork {
    struct SetRow {
        QVariant rowid;
        QVariant values[5]; // Mean, ESD, SD, Suitability, SuitPC
    };
    qint32 slideNo = 0;
    QList<CountRow> counts;        // every count of the slide, in count-number order
    QHash<qint32, SetRow> setRows; // the slide's SlideSets rows by set number (the first of each)
    QHash<qint32, SetValues> sets; // reference values established in this pass
    QList<std::pair<QString, QVariantList>> setWrites; // SlideSets writes not yet made
    QStringList lines;                                 // lines of the changes not yet written
};

qint32 AuditRun::recountPeriod() const {
    return std::max<qint32>(1, m_settings.recountPeriod);
}

AuditRun::Place AuditRun::placeOf(const CountRow& count) const {
    const int bits = core::StatusBits(count.status);
    if (bits & core::StatusTrainee)
        return Place::Trainee;
    if (m_settings.labRecountMode == 2 && (bits & core::StatusRecounted))
        return Place::RecountStatus;
    if (!core::IsLabReferenceCount(false, bits, count.pv, m_settings))
        return Place::RecountStatus;
    return Place::Member;
}

void AuditRun::AuditSlideSets() {
    m_hooks.progress(QStringLiteral("Checking Slide Sets - Slide "));
    auto slides = m_db->openRecordset(
        QStringLiteral(
            "SELECT rowid, SlideNo, SlideType, InitialCounts, NextSet, NextCount, Useable FROM Slides "
            "WHERE SlideNo > 0 ORDER BY SlideNo"),
        db::OpenKind::Snapshot);
    // One slide's counts and set rows at a time, so that memory stays that of a slide whatever the
    // file holds; a slide walked again reads its own afresh.
    for (; !slides->eof(); slides->moveNext()) {
        m_hooks.progress(QStringLiteral("Checking Slide Sets - Slide ") + plainValue(slides->value(1)));
        const qint32 slideNo = text::cLng(slides->value(1));
        // A PV put right by the checking walk can change whether a count takes a place in the sets;
        // the slide is then walked again so that set numbers and reference values agree.
        bool agreed = false;
        for (int pass = 0; pass < 3 && !agreed && !m_stopRequested; ++pass) {
            if (pass > 0)
                writeRows();
            SlideWork work = readSlide(slideNo);
            agreed = AuditSlide(*slides, work);
        }
        if (m_stopRequested)
            break;
    }
    commit();
}

AuditRun::SlideWork AuditRun::readSlide(qint32 slideNo) {
    SlideWork work;
    work.slideNo = slideNo;
    // Every count of the slide: the invalid ones take no part in the walks, but a set's values come
    // from whatever counts the set's query selects. Read in count-number order (the file's own).
    db::RowReader rows(
        *m_db,
        QStringLiteral("SELECT rowid, CountNo, Status, SetNo, PV, Density, n, ESD FROM CountData "
                       "WHERE SlideNo = ? ORDER BY CountNo"),
        {slideNo});
    while (rows.next()) {
        CountRow count{rows.value(0),
                       rows.value(1),
                       rows.value(2),
                       rows.value(3),
                       rows.value(4),
                       rows.value(5),
                       rows.value(6),
                       rows.value(7),
                       {},
                       true,
                       {}};
        if (!text::isNull(count.setNo))
            count.set = text::cLng(count.setNo);
        count.walked = core::StatusBits(count.status) < InvalidBit;
        work.counts.append(std::move(count));
    }
    db::RowReader setRows(
        *m_db,
        QStringLiteral("SELECT rowid, SetNo, Mean, ESD, SD, Suitability, SuitPC FROM SlideSets "
                       "WHERE SlideNo = ? AND SetNo IS NOT NULL ORDER BY rowid"),
        {slideNo});
    while (setRows.next()) {
        const qint32 setNo = text::cLng(setRows.value(1));
        if (work.setRows.contains(setNo))
            continue;
        SlideWork::SetRow& row = work.setRows[setNo];
        row.rowid = setRows.value(0);
        for (int i = 0; i < 5; ++i)
            row.values[i] = setRows.value(i + 2);
    }
    return work;
}

void AuditRun::writeSlide(SlideWork& work) {
    for (CountRow& count : work.counts) {
        if (count.changed.isEmpty())
            continue;
        std::array<QVariant, db::RowWriter::MaxColumns> values;
        for (qsizetype i = 0; i < count.changed.size(); ++i)
            values[size_t(i)] = count.value(count.changed[i]);
        writeRow(QStringLiteral("CountData"), count.rowid, count.changed,
                 std::span<const QVariant>(values.data(), size_t(count.changed.size())));
        count.changed.clear();
    }
    for (const auto& [sql, params] : std::as_const(work.setWrites)) {
        begin();
        m_db->execute(sql, params);
        ++m_batchWrites;
    }
    work.setWrites.clear();
    written(std::exchange(work.lines, {}));
}

bool AuditRun::AuditSlide(const db::Recordset& slide, SlideWork& work) {
    const qint32 slideNo = work.slideNo;
    const QVariant storedInitial = slide.value(3);
    // A slide's own initial set size below 1 is no size: the setting holds, as for none at all.
    qint32 initialSize = text::isNull(storedInitial) ? 0 : text::cLng(storedInitial);
    if (initialSize < 1)
        initialSize = std::max<qint32>(1, m_settings.initialCounts);

    qint32 k = 0;
    qint32 p = 0;
    bool suitable = false; // the suitability of this slide's last complete set
    bool agreed = true;
    try {
        AuditCountSetNumbers(work, initialSize);
        for (CountRow& count : work.counts) {
            if (!count.walked)
                continue;
            if (cancelled()) {
                m_stopRequested = true;
                writeSlide(work);
                return true;
            }
            AuditCountPV(work, count, k);
            const bool member = placeOf(count) == Place::Member;
            if (member ? count.set != k : count.set.has_value())
                agreed = false;
            if (member)
                ++p;
            if ((k == 0 && p == initialSize) || (k > 0 && p == recountPeriod())) {
                AuditSetReferenceValues(work, slide.value(2), k, p, suitable);
                p = 0;
                ++k;
                m_hooks.progress(QStringLiteral("Checking Slide Sets - Slide ") +
                                 text::format(slideNo, QStringLiteral("00")) + QLatin1Char('/') +
                                 text::format(k, QStringLiteral("00")));
            }
        }
    } catch (...) {
        // What was put right before the failure is written with its lines, as each change would have
        // been on its own.
        try {
            writeSlide(work);
        } catch (...) {
        }
        throw;
    }
    writeSlide(work);
    if (!agreed)
        return false;
    const QString slideText = QStringLiteral("Slide ") + plainValue(slideNo);
    const QVariant rowid = slide.value(0);
    const QVariant nextSet = slide.value(4);
    if (text::isNull(nextSet) || text::cLng(nextSet) != k) {
        write(slideText + QStringLiteral(", completed data sets changed ") +
                  (text::isNull(nextSet) ? QString() : QString::number(text::cLng(nextSet) - 1)) +
                  QStringLiteral(" to ") + QString::number(k - 1),
              QStringLiteral("UPDATE Slides SET NextSet = ? WHERE rowid = ?"), {k, rowid});
        // The statistics rows of sets that are not complete go (set 0's row stays).
        write(QString(),
              QStringLiteral("DELETE FROM SlideSets WHERE SlideNo = ? AND SetNo >= ? AND SetNo > 0"),
              {slideNo, k});
    }
    const QVariant nextCount = slide.value(5);
    if (text::isNull(nextCount) || text::cLng(nextCount) != p + 1)
        write(slideText + QStringLiteral(", next count changed - ") + plainValue(nextCount) +
                  QStringLiteral(" to ") + QString::number(p + 1),
              QStringLiteral("UPDATE Slides SET NextCount = ? WHERE rowid = ?"), {p + 1, rowid});
    const QVariant useable = slide.value(6);
    if (!text::isNull(useable)) {
        const bool isUseable = text::cBool(useable);
        QString line;
        if (k == 0 && isUseable)
            line = slideText + QStringLiteral(" useability set to false, initial data set incomplete");
        else if (k >= 1 && isUseable && !suitable)
            line = slideText + QStringLiteral(" no longer useable");
        else if (k == 1 && !isUseable && suitable)
            line = slideText + QStringLiteral(" useability reset for initial data set");
        if (!line.isEmpty())
            write(QStringList{line}, [&] {
                auto row = m_db->openRecordset(QStringLiteral("SELECT Useable FROM Slides WHERE rowid = ?"),
                                               db::OpenKind::Dynaset, {rowid});
                row->edit();
                row->setValue(0, !isUseable);
                row->update();
            });
    }
    if (text::isNull(storedInitial))
        write(slideText + QStringLiteral(" Missing Initial Counts value set to ") +
                  QString::number(initialSize),
              QStringLiteral("UPDATE Slides SET InitialCounts = ? WHERE rowid = ?"), {initialSize, rowid});
    return true;
}

void AuditRun::AuditCountSetNumbers(SlideWork& work, qint32 initialSize) {
    qint32 k = 0;
    qint32 p = 0;
    bool carry = false;
    for (CountRow& count : work.counts) {
        if (!count.walked)
            continue;
        if (!carry)
            ++p;
        carry = false;
        if ((k == 0 && p > initialSize) || (k > 0 && p > recountPeriod())) {
            ++k;
            p = 1;
        }
        const Place place = placeOf(count);
        if (place != Place::Member) {
            carry = true;
            if (text::isNull(count.setNo))
                continue;
            m_dataChanged = true;
            work.lines << QStringLiteral("Count ") + listValue(count.countNo) +
                              (place == Place::Trainee
                                   ? QStringLiteral(" set no. changed from ")
                                   : QStringLiteral(" change of recount status, set no. changed from ")) +
                              listValue(count.setNo) + QStringLiteral(" to null");
            count.changeSet(QVariant());
        } else if (count.set != k) {
            m_dataChanged = true;
            work.lines << QStringLiteral("Count no ") + plainValue(count.countNo) +
                              QStringLiteral(" setno changed from ") + plainValue(count.setNo) +
                              QStringLiteral(" to ") + QString::number(k);
            count.changeSet(k);
        }
    }
}

void AuditRun::AuditCountPV(SlideWork& work, CountRow& count, qint32 k) {
    if (k == 0)
        return;
    const qint32 referenceSet = core::ReferenceSetNo(static_cast<qint16>(k - 1), m_settings);
    const auto reference = work.sets.constFind(referenceSet);
    const QString countText = QStringLiteral("Count no ") + plainValue(count.countNo);
    if (reference == work.sets.constEnd()) {
        // No reference values of this slide's set were established in this run: nothing to check
        // the count against, and another slide's values must not stand in.
        work.lines << countText + QStringLiteral(" PV not checked, no reference values for slide ") +
                          plainValue(work.slideNo) + QStringLiteral(", set ") + QString::number(referenceSet);
        return;
    }
    if (text::isNull(count.n) || text::cSng(count.n) != text::cSng(reference->mean)) {
        m_dataChanged = true;
        work.lines << countText + QStringLiteral(" n changed from ") + plainValue(count.n) +
                          QStringLiteral(" to ") + reference->meanText;
        count.n = reference->mean;
        count.change(QStringLiteral("n"));
    }
    if (text::isNull(count.esd) || text::cSng(count.esd) != text::cSng(reference->esd)) {
        m_dataChanged = true;
        work.lines << countText + QStringLiteral(" esd changed from ") + plainValue(count.esd) +
                          QStringLiteral(" to ") + reference->esdText;
        count.esd = reference->esd;
        count.change(QStringLiteral("ESD"));
    }
    // n and ESD now hold the reference values, whose two decimals the set keeps.
    const QString pvText = core::PerformanceValueOf(text::val(core::TwoDecimalText(count.density)),
                                                    reference->meanFigure, reference->esdFigure);
    if (text::isNull(count.pv) ||
        text::formatSingle(text::cSng(count.pv), QStringLiteral("+0.00;-0.00")) != pvText) {
        const float pv = static_cast<float>(text::val(pvText));
        m_dataChanged = true;
        work.lines << countText + QStringLiteral(" PV changed from ") + plainValue(count.pv) +
                          QStringLiteral(" to ") + pvText;
        count.pv = pv;
        count.change(QStringLiteral("PV"));
    }
}

void AuditRun::AuditSetReferenceValues(SlideWork& work, const QVariant& slideType, qint32 k, qint32 size,
                                       bool& suitable) {
    const qint32 slideNo = work.slideNo;
    // The densities the set's query (BuildCountQuery for the slide, -1, k, size) selects, newest
    // first, taken from the counts as the walks have put them right so far.
    QVariantList densities;
    const qint32 limit = core::NewestCountsLimit(m_settings, k, size);
    for (auto count = work.counts.crbegin(); count != work.counts.crend(); ++count) {
        if (limit > 0 && densities.size() >= limit)
            break;
        if (!count->set || *count->set > k || !core::KeptForSetValues(m_settings, count->status, count->pv))
            continue;
        densities << count->density;
    }
    float mean = 0;
    float esd = 0;
    float sd = 0;
    float cv = 0;
    qint16 suitability = 0;
    const qint16 densityClass = text::isNull(slideType) ? qint16(-1) : text::cInt(slideType);
    if (!core::CalcSlideStatistics(densities, densityClass, m_settings, mean, esd, sd, cv, suitability)) {
        writeSlide(work);
        commit();
        ui::msgBox(QStringLiteral("Error reading count data. Couldn't calculate set data for Slide - ") +
                       QString::number(slideNo) + QStringLiteral(" set - ") + QString::number(k),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
        return;
    }
    const auto row = work.setRows.constFind(k);
    const bool exists = row != work.setRows.constEnd();
    const QString setText =
        QStringLiteral("Slide ") + QString::number(slideNo) + QStringLiteral(", set ") + QString::number(k);
    bool changed = false;
    QVariant stored[5];
    if (exists) {
        for (int i = 0; i < 5; ++i)
            stored[i] = row->values[i];
        // A stored Null counts as different, so a set row without values is repaired.
        changed = !withinTolerance(stored[0], mean, 0.011) || !withinTolerance(stored[1], esd, 0.011) ||
                  !withinTolerance(stored[2], sd, 0.011) || text::isNull(stored[3]) ||
                  text::cInt(stored[3]) != suitability || !withinTolerance(stored[4], cv, 0.11);
    } else {
        changed = true;
        work.lines << QStringLiteral("No set information for slide ") + QString::number(slideNo) +
                          QStringLiteral(", set ") + QString::number(k);
    }
    if (changed) {
        m_dataChanged = true;
        work.lines
            << QString() << setText + QStringLiteral(" changed")
            << QStringLiteral("Mean - ") + plainValue(stored[0]) + QStringLiteral(" to ") + plainValue(mean)
            << QStringLiteral("ESD - ") + plainValue(stored[1]) + QStringLiteral(" to ") + plainValue(esd)
            << QStringLiteral("SD - ") + plainValue(stored[2]) + QStringLiteral(" to ") + plainValue(sd)
            << QStringLiteral("Suitability - ") + QString::number(suitability) + QStringLiteral(", ") +
                   plainValue(cv) + QLatin1Char('%');
        if (exists)
            work.setWrites.append({QStringLiteral("UPDATE SlideSets SET Mean = ?, ESD = ?, SD = ?, "
                                                  "Suitability = ?, SuitPC = ? WHERE rowid = ?"),
                                   {mean, esd, sd, suitability, cv, row->rowid}});
        else
            work.setWrites.append({QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, "
                                                  "Suitability, SuitPC) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                   {slideNo, k, mean, esd, sd, suitability, cv}});
        stored[0] = mean;
        stored[1] = esd;
        stored[3] = suitability;
    }
    suitable = text::cInt(stored[3]) == core::SuitOK;
    work.sets.insert(k, {stored[0], stored[1], plainValue(stored[0]), plainValue(stored[1]),
                         text::val(core::TwoDecimalText(stored[0])),
                         text::val(core::TwoDecimalText(stored[1]))});
}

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
