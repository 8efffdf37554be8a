/*
 * Works the program's own windows through a table of saves, running each entry once with a
 * disk-full fault and once with an I/O error. An entry registers handlers for the windows to come,
 * then triggers a menu action; just before the saving step arm() snapshots the watched file and
 * turns the faults on. Two injectors read that shared state, one beneath SQLite, one beneath the
 * program's file calls. When the error box appears, answerBox() records it, takes a second
 * snapshot, turns the faults off and answers. The test then compares text, snapshots and stored
 * values. A second test covers slide numbers already taken.
 */
#include "app/ProgramWindows.h"
#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileUse.h"
#include "core/globals.h"
#include "core/settings/DataFileLocation.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/TestDriver.h"

#include "support/FaultVfs.h"
#include "support/FileState.h"
#include "support/Prototype.h"
#include "support/UserInput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>

using user::activate;
using user::clickCell;
using user::clickPopupItem;
using user::columnOf;
using user::typeKeys;

// Every window that saves, worked as a user works it (opened through its menu, typed into, its buttons
// clicked), on a disk that is full or fails when the save writes: the one box that tells it names the
// file the user knows and the cause in words and says what the data file holds; the file is as it was
// while the box is up; once room is made, Retry (or the save given again) stores the save once.
namespace {

// A caption as shown: a single '&' marks the access letter and is not drawn.
QString shown(QString caption) {
    // The pair is parked as the control character \x01 before single ampersands are removed,
    // otherwise a literal ampersand would be lost with the access marks. "Save && &Close" becomes
    // "Save \x01 &Close", then "Save \x01 Close", then "Save & Close".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return caption;
}

// Which files the disk fails while the save writes: the data file (through the engine and the file
// calls, its work files and journal among them), or the audit log, or the log's pending lines only.
enum class Disk { DataFile, AuditLog, PendingLines };

} // namespace

// Qt Test runs the private slots as tests, apart from its reserved names such as init() and those
// ending in _data, so helpers have to stay outside that section. They are public because the free
// function query() below reaches into the object through value(). One object serves all the rows,
// so state left in its fields carries over from row to row unless init() or the test sets it
// again.
class TestDiskFaults : public QObject {
    Q_OBJECT

public:
    // Both are made anew by init() and dropped by cleanup(), so a row starts with an empty folder
    // and a driver that holds no handlers from the row before.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::TestDriver> m_ui;
    QString m_path;

    // The disk.
    Disk m_disk = Disk::DataFile;
    // Picks the fault's kind: true gives SQLITE_FULL from the SQLite side and ENOSPC from the file
    // calls, false gives SQLITE_IOERR_WRITE and EIO. The wording expected in the box follows the
    // same flag.
    bool m_full = true;
    // The one switch that both injectors read each time they are asked. arm() turns it on and the
    // first error box turns it off, so the faults last exactly from the saving step to the box.
    bool m_failing = false;
    QString m_watched;                       // the file that must stay as it was while the box is up
    QByteArray m_before;                     // its bytes when the save began
    QByteArray m_atTheBox;                   // its bytes while the box was up
    QList<ui::RecordedMessage> m_told;       // the boxes shown while the disk failed
    std::function<void()> m_whileTheBoxIsUp; // what another program does meanwhile

    // The save writes from here on; the disk fails it until a box about it is up.
    void arm() {
        // The snapshot is taken here rather than at the start of the row, so changes an entry
        // makes beforehand, such as the row that Commit inserts, count as part of the file's
        // proper state. m_watched has to be set by then.
        m_before = bytesOf(m_watched);
        m_failing = true;
    }

    // Decides for the hook on the program's file calls whether a path is hit by the fault. Nothing
    // is hit until arm() has run, so opening the data file and filling in the windows go
    // undisturbed.
    bool failsFile(const QString& path) const {
        if (!m_failing)
            return false;
        // Worked out on each call from the global log path, so it follows that path if it changes
        // while the program runs.
        const QString pending = core::pendingLinesPath(g_AuditLogPath);
        switch (m_disk) {
        case Disk::DataFile:
            // The path is mapped to the file the user knows before it is compared, so a work file
            // that belongs to the data file fails along with it. Comparing the raw path would let
            // writes to such files through.
            return files::usersFileOf(path) == g_DatabasePath;
        case Disk::AuditLog:
            // The log's fault takes in the pending lines as well, so the save can't get round a
            // failing log by setting its lines aside there. Disk::PendingLines leaves the log
            // itself writable and fails just the second file.
            return path == g_AuditLogPath || path == pending;
        case Disk::PendingLines:
            return path == pending;
        }
        return false;
    }

    // Every box: the first error box while the disk fails is the one under test (the room is made while it
    // is up); questions are answered Yes, the rest OK.
    void answerBox(const ui::RecordedMessage& m) {
        // A box counts as an error if it offers Abort, Retry and Ignore, or if its title begins
        // with "Error". Both signs are needed, as an error box with a plain OK button has just the
        // title to tell it by.
        const bool error =
            m.buttons == ui::Buttons::AbortRetryIgnore || m.title.startsWith(QLatin1String("Error"));
        if (error && m_failing) {
            m_told << m;
            m_atTheBox = bytesOf(m_watched);
            // The faults must be off before the callback below, because it may write to the same
            // data file through SQLite and would meet the fault itself. They must also be off
            // before the answer is given, so that Retry finds room.
            m_failing = false;
            // The callback is moved out of the field before it is called, so it runs once at most
            // and a later box finds the field empty.
            if (m_whileTheBoxIsUp)
                std::exchange(m_whileTheBoxIsUp, {})();
        } else if (error) {
            m_told << m; // a second box: the test fails on it below
        }
        switch (m.buttons) {
        case ui::Buttons::AbortRetryIgnore:
            // The box was added to m_told above, so the first one makes the size 1 and is answered
            // Retry. If the retried save fails again the size is 2 and the answer is Abort, which
            // keeps a save that goes on failing from being retried without end.
            m_ui->answer(m_told.size() > 1 ? ui::Result::Abort : ui::Result::Retry);
            return;
        case ui::Buttons::YesNo:
        case ui::Buttons::YesNoCancel:
            m_ui->answer(ui::Result::Yes);
            return;
        default:
            m_ui->answer(ui::Result::OK);
            return;
        }
    }

    // A real click on a push button by its caption, or on a register's toolbar command by its name.
    static void clickCommand(QWidget* window, const QString& caption) {
        // Toolbar commands are looked up first and matched by the action's object name, not its
        // caption; push buttons come after and are matched by the caption as drawn. "Add"
        // therefore finds a toolbar action named Add before any button that reads Add.
        for (auto* toolbar : window->findChildren<QToolBar*>()) {
            for (QAction* action : toolbar->actions()) {
                if (action->objectName() != caption)
                    continue;
                QWidget* button = toolbar->widgetForAction(action);
                // A failed check here records the failure and returns from this helper alone; the
                // caller carries on with its next step. The test for that reason asks
                // QTest::currentTestFailed() once the whole of the work has been done.
                QVERIFY2(button && action->isEnabled(), qPrintable(caption));
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            // findChildren() also descends into dialogs parented to this window, so the button's
            // own window is compared to keep a click from landing in another one. Hidden buttons
            // are passed over, which lets a window hold the same caption twice as long as one is
            // visible.
            if (button->window() == window && button->isVisible() && shown(button->text()) == caption) {
                QVERIFY2(button->isEnabled(), qPrintable(caption));
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button \"%1\" in %2").arg(caption, window->objectName())));
    }

    // For buttons that are told apart by object name instead of caption. The click lands 8 pixels
    // from the left edge at half the height, not in the centre where QTest clicks when no position
    // is given.
    static void clickNamed(QWidget* window, const char* name) {
        auto* button = window->findChild<QAbstractButton*>(QLatin1String(name));
        QVERIFY2(button && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }

    // A box of the window, emptied and typed into.
    static void typeInto(QWidget* window, const char* name, const QString& keys) {
        auto* box = window->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(box, name);
        // Focus comes first and the event loop is run so that whatever the change of focus sets
        // off is done before the old text is selected and deleted. The new keys then go to the
        // window instead of the box, so a tab among them can carry the typing on to the next box,
        // as the recount entry does.
        box->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        typeKeys(window, keys);
    }

    // Picks an entry from the keyboard: Home goes to the first one, then Down is pressed until the
    // text matches. For the third of three entries that is Home and two Downs. The loop is bounded
    // by the number of entries, so a list that doesn't react to the keys ends in the comparison
    // below and not in an endless loop.
    static void choose(QWidget* window, const char* list, const QString& entry) {
        auto* box = window->findChild<QComboBox*>(QLatin1String(list));
        QVERIFY2(box && box->findText(entry) >= 0, list);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < box->count() && box->currentText() != entry; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), entry);
    }

    // Handlers for the windows that the action opens must be registered before this call, since
    // those windows are worked while trigger() is still running. The callers check results
    // straight after it returns. A disabled action ignores trigger() silently, hence the check
    // first.
    static void openMenu(FrmMain& main, const char* name) {
        QAction* item = main.findChild<QAction*>(QLatin1String(name));
        QVERIFY2(item && item->isEnabled(), name);
        item->trigger();
    }

    // A window opened by what the opener does: its work runs while it is up, then it is closed by its
    // Close or Cancel button when still open.
    void onWindow(const QString& name, std::function<void(QDialog*)> work) {
        // The work is copied into the handler, because the handler runs later, when the named
        // window opens, and the caller's function object may be gone by then.
        m_ui->onModal(name, [work](QDialog* window) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            activate(window);
            work(window);
            // Close is tried before Cancel, and visibility is checked before each, as the work or
            // the first click may already have closed the window. A window with neither button is
            // closed directly below. Leaving it open would keep the menu action that opened it
            // from returning.
            for (const QString& caption : {QStringLiteral("Close"), QStringLiteral("Cancel")}) {
                if (!window->isVisible())
                    return;
                for (auto* button : window->findChildren<QAbstractButton*>()) {
                    if (button->window() == window && button->isVisible() &&
                        shown(button->text()) == caption) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        break;
                    }
                }
            }
            if (window->isVisible())
                window->close();
        });
    }

    // A reference slide bank of three slides with a set each and counts of two counters, a recount, a
    // trend count, and a count whose density the audit puts right.
    void buildDataFile() {
        // Fills a fresh copy of the prototype with the rows that the entries' before values rely
        // on. Both tests call it before they create their FaultVfs, and it closes its connection
        // at the end, so the program opens a finished file.
        copyPrototypeOrStop(m_path);
        auto database = db::Database::open(m_path);
        const auto run = [&](const char* sql, const QVariantList& params = {}) {
            database->execute(QString::fromLatin1(sql), params);
        };
        run("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES "
            "('ABCD', 'Ann Brown', 'M-1', 0, 1), ('CD', 'Carl Dunn', 'M-2', 0, 1)");
        for (int slide = 1; slide <= 3; ++slide) {
            run("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable, NextSet, "
                "NextCount) VALUES (?, ?, 0, 1, 10, 1, 2, 1)",
                {slide, QStringLiteral("REF-%1").arg(slide)});
            run("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability) "
                "VALUES (?, 1, ?, 12.3, 4.5, 8.8, 2)",
                {slide, 120.5 * slide});
        }
        // The next free number after slides 1 to 3. The slide-numbering test sets it back to 2 on
        // purpose.
        run("UPDATE Vals SET NextSlide = 4");
        // Weeks 1 to 4 fall on slides 2, 3, 1 and 2 by (week % 3) + 1, so each slide has at least
        // one count. The dates run weekly from 8 to 29 January 2024.
        for (int week = 1; week <= 4; ++week)
            run("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, Area, NoOfFields, "
                "Fibres, Density, n, ESD, PV, total6, Mean6, pvpercent, Status, MicNo) VALUES "
                "(?, 1, 'ABCD', ?, ?, 0.00785, 100, 212.5, 270.7, 265.4, 25.4, -1.23, -3.45, -0.57, 87.5, 0, "
                "'M-1')",
                {(week % 3) + 1, week, QDate(2024, 1, 1).addDays(7 * week)});
        // A count whose density the audit works out.
        run("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, Area, NoOfFields, Fibres, "
            "Status, MicNo) VALUES (1, 1, 'ABCD', 5, '2024-02-12', 0.00785, 100, 212.5, 0, 'M-1')");
        run("INSERT INTO Recounts (Date, SampleID, Analyst1, Fibres1, Fields1, Analyst2, Fibres2, Fields2, "
            "NormFibres, LowerCL, UpperCL, Status, Rules) VALUES ('2024-02-01', 'S-1', 'CD', 85.5, 100, "
            "'ABCD', 92.5, 100, 88.75, 65.4, 115.4, 1, 1)");
        run("INSERT INTO TrendData (DateCounted, SlideID, Counter, Fibres, NoOfFields, Area, Density, "
            "RefDensity, ESD, PV, Status, Scheme, Mean6, WeekNo, Rules) VALUES ('2024-03-01', 'RICE-1', "
            "'ABCD', 150.5, 100, 0.00785, 191.7, 201.2, 21.2, -0.45, 0, 1, -0.45, 1, 1)");
        database->close();
    }

    // This and the two helpers below open a connection of their own and close it again, so they
    // see what the file stores and not what the program holds in memory. They pass through the
    // same injected disk as the program, so they have to run while m_failing is off.
    int count(const QString& sql) {
        auto database = db::Database::open(m_path);
        const int n = database->scalar(sql).toInt();
        database->close();
        return n;
    }

    void exec(const QString& sql) {
        auto database = db::Database::open(m_path);
        database->execute(sql);
        database->close();
    }

    QString value(const QString& sql) {
        auto database = db::Database::open(m_path);
        const QString v = database->scalar(sql).toString();
        database->close();
        return v;
    }

    // One saving window: what the user does to save (arm() right before the click that saves), what
    // shows whether it was stored (before and once stored), and the file its box names.
    enum class Named { DataFile, AuditLog, Baseline };
    // One row of the table. The functions get the test object and the main window as arguments
    // because the table is static and outlives both. before and after are compared with the text
    // that stored returns; an empty before stands for a value that is NULL or blank, as with the
    // limit value and the slide comment.
    struct Save {
        const char* name;
        Disk disk;
        Named named;
        std::function<void(TestDiskFaults&, FrmMain&)> work;
        std::function<QString(TestDiskFaults&)> stored;
        const char* before;
        const char* after;
    };

    // To be called once the data file has been chosen, since the paths come from globals and from
    // the current data file. The file named in the box need not be the one that fails: Commit
    // fails on the data file yet has to name the baseline.
    QString namedFile(Named named) const {
        switch (named) {
        case Named::DataFile:
            return g_DatabasePath;
        case Named::AuditLog:
            return g_AuditLogPath;
        case Named::Baseline:
            return core::currentDataFile().baseline();
        }
        return {};
    }

    // The audit log's lines that it holds more than once (the headings and blank lines aside).
    QString twiceInLog() {
        // A doubled line is listed once for each time it occurs, so "A", "B", "A" gives "A|A", and
        // a log without repeats gives an empty string. The audit entries append this to a number,
        // so "0" can match just when no line was written twice.
        QStringList lines = QString::fromLatin1(bytesOf(g_AuditLogPath)).split(QStringLiteral("\r\n"));
        QStringList twice;
        for (const QString& line : lines) {
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('=')) && lines.count(line) > 1)
                twice << line;
        }
        return twice.join(QLatin1Char('|'));
    }

    static const QList<Save>& saves();

    // System > Data Grid opens on the table chosen in its chooser.
    void chooseTable(const QString& table) {
        m_ui->onModal(QStringLiteral("FrmSelectTable"), [table](QDialog* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* list = w->findChild<QAbstractItemView*>(QStringLiteral("List1"));
            QVERIFY(list);
            // The search asks for one exact match, so the result holds either one index or none,
            // and the size check catches a table that isn't offered. An exact match keeps "Slides"
            // from picking "SlideSets".
            const QModelIndexList found =
                list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, table, 1, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            clickCell(list, found.first().row(), 0);
            clickCommand(w, QStringLiteral("OK"));
        });
    }

    // Data > Audit Database, the disk failing from its first write.
    void runAudit(FrmMain& main) {
        // The audit window is not clicked: the handler waits up to 20 seconds for it to go away by
        // itself. As there is no button that starts the save, arm() has to come before the menu
        // action.
        m_ui->onModal(QStringLiteral("frmAudit"),
                      [](QDialog* w) { QVERIFY(QTest::qWaitFor([w] { return !w->isVisible(); }, 20000)); });
        arm();
        openMenu(main, "mnuDataAudit");
    }

private slots:
    void initTestCase() { app::registerProgramWindows(); }

    void init() {
        // Qt Test calls this before every data row. The globals are reset first, since the lines
        // below set folders and paths anew. Settings go into the temporary folder and vanish with
        // it, while the program folder and the help come from the build.
        resetGlobals();
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(build::binFolder());
        ui::setHelpFolder(build::binFolder() + QStringLiteral("/help"));
        m_ui = std::make_unique<ui::TestDriver>();
        // A fixed clock keeps the dates that the windows work with the same on whatever day the
        // tests run.
        m_ui->setNow(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
        m_told.clear();
        // The object is shared by the rows, so a row that stopped between arm() and its box would
        // otherwise leave the next one on a failing disk.
        m_failing = false;
    }

    void cleanup() {
        // The hook captures the test object and stays installed after the test function returns,
        // also when a check ended it early, so it is taken out here. The driver goes before the
        // folder that holds the row's files.
        files::setFaultHook({});
        m_ui.reset();
        m_dir.reset();
    }

    void everySaveOnAFullOrFailingDisk_data() {
        QTest::addColumn<int>("save");
        QTest::addColumn<bool>("full");
        // The row carries the entry's index instead of the entry itself, so no metatype is needed
        // for Save. It stays valid because saves() returns the same static list each time. An
        // example of a row's name is "Add Count, I/O error".
        for (int i = 0; i < saves().size(); ++i) {
            QTest::addRow("%s, disk full", saves()[i].name) << i << true;
            QTest::addRow("%s, I/O error", saves()[i].name) << i << false;
        }
    }

    void everySaveOnAFullOrFailingDisk() {
        QFETCH(int, save);
        QFETCH(bool, full);
        const Save& s = saves()[save];
        m_disk = s.disk;
        m_full = full;
        // Built before the injectors exist and before the main window opens the file.
        buildDataFile();
        // The disk fails every write of the data file (or of the log) from arm() until a box is up.
        FaultVfs disk([this] {
            // The SQLite side fails for Disk::DataFile alone. In the two log cases the database
            // goes on working and the fault comes through the file hook below. The object is
            // declared outside the main window's block, so it outlives the window and the
            // connections that window holds.
            return m_failing && m_disk == Disk::DataFile ? (m_full ? SQLITE_FULL : SQLITE_IOERR_WRITE)
                                                         : SQLITE_OK;
        });
        // Covers the files that the program writes without SQLite, answering with an errno value,
        // or 0 to let the step through. Lock steps pass, so that the save gets as far as its
        // reading and writing and the box speaks of those and not of a lock.
        files::setFaultHook([this](files::Step step, const QString& path) {
            if (step == files::Step::Lock || !failsFile(path))
                return 0;
            return m_full ? ENOSPC : EIO;
        });
        m_ui->whileMessageShown = [this](const ui::RecordedMessage& m) { answerBox(m); };
        core::ReadSettings();
        {
            // The inner block ends the main window's life before the last comparison, so the
            // stored value is read with the window gone.
            FrmMain main;
            main.UseSelectedDataFile(m_path);
            core::LoadLimitValues();
            main.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            // Should a password window open on the way, it is passed with OK and nothing typed.
            m_ui->onModal(QStringLiteral("FrmPassword"),
                          [](QDialog* w) { clickCommand(w, QStringLiteral("OK")); });
            const QString file = namedFile(s.named);
            // Only when the log itself fails is the log the file to stay unchanged. With failing
            // pending lines the box still names the log, but the data file is the one compared.
            m_watched = s.disk == Disk::AuditLog ? g_AuditLogPath : g_DatabasePath;
            // Shows that the entry starts from the state it claims, so the value found at the end
            // is the work of this save and was not there already.
            QCOMPARE(s.stored(*this), QString::fromLatin1(s.before));
            s.work(*this, main);
            // Checks inside the window handlers return from their own lambda only. Without this
            // stop, a button that wasn't found would be reported again below as a save that met no
            // failing disk.
            if (QTest::currentTestFailed())
                return;

            QVERIFY2(!m_told.isEmpty(), "the save met no full or failing disk");
            // Room was made while the first box was up, so the retried save has to go through. A
            // second box means it did not, and its text is given as the reason.
            QVERIFY2(m_told.size() == 1, qPrintable(m_told.last().text));
            const QString told = m_told.first().text;
            const QString cause = m_full ? QStringLiteral("the disk that holds it is full.")
                                         : QStringLiteral("the disk that holds it failed to read or write "
                                                          "(Input/output error).");
            QVERIFY2(told.contains(QStringLiteral("'%1' could not be ").arg(file)), qPrintable(told));
            QVERIFY2(told.contains(cause), qPrintable(told));
            // The fault often strikes a file that the program makes for itself, and such a name
            // would tell the user nothing. The case of the pending lines shows it best: that file
            // fails, yet the box must speak of the log.
            QVERIFY2(!told.contains(QLatin1String("~lumeno3-")) && !told.contains(QLatin1String(".pending")),
                     qPrintable(told));
            QVERIFY2(told.contains(QLatin1String("data file")), qPrintable(told));
            QVERIFY2(m_atTheBox == m_before,
                     qPrintable(m_watched + QStringLiteral(" changed under the box")));
        }
        // The counting entries expect "1", so a save lost on Retry gives "0" and one stored twice
        // gives "2"; both fail here. Ignore Changes has the same value before and after, as it
        // must undo a change made in between.
        QCOMPARE(s.stored(*this), QString::fromLatin1(s.after));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
    }

    // A numbering that lags behind its slides (Vals.NextSlide 2 with slides 1 to 3): Add Slide takes
    // the next free number and puts the numbering right. A number that another program takes while
    // the box of a full disk is up gives way to the next free one on Retry. A typed INSERT of a taken
    // number is refused by a box that names the table and the number.
    void aTakenSlideNumberGivesWayToTheNextFreeOne() {
        m_disk = Disk::DataFile;
        buildDataFile();
        exec(QStringLiteral("UPDATE Vals SET NextSlide = 2"));
        // Here the fault comes from SQLite alone and is always a full disk; no hook is set on the
        // file calls.
        FaultVfs disk([this] { return m_failing ? SQLITE_FULL : SQLITE_OK; });
        m_ui->whileMessageShown = [this](const ui::RecordedMessage& m) { answerBox(m); };
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(m_path);
        core::LoadLimitValues();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        m_ui->onModal(QStringLiteral("FrmPassword"),
                      [](QDialog* w) { clickCommand(w, QStringLiteral("OK")); });
        m_watched = g_DatabasePath;
        // Matches the two rows of counts that addSlide types into the grid.
        g_InitialCounts = 2;
        // Registers the inner window first, then the register that leads to it, and opens the menu
        // last. The work inside runs during openMenu(), so the slide is stored, or refused, by the
        // time the lambda returns.
        const auto addSlide = [this, &main](const QString& id, bool full) {
            onWindow(QStringLiteral("FrmSlideData"), [this, id, full](QDialog* w) {
                auto* grid = w->findChild<QTableView*>(QStringLiteral("Table1"));
                QVERIFY(grid);
                typeInto(w, "TxtRef", id);
                for (int row = 0; row < 2; ++row) {
                    for (const auto& [caption, typed] :
                         {std::pair{"Date Counted", "01/02/2024"}, std::pair{"Counter", "ABCD"},
                          std::pair{"Fields", "10"}, std::pair{"Fibres", "5"}}) {
                        clickCell(grid, row, columnOf(grid, QString::fromLatin1(caption)));
                        typeKeys(w, QString::fromLatin1(typed) + QLatin1Char('\r'));
                    }
                }
                if (full)
                    arm();
                clickCommand(w, QStringLiteral("OK"));
            });
            onWindow(QStringLiteral("FrmRefSlides"),
                     [](QDialog* w) { clickCommand(w, QStringLiteral("Add")); });
            openMenu(main, "MnuDataSlides");
        };

        // The numbering says 2, but 2 and 3 are taken, so the slide gets 4 and NextSlide moves to
        // 5.
        addSlide(QStringLiteral("NEW-4"), false);
        QVERIFY(m_told.isEmpty());
        QVERIFY(m_ui->sawMessage(QStringLiteral("as slide no 4")));
        QCOMPARE(value(QStringLiteral("SELECT SlideNo FROM Slides WHERE SlideID = 'NEW-4'")),
                 QStringLiteral("4"));
        QCOMPARE(value(QStringLiteral("SELECT NextSlide FROM Vals")), QStringLiteral("5"));

        // Runs from answerBox() after the faults are lifted, so this insert succeeds and takes
        // number 5, the one the waiting save was about to use. Retry must look for a free number
        // again and arrives at 6.
        m_whileTheBoxIsUp = [this] {
            exec(QStringLiteral("INSERT INTO Slides (SlideNo, SlideID) VALUES (5, 'OTHER')"));
        };
        addSlide(QStringLiteral("NEW-6"), true);
        QCOMPARE(m_told.size(), 1);
        QVERIFY(m_ui->sawMessage(QStringLiteral("as slide no 6")));
        QCOMPARE(value(QStringLiteral("SELECT SlideNo FROM Slides WHERE SlideID = 'NEW-6'")),
                 QStringLiteral("6"));
        // Three slides from buildDataFile(), then NEW-4, OTHER and NEW-6 make six. NextSlide is
        // one past the highest number, 7.
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM Slides")), QStringLiteral("6"));
        QCOMPARE(value(QStringLiteral("SELECT NextSlide FROM Vals")), QStringLiteral("7"));

        // Cleared so that the refusal below is counted alone. arm() isn't called for this part, so
        // answerBox() adds the box through its second branch, without a snapshot.
        m_told.clear();
        chooseTable(QStringLiteral("Slides"));
        onWindow(QStringLiteral("FrmGridStatement"), [](QDialog* w) {
            typeInto(w, "TxtStatement",
                     QStringLiteral("INSERT INTO Slides (SlideNo, SlideID) VALUES (2, 'X')"));
            clickCommand(w, QStringLiteral("OK"));
        });
        onWindow(QStringLiteral("Frmdatagrid"), [](QDialog* w) {
            QAction* item = w->findChild<QAction*>(QStringLiteral("MnuExecute"));
            QVERIFY(item && item->isEnabled());
            item->trigger();
        });
        openMenu(main, "MnuSystemData");
        QCOMPARE(m_told.size(), 1);
        QVERIFY2(m_told.first().text.contains(
                     QStringLiteral("The table 'Slides' already has a row with SlideNo 2")),
                 qPrintable(m_told.first().text));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM Slides WHERE SlideID = 'X'")),
                 QStringLiteral("0"));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
    }
};

namespace {
// What a query of the data file answers.
std::function<QString(TestDiskFaults&)> query(const char* sql) {
    // Keeps the pointer and not a copy of the text, so the SQL must live as long as the table
    // does, which string literals do.
    return [sql](TestDiskFaults& t) { return t.value(QString::fromLatin1(sql)); };
}
} // namespace

const QList<TestDiskFaults::Save>& TestDiskFaults::saves() {
    // Built on the first call and shared from then on. An entry registers its windows from the
    // innermost outwards and opens the menu last; arm() stands right before the step that saves,
    // so what leads up to it runs on a working disk.
    static const QList<Save> list = {
        {"Add Count", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             // The chain runs from FrmCountData by Add to FrmAddCount, and by OK to this window,
             // whose own OK stores the count. Arming it in an earlier window would let the fault
             // hit something other than the save. The 98 fibres tell the new count from the built
             // ones, which have 212.5.
             t.onWindow(QStringLiteral("FrmCalcData"), [&t](QDialog* w) {
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmAddCount"), [](QDialog* w) {
                 choose(w, "CmbSlideNo", QStringLiteral("1"));
                 typeInto(w, "TxtDateCounted", QStringLiteral("06/05/2024"));
                 typeInto(w, "TxtArea", QStringLiteral("0.00785"));
                 typeInto(w, "TxtFields", QStringLiteral("100"));
                 typeInto(w, "TxtFibres", QStringLiteral("98"));
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmCountData"), [](QDialog* w) {
                 choose(w, "CmbCounter", QStringLiteral("ABCD"));
                 clickCommand(w, QStringLiteral("Add"));
             });
             openMenu(main, "MnuDataCounter");
         },
         query("SELECT count(*) FROM CountData WHERE Fibres = 98"), "0", "1"},
        {"Add Recount", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("FrmCalcRecountData"), [&t](QDialog* w) {
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmAddRecount"), [](QDialog* w) {
                 // One run of keys fills several boxes, each tab moving on to the next. The second
                 // analyst is picked from a list, so the typing stops there and starts again at
                 // txtFibres2.
                 typeInto(w, "TxtDate", QStringLiteral("02/05/2024\tS-NEW\tCD\t50\t100\t"));
                 choose(w, "cmbAnalyst2", QStringLiteral("ABCD"));
                 typeInto(w, "txtFibres2", QStringLiteral("45\t100"));
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmRecountData"), [](QDialog* w) {
                 choose(w, "CmbCounter", QStringLiteral("ABCD"));
                 clickCommand(w, QStringLiteral("Add"));
             });
             openMenu(main, "mnuDataRecounts");
         },
         query("SELECT count(*) FROM Recounts WHERE SampleID = 'S-NEW'"), "0", "1"},
        {"Add Trend Count", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("FrmCalcTrendData"), [&t](QDialog* w) {
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmAddTrendCount"), [](QDialog* w) {
                 typeInto(w, "txtSlideID", QStringLiteral("RICE-2"));
                 typeInto(w, "TxtDateCounted", QStringLiteral("06/05/2024"));
                 typeInto(w, "TxtArea", QStringLiteral("0.00785"));
                 typeInto(w, "TxtFields", QStringLiteral("100"));
                 typeInto(w, "TxtFibres", QStringLiteral("150"));
                 typeInto(w, "txtRefDensity", QStringLiteral("200"));
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("frmTrendAnalysis"), [](QDialog* w) {
                 choose(w, "cmbSchemes", QStringLiteral("RICE"));
                 choose(w, "CmbCounter", QStringLiteral("ABCD"));
                 clickCommand(w, QStringLiteral("Add"));
             });
             openMenu(main, "mnuDataTrend");
         },
         query("SELECT count(*) FROM TrendData WHERE SlideID = 'RICE-2'"), "0", "1"},
        {"Add Slide", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             // Has to be set before the slide window opens; the two rows typed below match it.
             g_InitialCounts = 2;
             t.onWindow(QStringLiteral("FrmSlideData"), [&t](QDialog* w) {
                 auto* grid = w->findChild<QTableView*>(QStringLiteral("Table1"));
                 QVERIFY(grid);
                 typeInto(w, "TxtRef", QStringLiteral("NEW-1"));
                 for (int row = 0; row < 2; ++row) {
                     for (const auto& [caption, typed] :
                          {std::pair{"Date Counted", "01/02/2024"}, std::pair{"Counter", "ABCD"},
                           std::pair{"Fields", "10"}, std::pair{"Fibres", "5"}}) {
                         clickCell(grid, row, columnOf(grid, QString::fromLatin1(caption)));
                         typeKeys(w, QString::fromLatin1(typed) + QLatin1Char('\r'));
                     }
                 }
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmRefSlides"),
                        [](QDialog* w) { clickCommand(w, QStringLiteral("Add")); });
             openMenu(main, "MnuDataSlides");
         },
         query("SELECT count(*) FROM Slides WHERE SlideID = 'NEW-1'"), "0", "1"},
        {"Counters", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("FrmCounters"), [&t](QDialog* w) {
                 typeInto(w, "TxtID", QStringLiteral("QQ"));
                 t.arm();
                 clickCommand(w, QStringLiteral("Add"));
             });
             openMenu(main, "MnuSystemCounters");
         },
         query("SELECT count(*) FROM Counters WHERE id = 'QQ'"), "0", "1"},
        {"Limit Values", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("FrmLimits"), [&t](QDialog* w) {
                 typeInto(w, "TxtUPVL", QStringLiteral("3.5"));
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             openMenu(main, "MnuSystemLimits");
         },
         query("SELECT UPVL FROM Vals"), "", "3.5"},
        {"Schemes", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("frmAddScheme"), [&t](QDialog* w) {
                 typeInto(w, "txtID", QStringLiteral("NEWSCHEME"));
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("frmSchemes"),
                        [](QDialog* w) { clickCommand(w, QStringLiteral("Add")); });
             openMenu(main, "mnuSystemSchemes");
         },
         query("SELECT count(*) FROM Schemes WHERE Name = 'NEWSCHEME'"), "0", "1"},
        {"Comments", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("FrmComments"), [&t](QDialog* w) {
                 auto* box = w->findChild<QPlainTextEdit*>(QStringLiteral("txtComment"));
                 QVERIFY(box);
                 box->setFocus();
                 typeKeys(w, QStringLiteral("Checked"));
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("FrmRefSlides"), [](QDialog* w) {
                 auto* slides = w->findChild<QTableView*>(QStringLiteral("Table1"));
                 QVERIFY(slides);
                 // The first row is selected before the command, so the comment belongs to slide
                 // 1, the slide that the query reads.
                 clickCell(slides, 0, 0);
                 clickCommand(w, QStringLiteral("Comments"));
                 QVERIFY(clickPopupItem(w, "mnuComments", "mnuSlide"));
             });
             openMenu(main, "MnuDataSlides");
         },
         query("SELECT Comment FROM Slides WHERE SlideNo = 1"), "", "Checked"},
        {"Edit Slide ID", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("FrmRefSlides"), [&t](QDialog* w) {
                 auto* slides = w->findChild<QTableView*>(QStringLiteral("Table1"));
                 QVERIFY(slides);
                 const int id = columnOf(slides, QStringLiteral("Slide ID"));
                 QVERIFY(id >= 0);
                 clickCell(slides, 0, id);
                 clickCell(slides, 0, id, Qt::RightButton);
                 QVERIFY(clickPopupItem(w, "mnuSuitabilityOpts", "mnuEditID"));
                 activate(w);
                 typeKeys(w, QStringLiteral("REF-1A"));
                 // The text is typed while the disk still works. The Return that follows ends the
                 // edit and stores it, so the faults start between the two.
                 t.arm();
                 typeKeys(w, QStringLiteral("\r"));
             });
             openMenu(main, "MnuDataSlides");
         },
         query("SELECT SlideID FROM Slides WHERE SlideNo = 1"), "REF-1", "REF-1A"},
        {"Options' password", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.onWindow(QStringLiteral("frmOptions"), [&t](QDialog* w) {
                 auto* tabs = w->findChild<QTabBar*>(QStringLiteral("tabOpt"));
                 QVERIFY(tabs);
                 // The page is found by its caption as drawn, so neither an access mark nor a
                 // change in the order of the tabs matters.
                 for (int i = 0; i < tabs->count(); ++i) {
                     if (shown(tabs->tabText(i)) == QLatin1String("Database"))
                         QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
                 }
                 clickNamed(w, "cmdPassword");
                 typeInto(w, "txtNew", QStringLiteral("walk"));
                 typeInto(w, "txtRetypeNew", QStringLiteral("walk"));
                 t.arm();
                 clickNamed(w, "cmdPassOK");
             });
             openMenu(main, "mnuSystemOptions");
         },
         query("SELECT count(*) FROM Vals WHERE Pwd IS NOT NULL AND Pwd <> ''"), "0", "1"},
        {"Data grid cell", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.chooseTable(QStringLiteral("Counters"));
             t.onWindow(QStringLiteral("Frmdatagrid"), [&t](QDialog* w) {
                 auto* grid = w->findChild<QTableView*>(QStringLiteral("Table1"));
                 QVERIFY(grid);
                 const int name = columnOf(grid, QStringLiteral("Name"));
                 QVERIFY(name >= 0);
                 clickCell(grid, 0, name);
                 typeKeys(w, QStringLiteral("Ann Grey"));
                 // Armed before both the Return and the move to the second row, so the write meets
                 // the fault whichever of the two sets it off.
                 t.arm();
                 typeKeys(w, QStringLiteral("\r"));
                 clickCell(grid, 1, name);
             });
             openMenu(main, "MnuSystemData");
         },
         query("SELECT Name FROM Counters WHERE id = 'ABCD'"), "Ann Brown", "Ann Grey"},
        {"Typed Execute", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             t.chooseTable(QStringLiteral("Counters"));
             t.onWindow(QStringLiteral("FrmGridStatement"), [&t](QDialog* w) {
                 typeInto(w, "TxtStatement",
                          QStringLiteral("UPDATE Counters SET Name = 'Typed' WHERE id = 'CD'"));
                 t.arm();
                 clickCommand(w, QStringLiteral("OK"));
                 // The statement stays as typed: OK again once room is made.
                 if (w->isVisible())
                     clickCommand(w, QStringLiteral("OK"));
             });
             t.onWindow(QStringLiteral("Frmdatagrid"), [](QDialog* w) {
                 QAction* item = w->findChild<QAction*>(QStringLiteral("MnuExecute"));
                 QVERIFY(item && item->isEnabled());
                 item->trigger();
             });
             openMenu(main, "MnuSystemData");
         },
         query("SELECT Name FROM Counters WHERE id = 'CD'"), "Carl Dunn", "Typed"},
        {"Commit", Disk::DataFile, Named::Baseline,
         [](TestDiskFaults& t, FrmMain& main) {
             // Gives the commit something to do. It must come before arm(), as it writes to the
             // same data file, and the snapshot then includes the new counter.
             t.exec(QStringLiteral("INSERT INTO Counters (id, Current) VALUES ('NEW', 1)"));
             t.arm();
             openMenu(main, "mnuFileCommit");
         },
         [](TestDiskFaults& t) {
             // Tells three states apart. Comparing the baseline and the data file alone would not
             // do, since they could also agree before anything has changed, so the inserted row is
             // looked for first.
             return t.count(QStringLiteral("SELECT count(*) FROM Counters WHERE id = 'NEW'")) == 0
                        ? QStringLiteral("no change")
                    : contentOf(core::currentDataFile().baseline()) == contentOf(g_DatabasePath)
                        ? QStringLiteral("committed")
                        : QStringLiteral("not committed");
         },
         "no change", "committed"},
        {"Ignore Changes", Disk::DataFile, Named::DataFile,
         [](TestDiskFaults& t, FrmMain& main) {
             // The change goes in before arm(), so the file that must stay as it was under the box
             // is the one with 'Changed' in it. The old name comes back when the ignore succeeds
             // on Retry.
             t.exec(QStringLiteral("UPDATE Counters SET Name = 'Changed' WHERE id = 'ABCD'"));
             t.arm();
             openMenu(main, "mnuFileIgnore");
         },
         query("SELECT Name FROM Counters WHERE id = 'ABCD'"), "Ann Brown", "Ann Brown"},
        {"Audit log", Disk::AuditLog, Named::AuditLog,
         [](TestDiskFaults& t, FrmMain& main) { t.runAudit(main); },
         [](TestDiskFaults& t) {
             // One built count has no density, which gives "1" at the start. When the audit has
             // filled it in, the number is 0, and any line that Retry wrote to the log a second
             // time would be appended and spoil the match.
             return QString::number(
                        t.count(QStringLiteral("SELECT count(*) FROM CountData WHERE Density IS NULL"))) +
                    t.twiceInLog();
         },
         "1", "0"},
        {"Audit's pending lines", Disk::PendingLines, Named::AuditLog,
         [](TestDiskFaults& t, FrmMain& main) { t.runAudit(main); },
         [](TestDiskFaults& t) {
             // The same measure as the entry above, with the log itself writable: a log line
             // written before the failure and written again on Retry would show up here as a
             // repeat.
             return QString::number(
                        t.count(QStringLiteral("SELECT count(*) FROM CountData WHERE Density IS NULL"))) +
                    t.twiceInLog();
         },
         "1", "0"},
    };
    return list;
}

// Supplies main(), which creates the application object and runs the slots. The .moc file has to
// be included below because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestDiskFaults)
#include "test_diskfaults.moc"
