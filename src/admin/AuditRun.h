#pragma once

#include "admin/AuditLines.h"
#include "core/datafile/DataFileUse.h"
#include "core/rules/RuleSettings.h"
#include "core/settings/CurrentRules.h"
#include "platform/db/RowReader.h"
#include "platform/db/RowWriter.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace db {
class Database;
class Recordset;
} // namespace db

// One run of the database audit over one connection: the checks that re-derive stored values, the
// writes that repair them and the change lines of the audit log. Writes are committed in batches
// (about every half second, at most 100,000 writes, at each check's end and before every question or
// message), and the log lines of a batch are appended only after its commit, so the log never
// claims a change the data file lacks. Before the commit they are sealed in a file beside the log
// under a mark the batch writes into the data file, so that a crash between the commit and the
// append loses no line: the next start or audit appends them (PendingLines). A crash before the
// commit loses the open batch together with its lines. Lines that could not be appended are kept
// until they are, or counted when the user gives them up.
// The batch writer is in AuditRun.cpp; the checks in AuditCountChecks.cpp (single counts),
// AuditSlideSets.cpp (each slide's sets) and AuditPerformance.cpp (each counter's counts).
// Each commit syncs the file, which costs as much as writing thousands of rows, so a batch is closed
// by time rather than after a small number of writes, and stays open longer where commits take long.
namespace admin {

// How a value is joined into a log line: plain (joined in, Null gives nothing) or as a list item (a
// number between blanks, a minus sign in place of the leading blank; Null written as the word Null).
QString plainValue(const QVariant& value);
QString listValue(const QVariant& value);

// Lets the window system run while the audit walks its rows: at most every few milliseconds, which
// keeps progress and Cancel as prompt as after every row at a fraction of the cost.
class EventPacer {
public:
    // True when the window system is due to run again (the first call always is).
    bool due();

private:
    qint64 m_last = 0;
    bool m_started = false;
};

class AuditRun {
public:
    struct Hooks {
        std::function<void(const QString&)> progress; // shows a check's progress text
        std::function<bool()> cancelled;              // yields to the window system, true when to stop
    };

    AuditRun(std::shared_ptr<db::Database> database, Hooks hooks,
             core::RuleSettings settings = core::currentRuleSettings());
    ~AuditRun();
    AuditRun(const AuditRun&) = delete;
    AuditRun& operator=(const AuditRun&) = delete;

    // The checks, in the order the audit runs them. Each ends with its batch committed and logged.
    // A check that throws has committed the writes made before the failure with their lines.
    void AuditDeletedSlideCounts();
    void AuditCountValidity();
    void AuditCountDensities();
    // Set numbers, PVs and set reference values of every reference slide, and the slide's own
    // bookkeeping (next set, next count, useable, initial counts).
    void AuditSlideSets();
    void AuditRollingMeans();
    void AuditPVPercentages();

    // True when the data file holds changes of this run: a batch of writes was committed.
    bool dataChanged() const { return m_changesMade > 0; }
    // True when a check asked the whole audit to stop (the Cancel answer of a question).
    bool stopRequested() const { return m_stopRequested; }

    // Commits the writes of the open batch and appends its log lines, after those of earlier batches
    // that could not be appended yet. When the commit fails, or the engine has already rolled the
    // batch back after a failed write, the batch goes with its lines and the error is thrown. When the
    // append fails, the lines are kept for the next commit and the error is thrown.
    void commit();
    // The user chose not to try again to append the lines kept from a failed append: those of them
    // that the log lacks are counted as changes made without a line (a failed append that could not
    // be cut back may have left some or all of them in the log).
    void abandonUnappendedLines();
    // Changes that are in the data file without a line in the log (one line each).
    qint64 unloggedChanges() const { return m_unloggedChanges; }

private:
    void log(const QString& line);
    // Writes one change; its log lines join the batch once the change succeeded.
    void write(const QStringList& lines, const std::function<void()>& change);
    void write(const QString& line, const QString& sql, const QVariantList& params);
    // Opens the batch for a write: its transaction takes the write lock at once, so that it waits for
    // another copy's short save as any save does. Throws when the engine rolled the open batch back
    // after a failed write: a later write would otherwise go in on its own.
    void begin();
    // True (and the batch's queued rows and lines gone) when the engine rolled the open batch back.
    bool batchLost();
    void dropBatch();
    // Drops the batch and rolls back what of it the engine still holds, after a write failed.
    void abandonBatch();
    // Queues a write of the given columns of one row (at most db::RowWriter::MaxColumns) in the open
    // batch. The rows of a batch are written when it is committed (or writeRows is called).
    void writeRow(const QString& table, const QVariant& rowid, const QStringList& columns,
                  std::span<const QVariant> values);
    void writeRows();
    // The lines of changes made in the open batch join it; a full batch is committed.
    void written(const QStringList& lines);
    void written(const QString& line);
    // Commits the open batch once its queued rows hold as much memory as a batch may (its lines wait
    // in a temporary file once they are many).
    void commitIfDue();
    // Writes what is queued and opens the batch of the walk, then takes the first row of a query the
    // engine answers by sorting (its sort kept to a small share of memory, the rest in temporary
    // files); false when it has none. The batch takes the write lock before the query reads: a
    // connection that holds the read lock of a query cannot wait for another copy's save.
    bool startSorted(db::RowReader& rows);
    bool cancelled();

    struct CountRow;
    struct SetValues;
    struct SlideWork;
    enum class Place { Member, Trainee, RecountStatus };
    Place placeOf(const CountRow& count) const;
    void AuditCountSetNumbers(SlideWork& work, qint32 initialSize);
    void AuditCountPV(SlideWork& work, CountRow& count, qint32 k);
    void AuditSetReferenceValues(SlideWork& work, const QVariant& slideType, qint32 k, qint32 size,
                                 bool& suitable);
    // Whether the slide's counts hold the set numbers that the checking walk found (false only when
    // a PV corrected by the walk changed whether a count takes a place in the sets).
    bool AuditSlide(const db::Recordset& slide, SlideWork& work);
    // A count of a slide as the query of the slide's counts gives it from its first column on.
    static CountRow countFrom(const db::RowReader& rows, int first);
    // The counts of the slides in slide-number order, taken a slide at a time.
    struct SlideCounts {
        explicit SlideCounts(db::Database& database);
        // Adds the counts of the slide to counts; false (nothing added) when the slide's number is not
        // above the last one taken.
        bool take(qint32 slideNo, QList<CountRow>& counts);
        db::RowReader rows;
        bool more = false;
        bool taken = false;
        qint32 last = 0;
    };
    // Reads the counts and set rows of one slide, the counts from the stream when one is given.
    SlideWork readSlide(qint32 slideNo, SlideCounts* stream = nullptr);
    // Writes the changes of the slide decided so far, then lets their lines join the batch.
    void writeSlide(SlideWork& work);
    qint32 recountPeriod() const;

    // The given columns (after the counter's id) of the counts whose rolling means and PV percentages
    // are checked, counter after counter in the file's order of ids, each counter's in count order.
    db::RowReader performanceCounts(const QString& columns);
    struct PercentWalk;
    // A count whose rolling totals are checked: the values a change writes or logs.
    struct PerformanceRow {
        QVariant rowid, countNo, total6, mean6;
    };
    void ClearRollingTotals(const PerformanceRow& count);
    void UpdateRollingTotals(const PerformanceRow& count, const QString& total6, const QString& mean6);
    struct StatusRow {
        QVariant rowid, countNo, status;
    };
    std::vector<StatusRow> readStatusRows(const QString& sql);

    std::shared_ptr<db::Database> m_db;
    db::RowWriter m_writer;
    Hooks m_hooks;
    core::RuleSettings m_settings;
    PendingLines m_lines; // of committed batches not yet appended, then of the open batch
    int m_batchWrites = 0;
    bool m_batchOpen = false; // a batch's transaction was begun and has not ended
    // While a batch is open the lock file names this copy as the one saving, so that a copy whose save
    // waits for the audit's commit names this one.
    std::optional<core::DataFileSave> m_saving;
    qint64 m_unloggedChanges = 0;
    qint64 m_changesMade = 0; // writes of committed batches
    bool m_stopRequested = false;
};

} // namespace admin
