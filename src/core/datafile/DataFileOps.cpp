#include "core/datafile/DataFileOps.h"

#include "core/datafile/DataFileVersion.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/startup/Settings.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/files/ReplaceFile.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace core {

namespace {

QString g_programFolder;

err::AppError fileError(const QString& path, const QString& reason) {
    return err::AppError(err::FileAccess,
                         QStringLiteral("%1 (%2: %3)").arg(err::description(err::FileAccess), path, reason));
}

void requireFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw err::AppError(err::FileNotFound,
                            QStringLiteral("%1 (%2)").arg(err::description(err::FileNotFound), path));
}

// Puts a finished file in place of another in one step (the old file is never removed first).
void renameOver(const QString& from, const QString& to) {
    files::replaceFile(from, to);
    // A rollback journal left by the file that was replaced would be applied to the new one.
    QFile::remove(to + QStringLiteral("-journal"));
}

void removeIfExists(const QString& path) {
    QFile f(path);
    if (f.exists() && !f.remove())
        throw fileError(path, f.errorString());
}

// A whole, synced copy of a file under a temporary name in a target's folder. It is removed unless it
// was moved into place.
class TempCopy {
public:
    TempCopy(const QString& source, const QString& target) {
        requireFile(source);
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw fileError(source, in.errorString());
        QTemporaryFile out(QFileInfo(target).absoluteFilePath() + QStringLiteral(".XXXXXX"));
        out.setAutoRemove(false);
        if (!out.open())
            throw fileError(target, out.errorString());
        m_path = out.fileName();
        // The copy keeps the access rights of the file it replaces, else those of its source.
        const QFileInfo replaced(target);
        out.setPermissions(replaced.isFile() ? replaced.permissions() : in.permissions());
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                throw fileError(source, in.errorString());
            if (out.write(chunk) != chunk.size())
                throw fileError(target, out.errorString());
        }
        if (!out.flush() || ::fsync(out.handle()) != 0)
            throw fileError(target, out.errorString());
        out.close();
    }
    ~TempCopy() {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;

    void replace(const QString& target) {
        renameOver(m_path, target);
        m_path.clear();
    }
    // QFile::rename refuses an existing target, so a file that appeared meanwhile is kept.
    void moveToNew(const QString& target) {
        if (!QFile::rename(m_path, target))
            throw fileError(target, QStringLiteral("the file exists or cannot be written"));
        m_path.clear();
    }

private:
    QString m_path;
};

// A file time or the clock in the general date-and-time form, as the questions and the audit log show
// it: to the whole second, and the date alone at midnight.
QString generalDateTime(const QDateTime& when) {
    const QTime t = when.time();
    return text::general(QVariant(QDateTime(when.date(), QTime(t.hour(), t.minute(), t.second()))));
}

QString limitText(const db::Recordset& vals, const QString& field) {
    return text::general(vals.value(field));
}

} // namespace

QString programFolder() {
    if (g_programFolder.isEmpty())
        return withSeparator(QCoreApplication::applicationDirPath());
    return withSeparator(g_programFolder);
}

void setProgramFolder(const QString& folder) {
    g_programFolder = folder;
}

QString prototypePath() {
    return programFolder() + QStringLiteral("KVX.pro");
}

bool dataFileExists() {
    return !g_DatabasePath.isEmpty() && QFileInfo(g_DatabasePath).isFile();
}

QString baselinePath() {
    const qsizetype point = g_DataFileName.indexOf(QLatin1Char('.'));
    return g_DataFolder + g_DataFileName.left(point + 1) + QStringLiteral("bak");
}

QString auditLogPathOf(const QString& databasePath) {
    return databasePath.left(qMax<qsizetype>(0, databasePath.size() - 4)) + QStringLiteral(".log");
}

bool auditLogExists() {
    return !g_AuditLogPath.isEmpty() && QFileInfo(g_AuditLogPath).isFile();
}

void copyFileOver(const QString& source, const QString& target) {
    TempCopy(source, target).replace(target);
}

void copyFileToNew(const QString& source, const QString& target) {
    TempCopy(source, target).moveToNew(target);
}

void BackupDataFile() {
    ui::HourglassGuard hourglass;
    copyFileOver(g_DatabasePath, baselinePath());
}

QDateTime baselineTime() {
    const QString path = baselinePath();
    requireFile(path);
    return QFileInfo(path).lastModified();
}

bool LoadLimitValues() {
    return runSteps(place::LoadLimitValues,
                    [](Steps& step) {
                        std::shared_ptr<db::Database> database;
                        std::unique_ptr<db::Recordset> vals;
                        if (!step([&] {
                                // Opened for writing, though only read: a journal that a crash left
                                // beside the file is then played back, where a read-only connection
                                // would refuse the file.
                                database = db::Database::open(g_DatabasePath);
                                vals = database->openRecordset(tbl::Vals, db::OpenKind::Table);
                            }))
                            return;
                        step([&] {
                            const QString upvl = limitText(*vals, QStringLiteral("UPVL"));
                            const QString lpvl = limitText(*vals, QStringLiteral("LPVL"));
                            const QString upvwl = limitText(*vals, QStringLiteral("UPVWL"));
                            const QString lpvwl = limitText(*vals, QStringLiteral("LPVWL"));
                            const QString mml = limitText(*vals, QStringLiteral("MML"));
                            const QString mmwl = limitText(*vals, QStringLiteral("MMWL"));
                            g_UPVL = upvl;
                            g_LPVL = lpvl;
                            g_UPVWL = upvwl;
                            g_LPVWL = lpvwl;
                            g_MML = mml;
                            g_MMWL = mmwl;
                        });
                    })
        .ok();
}

Outcome adoptDataFile(const QString& path) {
    ui::HourglassGuard hourglass;
    const QFileInfo file(path);
    g_DatabasePath = file.absoluteFilePath();
    g_DataFileName = file.fileName();
    // The next start-up adds ".zdb" to the stored name.
    WriteSetting(QStringLiteral("Database"),
                 g_DataFileName.left(qMax<qsizetype>(0, g_DataFileName.size() - 4)));
    g_DataFolder = withSeparator(file.absolutePath());
    WriteSetting(QStringLiteral("Path"), g_DataFolder);
    g_AuditLogPath = auditLogPathOf(g_DatabasePath);
    CheckDataFileVersion();
    LoadLimitValues();
    return runSteps(place::UseSelectedDataFile, [](Steps& step) { step(BackupDataFile); });
}

void createFromPrototype(const QString& path) {
    ui::HourglassGuard hourglass;
    copyFileToNew(prototypePath(), path);
}

void appendAuditLog(const QStringList& lines) {
    QFile log(g_AuditLogPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        throw fileError(g_AuditLogPath, log.errorString());
    for (const QString& line : lines) {
        const QByteArray bytes = text::toCp1252(line) + "\r\n";
        if (log.write(bytes) != bytes.size())
            throw fileError(g_AuditLogPath, log.errorString());
    }
    if (!log.flush())
        throw fileError(g_AuditLogPath, log.errorString());
}

bool CommitChanges() {
    bool committed = false;
    runSteps(place::FrmMain_mnuFileCommit_Click, [&](Steps& step) {
        QString since;
        step([&] { since = generalDateTime(baselineTime()); });
        const QString question =
            QStringLiteral("You are about to commit all changes made to the database since  ") + since +
            QStringLiteral(".\nDo you wish to continue?");
        if (ui::msgBox(question, ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Commit changes")) !=
            ui::Result::Yes)
            return;
        committed = step(BackupDataFile);
    });
    return committed;
}

bool IgnoreChanges() {
    bool rolledBack = false;
    runSteps(place::IgnoreChanges, [&](Steps& step) {
        // Without a baseline there is nothing to roll back to: the command ends whatever the answer.
        QDateTime since;
        if (!step([&] { since = baselineTime(); }))
            return;
        const QString sinceText = generalDateTime(since);
        const QString question =
            QStringLiteral("Caution!!  You are about to discard changes made to the database.  All data "
                           "added since  ") +
            sinceText + QStringLiteral(" will be lost.\nAre you sure you wish to continue?");
        if (ui::msgBox(question, ui::Buttons::YesNo, ui::Icon::Exclamation,
                       QStringLiteral("Ignore Changes")) != ui::Result::Yes)
            return;
        ui::HourglassGuard hourglass;
        if (!step([] { copyFileOver(baselinePath(), g_DatabasePath); }))
            return;
        rolledBack = true;
        step([&] {
            appendAuditLog({QString(), generalDateTime(ui::now()) +
                                           QStringLiteral(" - Database rolled back to state at ") +
                                           sinceText});
        });
    });
    if (rolledBack)
        LoadLimitValues();
    return rolledBack;
}

bool CompactDataFile() {
    const QString work = g_DataFolder + QStringLiteral("db.tmp");
    const QString before = g_DataFolder + QStringLiteral("db.bak");
    ui::HourglassGuard hourglass;
    const Outcome outcome = runSteps(place::FrmMain_MnuFileCompact_Click, [&](Steps& step) {
        if (!step([&] { removeIfExists(work); }))
            return;
        if (!step([&] { db::compactDatabase(g_DatabasePath, work); }))
            return;
        // The file as it was becomes db.bak only once the compacted file is in place, so a failure at
        // any point leaves the data file and the previous db.bak as they were.
        std::unique_ptr<TempCopy> old;
        if (!step([&] { old = std::make_unique<TempCopy>(g_DatabasePath, before); }) ||
            !step([&] { renameOver(work, g_DatabasePath); })) {
            QFile::remove(work);
            return;
        }
        step([&] { old->replace(before); });
    });
    ui::setHourglass(false);
    if (!outcome.ok())
        return false;
    ui::msgBox(QStringLiteral("Database compacted successfully."), ui::Buttons::OK, ui::Icon::Information,
               QStringLiteral("Compact"));
    return true;
}

bool RepairDataFile() {
    ui::HourglassGuard hourglass;
    const Outcome outcome = runSteps(place::FrmMain_MnuFileRepair_Click,
                                     [](Steps& step) { step([] { db::repairDatabase(g_DatabasePath); }); });
    ui::setHourglass(false);
    if (!outcome.ok())
        return false;
    ui::msgBox(QStringLiteral("Repair procedure completed successfully"), ui::Buttons::OK,
               ui::Icon::Information, QStringLiteral("Repair"));
    return true;
}

} // namespace core
