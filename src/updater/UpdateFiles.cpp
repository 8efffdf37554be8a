/*
 * Builds the three paths of an update, words the complaint about missing files and swaps the
 * payload in under the program's name. updateFilesIn picks the paths once; missingFilesText and
 * installUpdate then work on that same set. System errors travel through errno, so each is turned
 * into text before another call can change it.
 */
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

bool syncPath(const QString& path, int flags) {
    const int fd = ::open(native(path).constData(), flags);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close may set errno itself, so the value from fsync is kept for the caller's systemText.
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
    // exists() follows links and is false for a dangling one, hence the isSymLink test. With
    // Lumeno3.bak and Lumeno3(1).bak present, the result is Lumeno3(2).bak.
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

InstallOutcome installUpdate(const UpdateFiles& files, const std::function<void()>& beforeEachCall) {
    // Returning true lets the hook be chained with && before each call.
    const auto next = [&] {
        if (beforeEachCall)
            beforeEachCall();
        return true;
    };
    const QString folder = QFileInfo(files.program).absolutePath();
    struct stat old {};
    // If the backup name was taken meanwhile, link fails and the return comes before the unlink
    // below, so that other file stays.
    if (!(next() && ::stat(native(files.program).constData(), &old) == 0 && next() &&
          ::link(native(files.program).constData(), native(files.backup).constData()) == 0))
        return {systemText(errno), {}};
    // The backup name and the payload's contents are made durable before the program's name moves on.
    if (next() && ::chmod(native(files.payload).constData(), old.st_mode & 07777) == 0 && next() &&
        syncPath(files.payload, O_RDONLY) && next() && syncPath(folder, O_RDONLY | O_DIRECTORY) && next() &&
        ::rename(native(files.payload).constData(), native(files.program).constData()) == 0) {
        next();
        // The new program is already in place, so a failed sync is reported without undoing
        // anything.
        if (!syncPath(folder, O_RDONLY | O_DIRECTORY))
            return {{}, systemText(errno)};
        return {};
    }
    // Read before the hook and unlink, which can overwrite errno.
    const QString failure = systemText(errno);
    next();
    ::unlink(native(files.backup).constData());
    return {failure, {}};
}

} // namespace sorvendel
