#include "UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvendel {

namespace {

const QString crlf = QStringLiteral("\r\n");

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A rename that fails with EEXIST instead of replacing a file already under the new name.
bool renameNoReplace(const QString& from, const QString& to) {
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link also refuses a taken name.
    if (::link(native(from).constData(), native(to).constData()) != 0)
        return false;
    if (::unlink(native(from).constData()) != 0) {
        const int error = errno;
        ::unlink(native(to).constData());
        errno = error;
        return false;
    }
    return true;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool syncFile(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

} // namespace

QString programFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("Lumeno3.exe");
#else
    return QStringLiteral("Lumeno3");
#endif
}

UpdateFiles updateFilesIn(const QString& folder) {
    const QDir dir(folder);
    UpdateFiles files;
    files.payload = dir.filePath(QStringLiteral("kvx3.dat"));
    files.program = dir.filePath(programFileName());
    files.backup = dir.filePath(QStringLiteral("Lumeno3.bak"));
    for (int i = 1; QFileInfo(files.backup).exists() || QFileInfo(files.backup).isSymLink(); ++i)
        files.backup = dir.filePath(QStringLiteral("Lumeno3(%1).bak").arg(i));
    return files;
}

QString missingFilesText(const UpdateFiles& files) {
    QString text;
    if (!QFileInfo(files.payload).isFile())
        text = QStringLiteral("ERROR! The file 'kvx3.dat' could not be found.");
    if (!QFileInfo(files.program).isFile()) {
        if (!text.isEmpty())
            text += crlf;
        text += QStringLiteral("ERROR! The file '%1' could not be found.").arg(programFileName());
    }
    return text;
}

QString installUpdate(const UpdateFiles& files) {
    struct stat old {};
    if (::stat(native(files.program).constData(), &old) != 0 || !renameNoReplace(files.program, files.backup))
        return systemText(errno);
    if (::chmod(native(files.payload).constData(), old.st_mode & 07777) == 0 && syncFile(files.payload) &&
        renameNoReplace(files.payload, files.program)) {
        syncFolder(QFileInfo(files.program).absolutePath());
        return {};
    }
    const QString failure = systemText(errno);
    if (renameNoReplace(files.backup, files.program))
        return failure;
    return failure + crlf +
           QStringLiteral("The previous program file is kept as '%1'.")
               .arg(QFileInfo(files.backup).fileName());
}

} // namespace sorvendel
