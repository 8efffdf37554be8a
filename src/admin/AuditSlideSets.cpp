// The audit's check of each slide's sets: set numbers, reference values and the PVs they give.
// Log lines are joined in one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "admin/AuditRun.h"
#include "admin/AuditRunShared.h"

#include "core/datafile/DataFileOps.h"
#include "core/procedures/RuleWalks.h"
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
    SlideCounts stream(*m_db);
    stream.more = startSorted(stream.rows);
    for (; !slides->eof(); slides->moveNext()) {
        m_hooks.progress(QStringLiteral("Checking Slide Sets - Slide ") + plainValue(slides->value(1)));
        const qint32 slideNo = text::cLng(slides->value(1));
        // A PV put right by the checking walk can change whether a count takes a place in the sets;
        // the slide is then walked again so that set numbers and reference values agree.
        bool agreed = false;
        for (int pass = 0; pass < 3 && !agreed && !m_stopRequested; ++pass) {
            if (pass > 0)
                writeRows();
            SlideWork work = readSlide(slideNo, pass == 0 ? &stream : nullptr);
            agreed = AuditSlide(*slides, work);
        }
        if (m_stopRequested)
            break;
    }
    commit();
}

AuditRun::CountRow AuditRun::countFrom(const db::RowReader& rows, int first) {
    CountRow count{rows.value(first),
                   rows.value(first + 1),
                   rows.value(first + 2),
                   rows.value(first + 3),
                   rows.value(first + 4),
                   rows.value(first + 5),
                   rows.value(first + 6),
                   rows.value(first + 7),
                   {},
                   true,
                   {}};
    if (!text::isNull(count.setNo))
        count.set = text::cLng(count.setNo);
    count.walked = core::StatusBits(count.status) < InvalidBit;
    return count;
}

// The counts of every slide in slide-number order, from one pass over the file that the engine
// sorts: a slide's counts lie on pages all over a large file, and reading them slide by slide through
// the index would read most pages of the file again for every few slides once it outgrows the page
// cache. Only whole numbers can equal a slide's number, so the rest are left out. The sort is done
// before the first row is given, so the writes of earlier slides do not reach it; a slide's own rows
// are unchanged until the slide is walked.
AuditRun::SlideCounts::SlideCounts(db::Database& database)
    : rows(database, QStringLiteral("SELECT SlideNo, rowid, CountNo, Status, SetNo, PV, Density, n, ESD "
                                    "FROM CountData NOT INDEXED WHERE typeof(SlideNo) = 'integer' "
                                    "ORDER BY SlideNo, CountNo")) {}

bool AuditRun::SlideCounts::take(qint32 slideNo, QList<CountRow>& counts) {
    // A slide number not above the last one taken (never so for the slides' own order) is read
    // on its own.
    if (taken && slideNo <= last)
        return false;
    taken = true;
    last = slideNo;
    while (more && rows.integer(0) < slideNo)
        more = rows.next();
    while (more && rows.integer(0) == slideNo) {
        counts.append(countFrom(rows, 1));
        more = rows.next();
    }
    return true;
}

AuditRun::SlideWork AuditRun::readSlide(qint32 slideNo, SlideCounts* stream) {
    SlideWork work;
    work.slideNo = slideNo;
    // Every count of the slide: the invalid ones take no part in the walks, but a set's values come
    // from whatever counts the set's query selects. Read in count-number order (the file's own).
    if (!stream || !stream->take(slideNo, work.counts)) {
        db::RowReader rows(
            *m_db,
            QStringLiteral("SELECT rowid, CountNo, Status, SetNo, PV, Density, n, ESD FROM CountData "
                           "WHERE SlideNo = ? ORDER BY CountNo"),
            {slideNo});
        while (rows.next())
            work.counts.append(countFrom(rows, 0));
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
            work.lines << QStringLiteral("Count ") + listValue(count.countNo) +
                              (place == Place::Trainee
                                   ? QStringLiteral(" set no. changed from ")
                                   : QStringLiteral(" change of recount status, set no. changed from ")) +
                              listValue(count.setNo) + QStringLiteral(" to null");
            count.changeSet(QVariant());
        } else if (count.set != k) {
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
        work.lines << countText + QStringLiteral(" n changed from ") + plainValue(count.n) +
                          QStringLiteral(" to ") + reference->meanText;
        count.n = reference->mean;
        count.change(QStringLiteral("n"));
    }
    if (text::isNull(count.esd) || text::cSng(count.esd) != text::cSng(reference->esd)) {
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

} // namespace admin
