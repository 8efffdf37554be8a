/*
 * Tests an update window and the installer behind it, which swap an installed program for a
 * payload file in the same folder and keep the old program as a backup. The tests share one
 * temporary folder, which init() empties before each run, and then lay out files, build a Form1 on
 * the folder, press its buttons and compare what the folder holds afterwards. Messages and beeps
 * go to handlers that record them, so no dialog blocks the run. One test calls the installer
 * directly in a forked child and kills it at successive steps. The order of file set-up and window
 * construction matters, because the window settles the file names when it is built.
 */
#include "Form1.h"
#include "Prompt.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using sorvendel::Message;

namespace {

const QString crlf = QStringLiteral("\r\n");
const QString payloadLine = QStringLiteral("ERROR! The file 'kvx3.dat' could not be found.");
const QString programLine = QStringLiteral("ERROR! The file 'Lumeno3' could not be found.");

// Empty rights leave the permissions the system gave the new file. A failed check in here marks
// the test as failed but returns from this helper alone, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions rights = {}) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
    f.close();
    if (rights)
        QVERIFY(f.setPermissions(rights));
}

// The marker for a file that cannot be opened keeps a missing file distinct from an empty one in
// the comparisons.
QByteArray contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// QFile::permissions reports the User flags of whoever runs the test beside the Owner flags, so
// both sets are named here for the exact comparisons to hold.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup |
                                      QFile::ExeGroup;
// Without execute rights, unlike the old program: an installed file that can be executed must
// therefore have got its rights from somewhere other than the payload.
const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // What the message handler received since init(), oldest first; a failed install followed by a
    // good one leaves both here.
    QList<Message> m_messages;
    int m_beeps = 0;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // An installation: the old program and the update's payload.
    void installation() {
        // The two files differ in bytes and in rights, so a test can tell which one ended up under
        // a given name.
        writeFile(path("Lumeno3"), "old program", executable);
        writeFile(path("kvx3.dat"), "new program", plain);
    }

private slots:
    // Qt Test runs this before each test function and each data row. Hidden files are listed too,
    // so that nothing an interrupted install left under a hidden name reaches the next run;
    // folders are not removed.
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(path(name));
        m_messages.clear();
        m_beeps = 0;
        sorvendel::setPromptHandlers({[this](const Message& m) { m_messages << m; }, [this] { ++m_beeps; }});
    }
    // The handlers capture this object, so they are taken out again after each test.
    void cleanup() { sorvendel::setPromptHandlers({}); }

    void loadNamesMissingFiles_data() {
        QTest::addColumn<bool>("payload");
        QTest::addColumn<bool>("program");
        QTest::addColumn<QString>("error");
        QTest::newRow("both present") << true << true << QString();
        QTest::newRow("payload missing") << false << true << payloadLine;
        QTest::newRow("program missing") << true << false << programLine;
        // The payload's line comes first, and the label parts the two with a bare line feed.
        QTest::newRow("both missing") << false << false << payloadLine + "\n" + programLine;
    }
    void loadNamesMissingFiles() {
        QFETCH(bool, payload);
        QFETCH(bool, program);
        QFETCH(QString, error);
        if (payload)
            writeFile(path("kvx3.dat"), "new");
        if (program)
            writeFile(path("Lumeno3"), "old");
        else
            QVERIFY(QDir(m_dir.path()).mkdir("Lumeno3")); // a folder is no program file

        Form1 form(m_dir.path());
        QCOMPARE(form.windowTitle(), QStringLiteral("Lumeno 3 - Install Tavrenol"));
        QCOMPARE(form.lblError->text(), error);
        QCOMPARE(form.cmdInstall->isEnabled(), error.isEmpty());
        // The same text with CR LF between the lines: the row with both files missing expects a
        // line feed in the label and CR LF here.
        QCOMPARE(sorvendel::missingFilesText(form.updateFiles()), QString(error).replace("\n", crlf));
        QVERIFY(m_messages.isEmpty());
        // init() removes files but not folders, so the folder made above goes here; where Lumeno3
        // is a file, rmdir fails and changes nothing.
        QDir(m_dir.path()).rmdir("Lumeno3");
    }

    void backupTakesFirstFreeName_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("backup");
        QTest::newRow("none") << QStringList{} << "Lumeno3.bak";
        QTest::newRow("plain taken") << QStringList{"Lumeno3.bak"} << "Lumeno3(1).bak";
        QTest::newRow("two taken") << QStringList{"Lumeno3.bak", "Lumeno3(1).bak"} << "Lumeno3(2).bak";
        // The search takes the lowest free number rather than one past the highest: with the plain
        // name and (2) taken, the result is (1).
        QTest::newRow("gap filled") << QStringList{"Lumeno3.bak", "Lumeno3(2).bak"} << "Lumeno3(1).bak";
        QTest::newRow("numbered only") << QStringList{"Lumeno3(1).bak"} << "Lumeno3.bak";
    }
    void backupTakesFirstFreeName() {
        QFETCH(QStringList, taken);
        QFETCH(QString, backup);
        installation();
        // Each occupied name holds its own name as content, so an overwritten or exchanged backup
        // shows up in the last loop.
        for (const QString& name : taken)
            writeFile(path(name), name.toLatin1());
        Form1 form(m_dir.path());
        QCOMPARE(form.updateFiles().backup, path(backup));

        form.cmdInstall->click();
        QCOMPARE(contents(path(backup)), QByteArray("old program"));
        for (const QString& name : taken)
            QCOMPARE(contents(path(name)), name.toLatin1());
    }

    void installReplacesProgramAndKeepsItsRights() {
        installation();
        Form1 form(m_dir.path());
        // Shown first, since a window that was never shown would pass the closing check at the end
        // without having closed.
        form.show();
        form.cmdInstall->click();

        QCOMPARE(contents(path("Lumeno3")), QByteArray("new program"));
        QCOMPARE(QFile::permissions(path("Lumeno3")), executable);
        QCOMPARE(contents(path("Lumeno3.bak")), QByteArray("old program"));
        QVERIFY(!QFile::exists(path("kvx3.dat")));
        QCOMPARE(m_beeps, 1);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text, QStringLiteral("Program file updated successfully!"));
        QCOMPARE(m_messages[0].title, QStringLiteral("Sorvendel"));
        QCOMPARE(m_messages[0].icon, sorvendel::Icon::Exclamation);
        QVERIFY(!form.isVisible());
    }

    // The backup name is fixed when the window loads; a file that took it since is never replaced.
    void backupTakenSinceLoadIsKept() {
        installation();
        Form1 form(m_dir.path());
        form.show();
        writeFile(path("Lumeno3.bak"), "someone else's");
        form.cmdInstall->click();

        QCOMPARE(contents(path("Lumeno3.bak")), QByteArray("someone else's"));
        QCOMPARE(contents(path("Lumeno3")), QByteArray("old program"));
        QCOMPARE(contents(path("kvx3.dat")), QByteArray("new program"));
        QCOMPARE(m_beeps, 0);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].title, QStringLiteral("Error"));
        QCOMPARE(m_messages[0].text, "The following error occurred while trying to install the update:" +
                                         crlf + QString::fromLocal8Bit(std::strerror(EEXIST)) + crlf +
                                         "Try to correct the error then repeat the install process");
        QVERIFY(form.isVisible());
    }

    // When the new program cannot be put in place the old one goes back, so the installation still
    // runs, and Install can be pressed again once the cause is mended.
    void failedInstallPutsOldProgramBack() {
        installation();
        Form1 form(m_dir.path());
        form.show();
        // Taken away after the window has loaded, so Install is still enabled and the failure
        // arises during the install itself.
        QVERIFY(QFile::rename(path("kvx3.dat"), path("elsewhere.dat")));
        form.cmdInstall->click();

        QCOMPARE(contents(path("Lumeno3")), QByteArray("old program"));
        QCOMPARE(QFile::permissions(path("Lumeno3")), executable);
        QVERIFY(!QFile::exists(path("Lumeno3.bak")));
        QCOMPARE(m_beeps, 0);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages[0].text.contains(crlf + QString::fromLocal8Bit(std::strerror(ENOENT)) + crlf));
        QVERIFY(form.isVisible());

        // The same window is used again; the rollback freed Lumeno3.bak, so the backup name chosen
        // at load still serves.
        QVERIFY(QFile::rename(path("elsewhere.dat"), path("kvx3.dat")));
        form.cmdInstall->click();
        QCOMPARE(contents(path("Lumeno3")), QByteArray("new program"));
        QCOMPARE(contents(path("Lumeno3.bak")), QByteArray("old program"));
        QCOMPARE(m_messages.last().text, QStringLiteral("Program file updated successfully!"));
    }

    // A kill at any point of an install leaves a program that runs under the program's own name, and
    // another Install afterwards finishes the update; no backup that was there before is replaced.
    void killAtEachStepLeavesRunnableProgram() {
        // Each round lets the install get one step further before the kill; the round in which the
        // child reaches its own end is the last.
        for (int stop = 0;; ++stop) {
            // The framework does not call init() between the rounds of a loop, so each one clears
            // the folder and the recorded messages itself.
            init();
            installation();
            writeFile(path("Lumeno3.bak"), "earlier backup");
            const sorvendel::UpdateFiles files = sorvendel::updateFilesIn(m_dir.path());
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            // The child leaves through _exit, which runs no destructors; a normal exit could
            // delete the temporary folder the parent still needs.
            if (child == 0) {
                int calls = 0;
                sorvendel::installUpdate(files, [&] {
                    // With stop at 2, the calls counted 0 and 1 pass and the third kills the
                    // process. SIGKILL cannot be caught, so no clean-up code of the installer
                    // runs.
                    if (calls++ == stop)
                        ::kill(::getpid(), SIGKILL);
                });
                ::_exit(0);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            const bool killed = WIFSIGNALED(status);
            const QString at = QStringLiteral("killed before file call %1").arg(stop);

            const QByteArray program = contents(path("Lumeno3"));
            QVERIFY2(program == "old program" || program == "new program", qPrintable(at));
            QVERIFY2(QFileInfo(path("Lumeno3")).isFile(), qPrintable(at));
            QVERIFY2(QFile::permissions(path("Lumeno3")) == executable, qPrintable(at));
            QCOMPARE(contents(path("Lumeno3.bak")), QByteArray("earlier backup"));

            // A payload still present means the update is unfinished, and a new window must be
            // able to complete it. With the payload gone, the checks below must hold as things
            // stand.
            if (QFile::exists(path("kvx3.dat"))) {
                Form1 form(m_dir.path());
                QVERIFY2(form.cmdInstall->isEnabled(), qPrintable(at + ": " + form.lblError->text()));
                form.cmdInstall->click();
                QCOMPARE(m_messages.last().text, QStringLiteral("Program file updated successfully!"));
            }
            QCOMPARE(contents(path("Lumeno3")), QByteArray("new program"));
            QCOMPARE(QFile::permissions(path("Lumeno3")), executable);
            QVERIFY(!QFile::exists(path("kvx3.dat")));
            // Lumeno3.bak is taken from the start, so the old program belongs under (1), whether
            // one install ran through or a second one finished the work.
            QCOMPARE(contents(path("Lumeno3(1).bak")), QByteArray("old program"));
            QCOMPARE(contents(path("Lumeno3.bak")), QByteArray("earlier backup"));
            if (!killed)
                break;
            // Bounds the loop: a child still killed with stop at 20 fails the test instead of
            // letting it run on for ever.
            QVERIFY2(stop < 20, "the install never ran to its end");
        }
    }

    void cancelChangesNothing() {
        installation();
        Form1 form(m_dir.path());
        form.show();
        form.cmdCancel->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(contents(path("Lumeno3")), QByteArray("old program"));
        QCOMPARE(contents(path("kvx3.dat")), QByteArray("new program"));
        // The two files from installation() and no other visible one, so no backup was made.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 2);
        QVERIFY(m_messages.isEmpty());
    }
};

QTEST_MAIN(TestUpdater)
#include "test_updater.moc"
