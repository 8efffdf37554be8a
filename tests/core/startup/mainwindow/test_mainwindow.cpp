/*
 * Drives the main window and the program's start-up against real data files in a temporary folder
 * and checks titles, enabled commands, messages and the files left on disk. A start-up test writes
 * kvx.ini, puts a data file in place, queues answers in the ui::TestDriver, calls Form_Load and
 * then reads what the driver recorded. The driver also stands in for the clock, the file box, help
 * and the desktop viewer. Globals, registered windows and the driver are shared by the whole
 * process, so init and cleanup renew them around each test and each data row.
 */
#include "Version.h"
#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "core/startup/Startup.h"
#include "core/startup/frmAbout.h"
#include "core/startup/frmTitle.h"
#include "core/windows/FrmAuditLog.h"
#include "platform/db/Database.h"
#include "platform/ui/TestDriver.h"

#include "support/BuildFolders.h"
#include "support/FileState.h"
#include "support/Modes.h"
#include "support/OtherUser.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// A path that cannot be opened, such as a folder or a missing file, gives an empty array, the same
// as an empty file does.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Statements as a user types them into another tool: straight to the engine, past the program.
void typeSql(const QString& file, const QStringList& statements) {
    sqlite3* db = nullptr;
    // SQLite takes the file name as bytes, so the path is encoded the way Qt encodes names for the
    // file system.
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    for (const QString& sql : statements)
        QVERIFY2(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
                 sqlite3_errmsg(db));
    sqlite3_close(db);
}

// Replaces the whole settings file. It has to run before Form_Load, which reads the settings, and
// the text goes out as Latin-1, so a folder name has to fit that character set.
void writeSettings(const QString& folder, const QString& lines) {
    QFile f(folder + QStringLiteral("/kvx.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.toLatin1());
}

// What stays on while the data file is known to be damaged: what can help.
const QStringList HelpfulWhileDamaged = {
    "MnuFileNew",  "MnuFileSelect",   "mnuFileArchive",     "mnuFileRestore", "MnuFileRepair",
    "MnuFileExit", "MnuHelpContents", "MnuHelpTechSupport", "mnuHelpAbout",
};

// Every command that works on the data file.
const QStringList DataFileCommands = {
    "mnuFileArchive",    "mnuFileCommit",   "mnuFileIgnore",  "MnuFileCompact",
    "MnuFileRepair",     "MnuDataSlides",   "MnuDataCounter", "MnuDataTestSlides",
    "mnuDataRecounts",   "mnuDataTrend",    "mnuDataAudit",   "mnuDataAuditLog",
    "MnuSystemCounters", "MnuSystemLimits", "MnuSystemData",  "mnuSystemSchemes",
};

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each data row, so
// a row starts with an empty folder, a new driver and no registered windows.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Exists only between init and cleanup. Answers are queued in it ahead of the call that shows
    // the box, and it keeps the messages, file boxes and help calls for the checks afterwards.
    std::unique_ptr<ui::TestDriver> m_ui;

    QString path(const QString& name) const { return m_dir->filePath(name); }

    void copyPrototype(const QString& name) {
        // QFile::copy refuses to overwrite, so the name must still be free in the temporary
        // folder.
        QVERIFY(QFile::copy(core::prototypePath(), path(name)));
        // The copy takes over the permissions of the prototype. They are set here so that the
        // tests can change the file even if the prototype is read-only.
        QFile(path(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // An item that is not found counts as disabled, so a mistyped name fails a check for enabled
    // but passes a check for disabled.
    static bool enabled(FrmMain& main, const QString& name) {
        QAction* item = main.findChild<QAction*>(name);
        return item && item->isEnabled();
    }

private slots:
    // The globals and registrations are cleared first because they outlive a test. The settings
    // folder is then pointed at the new temporary folder, so no kvx.ini from an earlier test is
    // read.
    void init() {
        resetGlobals();
        FrmMain::clearRegisteredWindows();
        m_dir = std::make_unique<QTemporaryDir>();
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(build::binFolder());
        ui::setHelpFolder(build::binFolder() + QStringLiteral("/help"));
        m_ui = std::make_unique<ui::TestDriver>();
        // Two seconds before midnight, so that the five-second splash in the start-up tests runs
        // over into the next day.
        m_ui->setNow(QDateTime(QDate(2024, 5, 6), QTime(23, 59, 58)));
    }

    // The driver goes before any check, so that a failed check leaves the next test a clean start.
    void cleanup() {
        // What the driver holds is copied out first because the driver is gone by the time of the
        // checks.
        const QStringList unexpected = m_ui->unexpected;
        const int pendingAnswers = m_ui->pendingAnswers();
        m_ui.reset();
        m_dir.reset();
        FrmMain::clearRegisteredWindows();
        // An unforeseen box fails the test, and so does a queued answer that was never asked for.
        // Tests can therefore prove that a prompt appeared just by queuing its answer.
        QCOMPARE(unexpected, QStringList());
        QCOMPARE(pendingAnswers, 0);
    }

    void menusHoldTheirItemsInOrder() {
        FrmMain main;
        // An entry is the item's object name, an equals sign and its text, with "-" as the text of
        // a separator. Object names are checked too because the other tests, and the registration
        // of windows, find commands by them.
        const QList<QPair<QString, QStringList>> expected = {
            {"&File",
             {"MnuFileNew=&New", "MnuFileSelect=&Select", "mnuFileArchive=&Archive",
              "mnuFileRestore=&Restore", "mnuFileCommit=C&ommit Changes", "mnuFileIgnore=&Ignore Changes",
              "MnuFileCompact=&Compact", "MnuFileRepair=R&epair", "MnuFileHyphen=-", "MnuFileExit=E&xit"}},
            {"&Data",
             {"MnuDataSlides=Reference &Slides", "MnuDataCounter=&Counter Performance",
              "MnuDataTestSlides=&Test Slides", "mnuDataRecounts=R&e-analysis of Routine Samples",
              "mnuDataTrend=T&rend Analysis", "mnuDataHyphen=-", "mnuDataAudit=&Audit Database",
              "mnuDataAuditLog=Audit &Log"}},
            {"&System",
             {"MnuSystemCounters=&Counters", "MnuSystemLimits=&Limit Values", "MnuSystemData=Data &Grid",
              "mnuSystemPrintSetup=&Print Setup", "mnuSystemSchemes=Sc&hemes", "mnuSystemOptions=&Options"}},
            {"&Help",
             {"MnuHelpContents=&Contents", "MnuHelpTechSupport=&Technical Support", "MnuHelpHyphen=-",
              "mnuHelpAbout=&About"}},
        };
        const QList<QAction*> menus = main.menuBar()->actions();
        QCOMPARE(menus.size(), expected.size());
        for (int m = 0; m < menus.size(); ++m) {
            QCOMPARE(menus[m]->text(), expected[m].first);
            QStringList items;
            for (QAction* item : menus[m]->menu()->actions())
                items << item->objectName() + QLatin1Char('=') +
                             (item->isSeparator() ? QStringLiteral("-") : item->text());
            QCOMPARE(items, expected[m].second);
        }
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno Program"));
    }

    void commandsFollowTheDataFileAndTheWindows() {
        FrmMain main;
        // No file is open yet, so the commands that need one must be off while the general ones
        // below stay on.
        for (const QString& name : DataFileCommands)
            QVERIFY2(!enabled(main, name), qPrintable(name));
        for (const char* name : {"MnuFileNew", "MnuFileSelect", "MnuFileExit", "mnuSystemPrintSetup",
                                 "MnuHelpContents", "MnuHelpTechSupport", "mnuHelpAbout"})
            QVERIFY2(enabled(main, QLatin1String(name)), name);
        QVERIFY(!main.lblNoDataFile->isHidden());

        copyPrototype(QStringLiteral("Lab.zdb"));
        main.UseSelectedDataFile(path(QStringLiteral("Lab.zdb")));
        QVERIFY(main.lblNoDataFile->isHidden());
        // These four need no registered window: init cleared the registrations, and an open data
        // file is enough to enable them.
        for (const char* name : {"mnuFileCommit", "mnuFileIgnore", "MnuFileCompact", "MnuFileRepair"})
            QVERIFY2(enabled(main, QLatin1String(name)), name);
        // Windows that are not part of the program yet stay disabled.
        QVERIFY(!enabled(main, QStringLiteral("MnuDataCounter")));
        QVERIFY(!enabled(main, QStringLiteral("mnuDataAuditLog")));

        // Opening for writing creates an empty log. Its existence is what enables the command, and
        // updateCommands makes the window look again.
        QFile(g_AuditLogPath).open(QIODevice::WriteOnly);
        main.updateCommands();
        QVERIFY(enabled(main, QStringLiteral("mnuDataAuditLog")));
        main.mnuDataAuditLog_Click();
        QCOMPARE(m_ui->filesOpened, QStringList{g_AuditLogPath});
        QVERIFY(m_ui->messages.isEmpty());
    }

    // Where no desktop program opens text files, Data > Audit Log shows the log in the program's own
    // read-only window: at its end, Ctrl+F to the Find box, Enter and F3 to the next place that holds
    // the text (from the top again after the last), F1 to its help. Only a log that cannot be read is
    // said to be impossible to show, with the reason and the log's path.
    void auditLogWithoutADesktopViewer() {
        copyPrototype(QStringLiteral("Lab.zdb"));
        FrmMain main;
        main.UseSelectedDataFile(path(QStringLiteral("Lab.zdb")));
        QByteArray log;
        for (int line = 1; line <= 300; ++line) {
            log += QByteArrayLiteral("Count no. ") + QByteArray::number(line) + QByteArrayLiteral(" density changed");
            if (line == 40 || line == 260)
                log += QByteArrayLiteral(" by the caf\xE9");
            log += QByteArrayLiteral("\r\n");
        }
        QFile file(g_AuditLogPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
        file.close();
        main.updateCommands();
        // From here on the driver acts as a desktop with no program for text files, which sends
        // the command to the program's own window.
        m_ui->viewerInstalled = false;
        QAction* command = main.findChild<QAction*>(QStringLiteral("mnuDataAuditLog"));
        QVERIFY(command->isEnabled());

        bool shown = false;
        // The handler is set before the command is triggered because the dialog is modal: trigger
        // returns only after the window has closed.
        m_ui->onModal(QStringLiteral("FrmAuditLog"), [&](QDialog* d) {
            auto* w = static_cast<FrmAuditLog*>(d);
            // A failed check returns from this lambda at once. The guard then closes the dialog,
            // without which the modal loop would go on waiting.
            const auto close = qScopeGuard([w] { w->reject(); });
            shown = true;
            // Each of the 300 lines ends in CRLF, which leaves one empty block after the last:
            // 301.
            QCOMPARE(w->txtLog->blockCount(), 301);
            QCOMPARE(w->txtLog->document()->findBlockByNumber(39).text(),
                     QStringLiteral("Count no. 40 density changed by the caf\u00E9"));
            const QScrollBar* bar = w->txtLog->verticalScrollBar();
            // Without something to scroll both values would be 0 and the comparison below would
            // prove nothing.
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value(), bar->maximum());
            QWidget* focus = w->focusWidget();
            QCOMPARE(focus, w->txtLog);
            QTest::keyClicks(focus, QStringLiteral("x"));
            // In the window each CRLF counts as one character, so the text is 300 shorter than the
            // log. An x taken in by the read-only box would make it one longer.
            QCOMPARE(w->txtLog->toPlainText().size(), log.size() - 300);

            QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
            QCOMPARE(w->focusWidget(), w->txtFind);
            // The capitals show that the search ignores case, for the accented letter too.
            QTest::keyClicks(w->txtFind, QStringLiteral("CAF\u00C9"));
            QTest::keyClick(w->txtFind, Qt::Key_Return);
            QCOMPARE(w->txtLog->textCursor().blockNumber(), 39);
            QCOMPARE(w->txtLog->textCursor().selectedText(), QStringLiteral("caf\u00E9"));
            QTest::keyClick(w->txtFind, Qt::Key_F3);
            QCOMPARE(w->txtLog->textCursor().blockNumber(), 259);
            QTest::keyClick(w->txtFind, Qt::Key_F3);
            QCOMPARE(w->txtLog->textCursor().blockNumber(), 39);
            QCOMPARE(m_ui->beeps, 0);

            // With the old text selected, typing replaces it instead of adding to it.
            w->txtFind->selectAll();
            QTest::keyClicks(w->txtFind, QStringLiteral("no such line"));
            QTest::keyClick(w->txtFind, Qt::Key_Return);
            QCOMPARE(m_ui->beeps, 1);
            // A search without a result leaves the cursor where it was and names the text in
            // lblFound.
            QCOMPARE(w->txtLog->textCursor().blockNumber(), 39);
            QVERIFY(w->lblFound->text().contains(QStringLiteral("no such line")));

            QTest::keyClick(w->txtFind, Qt::Key_F1);
            QVERIFY(!m_ui->helpShown.isEmpty());
            QCOMPARE(m_ui->helpShown.first(), 262);
            QTest::mouseClick(w->cmdClose, Qt::LeftButton);
            QVERIFY(!w->isVisible());
        });
        command->trigger();
        // The checks inside the handler count only if it ran; without this the test would pass
        // when no window opened.
        QVERIFY(shown);
        QCOMPARE(file.size(), log.size());
        QVERIFY(m_ui->messages.isEmpty());

        // A log that cannot be read: the message says so and names it.
        QVERIFY(QFile::remove(g_AuditLogPath));
        // A folder at the log's path exists but cannot be read as a file. This works for the
        // superuser too, whom file permissions would not stop.
        QVERIFY(QDir().mkpath(g_AuditLogPath));
        m_ui->answer(ui::Result::OK);
        command->trigger();
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY2(m_ui->messages[0].text.startsWith(QLatin1String("The audit log cannot be shown: it cannot be read (")),
                 qPrintable(m_ui->messages[0].text));
        QVERIFY(m_ui->messages[0].text.endsWith(g_AuditLogPath));
        // An empty folder is enough to remove with rmdir, which also shows that the failed command
        // put nothing in it.
        QVERIFY(QDir().rmdir(g_AuditLogPath));
    }

    void windowCommandsOpenRegisteredWindows() {
        QStringList opened;
        // The registrations come before the window and the data file, so the commands are enabled
        // from the moment the file is in use.
        FrmMain::registerWindow(QStringLiteral("MnuDataCounter"), [&](QWidget*) { opened << "counter"; });
        // The mode is noted at the moment the window opens: "A" shows that the click set g_Mode
        // before calling the handler, not after.
        FrmMain::registerWindow(QStringLiteral("mnuFileArchive"), [&](QWidget*) { opened << modeCode(g_Mode); });
        FrmMain::registerWindow(QStringLiteral("mnuDataAudit"), [&](QWidget*) { opened << "audit"; });
        FrmMain::registerWindow(QStringLiteral("MnuSystemData"), [&](QWidget*) { opened << "grid"; });
        copyPrototype(QStringLiteral("Lab.zdb"));
        FrmMain main;
        main.UseSelectedDataFile(path(QStringLiteral("Lab.zdb")));
        QVERIFY(enabled(main, QStringLiteral("MnuDataCounter")));
        QVERIFY(!enabled(main, QStringLiteral("MnuDataSlides")));

        main.MnuDataCounter_Click();
        main.mnuFileArchive_Click();
        // No to the audit question must keep the audit window shut, which the missing "audit" in
        // the list below confirms.
        m_ui->answer(ui::Result::No);
        main.MnuDataAudit_Click();
        QCOMPARE(m_ui->messages.last().text,
                 QStringLiteral("You are about to audit the database.\nDo you wish to continue?"));
        // The data grid asks for a password first. Cancelling the prompt leaves the grid closed,
        // so only the counter and the archive entries are in the list.
        m_ui->onModal(QStringLiteral("FrmPassword"), [](QDialog* prompt) {
            prompt->findChild<QPushButton*>(QStringLiteral("CmdCancel"))->click();
        });
        main.MnuSystemData_Click();
        QCOMPARE(opened, QStringList({"counter", "A"}));

        // The password accepted (none is set in a new file): the grid opens.
        m_ui->onModal(QStringLiteral("FrmPassword"), [](QDialog* prompt) {
            prompt->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        main.MnuSystemData_Click();
        QCOMPARE(opened, QStringList({"counter", "A", "grid"}));
    }

    void startupWithoutSettingsOrDataFile() {
        FrmMain main;
        m_ui->answer(ui::Result::OK);
        // An empty name stands for a file box that was cancelled, so start-up ends without a data
        // file.
        m_ui->answerFile(QString());
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 1);
        QCOMPARE(
            m_ui->messages[0].text,
            QStringLiteral("Data file not found or invalid.\n\nClick OK then select database from list."));
        QCOMPARE(m_ui->messages[0].icon, ui::Icon::Critical);
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Error"));
        QCOMPARE(m_ui->fileBoxes.size(), 1);
        QCOMPARE(m_ui->fileBoxes[0].title, QStringLiteral("Open Database"));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno Program"));
        QVERIFY(!main.hasDataFile());
        QVERIFY(!main.lblNoDataFile->isHidden());
        for (const QString& name : DataFileCommands)
            QVERIFY2(!enabled(main, name), qPrintable(name));
        // The limits come from a data file, so with none open this one stays empty.
        QVERIFY(g_UPVL.isEmpty());
    }

    // A message box without a title of its own carries the program's title, not the executable's name.
    void startupNamesTheProgram() {
        m_ui->answer(ui::Result::OK);
        m_ui->answerFile(QString());
        // core::Main hands over a main window that the test has to delete, which the unique_ptr
        // does, before cleanup takes the driver away.
        std::unique_ptr<FrmMain> main(core::Main());
        QVERIFY(main);
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral(LUMENO_TITLE));
    }

    void startupWithDataFile() {
        // The settings give the folder with a closing slash and the database without its
        // extension; start-up puts them together as Lab.zdb.
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Lab.zdb"));
        db::Database::open(path(QStringLiteral("Lab.zdb")))
            ->execute(QStringLiteral("UPDATE Vals SET UPVL=2.5"));
        FrmMain main;
        const qint64 t0 = ui::monotonicMs();
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 0);
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
        // Taking the baseline is part of start-up: Lab.bak holds the same content as the data
        // file.
        QCOMPARE(contentOf(path(QStringLiteral("Lab.bak"))), contentOf(path(QStringLiteral("Lab.zdb"))));
        QCOMPARE(g_UPVL, QStringLiteral("2.5"));
        QVERIFY(main.hasDataFile());
        // The splash stays for five seconds from the start, across midnight too.
        QCOMPARE(ui::monotonicMs() - t0, qint64(5000));
    }

    // A data folder the user may not write: the start-up names the file that cannot be written and says
    // that its folder is the cause, and so does a later write to the data file (the engine keeps its
    // journal beside the file), where the engine itself says only "unable to open database file".
    void startupInAFolderThatCannotBeWritten() {
        if (::geteuid() == 0) // the superuser writes to folders whatever their permissions
            return verifyAsNobody();
        // Only this subfolder is locked. The settings file stays in the folder above, which
        // remains writable.
        const QString data = path(QStringLiteral("data"));
        QVERIFY(QDir().mkdir(data));
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(data));
        copyPrototype(QStringLiteral("data/Lab.zdb"));
        // The lock comes after the copy, which needs a writable folder. Read and execute still let
        // the program list the folder and open the file in it, but not create another one.
        QVERIFY(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Write permission is given back however the test ends, so that the temporary folder can
        // be removed in cleanup.
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(data,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        const QString cause = QStringLiteral("its folder '%1' cannot be written").arg(data);
        FrmMain main;
        // The baseline is what fails here. Ignore lets the start go on, so the title below still
        // names the file.
        m_ui->answer(ui::Result::Ignore);
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 1);
        const QString text = m_ui->messages[0].text;
        QVERIFY2(text.contains(QStringLiteral("'%1/Lab.bak' cannot be written").arg(data)) &&
                     text.contains(cause),
                 qPrintable(text));
        // The message has to speak of Lab.bak, the file the user knows, and not of a working name.
        QVERIFY2(!text.contains(QStringLiteral("~lumeno3-")), qPrintable(text));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
        // Hidden files are listed as well, so a leftover journal or partial copy would show up.
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{"Lab.zdb"});
        try {
            db::Database::open(data + QStringLiteral("/Lab.zdb"))
                ->execute(QStringLiteral("UPDATE Vals SET UPVL=1"));
            // Reached only if the update went through. The expected course is the exception, whose
            // text must give both the file and the folder as the cause.
            QFAIL("the write was not refused");
        } catch (const err::AppError& e) {
            QVERIFY2(e.description().contains(QStringLiteral("'%1/Lab.zdb' cannot be written").arg(data)) &&
                         e.description().contains(cause),
                     qPrintable(e.description()));
        }
    }

    // A file that is there but cannot be used is said once, by name and with the reason, and asked for
    // again as a missing one is; the main window then names no file, nothing is copied from it and the
    // file stays as it was.
    void startupOnAFileThatCannotBeUsed_data() {
        // The kind selects how the test body builds Notes.zdb; why is the text that must follow
        // the quoted path in the message.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("a text file") << "text" << QStringLiteral("is not a data file: it holds no database");
        QTest::newRow("no permission to read")
            << "unreadable" << QStringLiteral("cannot be read (Permission denied)");
        QTest::newRow("a folder") << "folder" << QStringLiteral("is a folder, not a data file");
        QTest::newRow("another program's database")
            << "foreign" << QStringLiteral("is a database, but no Lumeno 3 data file");
        QTest::newRow("a dropped table")
            << "dropped" << QStringLiteral("lacks the table Slides, which the program");
        QTest::newRow("a renamed table and column")
            << "renamed"
            << QStringLiteral("lacks the table Rules and the column CountData.Area, which the program");
    }
    void startupOnAFileThatCannotBeUsed() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0) // the superuser reads files whatever their permissions
            return verifyAsNobody();
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Notes\r\n").arg(m_dir->path()));
        const QString notes = path(QStringLiteral("Notes.zdb"));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(notes));
        } else if (kind == QLatin1String("text") || kind == QLatin1String("unreadable")) {
            QFile f(notes);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The unreadable file begins as an SQLite file does, so what the message blames has to
            // be the permission and not the content.
            f.write(kind == QLatin1String("text") ? "Shopping list\r\n" : "SQLite format 3");
        } else if (kind == QLatin1String("foreign")) {
            // A sound SQLite database, but with none of the program's tables.
            typeSql(notes, {"CREATE TABLE Recipes (Name TEXT)"});
        } else {
            copyPrototype(QStringLiteral("Notes.zdb"));
            // The last two kinds start from a good data file. One loses a table; the other has a
            // table and a column renamed, and both must be named in one message.
            typeSql(notes, kind == QLatin1String("dropped")
                                   ? QStringList{"DROP TABLE Slides"}
                                   : QStringList{"ALTER TABLE Rules RENAME TO Rules2",
                                                 "ALTER TABLE CountData RENAME COLUMN Area TO Ar"});
        }
        // Done after writing, because with write permission alone the file can no longer be read.
        if (kind == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(notes, QFileDevice::WriteOwner));
        // Taken before the start, to show at the end that looking at the file did not change it.
        const QByteArray before = readBytes(notes);
        FrmMain main;
        m_ui->answer(ui::Result::OK);
        m_ui->answerFile(QString());
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 1);
        const QString text = m_ui->messages[0].text;
        // The path in quotes and the reason must stand side by side, so a message that names the
        // wrong file fails.
        QVERIFY2(text.contains(QStringLiteral("'%1' ").arg(notes) + why), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Click OK then select a data file from the list.")),
                 qPrintable(text));
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Error"));
        QCOMPARE(m_ui->fileBoxes.size(), 1);
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno Program"));
        QVERIFY(!main.hasDataFile());
        for (const QString& name : DataFileCommands)
            QVERIFY2(!enabled(main, name), qPrintable(name));
        // A baseline copied from an unusable file could later be brought back by Ignore Changes,
        // so none may exist.
        QVERIFY(!QFile::exists(path(QStringLiteral("Notes.bak"))));
        QCOMPARE(readBytes(notes), before);

        // A good file chosen then is used.
        copyPrototype(QStringLiteral("Lab.zdb"));
        // The cancelled file box left the settings naming Notes, so a second start meets the same
        // file and reports it again. That makes two messages in all; this time the file box gets a
        // good file.
        FrmMain again;
        m_ui->answer(ui::Result::OK);
        m_ui->answerFile(path(QStringLiteral("Lab.zdb")));
        again.Form_Load();
        QCOMPARE(m_ui->messages.size(), 2);
        QCOMPARE(again.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
        QVERIFY(again.hasDataFile());
    }

    // A header that gives what no engine of this kind wrote is damage that Repair reads past: the
    // start names the file and the fault once, with OK alone, and points to File > Repair, takes no
    // baseline of it and leaves it as it was. Until Repair only what can help is offered, and the main
    // window says why; Repair then brings back its rows and the commands.
    void startupOnADamagedHeader_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        // The placeholder is left open here because the folder is made anew for each row; the test
        // fills in the path.
        const QString file = QStringLiteral("The file '%1' is damaged: ");
        const QString engine = QStringLiteral("The data file '%1' is damaged (");
        QTest::newRow("an invalid page size")
            << 16 << QByteArray("\x01\x23", 2)
            << file + QStringLiteral("its header gives an invalid page size (291)");
        QTest::newRow("write version 9")
            << 18 << QByteArray("\x09", 1)
            << file + QStringLiteral("its header gives an unknown write version (9)");
        QTest::newRow("schema format 9")
            << 44 << QByteArray("\0\0\0\x09", 4)
            << file + QStringLiteral("its header gives an unknown schema format (9)");
        QTest::newRow("text encoding 7")
            << 56 << QByteArray("\0\0\0\x07", 4)
            << file + QStringLiteral("its header gives an unknown text encoding (7)");
        // Damage the header check cannot see: the engine finds it when it reads the list of tables.
        QTest::newRow("text encoding 2") << 56 << QByteArray("\0\0\0\x02", 4) << engine;
        // The file header takes the first 100 bytes; the rest of the first 4096-byte page is
        // overwritten, and the header stays sound.
        QTest::newRow("page 1 garbage") << 100 << QByteArray(4096 - 100, '\x5a') << engine;
        // A sound header and list of tables, and a table's page zeroed: only the check of the baseline's
        // copy reads that page.
        QTest::newRow("a zeroed table page")
            << 4096 << QByteArray(4096, '\0')
            << QStringLiteral(
                   "The data file '%1' is damaged: the data file engine's check of its pages found");
    }
    void startupOnADamagedHeader() {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        // A command without a registered window is off anyway. Registering one for each of these
        // makes sure that a disabled command is disabled because of the damage.
        for (const QString& command : DataFileCommands + QStringList{"mnuFileRestore", "mnuSystemOptions"})
            FrmMain::registerWindow(command, [](QWidget*) {});
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Lab.zdb"));
        const QString lab = path(QStringLiteral("Lab.zdb"));
        {
            // ReadWrite keeps the rest of the file, where WriteOnly would empty it. The enclosing
            // block closes the file, so the bytes are on disk before they are read back.
            QFile f(lab);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size());
        }
        const QByteArray before = readBytes(lab);
        FrmMain main;
        m_ui->answer(ui::Result::OK);
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 1);
        const QString text = m_ui->messages[0].text;
        QVERIFY2(text.startsWith(said.arg(lab)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Choose File > Repair")), qPrintable(text));
        // SQLite's integrity check heads its report with asterisks, and that raw heading must not
        // reach the user.
        QVERIFY2(!text.contains(QStringLiteral("***")), qPrintable(text));
        QCOMPARE(m_ui->messages[0].buttons, ui::Buttons::OK);
        // Unlike a file that cannot be used, a damaged one is kept as the current file: no other
        // is asked for, and the title names it.
        QVERIFY(m_ui->fileBoxes.isEmpty());
        QVERIFY(!QFile::exists(path(QStringLiteral("Lab.bak"))));
        QCOMPARE(readBytes(lab), before);
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
        // Collects the names of the enabled commands, leaving out separators and the menus
        // themselves. Sorting makes the list independent of the order in which Qt finds the items.
        const auto commandsOn = [&main] {
            QStringList on;
            for (QAction* item : main.findChildren<QAction*>()) {
                if (!item->objectName().isEmpty() && !item->isSeparator() && !item->menu() &&
                    item->isEnabled())
                    on << item->objectName();
            }
            on.sort();
            return on;
        };
        QStringList helpful = HelpfulWhileDamaged;
        helpful.sort();
        // The lists must be equal, so a command left on by mistake fails the test just as a
        // missing one does.
        QCOMPARE(commandsOn(), helpful);
        QVERIFY(!main.lblDamagedFile->isHidden());
        QVERIFY2(main.lblDamagedFile->text().contains(lab) &&
                     main.lblDamagedFile->text().contains(QStringLiteral("File > Repair")),
                 qPrintable(main.lblDamagedFile->text()));

        // Repair through its menu item.
        m_ui->answer(ui::Result::OK);
        // Triggering the menu item has no effect while it is disabled, so this also proves that
        // Repair can be reached in the damaged state.
        main.findChild<QAction*>(QStringLiteral("MnuFileRepair"))->trigger();
        QCOMPARE(m_ui->messages.size(), 2);
        QCOMPARE(m_ui->messages[1].title, QStringLiteral("Repair"));
        QVERIFY(main.lblDamagedFile->isHidden());
        for (const QString& name : DataFileCommands)
            QVERIFY2(enabled(main, name) || name == QLatin1String("mnuDataAuditLog"), qPrintable(name));
        // Repair keeps the damaged file beside the new one, byte for byte, so nothing is lost if
        // the repair falls short.
        QCOMPARE(readBytes(lab + QStringLiteral(".damaged")), before);
        auto repaired = db::Database::open(lab, true);
        // SQLite answers "ok" when it finds no fault. The count below then checks that the single
        // settings row came through.
        QCOMPARE(repaired->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(repaired->scalar(QStringLiteral("Select count(*) from Vals")).toInt(), 1);
        repaired->close();
    }

    // Typed SQL deleted the settings row: the limits cannot be read and the file cannot be brought up to
    // date, and both say why; no upgrade is offered.
    void startupOnAFileThatLostItsSettingsRow() {
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Lab.zdb"));
        db::Database::open(path(QStringLiteral("Lab.zdb")))->execute(QStringLiteral("DELETE FROM Vals"));
        FrmMain main;
        // The answers are used in order: Ignore for the limits that cannot be read, then OK for
        // the file that cannot be brought up to date.
        m_ui->answer(ui::Result::Ignore);
        m_ui->answer(ui::Result::OK);
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 2);
        for (const ui::RecordedMessage& m : std::as_const(m_ui->messages))
            QVERIFY2(m.text.contains(QStringLiteral("has lost its settings row")), qPrintable(m.text));
        QCOMPARE(m_ui->messages[0].title, QStringLiteral("Error 3021/34"));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
    }

    // A data file the user may read but not write opens; a write to it names the file and the cause.
    void dataFileThatCannotBeWritten() {
        if (::geteuid() == 0) // the superuser writes files whatever their permissions
            return verifyAsNobody();
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Lab.zdb"));
        const QString lab = path(QStringLiteral("Lab.zdb"));
        // Only the file is read-only. Its folder stays writable, so the baseline can still be made
        // and the start shows no message.
        QVERIFY(QFile::setPermissions(lab, QFileDevice::ReadOwner));
        FrmMain main;
        main.Form_Load();
        QCOMPARE(m_ui->messages.size(), 0);
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
        try {
            db::Database::open(lab)->execute(QStringLiteral("UPDATE Vals SET UPVL=1"));
            QFAIL("the write was not refused");
        } catch (const err::AppError& e) {
            // The number tells a read-only file apart from other failures; the text then has to
            // name the file and the reason.
            QCOMPARE(e.number(), int(err::ReadOnlyDatabase));
            QVERIFY2(e.description().contains(
                         QStringLiteral("'%1' cannot be changed (Permission denied)").arg(lab)) &&
                         e.description().contains(QStringLiteral("may read it but not write it")),
                     qPrintable(e.description()));
        }
    }

    // The baseline of a current file is copied while the splash shows: a copy that fails is told before
    // the five seconds are up, and the start goes on after Ignore.
    void startupTakesTheBaselineWhileTheSplashShows() {
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Lab.zdb"));
        // A folder with the name of the baseline makes the copy fail, whatever the user's
        // permissions are.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Lab.bak")));
        FrmMain main;
        const qint64 t0 = ui::monotonicMs();
        // The starting value of -1 cannot be mistaken for a time, so the check for 0 fails if no
        // message is shown.
        qint64 toldAt = -1;
        m_ui->whileMessageShown = [&](const ui::RecordedMessage&) { toldAt = ui::monotonicMs() - t0; };
        m_ui->answer(ui::Result::Ignore);
        main.Form_Load();
        // The callback refers to local variables of this test, while the driver lives on until
        // cleanup, so it is taken out before they go.
        m_ui->whileMessageShown = nullptr;
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(m_ui->messages.first().title.startsWith(QStringLiteral("Error ")));
        QCOMPARE(toldAt, qint64(0));
        // The failed copy and its message neither shorten nor lengthen the splash: the start still
        // takes 5000 ms in all.
        QCOMPARE(ui::monotonicMs() - t0, qint64(5000));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Lab.zdb]"));
    }

    // Ignore Changes must never bring back a file of the older layout over the upgraded one.
    void startupTakesTheBaselineAfterTheUpgrade() {
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Lab\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Lab.zdb"));
        db::Database::open(path(QStringLiteral("Lab.zdb")))
            ->execute(QStringLiteral("UPDATE Vals SET FileVersion=31"));
        FrmMain main;
        // Yes accepts the upgrade, and OK closes the message titled Update that follows it.
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::OK);
        main.Form_Load();
        QCOMPARE(m_ui->messages.last().title, QStringLiteral("Update"));
        const auto baseline = db::Database::open(path(QStringLiteral("Lab.bak")), true);
        // A baseline taken before the upgrade would still hold 31.
        QCOMPARE(baseline->scalar(QStringLiteral("SELECT FileVersion FROM Vals")).toInt(), 32);
    }

    void startupAdoptsTheFileChosenForAMissingOne() {
        writeSettings(m_dir->path(), QStringLiteral("Path=%1/\r\nDatabase=Gone\r\n").arg(m_dir->path()));
        copyPrototype(QStringLiteral("Other.zdb"));
        db::Database::open(path(QStringLiteral("Other.zdb")))
            ->execute(QStringLiteral("UPDATE Vals SET FileVersion=31"));
        FrmMain main;
        // In order of use: OK for the missing file, the file box, then No to the upgrade twice.
        m_ui->answer(ui::Result::OK);
        m_ui->answerFile(path(QStringLiteral("Other.zdb")));
        m_ui->answer(ui::Result::No);
        m_ui->answer(ui::Result::No);
        main.Form_Load();
        // The adoption checks the version, and the start-up checks it again: a declined upgrade is
        // offered a second time.
        QCOMPARE(m_ui->messages.size(), 3);
        QCOMPARE(m_ui->messages[1].text, m_ui->messages[2].text);
        QVERIFY(m_ui->messages[2].text.startsWith(QLatin1String("The current data file is out of date")));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Other.zdb]"));
        QVERIFY(QFile::exists(path(QStringLiteral("Other.bak"))));
        // The settings now name the chosen file, without its extension, so the next start finds it
        // directly.
        QVERIFY(readBytes(core::settingsFilePath()).contains("Database=Other"));
        QVERIFY(!enabled(main, QStringLiteral("MnuDataCounter")));
        // Declining the upgrade does not close the file: it stays in use, with its baseline beside
        // it.
        QVERIFY(enabled(main, QStringLiteral("mnuFileCommit")));
    }

    // A file in another folder, whose name has a space: paths, settings, baseline and the Audit Log
    // command follow it, and the log goes to the viewer as one argument.
    void selectAdoptsAFileInAnotherFolder() {
        copyPrototype(QStringLiteral("Lab.zdb"));
        FrmMain main;
        main.UseSelectedDataFile(path(QStringLiteral("Lab.zdb")));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Other data")));
        copyPrototype(QStringLiteral("Other data/Site B.zdb"));
        // The log is made before the file is selected, because the selection decides whether the
        // Audit Log command is on.
        QFile log(path(QStringLiteral("Other data/Site B.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();

        m_ui->answerFile(path(QStringLiteral("Other data/Site B.zdb")));
        main.MnuFileSelect_Click();
        QCOMPARE(m_ui->fileBoxes.size(), 1);
        QCOMPARE(m_ui->fileBoxes[0].title, QStringLiteral("Open Database"));
        // The file box opens on the file now in use.
        QCOMPARE(m_ui->fileBoxes[0].fileName, path(QStringLiteral("Lab.zdb")));
        QCOMPARE(g_DataFolder, path(QStringLiteral("Other data/")));
        QCOMPARE(g_DataFileName, QStringLiteral("Site B.zdb"));
        QCOMPARE(g_AuditLogPath, path(QStringLiteral("Other data/Site B.log")));
        QCOMPARE(main.windowTitle(), QStringLiteral("Lumeno 3 - [Site B.zdb]"));
        QVERIFY(QFile::exists(path(QStringLiteral("Other data/Site B.bak"))));
        const QByteArray ini = readBytes(core::settingsFilePath());
        // The line ending is part of the comparison, so a name cut off at the space, or with the
        // extension left on, would fail.
        QVERIFY(ini.contains("Database=Site B\r\n"));
        QVERIFY(ini.contains("Path=" + path(QStringLiteral("Other data/")).toUtf8() + "\r\n"));

        QVERIFY(enabled(main, QStringLiteral("mnuDataAuditLog")));
        main.mnuDataAuditLog_Click();
        QCOMPARE(m_ui->filesOpened, QStringList{path(QStringLiteral("Other data/Site B.log"))});

        // Back to a file without a log: the command is disabled again.
        m_ui->answerFile(path(QStringLiteral("Lab.zdb")));
        main.MnuFileSelect_Click();
        QVERIFY(!enabled(main, QStringLiteral("mnuDataAuditLog")));
    }

    void helpAndAbout() {
        FrmMain main;
        main.MnuHelpContents_Click();
        QTest::keyClick(&main, Qt::Key_F1);
        // The menu item and the F1 key lead to the same help page, once each.
        QCOMPARE(m_ui->helpShown, QList<int>({100, 100}));
        main.MnuHelpTechSupport_Click();
        QVERIFY(m_ui->helpTopicsShown.contains(QStringLiteral("TechnicalSupport.htm")));

        QStringList shown;
        // The box is modal, so its texts are read in the handler, and the click on OK is what lets
        // the menu call return.
        m_ui->onModal(QStringLiteral("frmAbout"), [&](QDialog* box) {
            shown << box->windowTitle() << box->findChild<QLabel*>(QStringLiteral("lblTitle"))->text()
                  << box->findChild<QLabel*>(QStringLiteral("lblVersion"))->text();
            box->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        main.mnuHelpAbout_Click();
        QCOMPARE(shown, QStringList({"About Lumeno 3", "Lumeno 3", "Version " LUMENO_VERSION_TEXT}));
    }

    void splashClosesOnActivationAndExitAsksNothing() {
        // Made with new and not deleted here, because the main window takes over the splash and
        // gets rid of it.
        auto* splash = new frmTitle;
        QCOMPARE(splash->lblVersion->text(), QStringLiteral("v " LUMENO_VERSION_TEXT));
        QCOMPARE(splash->LblCompany->text(), QStringLiteral("Lumeno 3"));
        // A QPointer turns null when its object is deleted, so the test can ask about the splash
        // without touching freed memory.
        QPointer<frmTitle> alive(splash);
        splash->show();
        FrmMain main;
        main.setSplash(splash);
        main.show();
        main.Form_Activate();
        QVERIFY(!splash->isVisible());
        // The splash is hidden at once but may be deleted only when events are next handled;
        // QTRY_VERIFY keeps handling them until the pointer is null.
        QTRY_VERIFY(alive.isNull());
        // Without a data file there is nothing to keep or discard, so leaving closes the window
        // with no question.
        main.MnuFileExit_Click();
        QVERIFY(!main.isVisible());
        QCOMPARE(m_ui->messages.size(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
