#include "core/datafile/DataFileOps.h"

#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/DataFileVersion.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/settings/DataFileLocation.h"
#include "core/settings/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace core {

namespace {

QString g_programFolder;

const QString LeftAsItWas = QStringLiteral("The data file was left as it was.");

const QString RepairAdvice = QStringLiteral(
    "Choose File > Repair to rebuild it from what can still be read; the damaged file is kept beside it.");

void requireFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw err::AppError(err::FileNotFound,
                            QStringLiteral("%1 (%2)").arg(err::description(err::FileNotFound), path));
}

// A file time or the clock in the general date-and-time form, as the questions and the audit log show
// it: to the whole second, and the date alone at midnight.
QString generalDateTime(const QDateTime& when) {
    const QTime t = when.time();
    return text::general(QVariant(QDateTime(when.date(), QTime(t.hour(), t.minute(), t.second()))));
}

QString limitText(const db::Recordset& vals, const QString& field) {
    return text::general(vals.value(field));
}

QString rowsText(qint64 rows) {
    return text::general(double(rows)) + (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

// What a table lost in a repair, after the rows it kept.
QString lossText(const db::TableLoss& loss) {
    if (loss.rows == 0)
        return QStringLiteral("none lost");
    if (loss.counted)
        return rowsText(loss.rows) + QStringLiteral(" lost");
    if (loss.rows > 0)
        return QStringLiteral("up to ") + rowsText(loss.rows) +
               QStringLiteral(" lost (the table could not be counted)");
    return QStringLiteral("an unknown number lost (the table could not be counted)");
}

// The highest, or with lowest the lowest, number that a column of the kept rows holds; Null when none.
QVariant extremeOf(db::Database& database, const QString& table, const QString& column, bool lowest) {
    return database.scalar(QStringLiteral("SELECT %1(%2) FROM %3")
                               .arg(lowest ? QStringLiteral("min") : QStringLiteral("max"),
                                    db::sqlName(column), db::sqlName(table)));
}

// Where the damage took the data file's settings row, the rebuilt file gets the row a new data file
// starts with (the prototype's), its numbering carried on past every number that the kept rows use, so
// that no slide or scheme saved later takes a kept number. True when the row was put in.
bool putInSettingsRow(db::Database& rebuilt) {
    if (rebuilt.scalar(QStringLiteral("SELECT count(*) FROM Vals")).toLongLong() > 0)
        return false;
    auto prototype = db::Database::open(prototypePath(), true);
    auto first = prototype->openRecordset(tbl::Vals, db::OpenKind::Table);
    auto vals = rebuilt.openRecordset(tbl::Vals, db::OpenKind::Table);
    vals->addNew();
    for (const db::FieldDef& field : schema::table(tbl::Vals).fields) {
        if (!first->eof())
            vals->setValue(field.name, first->value(field.name));
    }
    // Reference slides are numbered up from 1, test slides down from -1; a slide's number lives on in
    // its sets and counts where its own row was lost.
    qint64 highestSlide = 0;
    qint64 lowestSlide = 0;
    for (const QString& table : {tbl::Slides, tbl::SlideSets, tbl::CountData}) {
        highestSlide =
            qMax(highestSlide, extremeOf(rebuilt, table, QStringLiteral("SlideNo"), false).toLongLong());
        lowestSlide =
            qMin(lowestSlide, extremeOf(rebuilt, table, QStringLiteral("SlideNo"), true).toLongLong());
    }
    const QVariant next = vals->value(QStringLiteral("NextSlide"));
    const QVariant test = vals->value(QStringLiteral("TestSlideNo"));
    const QVariant scheme = vals->value(QStringLiteral("NextScheme"));
    const qint64 highestScheme = extremeOf(rebuilt, tbl::Schemes, QStringLiteral("Ref"), false).toLongLong();
    constexpr qint64 largest = std::numeric_limits<qint16>::max();
    if (highestSlide > 0)
        vals->setValue(QStringLiteral("NextSlide"),
                       qMin(largest, qMax(next.isNull() ? 1 : next.toLongLong(), highestSlide + 1)));
    if (lowestSlide < 0)
        vals->setValue(QStringLiteral("TestSlideNo"),
                       qMax(-largest - 1, qMin(test.isNull() ? -1 : test.toLongLong(), lowestSlide - 1)));
    if (highestScheme > 0 && !scheme.isNull())
        vals->setValue(QStringLiteral("NextScheme"), qMax(scheme.toLongLong(), highestScheme + 1));
    vals->update();
    return true;
}

// What a repair of a damaged file kept and lost, table by table.
QString repairReport(const db::RepairResult& repair, bool settingsPutIn) {
    const bool whole = !repair.fromPages && repair.unplacedRows == 0 && !settingsPutIn &&
                       std::all_of(repair.tables.begin(), repair.tables.end(), [](const db::TableLoss& loss) {
                           return loss.counted && loss.rows == 0 && loss.inPart == 0;
                       });
    if (whole)
        return QStringLiteral("The data file was damaged and has been rebuilt; every row could be read.");
    QString text = repair.fromPages
                       ? QStringLiteral("The data file was damaged and its list of tables could not be read, "
                                        "so its tables were made anew and their rows read from the file's "
                                        "pages. Rows recovered:")
                       : QStringLiteral("The data file was damaged and has been rebuilt from what could be "
                                        "read. Rows recovered:");
    for (const db::TableLoss& loss : repair.tables)
        text += QStringLiteral("\n    ") + loss.table + QStringLiteral(": ") + rowsText(loss.recovered) +
                QStringLiteral(", ") + lossText(loss);
    QStringList inPart;
    qint64 rowsInPart = 0;
    for (const db::TableLoss& loss : repair.tables) {
        if (loss.inPart > 0)
            inPart << loss.table + QLatin1Char(' ') + text::general(double(loss.inPart));
        rowsInPart += loss.inPart;
    }
    if (rowsInPart > 0)
        text += QStringLiteral("\n\nOf the rows recovered, ") + rowsText(rowsInPart) +
                QStringLiteral(" could be read only in part (%1): values that lay on pages that could not be "
                               "read, as the end of a long comment, were left empty.")
                    .arg(inPart.join(QLatin1String(", ")));
    if (repair.unplacedRows > 0)
        text += QStringLiteral("\n\n") + rowsText(repair.unplacedRows) +
                QStringLiteral(" more could not be read whole or told to which table they belong, and were "
                               "left out.");
    if (settingsPutIn)
        text += QStringLiteral(
            "\n\nThe settings row (table Vals) could not be read, so the repaired file has the one a new "
            "data file starts with, its slide numbering carried on past the slides kept. Set the limit "
            "values again (System > Limit Values), and the system password (System > Options).");
    return text;
}

// Ignore Changes reads the baseline whole: one this user may not read is named before anything is
// asked.
void requireReadableBaseline() {
    const DataFileLocation file = currentDataFile();
    const int fd = ::open(QFile::encodeName(file.baseline()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    const int e = errno;
    throw err::AppError(
        err::FileAccess,
        QStringLiteral(
            "The baseline '%1' cannot be read by this user (%2), so the data file cannot be rolled "
            "back to it. Nothing was changed.\n\nAsk whoever looks after the data folder to give "
            "'%1' the permissions of the data file '%3'.")
            .arg(file.baseline(), QString::fromLocal8Bit(std::strerror(e)), file.path()));
}

// A baseline that could not be put in place (the folder or the old baseline refused this user): what
// Ignore Changes goes back to now, and what to ask for.
QString baselineNotWritten(const DataFileLocation& file, bool hadOne, const QString& reason) {
    const QString kept = hadOne ? QStringLiteral("the last one is kept, and Ignore Changes goes back to it.")
                                : QStringLiteral("there is none for Ignore Changes to go back to.");
    return QStringLiteral("A new baseline of the data file could not be written as '%1', so %2\n\n%3\n\nThe "
                          "data file is as it was. Ask whoever looks after the data folder to let every user "
                          "of the data file '%4' replace '%1'.")
        .arg(file.baseline(), kept, reason, file.path());
}

} // namespace

QString programFolder() {
    if (g_programFolder.isEmpty())
        return files::withSeparator(QCoreApplication::applicationDirPath());
    return files::withSeparator(g_programFolder);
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

bool auditLogExists() {
    return !g_AuditLogPath.isEmpty() && QFileInfo(g_AuditLogPath).isFile();
}

bool dataFileOpens() {
    try {
        // Opened as LoadLimitValues opens it, so that a journal that a crash left is played back first.
        auto database = db::Database::open(g_DatabasePath);
        database->openRecordset(tbl::Vals, db::OpenKind::Table);
        database->close();
    } catch (const err::AppError& e) {
        if (e.number() != err::DamagedFile)
            return true;
        ui::beep();
        const QString damage =
            e.description().contains(g_DatabasePath)
                ? e.description()
                : QStringLiteral("The data file '%1' is damaged (%2), so it cannot be used as it is.")
                      .arg(g_DatabasePath, e.description());
        ui::msgBox(damage + QStringLiteral("\n\n") + RepairAdvice, ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Error"));
        return false;
    }
    return true;
}

void BackupDataFile() {
    ui::HourglassGuard hourglass;
    const DataFileLocation file = currentDataFile();
    files::removeWorkFiles(file.folder);
    // The copy is taken through the engine, as another copy of the program may be committing to the
    // file. The baseline is what Ignore Changes goes back to: a damaged data file must not replace it.
    try {
        db::backupDatabase(file.path(), file.baseline());
    } catch (const err::AppError& e) {
        const bool hadOne = QFileInfo(file.baseline()).isFile();
        const QString kept = hadOne
                                 ? QStringLiteral("the baseline was not taken again; the last one is kept.")
                                 : QStringLiteral("no baseline was taken.");
        if (files::diskFaultOf(e) != files::DiskFault::None)
            throw files::diskFaultInWords(e, file.baseline(), QStringLiteral("written"),
                                          QStringLiteral("The data file was left as it was, and ") + kept);
        if (e.description().contains(file.baseline()))
            throw err::AppError(e.number(), baselineNotWritten(file, hadOne, e.description()))
                .setSystemError(e.systemError());
        if (e.number() != err::DamagedFile && e.number() != err::UnrecognisedFormat)
            throw;
        QString reason = e.description();
        if (!reason.contains(file.path()))
            reason = QStringLiteral("'%1': %2").arg(file.path(), reason);
        QString text =
            QStringLiteral("The data file failed its check, so ") + kept + QStringLiteral("\n\n") + reason;
        if (e.number() == err::DamagedFile)
            text += QStringLiteral("\n\n") + RepairAdvice;
        throw err::AppError(e.number(), text).setSystemError(e.systemError());
    }
}

QDateTime baselineTime() {
    const QString path = currentDataFile().baseline();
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
                                vals = schema::openValsRow(*database);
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

Adoption adoptDataFile(const QString& path) {
    ui::HourglassGuard hourglass;
    const DataFileLocation previous = currentDataFile();
    const DataFileLocation location = DataFileLocation::ofPath(path);
    // A file that another copy of the program is replacing at this moment is not taken.
    std::unique_ptr<DataFileUse> use;
    if (!runSteps(place::UseSelectedDataFile, [&](Steps& step) {
             step([&] { use = std::make_unique<DataFileUse>(location.path()); });
         }).ok())
        return {};
    setCurrentDataFile(location);
    // A file that cannot be opened or brought up to date as a data file is never adopted: the
    // previous file stays current and the settings keep naming it.
    if (!CheckDataFileVersion(UpgradeFailure::FileNotSelected)) {
        setCurrentDataFile(previous);
        return {};
    }
    useDataFile(location.path());
    g_DataPathSetting = location.folder;
    Adoption adoption;
    adoption.adopted = true;
    // The next start-up adds ".zdb" to the stored name.
    const bool nameWritten = WriteSetting(QStringLiteral("Database"),
                                          location.name.left(qMax<qsizetype>(0, location.name.size() - 4)));
    adoption.madeDefault = nameWritten && WriteSetting(QStringLiteral("Path"), location.folder);
    LoadLimitValues();
    runSteps(place::UseSelectedDataFile, [](Steps& step) { step(BackupDataFile); });
    return adoption;
}

void createFromPrototype(const QString& path) {
    ui::HourglassGuard hourglass;
    files::removeWorkFiles(QFileInfo(path).absolutePath());
    files::copyFileToNew(prototypePath(), path);
}

void appendAuditLog(const QStringList& lines) {
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    QByteArray bytes;
    bytes.reserve(size);
    for (const QString& line : lines)
        addAuditLogLine(bytes, line);
    appendAuditLogText(bytes);
}

void addAuditLogLine(QByteArray& lines, const QString& line) {
    text::appendCp1252(lines, line);
    lines.append("\r\n", 2);
}

void appendAuditLogText(const QByteArray& lines) {
    // A line that a failed append left unended is ended first, so that it never joins the next.
    bool given = false;
    const QByteArray bytes = auditLogEndsMidLine() ? QByteArrayLiteral("\r\n") + lines : lines;
    appendToAuditLog([&] { return std::exchange(given, true) ? QByteArray() : bytes; });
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
        if (!step([&] {
                since = baselineTime();
                requireReadableBaseline();
            }))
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
        std::unique_ptr<DataFileReplacement> replacing;
        if (!step([&] { replacing = std::make_unique<DataFileReplacement>(g_DatabasePath); }))
            return;
        files::removeWorkFiles(g_DataFolder);
        const DiskStake rollingBack{g_DatabasePath, QStringLiteral("rolled back"),
                                    QStringLiteral("The data file was left as it was: the changes made "
                                                   "since ") +
                                        sinceText + QStringLiteral(" are still in it.")};
        if (!step(rollingBack, [] { db::copyDatabaseOver(currentDataFile().baseline(), g_DatabasePath); }))
            return;
        rolledBack = true;
        const DiskStake logging{g_AuditLogPath, QStringLiteral("written"),
                                QStringLiteral("The data file was rolled back, but the line that says so is "
                                               "not in the Audit Log.")};
        step(logging, [&] {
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
    const QString backup = currentDataFile().compactBackup();
    ui::HourglassGuard hourglass;
    files::removeWorkFiles(g_DataFolder);
    QString work;
    const Outcome outcome = runSteps(place::FrmMain_MnuFileCompact_Click, [&](Steps& step) {
        const DiskStake compacting{g_DatabasePath, QStringLiteral("compacted"), LeftAsItWas};
        std::unique_ptr<DataFileReplacement> replacing;
        if (!step(compacting, [&] { replacing = std::make_unique<DataFileReplacement>(g_DatabasePath); }))
            return;
        // The compacted file is a work file of this process beside the data file, so neither another
        // copy of the program nor the compaction of another data file in the folder can meet it.
        if (!step(compacting, [&] { work = db::compactBeside(g_DatabasePath, g_DatabasePath); }))
            return;
        // The file as it was becomes the backup only once the compacted file is in place, so a failure
        // at any point leaves the data file and the previous backup as they were. The backup takes the
        // data file's rights, whatever the umask and whatever the previous backup had.
        std::unique_ptr<files::TempCopy> old;
        if (!step(compacting, [&] { old = std::make_unique<files::TempCopy>(g_DatabasePath, backup); }) ||
            !step(compacting, [&] { db::replaceDatabaseFile(work, g_DatabasePath); }))
            return;
        const DiskStake keepingBackup{backup, QStringLiteral("written"),
                                      QStringLiteral("The data file is compacted, but the file as it was "
                                                     "could not be kept as its backup.")};
        step(keepingBackup, [&] { old->replace(backup, g_DatabasePath); });
    });
    // Whatever the answer to a failure, the compacted copy does not stay behind (once in place it no
    // longer has its work name).
    if (!work.isEmpty())
        QFile::remove(work);
    ui::setHourglass(false);
    if (!outcome.ok())
        return false;
    ui::msgBox(QStringLiteral("Database compacted successfully."), ui::Buttons::OK, ui::Icon::Information,
               QStringLiteral("Compact"));
    return true;
}

bool RepairDataFile() {
    ui::HourglassGuard hourglass;
    files::removeWorkFiles(g_DataFolder);
    db::RepairResult repair;
    bool settingsPutIn = false;
    const Outcome outcome = runSteps(place::FrmMain_MnuFileRepair_Click, [&](Steps& step) {
        const DiskStake repairing{g_DatabasePath, QStringLiteral("repaired"), LeftAsItWas};
        std::unique_ptr<DataFileReplacement> replacing;
        if (step(repairing, [&] { replacing = std::make_unique<DataFileReplacement>(g_DatabasePath); }))
            step(repairing, [&] {
                settingsPutIn = false;
                repair = db::repairDatabase(g_DatabasePath, prototypePath(),
                                            [&](db::Database& rebuilt, db::RepairResult&) {
                                                settingsPutIn = putInSettingsRow(rebuilt);
                                            });
            });
    });
    ui::setHourglass(false);
    if (!outcome.ok())
        return false;
    if (repair.nothingRead) {
        ui::msgBox(
            QStringLiteral("The data file '%1' is too damaged to be repaired: not one row of it could be "
                           "read. It has been left exactly as it was.\n\nChoose File > Restore to put "
                           "back a copy you archived.")
                .arg(g_DatabasePath),
            ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
        return false;
    }
    // The limits are read from the rebuilt file, which a damaged file may have kept from being read.
    if (!repair.healthy)
        LoadLimitValues();
    QString message = QStringLiteral("Repair procedure completed successfully");
    if (!repair.healthy)
        message += QStringLiteral("\n\n") + repairReport(repair, settingsPutIn) +
                   QStringLiteral("\n\nThe damaged file was kept as '") + repair.kept + QStringLiteral("'.");
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Repair"));
    return true;
}

} // namespace core
