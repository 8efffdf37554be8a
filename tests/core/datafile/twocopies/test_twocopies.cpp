// Two copies of the program on one data file: the test is one copy, and starts the other, which uses
// the file with a register's connection open, as a program with an open register does, and counts
// through Add Count over its own open counter register.

#include "CountingCopy.h"

#include "admin/FrmArchive.h"
#include "core/datafile/DataFileOps.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/DataFileVersion.h"
#include "core/datafile/SaveTransaction.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/DataFileLocation.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/TestDriver.h"

#include "support/BuildFolders.h"
#include "support/FileState.h"
#include "support/OtherUser.h"
#include "support/WorkFiles.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The other copy of the program, started beside the test on a data file; as the user nobody when
// asked (the test runs as root then).
class OtherCopy {
public:
    explicit OtherCopy(const QString& dataFile, bool asNobody = false) {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/lumeno_other_copy");
        if (asNobody) {
            setProgramAsNobody(m_process, program, {dataFile});
        } else {
            m_process.setProgram(program);
            m_process.setArguments({dataFile});
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~OtherCopy() { quit(); }

    // Its next answer; empty when none came.
    QString answer() {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    bool hasAnswered() {
        m_process.waitForReadyRead(0);
        return m_process.canReadLine();
    }
    // Sent at once, so that the other copy acts on it while this one waits without an event loop.
    void send(const QString& command) {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
    }
    QString tell(const QString& command) {
        send(command);
        return answer();
    }
    void quit() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            kill();
    }
    // Ends as a crash would: its locks go with it, its lock file stays.
    void kill() {
        m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
};

QByteArray bytesOfFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The counts of AB as the data file holds them, one line each: what the rules worked out and stored.
QStringList countsIn(const QString& path) {
    auto database = db::Database::open(path, true);
    QStringList rows;
    auto rs = database->openRecordset(
        QStringLiteral(
            "SELECT WeekNo, SlideNo, DateCounted, PV, total6, Mean6, pvpercent, Status, SetNo FROM "
            "CountData ORDER BY CountNo"),
        db::OpenKind::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < 9; ++i)
            values << rs->value(i).toString();
        rows << values.join(u'/');
    }
    return rows;
}

QStringList setsIn(const QString& path) {
    auto database = db::Database::open(path, true);
    QStringList rows;
    auto rs = database->openRecordset(
        QStringLiteral(
            "SELECT s.SlideNo, s.NextSet, s.NextCount, s.Useable, t.SetNo, t.Mean, t.ESD FROM Slides s "
            "LEFT JOIN SlideSets t ON t.SlideNo = s.SlideNo ORDER BY s.SlideNo, t.SetNo"),
        db::OpenKind::Snapshot);
    for (; !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < 7; ++i)
            values << rs->value(i).toString();
        rows << values.join(u'/');
    }
    return rows;
}

QStringList countersIn(const QString& path) {
    QStringList rows;
    auto read = db::Database::open(path, true);
    auto rs = read->openRecordset(QStringLiteral("SELECT id, Name, MicNo FROM Counters ORDER BY id"),
                                  db::OpenKind::Snapshot);
    for (; !rs->eof(); rs->moveNext())
        rows << rs->value(0).toString() + u'/' + rs->value(1).toString() + u'/' + rs->value(2).toString();
    return rows;
}

// A data file with rows to compact away: counters added, every other one deleted again. Its rows, one
// line each, are what a compaction must keep.
QStringList fillToCompact(const QString& path, const QString& mark) {
    auto database = db::Database::open(path);
    database->beginTrans();
    for (int i = 0; i < 900; ++i)
        database->execute(QStringLiteral("INSERT INTO Counters (id, Name, MicNo) VALUES (?, ?, ?)"),
                          {QStringLiteral("%1%2").arg(mark).arg(i, 3, 10, QLatin1Char('0')),
                           QString(50, QLatin1Char('n')), QString(30, QLatin1Char('m'))});
    database->execute(QStringLiteral("DELETE FROM Counters WHERE rowid % 2 = 0"));
    database->commitTrans();
    database->close();
    return countersIn(path);
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QVariant valueIn(const QString& path, const QString& sql) {
    auto database = db::Database::open(path, true);
    const QVariant value = database->scalar(sql);
    database->close();
    return value;
}

} // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::TestDriver> m_ui;
    QString m_archive;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString lab() const { return path(QStringLiteral("Lab.zdb")); }
    QStringList folderEntries() const {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    void copyPrototype(const QString& target) {
        QVERIFY(QFile::copy(core::prototypePath(), target));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // One run of a replacing operation, with the answers the user gives: true when it reports success.
    // A refused run is answered Abort (OK where the refusal is a plain message).
    bool run(const QString& operation, bool refused) {
        const ui::Result refusal =
            operation.contains(QLatin1String("upgrade")) ? ui::Result::OK : ui::Result::Abort;
        if (operation == QLatin1String("Ignore Changes")) {
            m_ui->answer(ui::Result::Yes);
            if (refused)
                m_ui->answer(refusal);
            return core::IgnoreChanges();
        }
        if (operation == QLatin1String("Compact") || operation == QLatin1String("Repair")) {
            m_ui->answer(refused ? refusal : ui::Result::OK);
            return operation == QLatin1String("Compact") ? core::CompactDataFile() : core::RepairDataFile();
        }
        if (operation == QLatin1String("Restore")) {
            m_ui->answer(ui::Result::Yes); // overwrite
            m_ui->answer(refused ? refusal : ui::Result::OK);
            m_ui->onModal(QStringLiteral("FrmArchive"), [](QDialog* d) {
                auto* w = static_cast<FrmArchive*>(d);
                for (int i = 0; i < w->File1->count(); ++i)
                    w->File1->item(i)->setSelected(w->File1->item(i)->text() == QLatin1String("Lab.zdb"));
                w->CmdOk->click();
            });
            FrmMain main;
            main.findChild<QAction*>(QStringLiteral("mnuFileRestore"))->trigger();
            return m_ui->messages.last().text == QLatin1String("1 file restored successfully.");
        }
        m_ui->answer(ui::Result::Yes); // update the file
        m_ui->answer(refused ? refusal : ui::Result::OK);
        if (operation == QLatin1String("upgrade at start-up"))
            return core::CheckDataFileVersion();
        FrmMain main;
        return main.UseSelectedDataFile(lab()).adopted;
    }

    // The message of a refusal: who uses the file, where and since when.
    void verifyRefusal() {
        const QString who = QStringLiteral("is in use by another copy of Lumeno 3 on ") +
                            QSysInfo::machineHostName() + QStringLiteral(" since ");
        bool said = false;
        for (const ui::RecordedMessage& m : std::as_const(m_ui->messages))
            said = said || (m.text.contains(lab()) && m.text.contains(who));
        QVERIFY2(said, qPrintable(m_ui->messages.isEmpty() ? QString() : m_ui->messages.last().text));
    }

    // What a save that met another copy's write said, once: the one copy that was writing (not another
    // that only uses the file), where and since when, and that Retry will work.
    void verifySaysWhoIsSaving(const twocopies::Added& added) {
        QCOMPARE(added.messages.size(), 1);
        const QString said = added.messages.first();
        QVERIFY2(said.startsWith(QStringLiteral("Another copy of Lumeno 3 on ") +
                                 QSysInfo::machineHostName() + QStringLiteral(" since ")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral(" and on ")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(" is saving to the data file '") + lab() + QLatin1Char('\'')),
                 qPrintable(said));
        QVERIFY2(said.endsWith(QStringLiteral("Retry will work when it has finished.")), qPrintable(said));
        QCOMPARE(m_ui->messages.last().title,
                 QStringLiteral("Error 3260/") + QString::number(core::place::CalcCountValues));
    }

    // A copy of the program, as this user or as nobody, with umask 077, killed (kill -9) by command at a
    // file step of an operation that replaces the data file (0666, daemon's where the test runs as
    // root) in a folder open to every user. The data file is then wholly the old one (its bytes) or
    // wholly the new one (verifyNew), in its mode, and its owner's where the copy may hand it over; the
    // next start of the program, answered with atStart, leaves no work file, and nothing else in the
    // folder or the archive changed.
    void killInAReplacement(const QString& command, bool replaced, bool asNobody,
                            const std::function<void()>& verifyNew, const QList<ui::Result>& atStart) {
        const auto hashOf = [](const QString& file) {
            return QCryptographicHash::hash(bytesOfFile(file), QCryptographicHash::Sha256).toHex();
        };
        const auto ownerOf = [](const QString& file) {
            struct stat st {};
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_uid) : -1;
        };
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(lab()).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_archive + QStringLiteral("Lab.zdb")).constData(), 0644) == 0);
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(lab()).constData(), 1, 1) == 0);
        const int owner = ownerOf(lab());
        copyPrototype(path(QStringLiteral("Other.zdb")));
        const workfiles::SharedFolder folder(m_dir->path());
        const QByteArray old = hashOf(lab());
        const QStringList oldContent = contentOf(lab());
        const QByteArray other = hashOf(path(QStringLiteral("Other.zdb")));
        const QByteArray archived = hashOf(m_archive + QStringLiteral("Lab.zdb"));
        const auto verifyDataFile = [&] {
            QCOMPARE(modeOf(lab()), 0666);
            QCOMPARE(ownerOf(lab()), replaced && asNobody ? Nobody : owner);
            if (replaced)
                verifyNew();
            else
                QCOMPARE(contentOf(lab()), oldContent);
        };
        {
            const mode_t umaskBefore = ::umask(077);
            OtherCopy copy(lab(), asNobody);
            ::umask(umaskBefore);
            QCOMPARE(copy.answer(), QStringLiteral("ready"));
            copy.send(command);
            QCOMPARE(copy.answer(), QString()); // killed: no answer
        }
        if (!replaced)
            QCOMPARE(hashOf(lab()), old);
        verifyDataFile();

        core::WriteSetting(QStringLiteral("Path"), m_dir->path() + QLatin1Char('/'));
        core::WriteSetting(QStringLiteral("Database"), QStringLiteral("Lab"));
        for (ui::Result answer : atStart)
            m_ui->answer(answer);
        {
            FrmMain main;
            main.Form_Load();
            QCOMPARE(m_ui->messages.size(), atStart.size());
        }
        core::useDataFile(QString());
        folder.verify({"Lab.bak", "Lab.zdb", "Other.zdb", "kvx.ini"});
        QCOMPARE(hashOf(path(QStringLiteral("Other.zdb"))), other);
        QCOMPARE(hashOf(m_archive + QStringLiteral("Lab.zdb")), archived);
        QCOMPARE(QDir(m_archive).entryList(QDir::Files | QDir::Hidden), QStringList{"Lab.zdb"});
        verifyDataFile();
    }

private slots:
    void initTestCase() {
        core::registerWindow(QStringLiteral("mnuFileRestore"), core::showWindow<FrmArchive>);
    }

    void init() {
        resetGlobals();
        twocopies::settingsOfALab();
        m_dir = std::make_unique<QTemporaryDir>();
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(build::binFolder());
        m_ui = std::make_unique<ui::TestDriver>();
        copyPrototype(lab());
        core::setCurrentDataFile(core::DataFileLocation::ofPath(lab()));
        core::BackupDataFile();
        m_archive = m_dir->filePath(QStringLiteral("archive/"));
        QVERIFY(QDir().mkpath(m_archive));
        copyPrototype(m_archive + QStringLiteral("Lab.zdb"));
        g_ArchivePath = m_archive;
    }

    // The driver goes before any check, so that a failed check leaves the next test a clean start.
    void cleanup() {
        files::setFaultHook({});
        core::useDataFile(QString());
        const QStringList unexpected = m_ui->unexpected;
        m_ui.reset();
        m_dir.reset();
        QCOMPARE(unexpected, QStringList());
    }

    void replacingOperationsWaitForTheOtherCopy_data() {
        QTest::addColumn<QString>("operation");
        for (const char* operation : {"Ignore Changes", "Compact", "Repair", "Restore", "upgrade at start-up",
                                      "File > Select's upgrade"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }

    // While the other copy has the file open, each operation that would put another file in its place
    // is refused with who uses it, and changes nothing: the other copy's next save lands. Once the other
    // copy has ended, the operation goes through.
    void replacingOperationsWaitForTheOtherCopy() {
        QFETCH(QString, operation);
        if (operation.contains(QLatin1String("upgrade")))
            db::Database::open(lab())->execute(QStringLiteral("UPDATE Vals SET FileVersion=31"));
        if (operation.startsWith(QLatin1String("File > Select"))) {
            copyPrototype(path(QStringLiteral("Other.zdb")));
            core::setCurrentDataFile(core::DataFileLocation::ofPath(path(QStringLiteral("Other.zdb"))));
        }
        const QByteArray before = bytesOfFile(lab());
        OtherCopy other(lab());
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        const QStringList entries = folderEntries();
        QVERIFY(entries.contains(QStringLiteral(".Lab.zdb.lock")));

        QVERIFY(!run(operation, true));
        verifyRefusal();
        QCOMPARE(bytesOfFile(lab()), before);
        QCOMPARE(folderEntries(), entries);
        QCOMPARE(other.tell(QStringLiteral("save A1")), QStringLiteral("saved"));
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT count(*) FROM Counters WHERE id = 'A1'")).toInt(), 1);

        other.quit();
        m_ui->clearRecord();
        QVERIFY(run(operation, false));
        const bool rolledBack =
            operation == QLatin1String("Ignore Changes") || operation == QLatin1String("Restore");
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT count(*) FROM Counters WHERE id = 'A1'")).toInt(),
                 rolledBack ? 0 : 1);
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT FileVersion FROM Vals")).toInt(), 32);
        QVERIFY(!QFile::exists(path(QStringLiteral(".Lab.zdb.lock"))) ||
                operation.startsWith(QLatin1String("File > Select")));
    }

    // File > Select of a file that needs its update while the other copy uses it: the user hears why it
    // was not selected, and that it was not, with no word of using it; the file in use stays in use.
    void selectingAFileInUseSaysItWasNotSelected() {
        db::Database::open(lab())->execute(QStringLiteral("UPDATE Vals SET FileVersion=31"));
        const QString other = path(QStringLiteral("Other.zdb"));
        copyPrototype(other);
        core::setCurrentDataFile(core::DataFileLocation::ofPath(other));
        OtherCopy copy(lab());
        QCOMPARE(copy.answer(), QStringLiteral("ready"));

        FrmMain main;
        m_ui->answerFile(lab());
        m_ui->answer(ui::Result::Yes); // update the file
        m_ui->answer(ui::Result::OK);
        main.findChild<QAction*>(QStringLiteral("MnuFileSelect"))->trigger();

        QCOMPARE(m_ui->messages.size(), 2);
        const QString refusal = m_ui->messages[1].text;
        verifyRefusal();
        QVERIFY2(refusal.endsWith(QStringLiteral("\nThe data file was not selected.")), qPrintable(refusal));
        QVERIFY(!refusal.contains(QStringLiteral("may produce errors")));
        QCOMPARE(g_DatabasePath, other);
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT FileVersion FROM Vals")).toInt(), 31);
    }

    // A copy that crashed leaves its lock file without a holder: no obstacle, and it goes after use.
    void aCrashedCopyIsNoObstacle() {
        {
            OtherCopy other(lab());
            QCOMPARE(other.answer(), QStringLiteral("ready"));
            other.kill();
        }
        QVERIFY(QFile::exists(path(QStringLiteral(".Lab.zdb.lock"))));
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::CompactDataFile());
        QCOMPARE(m_ui->messages.last().text, QStringLiteral("Database compacted successfully."));
        QVERIFY(!QFile::exists(path(QStringLiteral(".Lab.zdb.lock"))));
    }

    // This copy's own use of its data file never stands in the way of its own operations, and the
    // other copy is refused while this one uses the file.
    void ownUseIsNoObstacle() {
        core::useDataFile(lab());
        m_ui->answer(ui::Result::OK);
        QVERIFY(core::CompactDataFile());
        OtherCopy other(lab());
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        QCOMPARE(other.tell(QStringLiteral("save B1")), QStringLiteral("saved"));
        m_ui->answer(ui::Result::Abort);
        QVERIFY(!core::CompactDataFile());
        verifyRefusal();
        other.quit();
        // The other copy ended; this copy still uses the file.
        QVERIFY(QFile::exists(path(QStringLiteral(".Lab.zdb.lock"))));
        core::useDataFile(QString());
        QVERIFY(!QFile::exists(path(QStringLiteral(".Lab.zdb.lock"))));
    }

    // A baseline taken while the other copy commits batch after batch holds whole batches, and passes
    // the engine's full check.
    void baselinesWhileTheOtherCopyCommits() {
        OtherCopy other(lab());
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        const QString stop = path(QStringLiteral("stop"));
        const auto stopCommitting = qScopeGuard([&] { QFile(stop).open(QIODevice::WriteOnly); });
        other.send(QStringLiteral("commit ") + stop);
        const QString baseline = core::currentDataFile().baseline();
        QElapsedTimer elapsed;
        elapsed.start();
        int taken = 0;
        int withRows = 0;
        while ((taken < 40 || elapsed.elapsed() < 2000) && !other.hasAnswered()) {
            try {
                core::BackupDataFile();
            } catch (const err::AppError& e) {
                QFAIL(qPrintable(e.description()));
            }
            auto copy = db::Database::open(baseline, true);
            QCOMPARE(copy->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            const int rows = copy->scalar(QStringLiteral("SELECT count(*) FROM TrendData")).toInt();
            const int batches =
                copy->scalar(QStringLiteral("SELECT count(DISTINCT Scheme) FROM TrendData")).toInt();
            QCOMPARE(rows, 20 * batches);
            QCOMPARE(copy->scalar(QStringLiteral("SELECT coalesce(max(Scheme), 0) FROM TrendData")).toInt(),
                     batches);
            copy->close();
            ++taken;
            withRows += rows > 0 ? 1 : 0;
        }
        QFile(stop).open(QIODevice::WriteOnly);
        const QString answer = other.answer();
        QVERIFY2(answer.startsWith(QLatin1String("committed ")), qPrintable(answer));
        QVERIFY(withRows > 0);
    }
    // A counting laboratory: the other copy's register was opened before any count, and the two
    // copies add the counts of one counter in turn, completing slide sets on the way. The data file
    // ends as one copy alone leaves it after the same counts in the same order.
    void interleavedAddsStoreWhatOneCopyStores() {
        m_ui->setNow(twocopies::CountingDay);
        for (const QString& file : {lab(), path(QStringLiteral("Alone.zdb"))}) {
            if (file != lab())
                copyPrototype(file);
            twocopies::addCounterAndSlides(*db::Database::open(file));
        }
        core::useDataFile(lab());
        OtherCopy other(lab());
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        QCOMPARE(other.tell(QStringLiteral("proposal")), QStringLiteral("proposal 1"));
        struct Count {
            QString week, slide, date, fibres;
            bool completesASet;
        };
        QList<Count> counts;
        const char* fibres[] = {"98.125", "70", "99", "84", "101.5", "77.5", "95", "80.25"};
        for (int i = 0; i < 8; ++i)
            counts.append({QString::number(i + 1), i % 2 ? QStringLiteral("4") : QStringLiteral("3"),
                           QStringLiteral("%1/03/2021").arg(i + 1, 2, 10, QLatin1Char('0')),
                           QString::fromLatin1(fibres[i]), i / 2 == 2});

        twocopies::CountingCopy copy(lab(), *m_ui);
        for (int i = 0; i < counts.size(); ++i) {
            const Count& c = counts[i];
            const QString answers = c.completesASet ? QStringLiteral("OK") : QStringLiteral("-");
            if (i % 2) {
                const QString answer = other.tell(
                    QStringLiteral("add %1 %2 %3 %4 %5").arg(c.week, c.slide, c.date, c.fibres, answers));
                QVERIFY2(answer.startsWith(QLatin1String("added")), qPrintable(answer));
            } else {
                QCOMPARE(copy.proposal(), c.week);
                const twocopies::Added added =
                    copy.add(c.week, c.slide, c.date, c.fibres,
                             c.completesASet ? QList{ui::Result::OK} : QList<ui::Result>{});
                QVERIFY2(added.added, qPrintable(added.messages.join(u'|')));
            }
        }
        other.quit();
        core::useDataFile(QString());

        twocopies::CountingCopy alone(path(QStringLiteral("Alone.zdb")), *m_ui);
        for (const Count& c : std::as_const(counts))
            QVERIFY(alone
                        .add(c.week, c.slide, c.date, c.fibres,
                             c.completesASet ? QList{ui::Result::OK} : QList<ui::Result>{})
                        .added);
        const QStringList stored = countsIn(lab());
        QCOMPARE(stored.size(), 8);
        QCOMPARE(stored, countsIn(path(QStringLiteral("Alone.zdb"))));
        QCOMPARE(setsIn(lab()), setsIn(path(QStringLiteral("Alone.zdb"))));
    }

    void aPreviewLeftOpenBlocksNothing_data() {
        QTest::addColumn<bool>("recount");
        QTest::newRow("no recount") << false;
        QTest::newRow("confirmed as a recount") << true;
    }

    // The other copy's preview of week 1 stays open while this copy saves week 1: the save goes
    // through at once. When the other copy's user then accepts, nothing of the old preview is stored:
    // it says why, and the checks meet the count now in the file, a duplicate stored only when
    // confirmed as a recount, after a new preview. A new Add Count there proposes week 2, from the
    // file.
    void aPreviewLeftOpenBlocksNothing() {
        QFETCH(bool, recount);
        m_ui->setNow(twocopies::CountingDay);
        twocopies::addCounterAndSlides(*db::Database::open(lab()));
        core::useDataFile(lab());
        OtherCopy other(lab());
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        other.send(QStringLiteral("add 1 3 01/03/2021 98.125 %1 hold")
                       .arg(recount ? QStringLiteral("OK,Yes") : QStringLiteral("OK,No,OK")));
        QCOMPARE(other.answer(), QStringLiteral("preview +1.09"));

        twocopies::CountingCopy copy(lab(), *m_ui);
        QElapsedTimer elapsed;
        elapsed.start();
        const twocopies::Added added = copy.add(QStringLiteral("1"), QStringLiteral("3"),
                                                QStringLiteral("01/03/2021"), QStringLiteral("101.2"), {});
        QVERIFY2(added.added, qPrintable(added.messages.join(u'|')));
        QVERIFY(elapsed.elapsed() < 2000);

        other.send(QStringLiteral("go"));
        QString answer = other.answer();
        if (recount) { // the preview again, of the recount
            QCOMPARE(answer, QStringLiteral("preview +1.09"));
            other.send(QStringLiteral("go"));
            answer = other.answer();
        }
        QVERIFY2(answer.startsWith(recount ? QLatin1String("added | ") : QLatin1String("kept | ")),
                 qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("Another copy of Lumeno 3 has saved into this data file")),
                 qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("Data already exists for Week 1, 2021. Is this a recount?")),
                 qPrintable(answer));
        const QStringList stored = countsIn(lab());
        if (recount) {
            QCOMPARE(stored.size(), 2);
            QVERIFY2(stored[0].endsWith(QLatin1String("/1/2")), qPrintable(stored[0])); // recounted
            QVERIFY2(stored[1].endsWith(QLatin1String("/2/2")), qPrintable(stored[1])); // the recount
        } else {
            QCOMPARE(stored.size(), 1);
            QCOMPARE(other.tell(QStringLiteral("proposal")), QStringLiteral("proposal 2"));
        }
    }

    // A save that meets another copy's save waits for it a few seconds, then says who is saving and
    // that Retry will work; Retry then stores the count.
    void aSaveWaitsForTheOtherCopysSave() {
        twocopies::addCounterAndSlides(*db::Database::open(lab()));
        core::useDataFile(lab());
        OtherCopy other(lab());
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        other.send(QStringLiteral("saving 7000"));
        QCOMPARE(other.answer(), QStringLiteral("saving"));
        twocopies::CountingCopy copy(lab(), *m_ui);
        const twocopies::Added added =
            copy.add(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("01/03/2021"),
                     QStringLiteral("98.125"), {ui::Result::Retry});
        QVERIFY2(added.added, qPrintable(added.messages.join(u'|')));
        verifySaysWhoIsSaving(added);
        QCOMPARE(other.answer(), QStringLiteral("saved"));
        QCOMPARE(countsIn(lab()).size(), 1);
    }

    // A save that meets another copy's audit waits for the audit's batch and names the auditing copy
    // alone, not a third copy that only uses the file.
    void aSaveWaitsForTheOtherCopysAudit() {
        twocopies::addCounterAndSlides(*db::Database::open(lab()));
        {
            auto database = db::Database::open(lab());
            // Counts marked invalid though their counting data is usable: the audit marks them valid.
            for (int count = 101; count <= 103; ++count)
                database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Counter, Fibres, "
                                                 "NoOfFields, Area, Status) VALUES (?, 9, 'ZZ', 10, 10, 0.1, 128)"),
                                  {count});
        }
        core::useDataFile(lab());
        OtherCopy idle(lab());
        QCOMPARE(idle.answer(), QStringLiteral("ready"));
        OtherCopy auditing(lab());
        QCOMPARE(auditing.answer(), QStringLiteral("ready"));
        auditing.send(QStringLiteral("auditing 7000"));
        QCOMPARE(auditing.answer(), QStringLiteral("auditing"));
        twocopies::CountingCopy copy(lab(), *m_ui);
        const twocopies::Added added =
            copy.add(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("01/03/2021"),
                     QStringLiteral("98.125"), {ui::Result::Retry});
        QVERIFY2(added.added, qPrintable(added.messages.join(u'|')));
        verifySaysWhoIsSaving(added);
        QCOMPARE(auditing.answer(), QStringLiteral("audited"));
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT COUNT(*) FROM CountData WHERE Status >= 128")).toInt(), 0);
    }

    // A single statement that writes outside a save (as a cell edit does) marks its copy as saving while
    // it holds the file: a save that waits in vain names that copy alone, not a third copy that only
    // uses the file.
    void aSaveWaitsForTheOtherCopysSingleWrite() {
        twocopies::addCounterAndSlides(*db::Database::open(lab()));
        core::useDataFile(lab());
        OtherCopy idle(lab());
        QCOMPARE(idle.answer(), QStringLiteral("ready"));
        OtherCopy writing(lab());
        QCOMPARE(writing.answer(), QStringLiteral("ready"));
        const QString release = lab() + QStringLiteral(".release");
        writing.send(QStringLiteral("writing ") + release);
        QCOMPARE(writing.answer(), QStringLiteral("writing"));
        twocopies::CountingCopy copy(lab(), *m_ui);
        const twocopies::Added added =
            copy.add(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("01/03/2021"),
                     QStringLiteral("98.125"), {ui::Result::Abort});
        QVERIFY(!writing.hasAnswered());
        QVERIFY2(!added.added, qPrintable(added.messages.join(u'|')));
        verifySaysWhoIsSaving(added);
        QVERIFY(QFile(release).open(QIODevice::WriteOnly));
        QCOMPARE(writing.answer(), QStringLiteral("written"));
        QVERIFY(QFile::remove(release));
        QVERIFY(countsIn(lab()).isEmpty());
        // The write's mark ended with it: this copy's save now stores its count.
        const twocopies::Added again =
            copy.add(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("01/03/2021"),
                     QStringLiteral("98.125"), {});
        QVERIFY2(again.added, qPrintable(again.messages.join(u'|')));
        QCOMPARE(countsIn(lab()).size(), 1);
    }

    void anotherUsersCopy_data() {
        QTest::addColumn<int>("dataFileMode");
        QTest::newRow("data file for every user") << 0666;
        QTest::newRow("data file for its owner") << 0644;
    }

    // A copy run by another user holds its lock on the lock file this copy made, whatever this copy's
    // umask: neither copy may replace the file while the other uses it. One that may only read the
    // lock file is refused a replacement and told why.
    void anotherUsersCopy() {
        QFETCH(int, dataFileMode);
        if (::geteuid() != 0)
            QSKIP("Running a copy as another user takes root; this test runs as another user.");
        const mode_t umaskBefore = ::umask(022);
        const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(lab()).constData(), mode_t(dataFileMode)) == 0);
        core::useDataFile(lab());
        struct stat lock {};
        QVERIFY(::stat(QFile::encodeName(path(QStringLiteral(".Lab.zdb.lock"))).constData(), &lock) == 0);
        QCOMPARE(int(lock.st_mode & 0777), dataFileMode);

        OtherCopy other(lab(), true);
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        const QByteArray before = bytesOfFile(lab());
        const QString answer = other.tell(QStringLiteral("compact"));
        QVERIFY2(answer.startsWith(QLatin1String("refused | ")), qPrintable(answer));
        if (dataFileMode == 0666) {
            QVERIFY2(answer.contains(QStringLiteral("is in use by another copy of Lumeno 3 on ") +
                                     QSysInfo::machineHostName()),
                     qPrintable(answer));
            QCOMPARE(other.tell(QStringLiteral("save B1")), QStringLiteral("saved"));
        } else {
            QVERIFY2(answer.contains(QStringLiteral("cannot be written by this user")), qPrintable(answer));
        }
        QCOMPARE(bytesOfFile(lab()).isEmpty(), false);
        if (dataFileMode != 0666)
            QCOMPARE(bytesOfFile(lab()), before);

        // This copy stops using the file; the other user's copy still does, and the refusal names it,
        // whether it keeps its record in the lock file or, where it may only read that, beside it.
        core::useDataFile(QString());
        m_ui->answer(ui::Result::Abort);
        QVERIFY(!core::CompactDataFile());
        QVERIFY2(m_ui->messages.last().text.contains(QStringLiteral("is in use by another copy of Lumeno 3 on ") +
                                                     QSysInfo::machineHostName() + QStringLiteral(" since ")),
                 qPrintable(m_ui->messages.last().text));
        // The other user's copy is the last to let the file go: the lock file goes with it, and so
        // does its record.
        other.quit();
        for (const QString& name : folderEntries())
            QVERIFY2(!name.startsWith(QLatin1String(".Lab.zdb.lock")), qPrintable(name));
    }

    // Where the file system offers no locks, the program still uses the file, but refuses every
    // operation that replaces it, saying why, and changes nothing.
    void aFileSystemWithoutLocks() {
        files::setFaultHook(
            [](files::Step step, const QString&) { return step == files::Step::Lock ? ENOLCK : 0; });
        core::useDataFile(lab());
        const QByteArray before = bytesOfFile(lab());
        m_ui->answer(ui::Result::Abort);
        QVERIFY(!core::CompactDataFile());
        QVERIFY2(m_ui->messages.last().text.contains(QStringLiteral("offers no file locks")),
                 qPrintable(m_ui->messages.last().text));
        QCOMPARE(bytesOfFile(lab()), before);
    }

    // Two copies compact two data files of one folder at the same moment, again and again: each keeps
    // its rows, each backup is its own file's with that file's mode, and no work file stays.
    void twoDataFilesCompactedAtOnce() {
        const QString oa4 = path(QStringLiteral("OA4.zdb"));
        copyPrototype(oa4);
        QVERIFY(::chmod(QFile::encodeName(oa4).constData(), 0664) == 0);
        const QStringList labRows = fillToCompact(lab(), QStringLiteral("L"));
        const QStringList oa4Rows = fillToCompact(oa4, QStringLiteral("O"));
        const mode_t umaskBefore = ::umask(077);
        const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
        OtherCopy a(oa4);
        OtherCopy b(lab());
        QCOMPARE(a.answer(), QStringLiteral("ready"));
        QCOMPARE(b.answer(), QStringLiteral("ready"));
        for (int round = 0; round < 5; ++round) {
            a.send(QStringLiteral("compact"));
            b.send(QStringLiteral("compact"));
            QCOMPARE(a.answer(), QStringLiteral("compacted | Database compacted successfully."));
            QCOMPARE(b.answer(), QStringLiteral("compacted | Database compacted successfully."));
        }
        a.quit();
        b.quit();
        QCOMPARE(countersIn(lab()), labRows);
        QCOMPARE(countersIn(oa4), oa4Rows);
        QCOMPARE(modeOf(oa4), 0664);
        QCOMPARE(modeOf(path(QStringLiteral("OA4.zdb.compact.bak"))), 0664);
        QCOMPARE(modeOf(path(QStringLiteral("Lab.zdb.compact.bak"))), 0600);
        QCOMPARE(countersIn(path(QStringLiteral("OA4.zdb.compact.bak"))), oa4Rows);
        QCOMPARE(folderEntries(), QStringList({"Lab.bak", "Lab.zdb", "Lab.zdb.compact.bak", "OA4.zdb",
                                               "OA4.zdb.compact.bak"}));
    }

    // The rows of a killed replacement: the step and file where the copy is killed, whether the new
    // file was in place then, and whether the copy is another user's.
    static void killedReplacementRows(const QList<std::pair<const char*, const char*>>& steps) {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("asNobody");
        for (bool asNobody : {false, true}) {
            for (const auto& [step, file] : steps)
                QTest::addRow("%s %s%s", step, file, asNobody ? ", as nobody" : "")
                    << step << file << (QLatin1String(step) == QLatin1String("SyncFolder")) << asNobody;
        }
    }

    void aKilledUpgradeLeavesNothingAfterTheNextStart_data() {
        killedReplacementRows({{"Lock", ".Lab.zdb.lock"},
                               {"Write", "~lumeno3-copy~"},
                               {"Sync", "~lumeno3-copy~"},
                               {"Rights", "~lumeno3-compact~"},
                               {"Sync", "~lumeno3-compact~"},
                               {"Rename", "Lab.zdb"},
                               {"SyncFolder", "Lab.zdb"}});
    }

    // The upgrade of an older data file killed in each of its file steps: the old file as it was (the
    // next start asks again, and the user declines), or the upgraded one with every row.
    void aKilledUpgradeLeavesNothingAfterTheNextStart() {
        QFETCH(QString, step);
        QFETCH(QString, file);
        QFETCH(bool, replaced);
        QFETCH(bool, asNobody);
        if (asNobody && ::geteuid() != 0)
            QSKIP("Running a copy as another user takes root; this test runs as another user.");
        {
            auto database = db::Database::open(lab());
            database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('OL', 'Old file')"));
            database->execute(QStringLiteral("UPDATE Vals SET FileVersion = 31"));
            database->close();
        }
        const QStringList rows = countersIn(lab());
        killInAReplacement(
            QStringLiteral("upgrade-killed %1 %2").arg(step, file), replaced, asNobody,
            [&] {
                QCOMPARE(valueIn(lab(), QStringLiteral("SELECT FileVersion FROM Vals")).toInt(),
                         core::schema::CurrentFileVersion);
                QCOMPARE(countersIn(lab()), rows);
                QCOMPARE(valueIn(lab(), QStringLiteral("PRAGMA integrity_check")).toString(),
                         QStringLiteral("ok"));
            },
            replaced ? QList<ui::Result>() : QList<ui::Result>{ui::Result::No});
    }

    void aKilledRestoreLeavesNothingAfterTheNextStart_data() {
        killedReplacementRows({{"Lock", ".Lab.zdb.lock"},
                               {"Rights", "~lumeno3-compact~"},
                               {"Sync", "~lumeno3-compact~"},
                               {"Rename", "Lab.zdb"},
                               {"SyncFolder", "Lab.zdb"}});
    }

    // File > Restore of the data file killed in each of its file steps: the data file as it was, or
    // wholly the archived one.
    void aKilledRestoreLeavesNothingAfterTheNextStart() {
        QFETCH(QString, step);
        QFETCH(QString, file);
        QFETCH(bool, replaced);
        QFETCH(bool, asNobody);
        if (asNobody && ::geteuid() != 0)
            QSKIP("Running a copy as another user takes root; this test runs as another user.");
        {
            auto database = db::Database::open(lab());
            database->execute(
                QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('NW', 'Since the archive')"));
            database->close();
        }
        // A compacted copy holds what its source holds, its schema's entries perhaps in another order.
        const auto sorted = [](QStringList content) {
            content.sort();
            return content;
        };
        const QStringList archived = sorted(contentOf(m_archive + QStringLiteral("Lab.zdb")));
        killInAReplacement(QStringLiteral("restore-killed %1 %2 %3").arg(step, file, m_archive), replaced,
                           asNobody, [&] { QCOMPARE(sorted(contentOf(lab())), archived); }, {});
    }

    void aKilledCompactionLeavesNothingAfterTheNextStart_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("compacted");
        QTest::newRow("taking the data file") << "Lock"
                                              << ".Lab.zdb.lock" << false;
        QTest::newRow("copying the file as it was") << "Write"
                                                    << "~lumeno3-copy~" << false;
        QTest::newRow("putting the compacted file in place") << "Rename"
                                                             << "Lab.zdb" << false;
        QTest::newRow("the compacted file in place") << "SyncFolder"
                                                     << "Lab.zdb" << true;
        QTest::newRow("putting the backup in place") << "Rename"
                                                     << "Lab.zdb.compact.bak" << true;
        QTest::newRow("the backup in place") << "SyncFolder"
                                             << "Lab.zdb.compact.bak" << true;
    }

    // A compaction killed (kill -9) in each of its steps: the data file holds all its rows, in its mode,
    // whether the compacted file was in place or not; the next start of the program leaves nothing of
    // the killed run behind.
    void aKilledCompactionLeavesNothingAfterTheNextStart() {
        QFETCH(QString, step);
        QFETCH(QString, file);
        QFETCH(bool, compacted);
        const QStringList rows = fillToCompact(lab(), QStringLiteral("L"));
        QVERIFY(::chmod(QFile::encodeName(lab()).constData(), 0664) == 0);
        const qint64 sizeBefore = QFileInfo(lab()).size();
        {
            const mode_t umaskBefore = ::umask(077);
            OtherCopy other(lab());
            ::umask(umaskBefore);
            QCOMPARE(other.answer(), QStringLiteral("ready"));
            other.send(QStringLiteral("compact-killed %1 %2").arg(step, file));
            QCOMPARE(other.answer(), QString()); // killed: no answer
        }
        QCOMPARE(countersIn(lab()), rows);
        QCOMPARE(modeOf(lab()), 0664);
        QCOMPARE(QFileInfo(lab()).size() < sizeBefore, compacted);
        QCOMPARE(valueIn(lab(), QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

        core::WriteSetting(QStringLiteral("Path"), m_dir->path() + QLatin1Char('/'));
        core::WriteSetting(QStringLiteral("Database"), QStringLiteral("Lab"));
        {
            FrmMain main;
            main.Form_Load();
            QCOMPARE(m_ui->messages.size(), 0);
        }
        core::useDataFile(QString());
        QStringList left = folderEntries();
        left.removeAll(QStringLiteral("kvx.ini"));
        left.removeAll(QStringLiteral("Lab.zdb.compact.bak"));
        QCOMPARE(left, QStringList({"Lab.bak", "Lab.zdb"}));
        QCOMPARE(countersIn(lab()), rows);
        QCOMPARE(modeOf(lab()), 0664);
    }

    // An audit whose batch meets this copy's save waits for it, as a save does, and goes on: the save
    // and the audit's changes are both stored.
    void theAuditGoesOnAfterTheOtherCopysSave() {
        twocopies::addCounterAndSlides(*db::Database::open(lab()));
        {
            auto database = db::Database::open(lab());
            // Counts whose stored four-month PV% no count of theirs can give: the audit puts each right.
            for (int count = 1; count <= 12; ++count)
                database->execute(
                    QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Counter, DateCounted, "
                                   "PV, pvpercent) VALUES (?, 3, 'AB', ?, ?, 57.5)"),
                    {count, QDate(2021, 1, count), count % 3 ? 0.5 : 1.5});
        }
        OtherCopy auditing(lab());
        QCOMPARE(auditing.answer(), QStringLiteral("ready"));
        auto database = db::Database::open(lab());
        {
            core::SaveTransaction save(*database);
            database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('SV', 'Saver')"));
            auditing.send(QStringLiteral("audit-percent"));
            QThread::msleep(1500);
            save.commit();
        }
        QCOMPARE(auditing.answer(), QStringLiteral("audited"));
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT count(*) FROM Counters WHERE id = 'SV'")).toInt(), 1);
        QCOMPARE(
            valueIn(lab(), QStringLiteral("SELECT count(*) FROM CountData WHERE pvpercent = 57.5")).toInt(),
            0);
    }

    void theBaselineServesEveryUserOfTheDataFile_data() {
        QTest::addColumn<int>("dataFileMode");
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("earlierBaseline"); // one this user made before, for itself alone
        QTest::newRow("data file for every user, umask 077, over a private baseline") << 0666 << 077 << true;
        QTest::newRow("private data file, umask 022, first baseline") << 0600 << 022 << false;
    }

    // The baseline takes the data file's mode and owner, whatever the umask of the copy that takes it
    // and whatever an earlier baseline had: a private file's stays private, and another user who may
    // write the data file may roll it back.
    void theBaselineServesEveryUserOfTheDataFile() {
        QFETCH(int, dataFileMode);
        QFETCH(int, umask);
        QFETCH(bool, earlierBaseline);
        if (::geteuid() != 0)
            QSKIP("Running a copy as another user takes root; this test runs as another user.");
        const QString baseline = core::currentDataFile().baseline();
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(lab()).constData(), mode_t(dataFileMode)) == 0);
        QVERIFY(::chown(QFile::encodeName(lab()).constData(), 1, 1) == 0);
        if (earlierBaseline)
            QVERIFY(::chmod(QFile::encodeName(baseline).constData(), 0600) == 0);
        else
            QVERIFY(QFile::remove(baseline));
        {
            const mode_t umaskBefore = ::umask(mode_t(umask));
            const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
            core::BackupDataFile();
        }
        struct stat taken {};
        QVERIFY(::stat(QFile::encodeName(baseline).constData(), &taken) == 0);
        QCOMPARE(int(taken.st_mode & 07777), dataFileMode);
        QCOMPARE(int(taken.st_uid), 1);
        if (dataFileMode != 0666)
            return;

        db::Database::open(lab())->execute(
            QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('N1', 'New')"));
        OtherCopy other(lab(), true);
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        const QString ignored = other.tell(QStringLiteral("ignore Yes"));
        QVERIFY2(ignored.startsWith(QLatin1String("rolled back | Caution!!")), qPrintable(ignored));
        QCOMPARE(ignored.count(QStringLiteral(" | ")), 1); // the question alone
        QCOMPARE(valueIn(lab(), QStringLiteral("SELECT count(*) FROM Counters WHERE id = 'N1'")).toInt(), 0);
    }

    // A baseline another user cannot read (made before baselines took the data file's rights) or cannot
    // replace (its folder lets only a file's owner replace it) is named in words, by Ignore Changes
    // before it asks anything and by the start; the data file, the baseline and the folder stay as
    // they were.
    void aBaselineThatCannotBeReadOrReplacedIsNamed() {
        if (::geteuid() != 0)
            QSKIP("Running a copy as another user takes root; this test runs as another user.");
        const QString baseline = core::currentDataFile().baseline();
        QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 01777) == 0);
        QVERIFY(::chmod(QFile::encodeName(lab()).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(baseline).constData(), 0600) == 0);
        const QByteArray data = bytesOfFile(lab());
        const QByteArray kept = bytesOfFile(baseline);
        const QStringList entries = folderEntries();

        OtherCopy other(lab(), true);
        QCOMPARE(other.answer(), QStringLiteral("ready"));
        const QString ignored = other.tell(QStringLiteral("ignore Abort"));
        QVERIFY2(ignored.startsWith(
                     QStringLiteral("kept | The baseline '") + baseline +
                     QStringLiteral("' cannot be read by this user (Permission denied), so the data "
                                    "file cannot be rolled back to it. Nothing was changed.")),
                 qPrintable(ignored));
        QCOMPARE(ignored.count(QStringLiteral(" | ")), 1); // nothing was asked
        const QString taken = other.tell(QStringLiteral("baseline"));
        QVERIFY2(taken.startsWith(
                     QStringLiteral("error 75 A new baseline of the data file could not be written as '") +
                     baseline +
                     QStringLiteral("', so the last one is kept, and Ignore Changes goes back "
                                    "to it.")),
                 qPrintable(taken));
        QVERIFY2(taken.contains(QStringLiteral("Operation not permitted")), qPrintable(taken));
        other.quit();
        QCOMPARE(bytesOfFile(lab()), data);
        QCOMPARE(bytesOfFile(baseline), kept);
        QCOMPARE(folderEntries(), entries);
    }
};

QTEST_MAIN(TestTwoCopies)
#include "test_twocopies.moc"
