// Log lines are joined in one allocation each.
#define QT_USE_QSTRINGBUILDER

#include "admin/AuditRun.h"

#include "core/datafile/AuditLogLines.h"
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

// A batch holds the log lines and the queued rows of its changes until it is committed, and its rows
// are written in the order of the file when it is: a batch is as large as this memory allows, since
// in a large file the changes of any batch reach pages all over it and each commit sweeps them.
constexpr size_t BatchBytes = size_t(56) << 20;

// The page cache while the engine sorts a check's rows: its sort keeps this much in memory at once
// and the rest in temporary files.
constexpr int SortCacheKiB = 16384;
constexpr int CacheKiB = 65536;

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
    // A batch's changes reach pages all over the file: a page cache that holds many of them keeps
    // SQLite from writing them out (and syncing its journal) often mid-batch.
    m_db->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(CacheKiB));
    // Lines that a run which did not end left for batches this data file holds are appended before
    // this run's own.
    m_lines.recover(core::auditBatchMark(*m_db));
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
    m_lines.add(line);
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
    if (batchLost())
        throw err::AppError(err::DiskError, BatchLost);
    if (!m_db->inTransaction()) {
        if (!m_saving)
            m_saving.emplace(m_db->path());
        m_db->beginTrans(db::Database::Begin::Writing);
        m_batchOpen = true;
        if (m_writer.isEmpty())
            m_writer.reserve(BatchBytes);
    }
}

bool AuditRun::batchLost() {
    if (!m_batchOpen || m_db->inTransaction())
        return false;
    dropBatch();
    m_saving.reset();
    return true;
}

void AuditRun::dropBatch() {
    m_writer.clear();
    m_lines.dropBatch();
    m_batchWrites = 0;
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
    m_saving.reset();
}

void AuditRun::writeRow(const QString& table, const QVariant& rowid, const QStringList& columns,
                        std::span<const QVariant> values) {
    begin();
    m_writer.set(table, rowid.toLongLong(), columns, values);
    ++m_batchWrites;
}

void AuditRun::writeRows() {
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
    if (m_batchWrites > 0 && m_writer.heldBytes() >= BatchBytes)
        commit();
}

bool AuditRun::startSorted(db::RowReader& rows) {
    try {
        writeRows();
        begin();
    } catch (...) {
        abandonBatch();
        throw;
    }
    // The engine sorts on the first step, keeping in memory as much as the page cache may hold.
    const auto cache = [this](int kib) { m_db->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kib)); };
    cache(SortCacheKiB);
    bool more = false;
    try {
        more = rows.next();
    } catch (...) {
        cache(CacheKiB);
        throw;
    }
    cache(CacheKiB);
    return more;
}

void AuditRun::commit() {
    if (batchLost())
        throw err::AppError(err::DiskError, BatchLost);
    if (m_batchOpen) {
        try {
            writeRows();
            // The batch's lines are kept on the disk under a mark that the batch's own transaction
            // writes into the data file: after a crash they reach the log if and only if the data
            // file holds the batch.
            if (m_lines.hasBatchLines())
                m_lines.seal(core::newAuditBatchMark(*m_db), m_batchWrites);
            m_db->commitTrans();
        } catch (...) {
            abandonBatch();
            throw;
        }
        m_batchOpen = false;
        m_saving.reset();
        m_changesMade += m_batchWrites;
    }
    m_lines.batchCommitted();
    m_batchWrites = 0;
    if (m_lines.hasCommitted())
        m_lines.appendCommitted();
}

void AuditRun::abandonUnappendedLines() {
    m_unloggedChanges += m_lines.dropCommitted();
}

bool AuditRun::cancelled() {
    return m_hooks.cancelled && m_hooks.cancelled();
}

} // namespace admin
