#pragma once

#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

// A folder where the program's clean-up of work files meets what else a folder holds: the users' own
// hidden files, earlier versions' work names among them (never removed), and work files that carry
// the program's mark, of this computer or another.
namespace workfiles {

// A process id that no process has any more.
inline QString endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return QString::number(child);
}

// A work file's name as the program gives it: ".<target>~lumeno3-<tag>~<computer>~<process>~<8 hex>".
inline QString workName(const QString& target, const QString& tag, const QString& computer,
                        const QString& process) {
    return QStringLiteral(".%1~lumeno3-%2~%3~%4~0123abcd").arg(target, tag, computer, process);
}

// Hidden files of a user's that look like work files, earlier versions' work names among them.
inline QStringList usersLookalikes(const QString& endedProcess) {
    return {QStringLiteral(".print-drafts.pdf"),
            QStringLiteral(".thesis.draft-2023-20240115"),
            QStringLiteral(".photos.copy-20240101"),
            QStringLiteral(".print-Ab12Cd.pdf"),
            QStringLiteral(".db.tmp.compact-0123abcd"),
            QStringLiteral(".Lab.zdb.repair-89abcdef-journal"),
            QStringLiteral(".out.pdf.write-") + endedProcess + QStringLiteral("-89abcdef"),
            QStringLiteral(".notes.backup-20240131"),
            QStringLiteral(".bashrc")};
}

// A folder shared by several computers, with work files in it that no operation here may remove: the
// users' lookalikes and the work files of copies of the program on another computer (whose process
// ids mean nothing here) and at work on this one. The leftovers of a copy on this computer that ended
// are what a clean-up removes.
struct SharedFolder {
    QString path;
    QStringList kept;
    QStringList left;

    explicit SharedFolder(const QString& folder) : path(folder) {
        const QString ended = endedProcessId();
        const QString running = QString::number(::getppid());
        kept =
            usersLookalikes(ended) + QStringList{workName(QStringLiteral("out.pdf"), QStringLiteral("write"),
                                                          QStringLiteral("other-pc"), ended),
                                                 workName(QStringLiteral("out.csv"), QStringLiteral("write"),
                                                          QStringLiteral("other-pc"), running),
                                                 workName(QStringLiteral("Lab.zdb"), QStringLiteral("copy"),
                                                          files::thisComputer(), running)};
        left = {workName(QStringLiteral("out.pdf"), QStringLiteral("write"), files::thisComputer(), ended),
                workName(QStringLiteral("Lab.zdb"), QStringLiteral("repair"), files::thisComputer(), ended) +
                    QStringLiteral("-journal")};
        for (const QString& name : kept + left) {
            QFile f(QDir(path).filePath(name));
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(name));
            f.write("the user's");
        }
    }

    // Checks that the folder holds what it kept, unchanged, besides the names given, and no leftover.
    void verify(const QStringList& besides) const {
        QStringList expected = kept + besides;
        expected.sort();
        QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        for (const QString& name : kept) {
            QFile f(QDir(path).filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("the user's"));
        }
    }
};

} // namespace workfiles
