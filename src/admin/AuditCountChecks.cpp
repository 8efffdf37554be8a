// The audit's checks of single counts: counts of deleted slides, count validity, densities.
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

// One answer covers the whole list of slides: Yes deletes, No only logs each number, and Cancel
// sets m_stopRequested and returns with none of these counts touched.
void AuditRun::AuditDeletedSlideCounts() {
    m_hooks.progress(QStringLiteral("Checking slides"));
    // Counts whose slide is gone, a count without a slide number among them, lowest number first.
    auto orphans = m_db->openRecordset(
        QStringLiteral("SELECT DISTINCT CountData.SlideNo AS SlideNo FROM CountData LEFT JOIN Slides "
                       "ON CountData.SlideNo = Slides.SlideNo WHERE Slides.SlideNo IS NULL "
                       "ORDER BY CountData.SlideNo"),
        db::OpenKind::Snapshot);
    // The numbers are copied out and the recordset closed first, so that the deletes below do not
    // change a table that is still being read.
    QVariantList slides;
    for (; !orphans->eof(); orphans->moveNext())
        slides << orphans->value(0);
    orphans->close();
    if (slides.isEmpty())
        return;

    // Work done so far is committed before the box opens, so that no batch waits on the user's
    // answer.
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
            // IS also matches a null slide number, which the left join yields for counts without
            // one; with = those counts would stay in the file.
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

// Runs in two passes whose conditions on the counting data and density are opposites, so a count
// reset by the first is not marked again by the second. With Fibres 10, NoOfFields 0 and Density
// null a count is marked; once Density is 0 or more, the next run resets it.
void AuditRun::AuditCountValidity() {
    m_hooks.progress(QStringLiteral("Checking for valid count data"));
    // Marked counts of reference slides that are valid again.
    const std::vector<StatusRow> reset = readStatusRows(
        QStringLiteral("SELECT rowid, CountNo, Status FROM CountData WHERE SlideNo > 0 AND Status >= 128 AND "
                       "((Fibres >= 0 AND NoOfFields > 0 AND Area > 0) OR Density >= 0) ORDER BY CountNo"));
    bool stop = false;
    for (const StatusRow& row : reset) {
        // The result is kept in stop as well as tested, since a cancel here must also skip the
        // second pass and still reach the commit at the end.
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
            // The query lets in a null Status, so it goes through core::StatusBits before the bit
            // is added. It also leaves out counts at 128 or above, so a count already marked does
            // not get the bit added twice. Clearing SetNo takes the count out of its set.
            write(QStringLiteral("Count ") + listValue(row.countNo) +
                      QStringLiteral(" invalid entry, count excluded from audit"),
                  QStringLiteral("UPDATE CountData SET Status = ?, SetNo = NULL WHERE rowid = ?"),
                  {core::StatusBits(row.status) + InvalidBit, row.rowid});
        }
    }
    commit();
}

// The query must give rowid, CountNo and Status in that order. All rows are held before returning,
// so the reader is gone when the callers start to update the same table.
std::vector<AuditRun::StatusRow> AuditRun::readStatusRows(const QString& sql) {
    std::vector<StatusRow> rows;
    db::RowReader reader(*m_db, sql);
    while (reader.next())
        rows.push_back({reader.value(0), reader.value(1), reader.value(2)});
    return rows;
}

// Works out each density again from fibres, fields and area, and writes it only where the stored
// one is out of tolerance. Memory stays bounded by DensityChunk rows, however large the file is.
void AuditRun::AuditCountDensities() {
    m_hooks.progress(QStringLiteral("Checking slide densities"));
    struct Count {
        QVariant rowid, countNo;
        double fibres, fields, area;
        QVariant density;
    };
    // The counts are read a number at a time, each lot before its first is written.
    std::vector<Count> counts;
    // Each lot asks for count numbers above this one, so the lowest possible value lets the first
    // lot start at the beginning. A null CountNo fails the comparison and is not read.
    qint64 after = std::numeric_limits<qint64>::min();
    do {
        counts.clear();
        {
            // The inner block ends the reader's life before the writes below begin.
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
            // Densities already corrected are kept on a cancel: they are committed, and a later
            // run finds them within tolerance.
            if (cancelled()) {
                commit();
                return;
            }
            const QString densityText = core::CountDensityText(count.fibres, count.fields, count.area);
            // The number is taken back from the rounded text, so the value stored is the same one
            // the log line shows.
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
        // If DensityChunk were 2 and the count numbers 3, 7 and 9, the first lot would end at 7
        // and the second would hold only 9, which is short of full and ends the loop. When the
        // last lot is exactly full, one more query finds nothing, and the empty check keeps back()
        // from being called on it.
        if (!counts.empty())
            after = counts.back().countNo.toLongLong();
    } while (counts.size() == size_t(DensityChunk));
    commit();
}

} // namespace admin
