#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "support/WorkFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void replacesContentsAndKeepsRights();
    void newFileKeepsItsOwnRights();
    void failedReplaceLeavesTarget();
    void failedStepKeepsOldFileWhole_data();
    void failedStepKeepsOldFileWhole();
    void copyToNewNeverReplaces();
    void onlyThisComputersLeftWorkFilesGo();
    void workNamesCarryTheMarkAndTheComputer();
    void failedAppendCutsBack_data();
    void failedAppendCutsBack();
    void streamCutShortByAFullDisk();
    void unsyncedFolderIsNoFailure();
    void cleanup() { files::setFaultHook({}); }
};

namespace {

void write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions rights) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(f.setPermissions(rights));
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr auto OwnerRW = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto GroupRW = QFileDevice::ReadGroup | QFileDevice::WriteGroup;

} // namespace

// A data file a group shares stays writable for the group after it was replaced.
void TestFiles::replacesContentsAndKeepsRights() {
    QTemporaryDir dir;
    const QString target = dir.filePath("Lab.zdb");
    const QString finished = dir.filePath(".Lab.zdb.new");
    write(target, "old", OwnerRW | GroupRW);
    write(finished, "new", OwnerRW);
    files::replaceFile(finished, target);
    QCOMPARE(contents(target), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(finished));
    QCOMPARE(QFileInfo(target).permissions() & (OwnerRW | GroupRW | QFileDevice::ReadOther),
             OwnerRW | GroupRW);
}

void TestFiles::newFileKeepsItsOwnRights() {
    QTemporaryDir dir;
    const QString target = dir.filePath("Archive.zdb");
    const QString finished = dir.filePath(".Archive.zdb.new");
    write(finished, "copy", OwnerRW);
    files::replaceFile(finished, target);
    QCOMPARE(contents(target), QByteArray("copy"));
    QCOMPARE(QFileInfo(target).permissions() & (OwnerRW | GroupRW), OwnerRW);
}

void TestFiles::failedReplaceLeavesTarget() {
    QTemporaryDir dir;
    const QString target = dir.filePath("Lab.zdb");
    write(target, "old", OwnerRW);
    try {
        files::replaceFile(dir.filePath("missing.tmp"), target);
        QFAIL("a missing file replaced the target");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), int(err::FileAccess));
        QVERIFY(e.description().contains(QStringLiteral("missing.tmp")));
    }
    QCOMPARE(contents(target), QByteArray("old"));
}

void TestFiles::failedStepKeepsOldFileWhole_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("step");
    const char* operations[] = {"copy", "write"};
    const std::pair<const char*, files::Step> steps[] = {
        {"write", files::Step::Write}, {"sync", files::Step::Sync}, {"rename", files::Step::Rename}};
    for (int op = 0; op < 2; ++op) {
        for (const auto& [name, step] : steps)
            QTest::addRow("%s, %s fails", operations[op], name) << op << int(step);
    }
}

// A full disk at any step: the old file stays whole, no work file is left, and the message names the
// file and the system's reason.
void TestFiles::failedStepKeepsOldFileWhole() {
    QFETCH(int, operation);
    QFETCH(int, step);
    QTemporaryDir dir;
    const QString target = dir.filePath("kvx.ini");
    const QString source = dir.filePath("source");
    write(target, "old", OwnerRW);
    write(source, "new", OwnerRW);
    files::setFaultHook([step](files::Step s, const QString&) { return int(s) == step ? ENOSPC : 0; });
    try {
        if (operation == 0)
            files::TempCopy(source, target).replace(target);
        else
            files::writeFile(target, "new");
        QFAIL("the failure was not reported");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), int(err::FileAccess));
        QVERIFY2(e.description().contains(QStringLiteral("kvx.ini")), qPrintable(e.description()));
        QVERIFY2(e.description().contains(QStringLiteral("No space left on device")),
                 qPrintable(e.description()));
    }
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kvx.ini", "source"}));
}

void TestFiles::copyToNewNeverReplaces() {
    QTemporaryDir dir;
    write(dir.filePath("a"), "new", OwnerRW);
    write(dir.filePath("b"), "old", OwnerRW);
    QVERIFY_THROWS_EXCEPTION(err::AppError, files::copyFileToNew(dir.filePath("a"), dir.filePath("b")));
    QCOMPARE(contents(dir.filePath("b")), QByteArray("old"));
    files::copyFileToNew(dir.filePath("a"), dir.filePath("c"));
    QCOMPARE(contents(dir.filePath("c")), QByteArray("new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a", "b", "c"}));
}

// What a crash on this computer left goes: names with the program's mark (and their journals) of
// an ended process, or of this one when an operation starts. Everything else stays: the users' hidden
// files, whatever they look like (earlier versions' work names among them), the work files of a copy
// at work here, and those of another computer sharing the folder, whose process ids mean nothing here.
void TestFiles::onlyThisComputersLeftWorkFilesGo() {
    QTemporaryDir dir;
    const workfiles::SharedFolder folder(dir.path());
    const QStringList plain{
        "Lab.zdb", "Lab.zdb.backup", ".Lab.zdb.notes",
        "Lab.bak", ".Lab.zdb.lock",  workfiles::workName("out.pdf", "write", files::thisComputer(), "0")};
    for (const QString& name : plain)
        write(dir.filePath(name), "x", OwnerRW);
    const QString own = files::workFileBeside(dir.filePath("out.csv"), "write");
    write(own, "x", OwnerRW);
    write(own + "-journal", "x", OwnerRW);
    files::removeWorkFiles(dir.path());
    folder.verify(plain);
}

// A work name is the program's own: it carries the mark and this computer's name, and stays a name
// the folder can hold (with the engine's "-journal") however long the target's name is.
void TestFiles::workNamesCarryTheMarkAndTheComputer() {
    QTemporaryDir dir;
    const QString name = QFileInfo(files::workFileBeside(dir.filePath("out.pdf"), "write")).fileName();
    QVERIFY2(QRegularExpression("^\\.out\\.pdf~lumeno3-write~" +
                                QRegularExpression::escape(files::thisComputer()) + "~" +
                                QString::number(::getpid()) + "~[0-9a-f]{8}$")
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    const QString longTarget = dir.filePath(QString(120, QChar(0x00e9)) + ".pdf"); // 244 bytes
    const QString work = files::workFileBeside(longTarget, "write");
    QVERIFY(QFile::encodeName(QFileInfo(work).fileName() + "-journal").size() <= 255);
    files::WorkFile out(longTarget);
    out.write("%PDF");
    out.commit();
    QCOMPARE(contents(longTarget), QByteArray("%PDF"));
    write(work, "left", OwnerRW);
    files::removeWorkFiles(dir.path());
    QVERIFY(!QFileInfo::exists(work));
}

namespace {

// Lets a file grow only so far, as a disk that fills up does: the write that crosses the limit is cut
// short and the next one fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

void TestFiles::failedAppendCutsBack_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("write refused") << "write";
    QTest::newRow("sync fails after the write") << "sync";
    QTest::newRow("disk full part-way") << "full";
}

// A failed append leaves the log as it was, not a fragment that the next lines would complete.
void TestFiles::failedAppendCutsBack() {
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString log = dir.filePath("Lab.log");
    const QByteArray before = "\r\n01/02/2021 - Audit\r\nCount no 2891 n changed from 70 to 71\r\n";
    write(log, before, OwnerRW);
    const QByteArray lines =
        "Count no 2892 n changed from 76.65 to 76\r\nCount no 2893 n changed from 1 to 2\r\n";
    std::unique_ptr<FileSizeLimit> limit;
    if (failure == "full")
        limit = std::make_unique<FileSizeLimit>(rlim_t(before.size() + 20));
    else
        files::setFaultHook([failure](files::Step s, const QString&) {
            return (failure == "write" ? s == files::Step::Write : s == files::Step::Sync) ? EIO : 0;
        });
    QVERIFY_THROWS_EXCEPTION(err::AppError, files::appendToFile(log, lines));
    limit.reset();
    QCOMPARE(contents(log), before);
    files::setFaultHook({});
    files::appendToFile(log, lines);
    QCOMPARE(contents(log), before + lines);
}

// A disk that fills up while a file is streamed: the failure is reported, naming the file and the
// reason, and the old file keeps its bytes.
void TestFiles::streamCutShortByAFullDisk() {
    QTemporaryDir dir;
    const QString target = dir.filePath("out.csv");
    write(target, "old", OwnerRW);
    const QByteArray line(100, 'x');
    try {
        const FileSizeLimit limit(150000);
        files::WorkFile out(target);
        for (int i = 0; i < 2000; ++i)
            out.write(line);
        out.commit();
        QFAIL("the short write was not reported");
    } catch (const err::AppError& e) {
        QVERIFY2(e.description().contains(target), qPrintable(e.description()));
        QVERIFY2(e.description().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(e.description()));
    }
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    files::WorkFile out(target);
    for (int i = 0; i < 2000; ++i)
        out.write(line);
    out.commit();
    QCOMPARE(contents(target).size(), 200000);
}

// The new file is in place when only its folder entry cannot be synced: no failure, but a notice.
void TestFiles::unsyncedFolderIsNoFailure() {
    QTemporaryDir dir;
    const QString target = dir.filePath("Lab.zdb");
    write(target, "old", OwnerRW);
    files::setFaultHook([](files::Step s, const QString&) { return s == files::Step::SyncFolder ? EIO : 0; });
    files::writeFile(target, "new");
    QCOMPARE(contents(target), QByteArray("new"));
    const QStringList notices = files::takeNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(target) && notices[0].contains("Input/output error") &&
                 notices[0].contains("power cut"),
             qPrintable(notices[0]));
    QVERIFY(files::takeNotices().isEmpty());
}

QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
