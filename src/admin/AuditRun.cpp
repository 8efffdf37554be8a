#include "admin/AuditRun.h"

#include "core/datafile/DataFileOps.h"
#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

namespace admin {

namespace {

constexpr int BatchWrites = 1000;
constexpr qint64 BatchMs = 500;
constexpr int InvalidBit = core::StatusInvalid;

// The counts whose rolling means and PV percentages the audit checks: those in no set or in a set
// after the initial one, not marked invalid. A count without a Status has no bits set and belongs.
const QString PerformanceCounts =
    QStringLiteral("FROM CountData WHERE (SetNo IS NULL OR SetNo > 0) AND (Status IS NULL OR Status < 128)");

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

AuditRun::AuditRun(std::shared_ptr<db::Database> database, Hooks hooks, core::RuleSettings settings)
    : m_db(std::move(database)), m_hooks(std::move(hooks)), m_settings(std::move(settings)) {}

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
    m_pending << line;
}

void AuditRun::write(const QString& line, const QString& sql, const QVariantList& params) {
    write(line.isNull() ? QStringList() : QStringList{line}, [&] { m_db->execute(sql, params); });
}

void AuditRun::write(const QStringList& lines, const std::function<void()>& change) {
    m_dataChanged = true;
    if (!m_db->inTransaction()) {
        m_db->beginTrans();
        m_batchStart = ui::monotonicMs();
    }
    change();
    m_pending << lines;
    if (++m_batchWrites >= BatchWrites || ui::monotonicMs() - m_batchStart >= BatchMs)
        commit();
}

void AuditRun::commit() {
    if (m_db->inTransaction()) {
        try {
            m_db->commitTrans();
        } catch (...) {
            m_pending.clear();
            m_batchWrites = 0;
            try {
                m_db->rollback();
            } catch (...) {
            }
            throw;
        }
    }
    m_batchWrites = 0;
    if (!m_pending.isEmpty()) {
        const QStringList lines = std::exchange(m_pending, {});
        core::appendAuditLog(lines);
    }
}

void AuditRun::logNow(const QString& line) {
    commit();
    core::appendAuditLog({line});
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
    auto reset = m_db->openRecordset(
        QStringLiteral("SELECT rowid, CountNo, Status FROM CountData WHERE SlideNo > 0 AND Status >= 128 AND "
                       "((Fibres >= 0 AND NoOfFields > 0 AND Area > 0) OR Density >= 0) ORDER BY CountNo"),
        db::OpenKind::Snapshot);
    bool stop = false;
    for (; !reset->eof(); reset->moveNext()) {
        if ((stop = cancelled()))
            break;
        write(QStringLiteral("Count ") + listValue(reset->value(1)) + QStringLiteral(" invalid status reset"),
              QStringLiteral("UPDATE CountData SET Status = ? WHERE rowid = ?"),
              {text::cInt(reset->value(2)) - InvalidBit, reset->value(0)});
    }
    reset->close();
    if (!stop) {
        // Unmarked counts of reference slides with neither usable counting data nor a usable density.
        auto mark = m_db->openRecordset(
            QStringLiteral("SELECT rowid, CountNo, Status FROM CountData WHERE SlideNo > 0 AND "
                           "(Status IS NULL OR Status < 128) AND (Fibres IS NULL OR NoOfFields IS NULL OR "
                           "Area IS NULL OR Fibres < 0 OR NoOfFields <= 0 OR Area <= 0) AND "
                           "(Density IS NULL OR Density < 0) ORDER BY CountNo"),
            db::OpenKind::Snapshot);
        for (; !mark->eof(); mark->moveNext()) {
            if (cancelled())
                break;
            write(QStringLiteral("Count ") + listValue(mark->value(1)) +
                      QStringLiteral(" invalid entry, count excluded from audit"),
                  QStringLiteral("UPDATE CountData SET Status = ?, SetNo = NULL WHERE rowid = ?"),
                  {core::StatusBits(mark->value(2)) + InvalidBit, mark->value(0)});
        }
    }
    commit();
}

void AuditRun::AuditCountDensities() {
    m_hooks.progress(QStringLiteral("Checking slide densities"));
    auto counts = m_db->openRecordset(
        QStringLiteral("SELECT rowid, CountNo, Fibres, NoOfFields, Area, Density FROM CountData WHERE "
                       "SlideNo > 0 AND Fibres >= 0 AND NoOfFields > 0 AND Area > 0 ORDER BY CountNo"),
        db::OpenKind::Snapshot);
    for (; !counts->eof(); counts->moveNext()) {
        if (cancelled())
            break;
        const QString densityText = core::CountDensityText(
            text::cDbl(counts->value(2)), text::cDbl(counts->value(3)), text::cDbl(counts->value(4)));
        const float d = text::cSng(densityText);
        const QVariant stored = counts->value(5);
        if (withinTolerance(stored, d, 0.01))
            continue;
        write(QStringLiteral("Count no. ") + plainValue(counts->value(1)) +
                  QStringLiteral(" density changed from ") + listValue(stored) + QStringLiteral(" to ") +
                  densityText,
              QStringLiteral("UPDATE CountData SET Density = ? WHERE rowid = ?"), {d, counts->value(0)});
    }
    commit();
}

struct AuditRun::CountRow {
    QVariant rowid, countNo, status, setNo, pv, density, n, esd;
};

struct AuditRun::SetValues {
    QVariant mean, esd;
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
    for (; !slides->eof(); slides->moveNext()) {
        m_hooks.progress(QStringLiteral("Checking Slide Sets - Slide ") + plainValue(slides->value(1)));
        // A PV put right by the checking walk can change whether a count takes a place in the sets;
        // the slide is then walked again so that set numbers and reference values agree.
        bool agreed = false;
        for (int pass = 0; pass < 3 && !agreed && !m_stopRequested; ++pass)
            agreed = AuditSlide(*slides);
        if (m_stopRequested)
            break;
    }
    commit();
}

bool AuditRun::AuditSlide(const db::Recordset& slide) {
    const qint32 slideNo = text::cLng(slide.value(1));
    const QVariant storedInitial = slide.value(3);
    // A slide's own initial set size below 1 is no size: the setting holds, as for none at all.
    qint32 initialSize = text::isNull(storedInitial) ? 0 : text::cLng(storedInitial);
    if (initialSize < 1)
        initialSize = std::max<qint32>(1, m_settings.initialCounts);

    QList<CountRow> counts;
    {
        auto rows = m_db->openRecordset(
            QStringLiteral("SELECT rowid, CountNo, Status, SetNo, PV, Density, n, ESD FROM CountData "
                           "WHERE SlideNo = ? AND (Status IS NULL OR Status < 128) ORDER BY CountNo"),
            db::OpenKind::Snapshot, {slideNo});
        for (; !rows->eof(); rows->moveNext())
            counts.append({rows->value(0), rows->value(1), rows->value(2), rows->value(3), rows->value(4),
                           rows->value(5), rows->value(6), rows->value(7)});
    }
    AuditCountSetNumbers(counts, initialSize);

    qint32 k = 0;
    qint32 p = 0;
    bool suitable = false; // the suitability of this slide's last complete set
    bool agreed = true;
    QHash<qint32, SetValues> sets;
    for (CountRow& count : counts) {
        if (cancelled()) {
            m_stopRequested = true;
            return true;
        }
        AuditCountPV(count, k, slideNo, sets);
        const bool member = placeOf(count) == Place::Member;
        if (member ? (text::isNull(count.setNo) || text::cLng(count.setNo) != k) : !text::isNull(count.setNo))
            agreed = false;
        if (member)
            ++p;
        if ((k == 0 && p == initialSize) || (k > 0 && p == recountPeriod())) {
            AuditSetReferenceValues(slide.value(2), slideNo, k, p, suitable, sets);
            p = 0;
            ++k;
            m_hooks.progress(QStringLiteral("Checking Slide Sets - Slide ") +
                             text::format(slideNo, QStringLiteral("00")) + QLatin1Char('/') +
                             text::format(k, QStringLiteral("00")));
        }
    }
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

void AuditRun::AuditCountSetNumbers(QList<CountRow>& counts, qint32 initialSize) {
    qint32 k = 0;
    qint32 p = 0;
    bool carry = false;
    for (CountRow& count : counts) {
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
            write(QStringLiteral("Count ") + listValue(count.countNo) +
                      (place == Place::Trainee
                           ? QStringLiteral(" set no. changed from ")
                           : QStringLiteral(" change of recount status, set no. changed from ")) +
                      listValue(count.setNo) + QStringLiteral(" to null"),
                  QStringLiteral("UPDATE CountData SET SetNo = NULL WHERE rowid = ?"), {count.rowid});
            count.setNo = QVariant();
        } else if (text::isNull(count.setNo) || text::cLng(count.setNo) != k) {
            write(QStringLiteral("Count no ") + plainValue(count.countNo) +
                      QStringLiteral(" setno changed from ") + plainValue(count.setNo) +
                      QStringLiteral(" to ") + QString::number(k),
                  QStringLiteral("UPDATE CountData SET SetNo = ? WHERE rowid = ?"), {k, count.rowid});
            count.setNo = k;
        }
    }
}

void AuditRun::AuditCountPV(CountRow& count, qint32 k, qint32 slideNo, const QHash<qint32, SetValues>& sets) {
    if (k == 0)
        return;
    const qint32 referenceSet = core::ReferenceSetNo(static_cast<qint16>(k - 1), m_settings);
    const auto reference = sets.constFind(referenceSet);
    const QString countText = QStringLiteral("Count no ") + plainValue(count.countNo);
    if (reference == sets.constEnd()) {
        // No reference values of this slide's set were established in this run: nothing to check
        // the count against, and another slide's values must not stand in.
        log(countText + QStringLiteral(" PV not checked, no reference values for slide ") +
            plainValue(slideNo) + QStringLiteral(", set ") + QString::number(referenceSet));
        return;
    }
    if (text::isNull(count.n) || text::cSng(count.n) != text::cSng(reference->mean)) {
        write(countText + QStringLiteral(" n changed from ") + plainValue(count.n) + QStringLiteral(" to ") +
                  plainValue(reference->mean),
              QStringLiteral("UPDATE CountData SET n = ? WHERE rowid = ?"), {reference->mean, count.rowid});
        count.n = reference->mean;
    }
    if (text::isNull(count.esd) || text::cSng(count.esd) != text::cSng(reference->esd)) {
        write(countText + QStringLiteral(" esd changed from ") + plainValue(count.esd) +
                  QStringLiteral(" to ") + plainValue(reference->esd),
              QStringLiteral("UPDATE CountData SET ESD = ? WHERE rowid = ?"), {reference->esd, count.rowid});
        count.esd = reference->esd;
    }
    const QString pvText = core::CalcPerformanceValue(count.density, count.n, count.esd);
    if (text::isNull(count.pv) ||
        text::formatSingle(text::cSng(count.pv), QStringLiteral("+0.00;-0.00")) != pvText) {
        const float pv = static_cast<float>(text::val(pvText));
        write(countText + QStringLiteral(" PV changed from ") + plainValue(count.pv) +
                  QStringLiteral(" to ") + pvText,
              QStringLiteral("UPDATE CountData SET PV = ? WHERE rowid = ?"), {pv, count.rowid});
        count.pv = pv;
    }
}

void AuditRun::AuditSetReferenceValues(const QVariant& slideType, qint32 slideNo, qint32 k, qint32 size,
                                       bool& suitable, QHash<qint32, SetValues>& sets) {
    float mean = 0;
    float esd = 0;
    float sd = 0;
    float cv = 0;
    qint16 suitability = 0;
    {
        auto rows = m_db->openRecordset(
            core::BuildCountQuery(m_settings, slideNo, -1, k, QStringLiteral("Density"), size),
            db::OpenKind::Snapshot);
        const qint16 densityClass = text::isNull(slideType) ? qint16(-1) : text::cInt(slideType);
        if (!core::CalcSlideStatistics(*rows, densityClass, m_settings, mean, esd, sd, cv, suitability)) {
            commit();
            ui::msgBox(QStringLiteral("Error reading count data. Couldn't calculate set data for Slide - ") +
                           QString::number(slideNo) + QStringLiteral(" set - ") + QString::number(k),
                       ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
            return;
        }
    }
    auto row = m_db->openRecordset(QStringLiteral("SELECT rowid, Mean, ESD, SD, Suitability, SuitPC FROM "
                                                  "SlideSets WHERE SlideNo = ? AND SetNo = ?"),
                                   db::OpenKind::Snapshot, {slideNo, k});
    const QString setText =
        QStringLiteral("Slide ") + QString::number(slideNo) + QStringLiteral(", set ") + QString::number(k);
    QStringList lines;
    bool changed = false;
    const bool exists = !row->eof();
    QVariant stored[5];
    if (exists) {
        for (int i = 0; i < 5; ++i)
            stored[i] = row->value(i + 1);
        // A stored Null counts as different, so a set row without values is repaired.
        changed = !withinTolerance(stored[0], mean, 0.011) || !withinTolerance(stored[1], esd, 0.011) ||
                  !withinTolerance(stored[2], sd, 0.011) || text::isNull(stored[3]) ||
                  text::cInt(stored[3]) != suitability || !withinTolerance(stored[4], cv, 0.11);
    } else {
        changed = true;
        lines << QStringLiteral("No set information for slide ") + QString::number(slideNo) +
                     QStringLiteral(", set ") + QString::number(k);
    }
    if (changed) {
        lines << QString() << setText + QStringLiteral(" changed")
              << QStringLiteral("Mean - ") + plainValue(stored[0]) + QStringLiteral(" to ") + plainValue(mean)
              << QStringLiteral("ESD - ") + plainValue(stored[1]) + QStringLiteral(" to ") + plainValue(esd)
              << QStringLiteral("SD - ") + plainValue(stored[2]) + QStringLiteral(" to ") + plainValue(sd)
              << QStringLiteral("Suitability - ") + QString::number(suitability) + QStringLiteral(", ") +
                     plainValue(cv) + QLatin1Char('%');
        const QVariant rowid = exists ? row->value(0) : QVariant();
        write(lines, [&] {
            if (exists)
                m_db->execute(
                    QStringLiteral("UPDATE SlideSets SET Mean = ?, ESD = ?, SD = ?, Suitability = ?, "
                                   "SuitPC = ? WHERE rowid = ?"),
                    {mean, esd, sd, suitability, cv, rowid});
            else
                m_db->execute(
                    QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, Suitability, "
                                   "SuitPC) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {slideNo, k, mean, esd, sd, suitability, cv});
        });
        stored[0] = mean;
        stored[1] = esd;
        stored[3] = suitability;
    }
    suitable = text::cInt(stored[3]) == core::SuitOK;
    sets.insert(k, {stored[0], stored[1]});
}

void AuditRun::AuditRollingMeans() {
    m_hooks.progress(QStringLiteral("Checking mean values"));
    // One counter's counts at a time, so that no rolling window reaches into another counter's.
    auto counters = m_db->openRecordset(QStringLiteral("SELECT DISTINCT Counter ") + PerformanceCounts +
                                            QStringLiteral(" ORDER BY Counter"),
                                        db::OpenKind::Snapshot);
    for (; !counters->eof(); counters->moveNext()) {
        auto counts =
            m_db->openRecordset(QStringLiteral("SELECT rowid, CountNo, Status, PV, total6, Mean6 ") +
                                    PerformanceCounts + QStringLiteral(" AND Counter IS ? ORDER BY CountNo"),
                                db::OpenKind::Snapshot, {counters->value(0)});
        for (; !counts->eof(); counts->moveNext()) {
            if (cancelled()) {
                commit();
                return;
            }
            const QVariant pv = counts->value(3);
            core::RollingMean6 window;
            if (!text::isNull(pv) &&
                core::IsRollingMeanEligible(counts->value(2), m_settings.counterRecountMode))
                window =
                    core::CalcRollingMean6(*counts, counts->bookmark(), pv, m_settings.counterRecountMode);
            if (window.isEmpty())
                ClearRollingTotals(*counts);
            else
                UpdateRollingTotals(*counts, window.total6, window.mean6);
        }
    }
    commit();
}

void AuditRun::ClearRollingTotals(const db::Recordset& count) {
    const QVariant mean6 = count.value(5);
    if (!text::isNull(mean6))
        write(QStringLiteral("Count ") + listValue(count.value(1)) + QStringLiteral(" mean6 changed from ") +
                  listValue(mean6) + QStringLiteral(" to null"),
              QStringLiteral("UPDATE CountData SET Mean6 = NULL WHERE rowid = ?"), {count.value(0)});
    const QVariant total6 = count.value(4);
    if (!text::isNull(total6))
        write(QStringLiteral("Count ") + listValue(count.value(1)) + QStringLiteral(" total6 changed from ") +
                  listValue(total6) + QStringLiteral(" to null"),
              QStringLiteral("UPDATE CountData SET total6 = NULL WHERE rowid = ?"), {count.value(0)});
}

void AuditRun::UpdateRollingTotals(const db::Recordset& count, const QString& total6, const QString& mean6) {
    const float total = text::cSng(total6);
    const QVariant storedTotal = count.value(4);
    if (!withinTolerance(storedTotal, total, 0.01))
        write(QStringLiteral("Count ") + plainValue(count.value(1)) +
                  QStringLiteral(" total6 changed from ") + plainValue(storedTotal) + QStringLiteral(" - ") +
                  total6,
              QStringLiteral("UPDATE CountData SET total6 = ? WHERE rowid = ?"), {total, count.value(0)});
    const float mean = text::cSng(mean6);
    const QVariant storedMean = count.value(5);
    if (!withinTolerance(storedMean, mean, 0.01))
        write(QStringLiteral("Count ") + plainValue(count.value(1)) + QStringLiteral(" mean6 changed from ") +
                  plainValue(storedMean) + QStringLiteral(" - ") + mean6,
              QStringLiteral("UPDATE CountData SET Mean6 = ? WHERE rowid = ?"), {mean, count.value(0)});
}

void AuditRun::AuditPVPercentages() {
    m_hooks.progress(QStringLiteral("Checking PV Percentages"));
    const core::PvWarningLimits limits = core::PvWarningLimits::fromGlobals();
    auto counts =
        m_db->openRecordset(QStringLiteral("SELECT rowid, CountNo, Counter, DateCounted, PV, pvpercent ") +
                                PerformanceCounts + QStringLiteral(" ORDER BY Counter, CountNo"),
                            db::OpenKind::Snapshot);
    for (; !counts->eof(); counts->moveNext()) {
        if (cancelled())
            break;
        // Abort at the percentage's own error prompt gives no percentage: the stored one stays.
        const std::optional<float> percent = core::CalcPvPercent(*counts, QVariant(), QDate(), limits);
        if (!percent)
            continue;
        const QVariant stored = counts->value(5);
        if (text::isNull(stored) ? *percent <= 0 : text::cSng(stored) == *percent)
            continue;
        write(QStringLiteral("Count no. ") + plainValue(counts->value(1)) +
                  QStringLiteral(" 4 month PV% changed from ") + plainValue(stored) + QStringLiteral(" to ") +
                  listValue(*percent),
              QStringLiteral("UPDATE CountData SET pvpercent = ? WHERE rowid = ?"),
              {*percent, counts->value(0)});
    }
    commit();
}

} // namespace admin
