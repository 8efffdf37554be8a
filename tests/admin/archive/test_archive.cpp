// Archive and restore of data files: what is copied, what is asked, and that a failure at any step
// leaves every file whole.

#include "admin/FrmArchive.h"
#include "core/globals.h"
#include "core/settings/Settings.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "support/FaultVfs.h"
#include "support/Prototype.h"
#include "support/WorkFiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A data file that carries a mark of its own (its UPVL limit), so that copies can be told apart.
void makeDataFile(const QString& path, double mark) {
    // The prototype is copied only when nothing is at the path. A second call on the same file
    // therefore just changes its mark, which the round trip test uses to turn a.zdb from 1 into 9.
    if (!QFileInfo::exists(path))
        copyPrototypeOrStop(path);
    auto database = db::Database::open(path);
    database->execute(QStringLiteral("UPDATE Vals SET UPVL = ?"), {mark});
    database->close();
}

// The mark of a whole, healthy data file; -1 when the file is missing or damaged.
double markOf(const QString& path) {
    if (!QFileInfo(path).isFile())
        return -1;
    // A damaged file may fail at the open, at the check or at the query, and each of these ends as
    // -1. The tests give marks of 0 and above, so -1 cannot be mistaken for a mark.
    try {
        auto database = db::Database::open(path, true);
        if (database->scalar(QStringLiteral("PRAGMA quick_check")).toString() != QLatin1String("ok"))
            return -1;
        const double mark = database->scalar(QStringLiteral("SELECT UPVL FROM Vals")).toDouble();
        database->close();
        return mark;
    } catch (...) {
        return -1;
    }
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that must
// tell them apart has to check that the file exists.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList selected(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected())
            names << list->item(i)->text();
    return names;
}

// Sets the state of every item, so whatever the window preselected is cleared unless it is named.
// A name that is not in the list is passed over silently.
void select(QListWidget* list, const QStringList& names) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

} // namespace

class TestArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data, m_archive; // folders, ending with '/'

    QString data(const QString& name) const { return m_data + name; }
    QString archived(const QString& name) const { return m_archive + name; }
    // An ini file that cannot be opened gives an empty list, so a check for a line in it fails
    // instead of passing by accident.
    QStringList iniLines() const {
        QFile f(m_dir->filePath("kvx.ini"));
        return f.open(QIODevice::ReadOnly) ? text::splitLines(text::fromCp1252(f.readAll())) : QStringList();
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The closing slash matters: data() and archived() simply append the file name, and the
        // tests compare these strings with the paths the window reports.
        m_data = m_dir->filePath("data/");
        m_archive = m_dir->filePath("archive/");
        QVERIFY(QDir().mkpath(m_data) && QDir().mkpath(m_archive));
        core::setSettingsFolder(m_dir->path());
        QFile ini(m_dir->filePath("kvx.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("Database=data\r\nPath=" + m_data.toUtf8() + "\r\nArchive=" + m_archive.toUtf8() + "\r\n");
        // Closing writes out the buffered text, which has to be on disk before ReadSettings reads
        // the file.
        ini.close();
        // The globals are cleared first and then filled from this test's ini file, so no value of
        // an earlier test lives on.
        resetGlobals();
        core::ReadSettings();
        makeDataFile(data("data.zdb"), 3);
        makeDataFile(data("a.zdb"), 1);
        makeDataFile(data("b.zdb"), 2);
    }
    void cleanup() {
        // Qt Test runs cleanup even after a check has failed and left the test early. The hook has
        // to go here because it may refer to local variables of the test that has just ended.
        files::setFaultHook({});
        core::setSettingsFolder(QString());
        m_dir.reset();
        resetGlobals();
    }

    // Archived files come back as they were archived, as whole compacted files; work files that an
    // interrupted copy left in the destination go.
    void archiveAndRestoreRoundTrip() {
        // The leftover is a complete data file with a mark of 99, named as a work file of a.zdb.
        // It would show in the marks if its contents were taken for an archived file.
        const QString leftOver =
            archived(workfiles::workName(QStringLiteral("a.zdb"), QStringLiteral("compact"),
                                         files::thisComputer(), workfiles::endedProcessId()));
        makeDataFile(leftOver, 99);
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        g_Mode = Mode::Archive;
        {
            FrmArchive w;
            QCOMPARE(w.windowTitle(), QStringLiteral("Archive Database"));
            QCOMPARE(w.dirPath(), m_archive);
            QCOMPARE(selected(w.File1), QStringList{"data.zdb"});
            // This also deselects data.zdb, so two files are archived and not three.
            select(w.File1, {"a.zdb", "b.zdb"});
            w.CmdOk->click();
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }
        QCOMPARE(markOf(archived("a.zdb")), 1.0);
        QCOMPARE(markOf(archived("b.zdb")), 2.0);
        QVERIFY(!QFileInfo::exists(leftOver));
        // Hidden files are listed as well, so a work file with a leading dot would be noticed.
        QCOMPARE(QDir(m_archive).entryList(QDir::Files | QDir::Hidden), QStringList({"a.zdb", "b.zdb"}));
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text, QStringLiteral("2 file archived successfully."));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Archive"));
        QCOMPARE(driver.messages[0].icon, ui::Icon::Information);
        QCOMPARE(g_ArchivePath.toString(), m_archive);
        QVERIFY(iniLines().contains("Archive=" + m_archive));

        // The file in the data folder now differs from its archived copy: 9 here, 1 there. Reading
        // 1 after the restore proves that the file was really replaced, while b.zdb, which is not
        // selected, must keep its 2.
        makeDataFile(data("a.zdb"), 9);
        driver.clearRecord();
        // Answers are queued in the order of the messages: Yes for the overwrite question, OK for
        // the closing message.
        driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::OK);
        g_Mode = Mode::Restore;
        {
            FrmArchive w;
            QCOMPARE(w.windowTitle(), QStringLiteral("Restore Database"));
            QCOMPARE(w.lblFile->text(), QStringLiteral("&File to restore"));
            QCOMPARE(w.filePath(), m_archive);
            select(w.File1, {"a.zdb"});
            w.CmdOk->click();
        }
        QCOMPARE(driver.messages.size(), 2);
        QCOMPARE(driver.messages[0].text,
                 "File " + data("a.zdb") + " exists. Do you want to overwrite this file?");
        QCOMPARE(driver.messages[0].title, QStringLiteral("Restore"));
        QCOMPARE(driver.messages[0].buttons, ui::Buttons::YesNoCancel);
        QCOMPARE(driver.messages[1].text, QStringLiteral("1 file restored successfully."));
        QCOMPARE(markOf(data("a.zdb")), 1.0);
        QCOMPARE(markOf(data("b.zdb")), 2.0);
    }

    void sameLocationRefused_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // The rows reach the data folder by different spellings: without the closing slash,
        // through a dot step and through a link. A plain comparison of the path texts would miss
        // them.
        QTest::newRow("archive to the data folder") << Mode::Archive << "data"
                                                    << "Cannot archive to same location";
        QTest::newRow("through dot steps") << Mode::Archive << "data/../data"
                                           << "Cannot archive to same location";
        QTest::newRow("through a link") << Mode::Archive << "link"
                                        << "Cannot archive to same location";
        QTest::newRow("restore from the data folder") << Mode::Restore << "link"
                                                      << "Cannot restore to same location";
    }
    void sameLocationRefused() {
        QFETCH(Mode, mode);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // cleanPath takes the closing slash off the link's target.
        QVERIFY(QFile::link(QDir::cleanPath(m_data), m_dir->filePath("link")));
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        g_Mode = mode;
        FrmArchive w;
        // The window is shown so that the visibility check at the end means something: a refusal
        // must leave it open for another choice.
        w.show();
        w.setDirPath(m_dir->filePath(folder));
        select(w.File1, {"a.zdb"});
        w.CmdOk->click();
        QCOMPARE(driver.beeps, 1);
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text, message);
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
        QCOMPARE(driver.messages[0].icon, ui::Icon::Exclamation);
        QVERIFY(w.isVisible());
        QCOMPARE(markOf(data("a.zdb")), 1.0);
    }

    // A file that exists in the destination is replaced only when the user agrees or the box is
    // ticked; Cancel stops at once and keeps the window open.
    void existingFiles_data() {
        // aMark and bMark are the marks expected in the archive afterwards. The archive starts
        // with an a.zdb marked 5 and no b.zdb, so for a.zdb 5 means kept and 1 means replaced, and
        // for b.zdb 2 means copied and -1 means never made.
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("answer");
        QTest::addColumn<double>("aMark");
        QTest::addColumn<double>("bMark");
        QTest::addColumn<QString>("last");
        QTest::newRow("No skips it") << false << int(ui::Result::No) << 5.0 << 2.0
                                     << "1 file archived successfully.";
        // The question about a.zdb comes before b.zdb is copied, so Cancel there leaves b.zdb
        // missing, hence -1.
        QTest::newRow("Cancel stops")
            << false << int(ui::Result::Cancel) << 5.0 << -1.0 << "Operation cancelled.  Data not archived.";
        // An answer of 0 stands for no question at all, since the ticked box settles it.
        QTest::newRow("box ticked") << true << 0 << 1.0 << 2.0 << "2 file archived successfully.";
    }
    void existingFiles() {
        QFETCH(bool, overwrite);
        QFETCH(int, answer);
        QFETCH(double, aMark);
        QFETCH(double, bMark);
        QFETCH(QString, last);
        makeDataFile(archived("a.zdb"), 5);
        ui::TestDriver driver;
        // Queued only when a question will come; otherwise the closing message would meet an
        // answer meant for the question.
        if (answer)
            driver.answer(ui::Result(answer));
        driver.answer(ui::Result::OK);
        g_Mode = Mode::Archive;
        // A folder other than m_archive, so that the last check can tell whether the run stored
        // the chosen folder. It does so after No and with the box ticked, but not after Cancel.
        g_ArchivePath = QDir::homePath();
        FrmArchive w;
        w.show();
        w.setDirPath(m_archive);
        select(w.File1, {"a.zdb", "b.zdb"});
        w.ChkOverwrite->setChecked(overwrite);
        w.CmdOk->click();
        QCOMPARE(markOf(archived("a.zdb")), aMark);
        QCOMPARE(markOf(archived("b.zdb")), bMark);
        QCOMPARE(driver.messages.size(), overwrite ? 1 : 2);
        QCOMPARE(driver.messages.last().text, last);
        const bool cancelled = last.startsWith("Operation");
        QCOMPARE(w.isVisible(), cancelled);
        QCOMPARE(g_ArchivePath.toString() == m_archive, !cancelled);
    }

    // OK with no file selected still counts as a finished run: the window closes as accepted, and
    // the chosen folder is kept both in g_ArchivePath and in the ini file.
    void nothingSelected() {
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        g_Mode = Mode::Archive;
        const QString other = m_dir->filePath("other/");
        QVERIFY(QDir().mkpath(other));
        FrmArchive w;
        w.setDirPath(other);
        // Clears the preselected data.zdb, which would otherwise be archived.
        select(w.File1, {});
        w.CmdOk->click();
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text, QStringLiteral("Warning - No files archived."));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
        QCOMPARE(g_ArchivePath.toString(), other);
        QVERIFY(iniLines().contains("Archive=" + other));
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    // The open data file is preselected by its own name, not by names that occur inside its path.
    void preselectionMatchesTheName() {
        // Near misses for data.zdb: ata.zdb is its tail, mydata.zdb ends with it and Data.zdb
        // differs only in case. A search for part of a name, or one that ignores case, would
        // select more than one file.
        for (const char* name : {"ata.zdb", "mydata.zdb", "Data.zdb"})
            makeDataFile(data(name), 0);
        makeDataFile(archived("data.zdb"), 0);
        makeDataFile(archived("at.zdb"), 0);
        ui::TestDriver driver;
        g_Mode = Mode::Archive;
        {
            FrmArchive w;
            QCOMPARE(selected(w.File1), QStringList{"data.zdb"});
        }
        g_Mode = Mode::Restore;
        FrmArchive w;
        QCOMPARE(selected(w.File1), QStringList{"data.zdb"});
    }

    // The data file in use restored from the archive: an older layout is offered the upgrade, and the
    // limits in use are those of the restored file.
    void restoringTheOpenDataFile() {
        makeDataFile(archived("data.zdb"), 7);
        {
            auto database = db::Database::open(archived("data.zdb"));
            database->execute("UPDATE Vals SET FileVersion = 31");
            database->close();
        }
        // Set to the mark of the file about to be replaced. It can become 7 only if the limits are
        // read again from the restored file.
        g_UPVL = "3";
        ui::TestDriver driver;
        // No declines the upgrade and must not undo the restore; OK then closes the success
        // message.
        driver.answer(ui::Result::No);
        driver.answer(ui::Result::OK);
        g_Mode = Mode::Restore;
        FrmArchive w;
        // With the box ticked no overwrite question comes, so the first answer goes to the upgrade
        // offer. No file is selected by hand because data.zdb is preselected.
        w.ChkOverwrite->setChecked(true);
        w.CmdOk->click();
        QCOMPARE(markOf(data("data.zdb")), 7.0);
        QCOMPARE(driver.messages.size(), 2);
        QVERIFY(driver.messages[0].text.startsWith("The current data file is out of date"));
        QCOMPARE(driver.messages[1].text, QStringLiteral("1 file restored successfully."));
        QCOMPARE(g_UPVL, QStringLiteral("7"));
    }

    // A copy that fails at any step of putting it in place leaves the file in the destination whole
    // and as it was, and no work file behind; Retry repeats the copy.
    void failedCopyLeavesFilesWhole_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("answer");
        QTest::addColumn<double>("mark");
        QTest::addColumn<QString>("last");
        // Both steps are met with all three answers, six rows in all. The archive holds a mark of
        // 5 and the source 1, so only Retry ends with 1. Ignore skips the one file and so ends
        // with the warning, while Abort brings no second message, which the empty text stands for.
        for (auto [step, name] :
             {std::pair{files::Step::Sync, "sync"}, std::pair{files::Step::Rename, "rename"}}) {
            QTest::addRow("%s, Ignore", name)
                << int(step) << int(ui::Result::Ignore) << 5.0 << "Warning - No files archived.";
            QTest::addRow("%s, Abort", name) << int(step) << int(ui::Result::Abort) << 5.0 << "";
            QTest::addRow("%s, Retry", name)
                << int(step) << int(ui::Result::Retry) << 1.0 << "1 file archived successfully.";
        }
    }
    void failedCopyLeavesFilesWhole() {
        QFETCH(int, step);
        QFETCH(int, answer);
        QFETCH(double, mark);
        QFETCH(QString, last);
        makeDataFile(archived("a.zdb"), 5);
        bool failed = false;
        // The hook returns an errno value, or 0 to let the step through. It fails once, at the
        // first matching step inside the archive folder, so the repeat after Retry succeeds.
        files::setFaultHook([&](files::Step s, const QString& path) {
            if (failed || int(s) != step || !path.startsWith(m_archive))
                return 0;
            failed = true;
            return EIO;
        });
        ui::TestDriver driver;
        driver.answer(ui::Result(answer));
        if (!last.isEmpty())
            driver.answer(ui::Result::OK);
        g_Mode = Mode::Archive;
        FrmArchive w;
        select(w.File1, {"a.zdb"});
        w.ChkOverwrite->setChecked(true);
        w.CmdOk->click();

        // Proves that the fault was really met; without it, an unchanged file would say nothing
        // about failed copies.
        QVERIFY(failed);
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error 75/105"));
        QCOMPARE(driver.messages.size(), last.isEmpty() ? 1 : 2);
        if (!last.isEmpty())
            QCOMPARE(driver.messages.last().text, last);
        QCOMPARE(markOf(archived("a.zdb")), mark);
        QCOMPARE(markOf(data("a.zdb")), 1.0);
        QCOMPARE(QDir(m_archive).entryList(QDir::Files | QDir::Hidden), QStringList{"a.zdb"});
        // The window closes as accepted after Abort too, unlike Cancel at the overwrite question,
        // which keeps it open.
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    // A restore that meets a full disk or a failed write, in the engine's copy or in the files layer's
    // sync, names the file, says the cause in words and what became of the file there; the file there
    // is unchanged byte for byte and no work file is left.
    void restoreOnAFailingDisk_data() {
        // engineFault is an SQLite result code and syncFault an errno value; 0 switches that fault
        // off, and each row uses just one of them. The expected state depends on the target: the
        // data file in use, another existing file, or no file at all.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("engineFault");
        QTest::addColumn<int>("syncFault");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("state");
        const QString full = QStringLiteral("the disk that holds it is full.");
        const QString failed =
            QStringLiteral("the disk that holds it failed to read or write (Input/output error).");
        const QString dataFileKept = QStringLiteral("The data file was left as it was.");
        QTest::newRow("data file, engine: disk full")
            << "data.zdb" << SQLITE_FULL << 0 << full << dataFileKept;
        QTest::newRow("data file, engine: I/O error")
            << "data.zdb" << SQLITE_IOERR_WRITE << 0 << failed << dataFileKept;
        QTest::newRow("data file, sync: disk full") << "data.zdb" << 0 << ENOSPC << full << dataFileKept;
        QTest::newRow("other file, sync: I/O error")
            << "a.zdb" << 0 << EIO << failed << QStringLiteral("The file there was left as it was.");
        QTest::newRow("no file there, engine: disk full")
            << "c.zdb" << SQLITE_FULL << 0 << full << QStringLiteral("No file was made.");
    }
    void restoreOnAFailingDisk() {
        QFETCH(QString, name);
        QFETCH(int, engineFault);
        QFETCH(int, syncFault);
        QFETCH(QString, cause);
        QFETCH(QString, state);
        makeDataFile(archived(name), 7);
        // c.zdb has no counterpart in the data folder, so there are no bytes to compare; the
        // folder listing taken below shows that the failed restore made no file.
        const bool existed = QFileInfo::exists(data(name));
        const QByteArray before = existed ? readBytes(data(name)) : QByteArray();
        const QStringList entries = QDir(m_data).entryList(QDir::Files | QDir::Hidden);
        // Unlike the hook of the failed copy test, this one fails at every sync in the data
        // folder, as a disk that stays full would.
        files::setFaultHook([&](files::Step s, const QString& path) {
            return s == files::Step::Sync && path.startsWith(m_data) ? syncFault : 0;
        });
        ui::TestDriver driver;
        driver.answer(ui::Result::Abort);
        {
            // The faulty disk exists only within this block: the archived file is made before it,
            // and the checks run after it has gone.
            FaultVfs disk([engineFault] { return engineFault; });
            g_Mode = Mode::Restore;
            FrmArchive w;
            select(w.File1, {name});
            w.ChkOverwrite->setChecked(true);
            w.CmdOk->click();
        }
        QCOMPARE(driver.messages.size(), 1);
        // The advice follows from the cause: a full disk needs room, any other failure needs the
        // disk checked.
        const QString advice =
            cause.endsWith(QLatin1String("full."))
                ? QStringLiteral("Make room on that disk, then try again.")
                : QStringLiteral("Check that disk, or ask whoever manages it, then try again.");
        // The four values are filled in by one arg call, so a percent sign in the path cannot be
        // taken for a later placeholder.
        QCOMPARE(driver.messages[0].text,
                 QStringLiteral("'%1' could not be restored: %2 %3\n\n%4")
                     .arg(QDir::toNativeSeparators(data(name)), cause, state, advice));
        QVERIFY(driver.messages[0].title.endsWith(QLatin1String("/105")));
        if (existed)
            QCOMPARE(readBytes(data(name)), before);
        QCOMPARE(QDir(m_data).entryList(QDir::Files | QDir::Hidden), entries);
    }

    // In archive mode the file list stays on the data folder; in restore mode it follows the folder list.
    void fileListFollowsFolderOnlyWhenRestoring() {
        const QString other = m_dir->filePath("other/");
        QVERIFY(QDir().mkpath(other));
        makeDataFile(other + "x.zdb", 0);
        ui::TestDriver driver;
        g_Mode = Mode::Archive;
        {
            FrmArchive w;
            w.setDirPath(other);
            QCOMPARE(w.filePath(), m_data);
            // The three files made by init; x.zdb in the other folder must not appear.
            QCOMPARE(w.File1->count(), 3);
        }
        g_Mode = Mode::Restore;
        FrmArchive w;
        // The window starts on the archive folder, which is empty in this test. Moving to the
        // other folder then brings in x.zdb, for a count of 1.
        QCOMPARE(w.File1->count(), 0);
        w.setDirPath(other);
        QCOMPARE(w.filePath(), other);
        QCOMPARE(w.File1->count(), 1);
        // Only the release of the key is sent, so the help has to open on the release and not on
        // the press.
        QTest::keyRelease(&w, Qt::Key_F1);
        QCOMPARE(driver.helpShown.first(), 261);
        // Without being shown first, the window would be invisible anyway and the check after
        // Cancel would prove nothing.
        w.show();
        w.CmdCancel->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    void missingArchiveFolderIsReported() {
        g_ArchivePath = m_dir->filePath("gone/deeper/");
        ui::TestDriver driver;
        // Queued before the window is built, because the message already appears during
        // construction.
        driver.answer(ui::Result::Ignore);
        g_Mode = Mode::Restore;
        FrmArchive w;
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text,
                 QStringLiteral("The default archive path is not currently available."));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error "));
        QCOMPARE(driver.messages[0].buttons, ui::Buttons::AbortRetryIgnore);
        // Neither gone nor deeper exists. After Ignore the window stands on the test's own folder,
        // the closest existing one above them.
        QCOMPARE(w.dirPath(), m_dir->path() + "/");
    }
};

// Supplies main with the application object that the widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestArchive)
#include "test_archive.moc"
