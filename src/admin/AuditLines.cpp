/*
 * Holds log lines as one run of bytes split in two: the first m_fileBytes lie in a temporary file,
 * the rest in m_memory. m_committed counts the bytes from the front that belong to committed
 * batches. Committing a batch moves that mark to the end, dropping one cuts the run back to it,
 * and appending sends what lies before it to the log and keeps the rest.
 */
#include "admin/AuditLines.h"

#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"

#include <QTemporaryFile>
#include <algorithm>

namespace admin {

namespace {

// Lines held in memory before they go on to the temporary file, and the pieces it is read back in.
constexpr qsizetype HeldBytes = qsizetype(4) << 20;
constexpr qint64 PieceBytes = qint64(1) << 20;

err::AppError spoolError(const QTemporaryFile& file) {
    return err::AppError(err::DiskError, QStringLiteral("The audit's lines could not be kept in a temporary file: ") +
                                             file.errorString());
}

} // namespace

PendingLines::PendingLines() = default;
PendingLines::~PendingLines() = default;

void PendingLines::add(const QString& line) {
    core::addAuditLogLine(m_memory, line);
    if (m_memory.size() >= HeldBytes)
        spill();
}

void PendingLines::spill() {
    // m_file is set only once the file is open, so after a failure the next spill tries again with
    // a new one.
    if (!m_file) {
        auto file = std::make_unique<QTemporaryFile>();
        if (!file->open())
            throw spoolError(*file);
        m_file = std::move(file);
    }
    // The seek is needed because reading the lines back moves the file's position.
    if (!m_file->seek(m_fileBytes) || m_file->write(m_memory) != m_memory.size()) {
        // What the file took of them is not counted; the lines stay in memory.
        m_file->resize(m_fileBytes);
        throw spoolError(*m_file);
    }
    m_fileBytes += m_memory.size();
    m_memory.clear();
}

// With 100 bytes in the file and 130 committed, memory is cut to 30; with only 60 committed,
// memory is emptied and the file cut to 60.
void PendingLines::dropBatch() {
    if (m_committed >= m_fileBytes) {
        m_memory.truncate(m_committed - m_fileBytes);
        return;
    }
    m_memory.clear();
    m_fileBytes = m_committed;
    m_file->resize(m_fileBytes);
}

void PendingLines::batchCommitted() {
    m_committed = total();
}

// The lines are dropped only after the append has returned, so an exception from it leaves them
// held.
void PendingLines::appendCommitted() {
    if (m_committed == 0)
        return;
    qint64 offset = 0;
    files::appendToFile(g_AuditLogPath, [&]() -> QByteArray {
        const qint64 end = std::min(m_committed, m_fileBytes);
        if (offset < end) {
            if (!m_file->seek(offset))
                throw spoolError(*m_file);
            const QByteArray piece = m_file->read(std::min(PieceBytes, end - offset));
            // An empty piece would end the append early, as if all lines had been given, so it is
            // raised as an error.
            if (piece.isEmpty())
                throw spoolError(*m_file);
            offset += piece.size();
            return piece;
        }
        if (offset < m_committed) {
            // The file's part is finished by now, so offset equals m_fileBytes and from is 0.
            const qint64 from = offset - m_fileBytes;
            offset = m_committed;
            return m_memory.mid(from, m_committed - m_fileBytes - from);
        }
        return QByteArray();
    });
    dropCommitted();
}

void PendingLines::dropCommitted() {
    if (m_committed == 0)
        return;
    // The open batch's lines, if any, stay.
    keepOnly(m_committed == total() ? QByteArray() : readFrom(m_committed));
}

// The result must be complete before keepOnly empties the file it is read from.
QByteArray PendingLines::readFrom(qint64 offset) {
    QByteArray rest;
    if (offset < m_fileBytes) {
        if (!m_file->seek(offset))
            throw spoolError(*m_file);
        rest = m_file->read(m_fileBytes - offset);
        if (rest.size() != m_fileBytes - offset)
            throw spoolError(*m_file);
        return rest + m_memory;
    }
    return m_memory.mid(offset - m_fileBytes);
}

void PendingLines::keepOnly(QByteArray rest) {
    m_memory = std::move(rest);
    m_committed = 0;
    m_fileBytes = 0;
    if (m_file)
        m_file->resize(0);
}

} // namespace admin
