#include "platform/errors/AppError.h"
#include "platform/files/ReplaceFile.h"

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

QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
