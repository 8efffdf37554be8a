#pragma once

#include "BuildFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// The uid and gid of the user "nobody", as whom a test runs a copy of another user (the test runs as
// root then).
constexpr int Nobody = 65534;

namespace otheruser {

// What a program run as another user must read, copied into a folder that every user may enter.
// The build may lie in a folder that only its owner may enter (a clone in /root, or in a folder made
// by mktemp -d): the other user could then neither start the program there nor read the prototype,
// the help or the sanitizers' suppressions. Made once a test program, in the temporary folder (whose
// folders the tests open to the other user too), and removed when the test program ends.
class ReachableCopies {
public:
    static ReachableCopies& instance() {
        static ReachableCopies copies;
        return copies;
    }

    bool isValid() const { return m_valid; }
    QString folder() const { return m_dir.path(); }

    // A copy of the program at path, runnable by every user; empty where it could not be made.
    QString program(const QString& path) { return copied(path, QStringLiteral("programs"), Program); }

    // A copy of the build's program folder without its programs (the prototype data file, the help),
    // readable by every user.
    QString binFolder() {
        if (m_binFolder.isEmpty()) {
            const QString target = m_dir.filePath(QStringLiteral("bin"));
            if (copyData(build::binFolder(), target))
                m_binFolder = target;
        }
        return m_binFolder;
    }

    // The environment of a program started as another user: the variables that name a file or folder
    // it must read name the copies, and every sanitizer's suppressions file is copied too.
    QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMENO_BIN_DIR"), binFolder());
        static const QRegularExpression suppressions(QStringLiteral("(^|:)suppressions=([^:]+)"));
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            QString options = env.value(QLatin1String(name));
            const QRegularExpressionMatch found = suppressions.match(options);
            if (!found.hasMatch())
                continue;
            const QString copy = copied(found.captured(2), QStringLiteral("suppressions"), Data);
            options.replace(found.capturedStart(2), found.capturedLength(2), copy);
            env.insert(QLatin1String(name), options);
        }
        return env;
    }

private:
    enum Kind { Program, Data };

    ReachableCopies() : m_dir(QDir::tempPath() + QStringLiteral("/lumeno-other-user-XXXXXX")) {
        m_valid = m_dir.isValid() && openFolder(m_dir.path());
    }

    static bool openFolder(const QString& path) {
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
    }

    static bool copyFile(const QString& from, const QString& to, Kind kind) {
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (kind == Program)
            mode |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        return QFile::copy(from, to) && QFile::setPermissions(to, mode);
    }

    // The copy of the file at path in the named subfolder, made on first use.
    QString copied(const QString& path, const QString& subfolder, Kind kind) {
        const QString source = QFileInfo(path).absoluteFilePath();
        if (m_copies.contains(source))
            return m_copies.value(source);
        const QString folder = m_dir.filePath(subfolder);
        const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
        if (!QDir().mkpath(folder) || !openFolder(folder) || !copyFile(source, target, kind))
            return QString();
        m_copies.insert(source, target);
        return target;
    }

    // Copies the files of from that are not programs and its subfolders, whole, into to.
    static bool copyData(const QString& from, const QString& to) {
        if (!QDir().mkpath(to) || !openFolder(to))
            return false;
        const QFileInfoList entries =
            QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& entry : entries) {
            const QString target = to + QLatin1Char('/') + entry.fileName();
            if (entry.isDir()) {
                if (!copyData(entry.filePath(), target))
                    return false;
            } else if (!entry.isExecutable() && !copyFile(entry.filePath(), target, Data)) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_binFolder;
    QHash<QString, QString> m_copies;
};

} // namespace otheruser

// Readies process to run program with arguments as the user nobody, in none of this user's groups: a
// copy of the program, in a folder every user may enter, started there, that reads the copies of the
// build's files (see otheruser::ReachableCopies). Fails the current test where the copies could not
// be made.
inline void setProgramAsNobody(QProcess& process, const QString& program, const QStringList& arguments) {
    otheruser::ReachableCopies& copies = otheruser::ReachableCopies::instance();
    const QString reachable = copies.isValid() ? copies.program(program) : QString();
    QVERIFY2(
        !reachable.isEmpty() && !copies.binFolder().isEmpty(),
        qPrintable(QStringLiteral("%1 and the build's files could not be copied for the user nobody into %2")
                       .arg(program, QDir::tempPath())));
    process.setProgram(QStringLiteral("setpriv"));
    process.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                                     QStringLiteral("--regid=%1").arg(Nobody),
                                     QStringLiteral("--clear-groups"), reachable} +
                         arguments);
    process.setProcessEnvironment(copies.environment());
    process.setWorkingDirectory(copies.folder());
}

// A test of what a user may not do where the superuser may do anything (read a file without read
// permission, write a read-only one): run by root, the test function, at the current row, runs again
// as the user nobody in a child of this test program, and passes where the child passed it, else fails
// with what the child printed. Call it from the test function and return.
inline void verifyAsNobody() {
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    setProgramAsNobody(child, QCoreApplication::applicationFilePath(), {function});
    if (QTest::currentTestFailed())
        return;
    child.start();
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    // The function passed there, and nothing failed or was skipped around it.
    const QRegularExpression functionPassed(
        QStringLiteral("^PASS   : \\w+::%1\\(")
            .arg(QRegularExpression::escape(QString::fromLatin1(QTest::currentTestFunction()))),
        QRegularExpression::MultilineOption);
    const bool passedThere = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                             output.contains(functionPassed) &&
                             output.contains(QLatin1String(" passed, 0 failed, 0 skipped"));
    if (!passedThere)
        qWarning().noquote() << QStringLiteral("As the user nobody:\n") + output;
    QVERIFY2(passedThere, "The test did not pass as the user nobody: what it printed is above.");
}
