#include "core/datafile/AuditLogLines.h"

#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Lines held in memory before they go on to the pending file, and the pieces they are read back in.
constexpr qsizetype HeldBytes = qsizetype(4) << 20;
constexpr qint64 PieceBytes = qint64(1) << 20;

// The pending file is a row of records, each a head (the mark below, its kind, the size of its data)
// and its data: lines as the log holds them, or a seal of the lines before it.
constexpr char RecordMark[4] = {'L', 'm', 'A', 'L'};
constexpr int HeadBytes = 16;
enum Kind : quint32 { LinesRecord = 1, SealRecord = 2 };
// A seal's data: the batch's mark, its writes (not read back: what the log lacks is counted in lines),
// where the append of the committed lines begins in the log and how many bytes of them the log holds
// there already.
constexpr int SealBytes = 32;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

void putNumber(char* at, qint64 value) {
    qToLittleEndian(value, at);
}

qint64 numberAt(const char* at) {
    return qFromLittleEndian<qint64>(at);
}

bool writeAt(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

QByteArray readAt(int fd, qint64 offset, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QByteArray();
        done += n;
    }
    return bytes;
}

qint64 sizeOf(const QString& path) {
    struct stat st {};
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Whether an append to the log must begin with a line end: its last line is not ended (a fragment
// that a failed append could not take back).
bool endsMidLine(const QString& log, qint64 size) {
    if (size <= 0)
        return false;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(size - 1))
        return false;
    char last = 0;
    return file.getChar(&last) && !isLineEnd(last);
}

bool refusedToThisUser(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Whether this user may write the file at path, or make it there.
int writeRefusal(const QString& path) {
    const QByteArray name = nativePath(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != ENOENT)
        return refusedToThisUser(errno) ? errno : 0;
    const QByteArray folder = nativePath(QFileInfo(path).absolutePath());
    return ::access(folder.constData(), W_OK | X_OK) != 0 && refusedToThisUser(errno) ? errno : 0;
}

QString refusalText(const QString& file, int systemError, bool linesWait) {
    const QString path = QDir::toNativeSeparators(file);
    const QString pending = QDir::toNativeSeparators(pendingLinesPath(g_AuditLogPath));
    const QString reason = QString::fromLocal8Bit(std::strerror(systemError));
    QString text = path == pending
                       ? QStringLiteral("The lines of an audit that did not end wait in '%1' for the Audit Log, but "
                                        "this user cannot write that file (%2).")
                             .arg(path, reason)
                       : QStringLiteral("The Audit Log '%1' cannot be written by this user (%2).").arg(path, reason);
    if (path != pending && linesWait)
        text += QStringLiteral(" The lines of an audit that did not end wait in '%1' for it.").arg(pending);
    if (path == pending || linesWait)
        text += QStringLiteral(" They stay there, and reach the Audit Log when Lumeno 3 starts on this data file "
                               "for a user who may write it.");
    return text + QStringLiteral("\n\nTo let every user of the data file use '%1', ask whoever looks after the "
                                 "data folder to give it the permissions of the data file '%2'.")
                      .arg(path, QDir::toNativeSeparators(g_DatabasePath));
}

} // namespace

AuditFileRefused::AuditFileRefused(const QString& file, int systemError, bool linesWait)
    : err::AppError(err::FileAccess, refusalText(file, systemError, linesWait)), m_file(file) {
    setSystemError(systemError);
}

void appendToAuditLog(const std::function<QByteArray()>& nextPiece) {
    try {
        files::appendToFile(g_AuditLogPath, nextPiece, files::modeBeside(g_DatabasePath));
    } catch (const err::AppError&) {
        if (const int refusal = writeRefusal(g_AuditLogPath))
            throw AuditFileRefused(g_AuditLogPath, refusal);
        throw;
    }
}

QString pendingLinesPath(const QString& logPath) {
    const QFileInfo info(logPath);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".pending");
}

qint64 auditBatchMark(db::Database& database) {
    return database.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
}

qint64 newAuditBatchMark(db::Database& database) {
    const qint64 old = auditBatchMark(database);
    qint64 mark = 0;
    do
        mark = QRandomGenerator::global()->bounded(1, INT_MAX);
    while (mark == old);
    database.execute(QStringLiteral("PRAGMA user_version = %1").arg(mark));
    return mark;
}

PendingLines::PendingLines() : m_path(pendingLinesPath(g_AuditLogPath)) {}

PendingLines::~PendingLines() {
    if (m_fd < 0)
        return;
    // Lines still held there are of a run that did not end as it should: they stay for the next.
    if (m_fileEnd == 0)
        ::unlink(nativePath(m_path).constData());
    ::close(m_fd);
}

void PendingLines::openFile() {
    if (m_fd >= 0)
        return;
    const files::OpenedFile opened = files::openOrMake(m_path, O_RDWR, files::modeBeside(g_DatabasePath));
    const int fd = opened.fd;
    const bool made = opened.made;
    if (fd < 0) {
        if (refusedToThisUser(errno))
            throw AuditFileRefused(m_path, errno);
        throw files::fileError(m_path, errno);
    }
    // One run at a time keeps its lines there: another copy of the program auditing the same data
    // file holds the file until its run ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw err::AppError(err::FileLocked,
                            QStringLiteral("The audit log '%1' is in use by an audit of another copy of the program.")
                                .arg(g_AuditLogPath));
    }
    m_fd = fd;
    if (made) {
        // The file's folder entry survives a power cut with the first lines sealed in it.
        const int folder = ::open(nativePath(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
}

qint64 PendingLines::writeRecord(quint32 kind, const QByteArray& data) {
    openFile();
    std::array<char, HeadBytes> head{};
    std::copy(std::begin(RecordMark), std::end(RecordMark), head.begin());
    qToLittleEndian(kind, head.data() + 4);
    putNumber(head.data() + 8, data.size());
    const int injected = files::injectedFault(files::Step::Write, m_path);
    if (injected || !writeAt(m_fd, head.data(), HeadBytes, m_fileEnd) ||
        !writeAt(m_fd, data.constData(), data.size(), m_fileEnd + HeadBytes))
        throw files::fileError(m_path, injected ? injected : errno);
    const qint64 offset = m_fileEnd + HeadBytes;
    m_fileEnd = offset + data.size();
    return offset;
}

void PendingLines::syncFile() {
    if (const int injected = files::injectedFault(files::Step::Sync, m_path))
        throw files::fileError(m_path, injected);
    if (::fdatasync(m_fd) != 0)
        throw files::fileError(m_path, errno);
}

void PendingLines::cutFile(qint64 size, bool durably) {
    m_fileEnd = size;
    if (m_fd < 0)
        return;
    // A cut that does not happen leaves records behind the file's end in use, which later records
    // overwrite; what stays after them belongs to no batch the data file holds.
    if (::ftruncate(m_fd, size) == 0 && durably)
        ::fdatasync(m_fd);
}

void PendingLines::add(const QString& line) {
    core::addAuditLogLine(m_memory, line);
    if (m_memory.size() >= HeldBytes)
        spill();
}

void PendingLines::spill() {
    // Committed lines and the open batch's go in records of their own, so that the open batch's can
    // be cut off alone.
    const auto put = [this](const QByteArray& bytes) {
        const qint64 offset = writeRecord(LinesRecord, bytes);
        m_chunks.push_back({offset, bytes.size()});
        m_fileLines += bytes.size();
    };
    const qint64 committedHeld = std::clamp<qint64>(m_committed - m_fileLines, 0, m_memory.size());
    if (committedHeld > 0) {
        put(m_memory.left(committedHeld));
        m_memory.remove(0, committedHeld);
        m_committedEnd = m_fileEnd;
        m_committedChunks = m_chunks.size();
    }
    if (!m_memory.isEmpty()) {
        put(m_memory);
        m_memory.clear();
    }
}

void PendingLines::seal(qint64 mark, qint64 writes) {
    spill();
    if (!hasCommitted()) {
        m_appendAt = -1;
        m_skip = 0;
    }
    if (m_appendAt < 0)
        m_appendAt = sizeOf(g_AuditLogPath);
    QByteArray data(SealBytes, Qt::Uninitialized);
    putNumber(data.data(), mark);
    putNumber(data.data() + 8, writes);
    putNumber(data.data() + 16, m_appendAt);
    putNumber(data.data() + 24, m_skip);
    m_openSealAt = writeRecord(SealRecord, data);
    syncFile();
}

void PendingLines::dropBatch() {
    if (m_committed >= m_fileLines) {
        m_memory.truncate(m_committed - m_fileLines);
    } else {
        m_memory.clear();
        m_chunks.resize(m_committedChunks);
        m_fileLines = 0;
        for (const Chunk& chunk : m_chunks)
            m_fileLines += chunk.size;
    }
    m_openSealAt = -1;
    if (m_fileEnd > m_committedEnd)
        cutFile(m_committedEnd, false);
}

void PendingLines::batchCommitted() {
    m_committed = total();
    m_committedEnd = m_fileEnd;
    m_committedChunks = m_chunks.size();
    if (m_openSealAt >= 0)
        m_sealAt = std::exchange(m_openSealAt, -1);
}

QByteArray PendingLines::readLines(qint64 offset, qint64 max) {
    QByteArray bytes;
    qint64 start = 0;
    for (const Chunk& chunk : m_chunks) {
        if (bytes.size() >= max)
            return bytes;
        if (offset < start + chunk.size) {
            const qint64 from = std::max(offset, start) - start;
            const QByteArray piece = readAt(m_fd, chunk.offset + from, std::min(chunk.size - from, max - bytes.size()));
            if (piece.isEmpty())
                throw files::fileError(m_path, errno ? errno : EIO);
            bytes += piece;
        }
        start += chunk.size;
    }
    if (bytes.size() < max && offset + bytes.size() < total()) {
        const qint64 from = offset + bytes.size() - m_fileLines;
        bytes += m_memory.mid(from, max - bytes.size());
    }
    return bytes;
}

qint64 PendingLines::linesInLog(const QString& log, qint64 size) {
    // Where the log holds the lines from m_skip on, at m_appendAt (after the line end that an append
    // puts before them when the log's last line was not ended), a failed or unseen append left them.
    const auto lineStart = [this](qint64 at) {
        while (at > 0) {
            const qint64 from = std::max<qint64>(0, at - 4096);
            const QByteArray before = readLines(from, at - from);
            const qsizetype end = before.lastIndexOf('\n');
            if (end >= 0)
                return from + end + 1;
            at = from;
        }
        return qint64(0);
    };
    QFile file(log);
    const qint64 at = m_appendAt;
    if (at > size || !file.open(QIODevice::ReadOnly))
        return lineStart(m_skip) - m_skip;
    const bool lineBegins = m_skip == 0 || readLines(m_skip - 1, 1) == "\n";
    qint64 pos = at;
    if (lineBegins && at > 0 && file.seek(at - 1)) {
        const QByteArray around = file.read(3);
        if (around.size() == 3 && !isLineEnd(around[0]) && around.mid(1) == "\r\n")
            pos = at + 2;
    }
    qint64 matched = 0;
    qint64 lastLineEnd = -1;
    const qint64 available = m_committed - m_skip;
    while (pos + matched < size && matched < available) {
        if (!file.seek(pos + matched))
            break;
        const QByteArray inLog = file.read(std::min(PieceBytes, size - pos - matched));
        const QByteArray ours = readLines(m_skip + matched, std::min<qint64>(inLog.size(), available - matched));
        qsizetype same = 0;
        while (same < ours.size() && same < inLog.size() && ours[same] == inLog[same])
            ++same;
        const qsizetype end = ours.left(same).lastIndexOf('\n');
        if (end >= 0)
            lastLineEnd = matched + end + 1;
        matched += same;
        if (same < inLog.size() || inLog.isEmpty())
            break;
    }
    // All the log holds from there on is the lines' own beginning: the append goes on where it ends.
    if (pos + matched == size)
        return matched;
    // Else whole lines only; a line begun there is appended again whole.
    if (lastLineEnd >= 0)
        return lastLineEnd;
    return lineStart(m_skip) - m_skip;
}

void PendingLines::recordAppend(qint64 appendAt, qint64 skip) {
    m_appendAt = appendAt;
    m_skip = skip;
    if (m_sealAt < 0)
        return;
    // Sealed before the lines go to the log, so that after a crash their append is looked for here.
    char data[16];
    putNumber(data, appendAt);
    putNumber(data + 8, skip);
    if (!writeAt(m_fd, data, sizeof data, m_sealAt + 16))
        throw files::fileError(m_path, errno);
    syncFile();
}

void PendingLines::appendCommitted() {
    if (m_committed == 0)
        return;
    const QString log = g_AuditLogPath;
    const qint64 size = sizeOf(log);
    qint64 at = m_appendAt < 0 ? size : m_appendAt;
    qint64 skip = m_skip;
    bool resumed = false;
    if (size != at) {
        m_appendAt = at;
        const qint64 found = linesInLog(log, size);
        // Lines found there may be what an append whose sync failed left: they count once on the disk.
        if (found > 0)
            files::syncFile(log);
        resumed = found > 0 && skip + found < m_committed && readLines(skip + found - 1, 1) != "\n";
        skip += found;
        at = size;
    }
    if (skip < m_committed) {
        if (at != m_appendAt || skip != m_skip)
            recordAppend(at, skip);
        bool newLine = !resumed && endsMidLine(log, size);
        qint64 offset = skip;
        appendToAuditLog([&]() -> QByteArray {
            if (std::exchange(newLine, false))
                return QByteArrayLiteral("\r\n");
            if (offset >= m_committed)
                return QByteArray();
            const QByteArray piece = readLines(offset, std::min(PieceBytes, m_committed - offset));
            offset += piece.size();
            return piece;
        });
    }
    release(false);
}

qint64 PendingLines::dropCommitted() {
    if (m_committed == 0)
        return 0;
    qint64 inLog = m_skip;
    try {
        const QString log = g_AuditLogPath;
        const qint64 size = sizeOf(log);
        if (m_appendAt >= 0 && size != m_appendAt) {
            inLog += linesInLog(log, size);
            // Lines found there may be what an append whose sync failed left: they are made to last as
            // far as the disk lets them; a reader of the log finds them either way.
            if (inLog > m_skip) {
                try {
                    files::syncFile(log);
                } catch (const err::AppError&) {
                }
            }
        }
    } catch (const err::AppError&) {
        // What the log holds cannot be told: the lines not known to be there count as missing.
        inLog = m_skip;
    }
    qint64 missing = 0;
    try {
        missing = linesFrom(std::max<qint64>(inLog, 0));
    } catch (const err::AppError&) {
        missing = linesFrom(m_committed);
    }
    release(true);
    return missing;
}

qint64 PendingLines::linesFrom(qint64 offset) {
    qint64 lines = 0;
    while (offset < m_committed) {
        const QByteArray piece = readLines(offset, std::min(PieceBytes, m_committed - offset));
        if (piece.isEmpty())
            break;
        lines += piece.count('\n');
        offset += piece.size();
    }
    return lines;
}

void PendingLines::release(bool durably) {
    if (m_committed == 0)
        return;
    // The open batch's lines, if any, stay.
    QByteArray rest = m_committed == total() ? QByteArray() : readLines(m_committed, total() - m_committed);
    m_memory = std::move(rest);
    m_chunks.clear();
    m_fileLines = 0;
    m_committed = 0;
    m_committedEnd = 0;
    m_committedChunks = 0;
    m_sealAt = -1;
    m_openSealAt = -1;
    m_appendAt = -1;
    m_skip = 0;
    // Lines given up must not reach the log after a crash; appended ones are found there again.
    cutFile(0, durably);
}

void PendingLines::recover(qint64 mark) {
    if (!QFileInfo::exists(m_path))
        return;
    openFile();
    struct Seal {
        qint64 dataAt, end, mark, appendAt, skip;
        size_t chunks;
    };
    std::vector<Seal> seals;
    const qint64 size = sizeOf(m_path);
    qint64 at = 0;
    // A record cut short by the crash ends the file's usable part.
    while (at + HeadBytes <= size) {
        const QByteArray head = readAt(m_fd, at, HeadBytes);
        if (head.size() != HeadBytes || !std::equal(std::begin(RecordMark), std::end(RecordMark), head.constData()))
            break;
        const quint32 kind = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 bytes = numberAt(head.constData() + 8);
        if (bytes < 0 || at + HeadBytes + bytes > size || (kind != LinesRecord && kind != SealRecord) ||
            (kind == SealRecord && bytes != SealBytes))
            break;
        const qint64 dataAt = at + HeadBytes;
        if (kind == LinesRecord) {
            m_chunks.push_back({dataAt, bytes});
        } else {
            const QByteArray data = readAt(m_fd, dataAt, SealBytes);
            if (data.size() != SealBytes)
                break;
            seals.push_back({dataAt, dataAt + bytes, numberAt(data.constData()), numberAt(data.constData() + 16),
                             numberAt(data.constData() + 24), m_chunks.size()});
        }
        at = dataAt + bytes;
    }
    auto held = std::find_if(seals.rbegin(), seals.rend(), [&](const Seal& s) { return mark != 0 && s.mark == mark; });
    if (held == seals.rend()) {
        m_chunks.clear();
        cutFile(0, false);
        return;
    }
    m_chunks.resize(held->chunks);
    for (const Chunk& chunk : m_chunks)
        m_fileLines += chunk.size;
    m_committed = m_fileLines;
    m_committedChunks = m_chunks.size();
    m_committedEnd = held->end;
    m_sealAt = held->dataAt;
    m_appendAt = held->appendAt;
    m_skip = std::clamp<qint64>(held->skip, 0, m_committed);
    cutFile(held->end, false);
}

bool auditLogEndsMidLine() {
    return endsMidLine(g_AuditLogPath, sizeOf(g_AuditLogPath));
}

void settleAuditLog() {
    if (g_AuditLogPath.isEmpty() || !QFileInfo::exists(pendingLinesPath(g_AuditLogPath)))
        return;
    qint64 mark = 0;
    {
        // Opened for writing: a journal that the crash left beside the file is played back first.
        auto database = db::Database::open(g_DatabasePath);
        mark = auditBatchMark(*database);
        database->close();
    }
    PendingLines lines;
    try {
        lines.recover(mark);
    } catch (const err::AppError& e) {
        // A run of another copy of the program holds them: it appends them itself.
        if (e.number() == err::FileLocked)
            return;
        throw;
    }
    try {
        lines.appendCommitted();
    } catch (const AuditFileRefused& refused) {
        throw AuditFileRefused(refused.file(), refused.systemError(), true);
    }
}

} // namespace core
