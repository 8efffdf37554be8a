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

const QString BatchLost =
    QStringLiteral("A write to the data file failed and the changes made since the last commit were undone.");

} // namespace

QString plainValue(const QVariant& value) {
    return text::general(value);
}

QString listValue(const QVariant& value) {
    if (text::isNull(value))
        return QStringLiteral("Null");
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return text::listNumber(value);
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

} // namespace admin
