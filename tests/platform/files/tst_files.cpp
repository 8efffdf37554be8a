/*
 * Checks on real files that the replace, write and copy functions of the files namespace either
 * finish completely or leave the old file as it was. Each test works in its own QTemporaryDir,
 * sets up its files with write(), calls one operation and reads the result back with contents().
 * Both helpers use QFile directly. Failures are brought about by a fault hook that lasts beyond a
 * single call, so cleanup() clears it after each test.
 */
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestFiles : public QObject {
    Q_OBJECT
private slots:
    void replacesContentsAndKeepsRights();
    void newFileKeepsItsOwnRights();
    void failedReplaceLeavesTarget();
    // Qt Test pairs this slot with the test of the same name by its _data suffix and runs that
    // test once per row.
    void failedStepKeepsOldFileWhole_data();
    void failedStepKeepsOldFileWhole();
    void copyToNewNeverReplaces();
    void leftWorkFilesAreRemoved();
    // Also runs after a test that failed or returned early, so an ENOSPC hook cannot leak into the
    // next row or test.
    void cleanup() { files::setFaultHook({}); }
};

namespace {

// A failed QVERIFY here returns from this helper only: the test is marked as failed, but its
// caller carries on. Setting the rights explicitly makes them independent of the umask.
void write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions rights) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(f.setPermissions(rights));
}

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file exists.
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
    // The mask drops the user bits Qt reports as well; ReadOther is kept in it to show that others
    // gained no access.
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
    // There was no target to take rights from, so the group bits must stay off.
    QCOMPARE(QFileInfo(target).permissions() & (OwnerRW | GroupRW), OwnerRW);
}

void TestFiles::failedReplaceLeavesTarget() {
    QTemporaryDir dir;
    const QString target = dir.filePath("Lab.zdb");
    write(target, "old", OwnerRW);
    try {
        files::replaceFile(dir.filePath("missing.tmp"), target);
        // Reached only when nothing was thrown.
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
    // Two operations by three steps give six rows; op 1 with Rename becomes "write, rename fails",
    // carrying 1 and the step as an int.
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
    // Fails just the row's step with ENOSPC and lets the others pass with 0; the message checked
    // below is the system's text for that code.
    files::setFaultHook([step](files::Step s, const QString&) { return int(s) == step ? ENOSPC : 0; });
    try {
        if (operation == 0)
            files::copyFileOver(source, target);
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
    // Hidden is needed because work file names start with a dot and would otherwise go unseen.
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

// What a crash left: work names go, the user's own files that look alike stay.
void TestFiles::leftWorkFilesAreRemoved() {
    QTemporaryDir dir;
    const QStringList kept{"Lab.zdb", "Lab.zdb.backup", ".Lab.zdb.notes", "Lab.bak"};
    // The first name comes from workFileBeside, so it follows the current naming; the fixed ones
    // end in a dash and eight hex digits, one with "-journal" added. The kept ".Lab.zdb.notes"
    // shares only the leading dot.
    QStringList left{QFileInfo(files::workFileBeside(dir.filePath("Lab.zdb"), "copy")).fileName(),
                     ".db.tmp.compact-0123abcd", ".Lab.zdb.repair-89abcdef",
                     ".Lab.zdb.repair-89abcdef-journal", ".kvx.ini.write-00ff00ff"};
    for (const QString& name : kept + left)
        write(dir.filePath(name), "x", OwnerRW);
    files::removeWorkFiles(dir.path());
    QStringList expected = kept;
    // The folder is listed by name, so the expected names must be in the same order.
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
