#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace files {

QString withSeparator(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {

FaultHook g_faultHook;
QStringList g_notices;

// How much a WorkFile gathers before it writes: the PDF engine and the CSV lines come in small pieces.
constexpr qsizetype GatherLimit = 1 << 16;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// The injected failure of a step, 0 when the step may run.
int injected(Step step, const QString& path) {
    return g_faultHook ? g_faultHook(step, path) : 0;
}

// Writes all of bytes to an open descriptor; false with errno set when the disk refuses.
bool writeAll(int fd, const QString& path, const char* data, qint64 size) {
    if (const int e = injected(Step::Write, path)) {
        errno = e;
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool syncDescriptor(int fd, const QString& path, Step step = Step::Sync) {
    if (const int e = injected(step, path)) {
        errno = e;
        return false;
    }
    return ::fsync(fd) == 0;
}

// Closes a descriptor that was written to: a late write error can surface only here.
void closeWritten(int fd, const QString& path) {
    if (const int e = injected(Step::Close, path)) {
        ::close(fd);
        throw fileError(path, e);
    }
    if (::close(fd) != 0)
        throw fileError(path, errno);
}

// An operation that writes one file several times (the settings, key by key) tells the same thing once.
void noteOnce(const QString& notice) {
    if (!g_notices.contains(notice))
        g_notices << notice;
}

// Called once path has its new contents under its name: a folder entry that cannot be synced takes
// nothing back, so it is noted for the user rather than failing the operation.
void syncFolderOf(const QString& path) {
    const int fd = ::open(nativePath(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    const bool synced = syncDescriptor(fd, path, Step::SyncFolder);
    const int e = errno;
    ::close(fd);
    if (!synced)
        noteOnce(QStringLiteral("'%1' was written, but its folder could not be synced (%2). The file is in "
                                "place, but it may not survive a power cut.")
                     .arg(path, QString::fromLocal8Bit(std::strerror(e))));
}

mode_t modeOf(const QString& path, mode_t fallback) {
    struct stat st {};
    return ::stat(nativePath(path).constData(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}

// The finished file takes the rights of model (the file it replaces, or the file it was made from):
// its permission bits, its owner where the user may hand the file over (a root's copy keeps another
// user's file that user's), else its group where the user belongs to it. Without model the new file
// keeps its own rights. A refusal names target, the file the user knows.
void takeRightsOf(const QString& model, const QString& finished, const QString& target) {
    struct stat old {};
    if (::stat(nativePath(model).constData(), &old) != 0)
        return;
    const QByteArray path = nativePath(finished);
    if (::chown(path.constData(), old.st_uid, old.st_gid) != 0 &&
        ::chown(path.constData(), uid_t(-1), old.st_gid) != 0) {
        // Not a member of the old file's group: the file stays in the user's own group.
    }
    int e = injected(Step::Rights, finished);
    if (e == 0 && ::chmod(path.constData(), old.st_mode & 07777) != 0)
        e = errno;
    // A refusal names the file the user knows, the work file being only the program's; a finished file
    // that is not there names itself.
    if (e != 0)
        throw fileError(e == ENOENT ? finished : target, e);
}

// A new work file beside target, opened for writing; its name goes to path.
int createWorkFile(const QString& target, const QString& tag, mode_t mode, QString& path) {
    for (;;) {
        path = workFileBeside(target, tag);
        const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            const int e = errno;
            path.clear();
            throw fileError(target, e);
        }
    }
}

// The mark in every work file's name: ".<target's name>~lumeno3-<tag>~<computer>~<process id>~<8 hex
// digits>", and "-journal" after it for the engine's journal of a work file. No file of a user's
// carries "~lumeno3-", and the computer's name tells which machine's processes the id belongs to
// where a folder is shared.
const QString WorkMark = QStringLiteral("~lumeno3-");

// Longest name of a folder entry, in bytes, less the room for the engine's "-journal"; and the hex
// digits that make a work name unique.
constexpr qsizetype WorkNameMax = 255 - 8;
constexpr qsizetype UniqueDigits = 8;

// A work file's process: one that no longer runs left it behind. This process's own work files are
// leftovers too when an operation starts.
bool leftBehind(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (pid == ::getpid())
        return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Only files that carry the mark, made on this computer by a process that has ended (or by this one).
// A copy of the program on another computer of a shared folder has process ids that mean nothing
// here, and the names earlier versions gave their work files are too like the users' own files.
bool isLeftWorkFile(const QString& name) {
    static const QRegularExpression workName(QStringLiteral("^\\..+") + workMarkPattern() + QLatin1Char('$'));
    const QRegularExpressionMatch m = workName.match(name);
    return m.hasMatch() && m.captured(1) == thisComputer() && leftBehind(m.captured(2).toLongLong());
}

// Syncs the file at path; a sync that fails names the file the user knows it by (a file that is
// not there names itself).
void syncFileNamed(const QString& path, const QString& named) {
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fileError(path, errno);
    const bool synced = syncDescriptor(fd, path);
    const int e = errno;
    ::close(fd);
    if (!synced)
        throw fileError(named, e);
}

void renameOrFail(const QString& from, const QString& to) {
    int e = injected(Step::Rename, to);
    if (e == 0 && std::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        e = errno;
    if (e != 0)
        throw fileError(to, e);
}

} // namespace

err::AppError fileError(const QString& path, int errorNumber) {
    return fileError(path, QString::fromLocal8Bit(std::strerror(errorNumber))).setSystemError(errorNumber);
}

err::AppError fileError(const QString& path, const QString& reason) {
    return err::AppError(err::FileAccess,
                         QStringLiteral("%1 (%2: %3)").arg(err::description(err::FileAccess), path, reason))
        .setFile(path);
}

DiskFault diskFaultOf(const err::AppError& error) {
    switch (error.systemError()) {
    case ENOSPC:
    case EDQUOT:
        return DiskFault::Full;
    case EIO:
        return DiskFault::Failed;
    case EROFS:
        return DiskFault::ReadOnly;
    default:
        return DiskFault::None;
    }
}

err::AppError diskFaultInWords(const err::AppError& error, const QString& file, const QString& done,
                               const QString& state) {
    const QString named = QDir::toNativeSeparators(file);
    QString text;
    switch (diskFaultOf(error)) {
    case DiskFault::None:
        return error;
    case DiskFault::Full:
        text = QStringLiteral("'%1' could not be %2: the disk that holds it is full. %3\n\nMake room on "
                              "that disk, then try again.")
                   .arg(named, done, state);
        break;
    case DiskFault::Failed:
        text =
            QStringLiteral("'%1' could not be %2: the disk that holds it failed to read or write (%3). "
                           "%4\n\nCheck that disk, or ask whoever manages it, then try again.")
                .arg(named, done,
                     QString::fromLocal8Bit(std::strerror(error.systemError() ? error.systemError() : EIO)),
                     state);
        break;
    case DiskFault::ReadOnly:
        text =
            QStringLiteral("'%1' could not be %2: the disk that holds it may only be read, not written "
                           "(%3). %4\n\nAsk whoever manages that disk to make it writable, then try again.")
                .arg(named, done, QString::fromLocal8Bit(std::strerror(EROFS)), state);
        break;
    }
    return err::AppError(error.number(), text).setSystemError(error.systemError());
}

QString usersFileOf(const QString& path) {
    QString file = path;
    for (const QLatin1String journal : {QLatin1String("-journal"), QLatin1String("-wal")}) {
        if (file.endsWith(journal)) {
            file.chop(journal.size());
            break;
        }
    }
    const QFileInfo info(file);
    const QString name = info.fileName();
    const int mark = name.indexOf(WorkMark);
    if (name.startsWith(QLatin1Char('.')) && mark > 1 &&
        QRegularExpression(QStringLiteral("^") + workMarkPattern() + QStringLiteral("$"))
            .match(name.mid(mark))
            .hasMatch())
        return info.path() + QLatin1Char('/') + name.mid(1, mark - 1);
    return file == path ? path : (QFileInfo::exists(file) ? file : path);
}

void removeIfExists(const QString& path) {
    if (::unlink(nativePath(path).constData()) != 0 && errno != ENOENT)
        throw fileError(path, errno);
}

QString thisComputer() {
    QString name = QSysInfo::machineHostName();
    for (QChar& c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("unnamed") : name.left(64);
}

QString workFileBeside(const QString& target, const QString& tag) {
    const QFileInfo info(target);
    const QString mark = WorkMark + tag + QLatin1Char('~') + thisComputer() + QLatin1Char('~') +
                         QString::number(::getpid()) + QLatin1Char('~');
    // A long target name is cut short in the work name, which must stay a name the folder can hold.
    QString shown = info.fileName();
    while (!shown.isEmpty() &&
           nativePath(QLatin1Char('.') + shown + mark).size() + UniqueDigits > WorkNameMax) {
        shown.chop(shown.size() > 1 && shown.back().isLowSurrogate() ? 2 : 1);
    }
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + shown + mark;
    for (;;) {
        const QString name = prefix + QUuid::createUuid().toString(QUuid::Id128).left(UniqueDigits);
        if (!QFileInfo::exists(name))
            return name;
    }
}

QString workMarkPattern() {
    return QRegularExpression::escape(WorkMark) +
           QStringLiteral("[a-z]+~([^~/]+)~([0-9]{1,10})~[0-9a-f]{8}(-journal)?");
}

void removeWorkFiles(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isLeftWorkFile(name))
            ::unlink(nativePath(dir.filePath(name)).constData());
    }
}

QStringList takeNotices() {
    return std::exchange(g_notices, {});
}

unsigned modeBeside(const QString& file) {
    return (unsigned(modeOf(file, 0666)) & 0666) | 0600;
}

OpenedFile openOrMake(const QString& path, int flags, unsigned mode, bool readOnlyFallback) {
    const QByteArray name = nativePath(path);
    for (;;) {
        OpenedFile opened;
        opened.fd = ::open(name.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (opened.fd >= 0) {
            ::fchmod(opened.fd, mode_t(mode));
            opened.made = opened.writable = true;
            return opened;
        }
        if (errno != EEXIST)
            return opened;
        opened.fd = ::open(name.constData(), flags | O_CLOEXEC);
        opened.writable = opened.fd >= 0;
        if (opened.fd < 0 && readOnlyFallback && (errno == EACCES || errno == EPERM || errno == EROFS))
            opened.fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (opened.fd >= 0 || errno != ENOENT)
            return opened;
    }
}

void syncFile(const QString& path) {
    syncFileNamed(path, path);
}

void replaceFile(const QString& finished, const QString& target) {
    replaceFile(finished, target, target);
}

void replaceFile(const QString& finished, const QString& target, const QString& rightsOf) {
    takeRightsOf(rightsOf, finished, target);
    syncFileNamed(finished, target);
    renameOrFail(finished, target);
    syncFolderOf(target);
}

TempCopy::TempCopy(const QString& source, const QString& target) {
    if (!QFileInfo(source).isFile())
        throw err::AppError(err::FileNotFound,
                            QStringLiteral("%1 (%2)").arg(err::description(err::FileNotFound), source));
    const int in = ::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw fileError(source, errno);
    const mode_t mode = modeOf(target, modeOf(source, 0600));
    int out = -1;
    try {
        out = createWorkFile(target, QStringLiteral("copy"), mode, m_path);
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw fileError(source, errno);
            if (n == 0)
                break;
            if (!writeAll(out, m_path, buffer, n))
                throw fileError(target, errno);
        }
        if (!syncDescriptor(out, m_path))
            throw fileError(target, errno);
        const int fd = out;
        out = -1;
        closeWritten(fd, target);
    } catch (...) {
        if (out >= 0)
            ::close(out);
        ::close(in);
        if (!m_path.isEmpty())
            ::unlink(nativePath(m_path).constData());
        throw;
    }
    ::close(in);
}

TempCopy::~TempCopy() {
    if (!m_path.isEmpty())
        ::unlink(nativePath(m_path).constData());
}

void TempCopy::replace(const QString& target) {
    replace(target, target);
}

void TempCopy::replace(const QString& target, const QString& rightsOf) {
    replaceFile(m_path, target, rightsOf);
    m_path.clear();
}

void TempCopy::moveToNew(const QString& target) {
    // A hard link fails on an existing name, so a file that appeared meanwhile is never replaced.
    int e = injected(Step::Rename, target);
    if (e == 0 && ::link(nativePath(m_path).constData(), nativePath(target).constData()) != 0)
        e = errno;
    if (e != 0)
        throw fileError(target, e);
    ::unlink(nativePath(m_path).constData());
    m_path.clear();
    syncFolderOf(target);
}

void copyFileToNew(const QString& source, const QString& target) {
    TempCopy(source, target).moveToNew(target);
}

WorkFile::WorkFile(const QString& target) : m_target(target) {
    m_fd = createWorkFile(target, QStringLiteral("write"), modeOf(target, 0644), m_path);
    QIODevice::open(QIODevice::WriteOnly);
}

WorkFile::~WorkFile() {
    discard();
}

qint64 WorkFile::readData(char*, qint64) {
    return -1;
}

qint64 WorkFile::writeData(const char* data, qint64 size) {
    if (m_error == 0 && m_fd >= 0) {
        if (m_gathered.isEmpty() && size >= GatherLimit) {
            if (writeAll(m_fd, m_path, data, size))
                return size;
            m_error = errno;
        } else {
            m_gathered.append(data, size);
            if (m_gathered.size() < GatherLimit || writeOut())
                return size;
        }
    }
    setErrorString(QString::fromLocal8Bit(std::strerror(m_error ? m_error : EBADF)));
    return -1;
}

bool WorkFile::writeOut() {
    if (!writeAll(m_fd, m_path, m_gathered.constData(), m_gathered.size())) {
        m_error = errno;
        return false;
    }
    m_gathered.clear();
    return true;
}

void WorkFile::closeDescriptor() {
    if (m_fd >= 0 && ::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
}

void WorkFile::commit() {
    QIODevice::close();
    if (m_error == 0 && m_fd >= 0 && writeOut() && !syncDescriptor(m_fd, m_path))
        m_error = errno;
    closeDescriptor();
    try {
        if (m_error != 0)
            throw fileError(m_target, m_error);
        replaceFile(m_path, m_target);
    } catch (...) {
        discard();
        throw;
    }
    m_path.clear();
}

void WorkFile::discard() {
    QIODevice::close();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_gathered.clear();
    if (!m_path.isEmpty())
        ::unlink(nativePath(m_path).constData());
    m_path.clear();
}

void writeFile(const QString& target, const QByteArray& bytes) {
    WorkFile file(target);
    file.write(bytes);
    file.commit();
}

void appendToFile(const QString& path, const QByteArray& bytes) {
    bool given = false;
    appendToFile(path, [&] { return std::exchange(given, true) ? QByteArray() : bytes; });
}

void appendToFile(const QString& path, const std::function<QByteArray()>& nextPiece, unsigned createMode) {
    const int fd = openOrMake(path, O_WRONLY | O_APPEND, createMode).fd;
    if (fd < 0)
        throw fileError(path, errno);
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        const int e = errno;
        ::close(fd);
        throw fileError(path, e);
    }
    // A torn or unsynced append would be read as lines of their own; what the file held before is put
    // back as nearly as the disk allows.
    const auto cutBack = [&] {
        if (injected(Step::Truncate, path) == 0 && ::ftruncate(fd, before.st_size) == 0)
            ::fsync(fd);
        ::close(fd);
    };
    bool written = true;
    try {
        for (QByteArray piece = nextPiece(); written && !piece.isEmpty(); piece = nextPiece())
            written = writeAll(fd, path, piece.constData(), piece.size());
    } catch (...) {
        cutBack();
        throw;
    }
    written = written && syncDescriptor(fd, path);
    const int e = errno;
    if (!written) {
        cutBack();
        throw fileError(path, e);
    }
    // The bytes are on the disk once the sync succeeded: a close that fails after it takes nothing
    // back, and reporting it would have the caller append them a second time.
    try {
        closeWritten(fd, path);
    } catch (const err::AppError&) {
    }
}

void setFaultHook(FaultHook hook) {
    g_faultHook = std::move(hook);
}

int injectedFault(Step step, const QString& path) {
    return injected(step, path);
}

} // namespace files
