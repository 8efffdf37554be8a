// Two copies of the program on one data file: the test is one copy, and starts the other, which uses
// the file with a register's connection open, as a program with an open register does.

#include "admin/FrmArchive.h"
#include "core/datafile/DataFileLocation.h"
#include "core/datafile/DataFileOps.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/DataFileVersion.h"
#include "core/globals.h"
#include "core/registers/WindowRegistry.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "platform/db/Database.h"
#include "platform/ui/TestDriver.h"

#include "support/FileState.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The other copy of the program, started beside the test on a data file.
class OtherCopy {
public:
    explicit OtherCopy(const QString& dataFile) {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/lumeno_other_copy"));
        m_process.setArguments({dataFile});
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
    void send(const QString& command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }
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

private slots:
    void initTestCase() {
        core::registerWindow(QStringLiteral("mnuFileRestore"), core::showWindow<FrmArchive>);
    }

    void init() {
        resetGlobals();
        m_dir = std::make_unique<QTemporaryDir>();
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(qEnvironmentVariable("LUMENO_BIN_DIR"));
        m_ui = std::make_unique<ui::TestDriver>();
        copyPrototype(lab());
        core::setCurrentDataFile(core::DataFileLocation::ofPath(lab()));
        core::BackupDataFile();
        m_archive = m_dir->filePath(QStringLiteral("archive/"));
        QVERIFY(QDir().mkpath(m_archive));
        copyPrototype(m_archive + QStringLiteral("Lab.zdb"));
        g_ArchivePath = m_archive;
    }

    void cleanup() {
        core::useDataFile(QString());
        QCOMPARE(m_ui->unexpected, QStringList());
        m_ui.reset();
        m_dir.reset();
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
};

QTEST_MAIN(TestTwoCopies)
#include "test_twocopies.moc"
