/*
 * Puts a finished file in another's place by rename, in a fixed order: access rights, contents to
 * disk, rename, folder entry. A failure before or at the rename throws and leaves the target as it
 * was; nothing after it throws.
 */
#include "platform/files/ReplaceFile.h"

#include "platform/errors/AppError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

[[noreturn]] void fileError(const QString& path) {
    throw err::AppError(
        err::FileAccess,
        err::description(err::FileAccess) +
            QStringLiteral(" (%1: %2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The rename is recorded in the folder, so syncing the file alone would not make it last. Failures
// are ignored because the new file is already in place.
void syncFolderOf(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void takeOwnershipOf(const QString& target, const QString& finished) {
    struct stat old {};
    if (::stat(QFile::encodeName(target).constData(), &old) != 0)
        return; // nothing to replace: the new file keeps its own rights
    const QByteArray path = QFile::encodeName(finished);
    if (::chown(path.constData(), uid_t(-1), old.st_gid) != 0) {
        // Not a member of the old file's group: the file stays in the user's own group.
    }
    // Follows chown, which may clear the set-ID bits. The mask drops the file type: 0100640 gives
    // 0640.
    if (::chmod(path.constData(), old.st_mode & 07777) != 0)
        fileError(finished);
}

} // namespace

void syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        fileError(path);
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        fileError(path);
}

void replaceFile(const QString& finished, const QString& target) {
    takeOwnershipOf(target, finished);
    // Synced before the rename, or a crash could leave target's name on incomplete contents.
    syncFile(finished);
    if (std::rename(QFile::encodeName(finished).constData(), QFile::encodeName(target).constData()) != 0)
        fileError(target);
    syncFolderOf(target);
}

} // namespace files
