#include "core/datafile/DataFileUse.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/grid/DataGrid.h"

#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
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
// Held by the copy that is saving, with its record after the holders' records, so that a copy whose
// save waits for the data file can say who is saving.
constexpr off_t SaverByte = SlotByte + Slots;
constexpr off_t SaverRecord = off_t(Slots) * RecordSize;

// A copy that lets the lock file go holds it exclusively for a moment to remove it: a lock that is
// refused is tried again for about a fifth of a second before the refusal counts.
constexpr int Attempts = 20;
constexpr int AttemptPauseMs = 10;

bool setLock(int fd, short type, off_t start, const QString& path) {
    if (const int fault = files::injectedFault(files::Step::Lock, path)) {
        errno = fault;
        return false;
    }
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

Locking lockUse(int fd, short type, const QString& path) {
    for (int attempt = 1;; ++attempt) {
        if (setLock(fd, type, UseByte, path))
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

QByteArray recordOfThisCopy() {
    return (QSysInfo::machineHostName().toUtf8().left(RecordSize / 2) + '\n' +
            ui::now().toString(Qt::ISODate).toLatin1() + '\n')
        .leftJustified(RecordSize, '\0', true);
}

// "on LABPC since 06/05/2024 10:20:30" from the record at offset; empty when it holds none.
QString holderAt(int fd, off_t offset) {
    QByteArray record(RecordSize, '\0');
    const ssize_t read = ::pread(fd, record.data(), RecordSize, offset);
    const QList<QByteArray> fields = record.left(qMax<ssize_t>(0, read)).split('\n');
    if (fields.size() < 2 || fields[0].isEmpty())
        return {};
    QString holder = QStringLiteral("on ") + QString::fromUtf8(fields[0]);
    const QDateTime since = QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
    if (since.isValid())
        holder += QStringLiteral(" since ") + text::general(QVariant(since));
    return holder;
}

// A copy that may only read the lock file keeps its record in a file of its own beside it, where the
// folder lets it make one: "<lock file>~<computer>~<process id>", locked while the copy holds the lock
// file. Made under another name and renamed once it is locked and written, so that a record file
// without its lock is one whose copy has ended.
QString recordFileOf(const QString& lockFile) {
    return lockFile + QLatin1Char('~') + files::thisComputer() + QLatin1Char('~') +
           QString::number(::getpid());
}

// The record files beside a lock file, by their full path.
QStringList recordFilesOf(const QString& lockFile) {
    const QFileInfo info(lockFile);
    const QDir folder = info.absoluteDir();
    QStringList found;
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral("~*")},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringList parts = name.mid(info.fileName().size() + 1).split(QLatin1Char('~'));
        bool number = false;
        if (parts.size() == 2 && !parts[0].isEmpty() && (parts[1].toLongLong(&number), number))
            found << folder.filePath(name);
    }
    return found;
}

// " on LABPC since 06/05/2024 10:20:30" for each other holder whose record the lock file, or a record
// file beside it, keeps.
QString holdersOf(int fd, const QString& lockFile) {
    QStringList holders;
    for (int slot = 0; slot < Slots; ++slot) {
        if (!heldElsewhere(fd, SlotByte + slot))
            continue;
        const QString holder = holderAt(fd, off_t(slot) * RecordSize);
        if (!holder.isEmpty())
            holders << holder;
    }
    const QString own = recordFileOf(lockFile);
    for (const QString& recordFile : recordFilesOf(lockFile)) {
        if (recordFile == own)
            continue;
        const int record = ::open(QFile::encodeName(recordFile).constData(), O_RDONLY | O_CLOEXEC);
        if (record < 0)
            continue;
        if (heldElsewhere(record, 0)) {
            const QString holder = holderAt(record, 0);
            if (!holder.isEmpty())
                holders << holder;
        }
        ::close(record);
    }
    return holders.isEmpty() ? QString() : QLatin1Char(' ') + holders.join(QStringLiteral(" and "));
}

// The copy that is saving, else every other copy that uses the file: " on LABPC since ...".
QString saversOf(int fd, const QString& lockFile) {
    if (heldElsewhere(fd, SaverByte)) {
        const QString saver = holderAt(fd, SaverRecord);
        if (!saver.isEmpty())
            return QLatin1Char(' ') + saver;
    }
    return holdersOf(fd, lockFile);
}

err::AppError refusal(const QString& dataFile, int fd, bool replacing) {
    const QString file = QDir::toNativeSeparators(dataFile);
    if (replacing)
        return err::AppError(
            err::FileLocked,
            QStringLiteral("The data file '%1' is in use by another copy of Lumeno 3%2, so it cannot be "
                           "replaced now. Nothing was changed.\n\nClose Lumeno 3 there, or select another "
                           "data file in it, and try again.")
                .arg(file, holdersOf(fd, lockFileOf(dataFile))));
    return err::AppError(err::FileLocked,
                         QStringLiteral("The data file '%1' is being replaced by another copy of Lumeno 3%2. "
                                        "Try again when it has finished.")
                             .arg(file, holdersOf(fd, lockFileOf(dataFile))));
}

// A copy that cannot hold the lock as others may see it does not replace the data file: it could not
// know whether another copy uses it.
err::AppError unguarded(const QString& dataFile, const QString& why) {
    return err::AppError(
        err::FileLocked,
        QStringLiteral(
            "The data file '%1' cannot be replaced by this copy of Lumeno 3: %2, so it cannot make "
            "sure that no other copy uses the file. Nothing was changed.")
            .arg(QDir::toNativeSeparators(dataFile), why));
}

QString systemText(int error) {
    return QString::fromLocal8Bit(::strerror(error));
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
    static std::shared_ptr<LockFile> held(const QString& dataFile);
    void enter(const QString& dataFile, bool replacing);
    void leave(bool replacing);
    // Marks or unmarks this copy as the one saving to the data file.
    void markSaving(bool saving);
    int descriptor() const { return m_fd; }

private:
    void open(const QString& dataFile, bool replacing);
    int openDescriptor(const QString& dataFile);
    void keepRecord();
    void keepRecordBeside();
    void removeRecordBeside();
    void removeAsReader();

    QString m_path;
    QString m_key;
    int m_fd = -1;           // -1: no lock is held (see m_unguarded)
    bool m_writable = false; // opened for writing: records and the exclusive lock can be had
    // Why this copy holds no lock others see, or may not take it exclusively; empty when it can.
    QString m_unguarded;
    int m_uses = 0;
    int m_replacements = 0;
    int m_recordFd = -1; // the record file beside a lock file this copy may only read
    int m_saves = 0;     // the saves and writes of this copy that mark it as saving, at once
    QString m_recordPath;
};

namespace {

// The lock files this copy holds, by their full path. Defined before the current use, so that it
// outlives it at the program's end.
QHash<QString, std::weak_ptr<LockFile>> g_lockFiles;
std::unique_ptr<DataFileUse> g_currentUse;

// Every write of a connection to the data file whose lock file is key (as g_lockFiles knows it) marks
// this copy as saving while it holds the file (a save's transaction marks it from before it waits for
// the file).
db::WriteMarker writeMarkerOf(const QString& key) {
    return [key](const QString& path, bool writing) noexcept {
        try {
            const std::shared_ptr<LockFile> held = g_lockFiles.value(key).lock();
            if (!held || registryKey(lockFileOf(path)) != key)
                return false;
            held->markSaving(writing);
            return true;
        } catch (...) {
            return false;
        }
    };
}

} // namespace

LockFile::LockFile(const QString& dataFile, const QString& key, bool replacing)
    : m_path(lockFileOf(dataFile)), m_key(key) {
    open(dataFile, replacing);
    ++(replacing ? m_replacements : m_uses);
}

// The lock file, made when missing with the data file's permission bits whatever the umask, so that
// every user who may write the data file may lock it. A user who may only read it still takes the
// shared lock. -1 with m_unguarded set when neither can be had.
int LockFile::openDescriptor(const QString& dataFile) {
    const files::OpenedFile opened = files::openOrMake(m_path, O_RDWR, files::modeBeside(dataFile), true);
    if (opened.fd < 0) {
        m_unguarded = QStringLiteral("its lock file '%1' cannot be opened or made (%2)")
                          .arg(QDir::toNativeSeparators(m_path), systemText(errno));
        return -1;
    }
    m_writable = opened.writable;
    if (!m_writable)
        m_unguarded = QStringLiteral("its lock file '%1' cannot be written by this user")
                          .arg(QDir::toNativeSeparators(m_path));
    return opened.fd;
}

void LockFile::open(const QString& dataFile, bool replacing) {
    for (;;) {
        m_unguarded.clear();
        m_writable = false;
        m_fd = openDescriptor(dataFile);
        if (m_fd < 0 || (replacing && !m_writable)) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            if (replacing)
                throw unguarded(dataFile, m_unguarded);
            return;
        }
        const Locking locking = lockUse(m_fd, replacing ? F_WRLCK : F_RDLCK, m_path);
        if (locking == Locking::Refused) {
            const err::AppError refused = refusal(dataFile, m_fd, replacing);
            ::close(m_fd);
            m_fd = -1;
            throw refused;
        }
        if (locking == Locking::Unsupported) {
            m_unguarded = QStringLiteral("the file system that holds it offers no file locks (%1)")
                              .arg(systemText(errno));
            ::close(m_fd);
            m_fd = -1;
            if (replacing)
                throw unguarded(dataFile, m_unguarded);
            return;
        }
        if (stillNamed(m_fd, m_path))
            break;
        ::close(m_fd);
    }
    if (m_writable)
        keepRecord();
    else
        keepRecordBeside();
}

// Claims a free record slot and writes where and since when this copy holds the file.
void LockFile::keepRecord() {
    for (int slot = 0; slot < Slots; ++slot) {
        if (!setLock(m_fd, F_WRLCK, SlotByte + slot, m_path))
            continue;
        const QByteArray record = recordOfThisCopy();
        if (::pwrite(m_fd, record.constData(), RecordSize, off_t(slot) * RecordSize) != RecordSize)
            setLock(m_fd, F_UNLCK, SlotByte + slot, m_path);
        return;
    }
}

// Where the folder lets it, a record file: what others' refusals name this copy by. Record files
// that copies of this computer left when they ended without letting the lock file go are removed.
void LockFile::keepRecordBeside() {
    for (const QString& recordFile : recordFilesOf(m_path)) {
        const QStringList parts = QFileInfo(recordFile).fileName().split(QLatin1Char('~'));
        if (parts.value(1) != files::thisComputer() || ::kill(pid_t(parts.value(2).toLongLong()), 0) == 0 ||
            errno != ESRCH)
            continue;
        const int record = ::open(QFile::encodeName(recordFile).constData(), O_RDONLY | O_CLOEXEC);
        if (record >= 0 && !heldElsewhere(record, 0))
            ::unlink(QFile::encodeName(recordFile).constData());
        if (record >= 0)
            ::close(record);
    }
    const QString path = recordFileOf(m_path);
    const QString making = path + QStringLiteral("~new");
    const QByteArray makingName = QFile::encodeName(making);
    ::unlink(makingName.constData());
    const int fd = ::open(makingName.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ::fchmod(fd, 0644);
    const QByteArray record = recordOfThisCopy();
    if (!setLock(fd, F_WRLCK, 0, making) || ::pwrite(fd, record.constData(), RecordSize, 0) != RecordSize ||
        ::rename(makingName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(makingName.constData());
        ::close(fd);
        return;
    }
    m_recordFd = fd;
    m_recordPath = path;
}

void LockFile::removeRecordBeside() {
    if (m_recordFd < 0)
        return;
    ::unlink(QFile::encodeName(m_recordPath).constData());
    ::close(m_recordFd);
    m_recordFd = -1;
}

// A copy that may only read the lock file cannot take it exclusively, but where the folder lets it, it
// may still remove it when it is the last holder. It first moves the file aside: a copy that took its
// lock before the move is seen now, and the file goes back; one that opens the name after it finds no
// file and makes a new one, and one that opened the file but locked it later sees that its file is no
// longer named so and opens the name again.
void LockFile::removeAsReader() {
    if (heldElsewhere(m_fd, UseByte) || !stillNamed(m_fd, m_path))
        return;
    const QByteArray name = QFile::encodeName(m_path);
    const QByteArray aside = QFile::encodeName(m_path + QStringLiteral("~gone~") + files::thisComputer() +
                                               QLatin1Char('~') + QString::number(::getpid()));
    if (::rename(name.constData(), aside.constData()) != 0)
        return;
    if (heldElsewhere(m_fd, UseByte))
        ::rename(aside.constData(), name.constData());
    else
        ::unlink(aside.constData());
}

// The last holder anywhere removes the file: it can only take the lock exclusively when nobody else
// holds it, and a copy that opened the file meanwhile sees that it is gone and makes a new one.
LockFile::~LockFile() {
    g_lockFiles.remove(m_key);
    removeRecordBeside();
    if (m_fd < 0)
        return;
    if (m_writable) {
        if (setLock(m_fd, F_WRLCK, UseByte, m_path))
            ::unlink(QFile::encodeName(m_path).constData());
    } else {
        removeAsReader();
    }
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

std::shared_ptr<LockFile> LockFile::held(const QString& dataFile) {
    return g_lockFiles.value(registryKey(lockFileOf(dataFile))).lock();
}

void LockFile::enter(const QString& dataFile, bool replacing) {
    if (replacing && m_replacements == 0) {
        if (!m_unguarded.isEmpty())
            throw unguarded(dataFile, m_unguarded);
        switch (lockUse(m_fd, F_WRLCK, m_path)) {
        case Locking::Taken:
            break;
        case Locking::Refused:
            throw refusal(dataFile, m_fd, true);
        case Locking::Unsupported:
            throw unguarded(dataFile,
                            QStringLiteral("the file system that holds it offers no file locks (%1)")
                                .arg(systemText(errno)));
        }
    }
    ++(replacing ? m_replacements : m_uses);
}

void LockFile::leave(bool replacing) {
    --(replacing ? m_replacements : m_uses);
    if (replacing && m_replacements == 0 && m_uses > 0 && m_fd >= 0)
        setLock(m_fd, F_RDLCK, UseByte, m_path);
}

void LockFile::markSaving(bool saving) {
    // Nested marks (a save's writes inside it) keep the mark until the outermost ends.
    if (saving ? ++m_saves > 1 : (m_saves = qMax(0, m_saves - 1)) > 0)
        return;
    if (m_fd < 0 || !m_writable)
        return;
    if (!saving) {
        setLock(m_fd, F_UNLCK, SaverByte, m_path);
        return;
    }
    if (!setLock(m_fd, F_WRLCK, SaverByte, m_path))
        return;
    const QByteArray record = recordOfThisCopy();
    if (::pwrite(m_fd, record.constData(), RecordSize, SaverRecord) != RecordSize)
        setLock(m_fd, F_UNLCK, SaverByte, m_path);
}

DataFileUse::DataFileUse(const QString& dataFile) : m_lock(LockFile::take(dataFile, false)) {}

DataFileUse::~DataFileUse() {
    m_lock->leave(false);
}

DataFileReplacement::DataFileReplacement(const QString& dataFile) : m_lock(LockFile::take(dataFile, true)) {}

DataFileReplacement::~DataFileReplacement() {
    m_lock->leave(true);
}

DataFileSave::DataFileSave(const QString& dataFile) : m_lock(LockFile::take(dataFile, false)) {
    m_lock->markSaving(true);
}

DataFileSave::~DataFileSave() {
    m_lock->markSaving(false);
    m_lock->leave(false);
}

QString SavingCopyText(const QString& dataFile) {
    QString others;
    if (const std::shared_ptr<LockFile> held = LockFile::held(dataFile); held && held->descriptor() >= 0) {
        others = saversOf(held->descriptor(), lockFileOf(dataFile));
    } else {
        // Locks are judged against this descriptor's own: this copy holds none on the file.
        const int fd = ::open(QFile::encodeName(lockFileOf(dataFile)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            others = saversOf(fd, lockFileOf(dataFile));
            ::close(fd);
        }
    }
    if (others.isEmpty())
        return {};
    return QStringLiteral("Another copy of Lumeno 3%1 is saving to the data file '%2', so this could not be "
                          "saved yet.\n\nRetry will work when it has finished.")
        .arg(others, QDir::toNativeSeparators(dataFile));
}

void useDataFile(const QString& path) {
    db::setLockedText(&SavingCopyText);
    grid::setFailureWords([](const err::AppError& error) { return diskFaultSaid(error); });
    g_currentUse = path.isEmpty() ? nullptr : std::make_unique<DataFileUse>(path);
    db::setWriteMarker(path.isEmpty() ? db::WriteMarker() : writeMarkerOf(registryKey(lockFileOf(path))));
}

} // namespace core
