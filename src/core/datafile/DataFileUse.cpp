#include "core/datafile/DataFileUse.h"

#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// The locks are open-file-description locks: unlike process-wide record locks, they are not lost when
// the program closes some other descriptor of the file, and two descriptors of one process contend as
// two processes would (so this program keeps one descriptor per lock file). They lie far past the
// records, so that a file system that enforces byte-range locks never keeps a record from being read.
constexpr off_t UseByte = off_t(1) << 20; // shared by users, exclusive while the file is replaced
constexpr off_t SlotByte = UseByte + 1;   // one per holder's record, held while the holder is
constexpr int Slots = 64;
constexpr int RecordSize = 256; // a record: computer name, line feed, since when (ISO), line feed

// A copy that lets the lock file go holds it exclusively for a moment to remove it: a lock that is
// refused is tried again for about a fifth of a second before the refusal counts.
constexpr int Attempts = 20;
constexpr int AttemptPauseMs = 10;

bool setLock(int fd, short type, off_t start) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool heldElsewhere(int fd, off_t start) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

enum class Locking { Taken, Refused, Unsupported };

Locking lockUse(int fd, short type) {
    for (int attempt = 1;; ++attempt) {
        if (setLock(fd, type, UseByte))
            return Locking::Taken;
        if (errno != EAGAIN && errno != EACCES)
            return Locking::Unsupported;
        if (attempt == Attempts)
            return Locking::Refused;
        QThread::msleep(AttemptPauseMs);
    }
}

// True while the descriptor's file is still the one the name leads to (its last holder may have
// removed it between the opening and the lock).
bool stillNamed(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Whoever may write the data file may write its lock file.
mode_t lockFileMode(const QString& dataFile) {
    struct stat info {};
    if (::stat(QFile::encodeName(dataFile).constData(), &info) != 0)
        return 0666;
    return (info.st_mode & 0666) | 0600;
}

// "on LABPC since 06/05/2024 10:20:30" for each holder whose record the lock file keeps.
QString holdersOf(int fd) {
    QStringList holders;
    for (int slot = 0; slot < Slots; ++slot) {
        if (!heldElsewhere(fd, SlotByte + slot))
            continue;
        QByteArray record(RecordSize, '\0');
        const ssize_t read = ::pread(fd, record.data(), RecordSize, off_t(slot) * RecordSize);
        const QList<QByteArray> fields = record.left(qMax<ssize_t>(0, read)).split('\n');
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        QString holder = QStringLiteral("on ") + QString::fromUtf8(fields[0]);
        const QDateTime since = QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
        if (since.isValid())
            holder += QStringLiteral(" since ") + text::general(QVariant(since));
        holders << holder;
    }
    return holders.isEmpty() ? QString() : QLatin1Char(' ') + holders.join(QStringLiteral(" and "));
}

err::AppError refusal(const QString& dataFile, int fd, bool replacing) {
    const QString file = QDir::toNativeSeparators(dataFile);
    if (replacing)
        return err::AppError(
            err::FileLocked,
            QStringLiteral("The data file '%1' is in use by another copy of Lumeno 3%2, so it cannot be "
                           "replaced now. Nothing was changed.\n\nClose Lumeno 3 there, or select another "
                           "data file in it, and try again.")
                .arg(file, holdersOf(fd)));
    return err::AppError(err::FileLocked,
                         QStringLiteral("The data file '%1' is being replaced by another copy of Lumeno 3%2. "
                                        "Try again when it has finished.")
                             .arg(file, holdersOf(fd)));
}

QString registryKey(const QString& lockFile) {
    const QFileInfo info(lockFile);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

} // namespace

QString lockFileOf(const QString& dataFile) {
    const QFileInfo info(dataFile);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

// One lock file as this copy of the program holds it: one descriptor, however many uses and
// replacements of the data file hold it at once.
class LockFile {
public:
    LockFile(const QString& dataFile, const QString& key, bool replacing);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    static std::shared_ptr<LockFile> take(const QString& dataFile, bool replacing);
    void enter(const QString& dataFile, bool replacing);
    void leave(bool replacing);

private:
    void open(const QString& dataFile, bool replacing);
    void keepRecord();

    QString m_path;
    QString m_key;
    int m_fd = -1; // -1: no lock file can be had here (a read-only folder), so there is none to share
    int m_uses = 0;
    int m_replacements = 0;
};

namespace {

// The lock files this copy holds, by their full path. Defined before the current use, so that it
// outlives it at the program's end.
QHash<QString, std::weak_ptr<LockFile>> g_lockFiles;
std::unique_ptr<DataFileUse> g_currentUse;

} // namespace

LockFile::LockFile(const QString& dataFile, const QString& key, bool replacing)
    : m_path(lockFileOf(dataFile)), m_key(key) {
    open(dataFile, replacing);
    ++(replacing ? m_replacements : m_uses);
}

void LockFile::open(const QString& dataFile, bool replacing) {
    const QByteArray name = QFile::encodeName(m_path);
    for (;;) {
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, lockFileMode(dataFile));
        if (m_fd < 0)
            return;
        const Locking locking = lockUse(m_fd, replacing ? F_WRLCK : F_RDLCK);
        if (locking == Locking::Refused) {
            const err::AppError refused = refusal(dataFile, m_fd, replacing);
            ::close(m_fd);
            m_fd = -1;
            throw refused;
        }
        if (locking == Locking::Unsupported) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        if (stillNamed(m_fd, m_path))
            break;
        ::close(m_fd);
    }
    keepRecord();
}

// Claims a free record slot and writes where and since when this copy holds the file.
void LockFile::keepRecord() {
    for (int slot = 0; slot < Slots; ++slot) {
        if (!setLock(m_fd, F_WRLCK, SlotByte + slot))
            continue;
        const QByteArray record = (QSysInfo::machineHostName().toUtf8().left(RecordSize / 2) + '\n' +
                                   ui::now().toString(Qt::ISODate).toLatin1() + '\n')
                                      .leftJustified(RecordSize, '\0', true);
        if (::pwrite(m_fd, record.constData(), RecordSize, off_t(slot) * RecordSize) != RecordSize)
            setLock(m_fd, F_UNLCK, SlotByte + slot);
        return;
    }
}

// The last holder anywhere removes the file: it can only take the lock exclusively when nobody else
// holds it, and a copy that opened the file meanwhile sees that it is gone and makes a new one.
LockFile::~LockFile() {
    g_lockFiles.remove(m_key);
    if (m_fd < 0)
        return;
    if (setLock(m_fd, F_WRLCK, UseByte))
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

std::shared_ptr<LockFile> LockFile::take(const QString& dataFile, bool replacing) {
    const QString key = registryKey(lockFileOf(dataFile));
    if (std::shared_ptr<LockFile> held = g_lockFiles.value(key).lock()) {
        held->enter(dataFile, replacing);
        return held;
    }
    auto lock = std::make_shared<LockFile>(dataFile, key, replacing);
    g_lockFiles.insert(key, lock);
    return lock;
}

void LockFile::enter(const QString& dataFile, bool replacing) {
    if (replacing && m_replacements == 0 && m_fd >= 0 && lockUse(m_fd, F_WRLCK) == Locking::Refused)
        throw refusal(dataFile, m_fd, true);
    ++(replacing ? m_replacements : m_uses);
}

void LockFile::leave(bool replacing) {
    --(replacing ? m_replacements : m_uses);
    if (replacing && m_replacements == 0 && m_uses > 0 && m_fd >= 0)
        setLock(m_fd, F_RDLCK, UseByte);
}

DataFileUse::DataFileUse(const QString& dataFile) : m_lock(LockFile::take(dataFile, false)) {}

DataFileUse::~DataFileUse() {
    m_lock->leave(false);
}

DataFileReplacement::DataFileReplacement(const QString& dataFile) : m_lock(LockFile::take(dataFile, true)) {}

DataFileReplacement::~DataFileReplacement() {
    m_lock->leave(true);
}

void useDataFile(const QString& path) {
    g_currentUse = path.isEmpty() ? nullptr : std::make_unique<DataFileUse>(path);
}

} // namespace core
