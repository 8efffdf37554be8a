#pragma once

#include "platform/errors/AppError.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace db {
class Database;
}

// The audit's log lines on their way to the audit log (g_AuditLogPath), as the log holds them: first
// those of committed batches that are not appended yet (kept for a retry), then those of the open
// batch. The newest are held in memory; once they are many, and whenever a batch is about to be
// committed, they go on to the pending file beside the log (".<log name>.pending"), so that a batch of
// any size takes little memory and the lines of a committed batch survive a crash.
//
// A batch's lines are sealed in the pending file, under a mark the batch's own transaction then
// writes into the data file, before the batch commits. After a crash the data file's mark tells
// which sealed lines belong to batches it holds: those reach the log, the rest go. An append that was
// cut short, or whose end was not seen, is found again in the log and not made twice: where the
// lines' append began is sealed with them.
namespace core {

class PendingLines {
public:
    PendingLines();
    ~PendingLines();
    PendingLines(const PendingLines&) = delete;
    PendingLines& operator=(const PendingLines&) = delete;

    // A line of the open batch. Throws when the pending file cannot take the lines held; they are
    // kept.
    void add(const QString& line);
    bool hasBatchLines() const { return total() > m_committed; }
    // Writes the lines not appended yet to the pending file and seals them under mark, with the
    // number of writes of the open batch, before the batch's commit. Throws when the pending file
    // cannot take them; the batch must then not be committed.
    void seal(qint64 mark, qint64 writes);
    // The open batch's lines go (its seal with them).
    void dropBatch();
    // The open batch's lines join those of committed batches.
    void batchCommitted();
    bool hasCommitted() const { return m_committed > 0; }
    // Appends the committed lines to the audit log, all or none, and lets them go once appended.
    // Lines of them that the log already holds where their append began are not appended again, and
    // an append starts on a new line.
    void appendCommitted();
    // The committed lines go without being appended. Returns how many of them the log lacks: those
    // that a failed append left in it (its cut-back failed too) are found there, as a retried append
    // finds them, and do not count.
    qint64 dropCommitted();

    // Takes over what a run that did not end left in the pending file: the lines sealed under the
    // data file's mark and before it, as committed lines not appended yet; the rest goes.
    void recover(qint64 mark);

private:
    qint64 total() const { return m_fileLines + m_memory.size(); }
    void openFile();
    void spill();
    qint64 writeRecord(quint32 kind, const QByteArray& data);
    void syncFile();
    void cutFile(qint64 size, bool durably);
    // Up to max bytes of the lines from offset on.
    QByteArray readLines(qint64 offset, qint64 max);
    // How many bytes of the committed lines from m_skip on the log holds from m_appendAt to its end
    // (size), whole lines only unless they reach its end.
    qint64 linesInLog(const QString& log, qint64 size);
    // How many lines of the committed ones end at offset or after it.
    qint64 linesFrom(qint64 offset);
    void recordAppend(qint64 appendAt, qint64 skip);
    // The committed lines go; durably when they were not appended, so that no crash brings them back.
    void release(bool durably);

    struct Chunk {
        qint64 offset; // of the lines in the pending file
        qint64 size;
    };
    QString m_path;
    int m_fd = -1;
    qint64 m_fileEnd = 0;  // bytes of the pending file in use
    std::vector<Chunk> m_chunks;
    qint64 m_fileLines = 0; // bytes of lines in the pending file
    QByteArray m_memory;    // the newest lines, after those in the file
    qint64 m_committed = 0; // bytes of committed lines, from the first
    qint64 m_committedEnd = 0; // bytes of the pending file that hold committed lines and their seals
    size_t m_committedChunks = 0;
    qint64 m_sealAt = -1;     // where the newest committed seal's data begins
    qint64 m_openSealAt = -1; // the open batch's seal
    qint64 m_appendAt = -1;   // where the log's append of the committed lines begins (-1: at its end)
    qint64 m_skip = 0;        // bytes of the committed lines the log already holds there
};

// The pending file of the audit log at logPath.
QString pendingLinesPath(const QString& logPath);

// The audit log or its pending file cannot be written by this user (another user made it, or the
// folder lets this user make no file): a plain message that names the file and what to do.
// linesWait: the lines of a run that did not end wait in the pending file for the log.
class AuditFileRefused : public err::AppError {
public:
    AuditFileRefused(const QString& file, int systemError, bool linesWait = false);
    const QString& file() const { return m_file; }

private:
    QString m_file;
};

// Appends to the audit log (pieces as files::appendToFile takes them), made when missing with the
// data file's permission bits. Throws AuditFileRefused when this user may not write it.
void appendToAuditLog(const std::function<QByteArray()>& nextPiece);

// The mark of the last batch of audit lines the data file holds, and a new one written in the open
// transaction (never the one it replaces, never 0).
qint64 auditBatchMark(db::Database& database);
qint64 newAuditBatchMark(db::Database& database);

// Whether the audit log's last line is not ended (a fragment that a failed append could not take
// back): an append then begins with a line end.
bool auditLogEndsMidLine();

// Settles the pending file of the current data file's audit log after a run that did not end: the
// lines of the batches the data file holds are appended to the log, the others dropped, and the
// file removed. Nothing to do without a pending file. Throws err::AppError when the data file or the
// log cannot be used; the pending file then stays for the next attempt.
void settleAuditLog();

} // namespace core
