#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryFile;

namespace admin {

// The audit's log lines on their way to the log, as the log holds them: first those of committed
// batches that are not appended yet (kept for a retry), then those of the open batch. The newest are
// held in memory and go on to a temporary file once they are many, so that a batch of any size
// takes little memory.
class PendingLines {
public:
    PendingLines();
    ~PendingLines();
    PendingLines(const PendingLines&) = delete;
    PendingLines& operator=(const PendingLines&) = delete;

    // A line of the open batch. Throws when the temporary file cannot take the lines held; they are
    // kept.
    void add(const QString& line);
    // The open batch's lines go.
    void dropBatch();
    // The open batch's lines join those of committed batches.
    void batchCommitted();
    bool hasCommitted() const { return m_committed > 0; }
    // Appends the committed lines to the audit log, all or none, and lets them go once appended.
    void appendCommitted();
    // The committed lines go without being appended.
    void dropCommitted();

private:
    qint64 total() const { return m_fileBytes + m_memory.size(); }
    void spill();
    // The bytes from offset on, read back.
    QByteArray readFrom(qint64 offset);
    void keepOnly(QByteArray rest);

    QByteArray m_memory; // the newest lines, after those in the file
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_fileBytes = 0;
    qint64 m_committed = 0; // bytes of committed lines, from the first
};

} // namespace admin
