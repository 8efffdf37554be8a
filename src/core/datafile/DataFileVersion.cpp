#include "core/datafile/DataFileVersion.h"

#include "core/datafile/DataFileCheck.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Md5.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace core {

namespace {

QString journalOf(const QString& path) {
    return path + QStringLiteral("-journal");
}

std::shared_ptr<db::Database> openWorkCopy(const QString& workCopy) {
    if (workCopy.isEmpty())
        throw err::AppError(err::FileNotFound);
    return db::Database::open(workCopy);
}

// The first Vals row; the field must exist (error 3265 otherwise) and the row too (error 3021).
QVariant firstValsValue(db::Recordset& vals, const QString& field) {
    if (!vals.hasField(field))
        throw err::AppError(err::ItemNotFound);
    if (vals.eof())
        throw err::AppError(err::NoCurrentRecord);
    return vals.value(field);
}

bool failsWith(int number, const std::function<void()>& probe) {
    try {
        probe();
    } catch (const err::AppError& e) {
        return e.number() == number;
    }
    return false;
}

// A file without FileVersion: 10 lacks TestSlideNo, 11 lacks the Recounts table, else 12.
int versionWithoutFileVersion(db::Database& database, db::Recordset& vals) {
    if (failsWith(err::ItemNotFound, [&] { firstValsValue(vals, QStringLiteral("TestSlideNo")); }))
        return 10;
    if (failsWith(err::TableNotFound, [&] { database.openRecordset(tbl::Recounts, db::OpenKind::Table); }))
        return 11;
    return 12;
}

// Any failure other than a missing FileVersion column (no file, no Vals, no row, a Null version)
// leaves the version at 0, below every version that needs no upgrade. Reading the version changes
// nothing of the file.
int findDataFileVersion(const QString& path) {
    try {
        auto database = db::Database::inspect(path);
        auto vals = database->openRecordset(tbl::Vals, db::OpenKind::Table);
        if (!vals->hasField(QStringLiteral("FileVersion")))
            return versionWithoutFileVersion(*database, *vals);
        const QVariant v = firstValsValue(*vals, QStringLiteral("FileVersion"));
        return v.isNull() ? 0 : v.toInt();
    } catch (...) {
        // Detection never reports: an unreadable file simply counts as out of date.
        return 0;
    }
}

bool askToUpgrade() {
    const QString text = QStringLiteral(
        "The current data file is out of date and must be updated before it can be used with this "
        "version of Lumeno\nDo you want to update it now?\n\n(Make sure you have a recent backup of "
        "your data file before proceeding)");
    return ui::msgBox(text, ui::Buttons::YesNo, ui::Icon::Exclamation, QStringLiteral("Error")) ==
           ui::Result::Yes;
}

// The working copy together with the journal that a failed step may have left beside it.
void removeWorkFile(const QString& path) {
    files::removeIfExists(journalOf(path));
    files::removeIfExists(path);
}

// The user chose to bring the file up to date, so it is the program's own now: a connection for writing
// plays back a journal that a crash left and takes the file out of WAL mode, so that a plain copy of
// the file holds all of it.
void takeIntoUse() {
    db::Database::open(g_DatabasePath)->close();
}

// The working copy of the upgrade: a work file of this process beside the data file, so that no other
// copy of the program and no upgrade of another data file in the folder meets it.
QString copyToWorkFile() {
    takeIntoUse();
    files::TempCopy copy(g_DatabasePath, g_DatabasePath);
    const QString path = copy.path();
    copy.release();
    return path;
}

void setFirstValsValue(db::Database& database, const QString& field, const QVariant& value) {
    auto vals = database.openRecordset(tbl::Vals, db::OpenKind::Table);
    vals->edit();
    vals->setValue(field, value);
    vals->update();
    vals->close();
}

// The fields of a current table up to, not including, the named one (tables created by an old step
// lacked the columns that later steps add).
QList<db::FieldDef> fieldsBefore(const schema::TableDef& t, const QString& stop) {
    QList<db::FieldDef> out;
    for (const db::FieldDef& f : t.fields) {
        if (f.name.compare(stop, Qt::CaseInsensitive) == 0)
            break;
        out.append(f);
    }
    return out;
}

void createCurrentTable(db::Database& database, const QString& name) {
    const schema::TableDef& t = schema::table(name);
    database.createTable(t.name, t.fields, t.indexes);
}

// Runs the steps on a working copy, whose path goes to workCopy as soon as it is made.
void runUpgrade(int version, QString& workCopy) {
    workCopy = copyToWorkFile();
    if (version < 11)
        AddTraineeAndTestSlideNo(workCopy);
    if (version < 12) {
        CreateRecountsTable(workCopy);
        SetSlidesPrimaryKey(workCopy);
        ConvertExcludedCounts(workCopy);
        AddCountNoField(workCopy);
    }
    if (version < 30) {
        AddNextSchemeAndFileVersion(workCopy);
        CreateRulesTable(workCopy);
        CreateSchemesTable(workCopy);
        CreateTrendDataTable(workCopy);
        AddInitialCountsField(workCopy);
        ConvertPasswordToHash(workCopy);
    }
    RecreatePvPercentField(workCopy);
    {
        auto database = openWorkCopy(workCopy);
        setFirstValsValue(*database, QStringLiteral("FileVersion"), schema::CurrentFileVersion);
        database->close();
    }
    // The data file is at every moment either the old file or the new one, with the old one's rights.
    db::compactDatabase(workCopy, g_DatabasePath);
}

// The working files are the program's own business: a message names the user's file instead.
QString inUsersWords(QString description) {
    const QRegularExpression workName(QRegularExpression::escape(g_DataFolder) + QStringLiteral("\\.[^/]*?") +
                                      files::workMarkPattern());
    return description.replace(workName, g_DatabasePath);
}

// A file being selected is not taken when it could not be updated: the user hears why, and that it
// was not selected. The file in use stays in use, with the warning that goes with that.
void reportFailure(const err::AppError& error, UpgradeFailure failure) {
    const QString consequence =
        failure == UpgradeFailure::FileNotSelected
            ? QStringLiteral("\nThe data file was not selected.")
            : QStringLiteral("\nThe data file could not be updated.\nUsing this file may produce errors "
                             "while running the program.");
    // A disk that is full or failing under the working copy is the data file's disk.
    const err::AppError told = files::diskFaultInWords(error, g_DatabasePath, QStringLiteral("updated"),
                                                       QStringLiteral("The data file was left as it was."));
    ui::beep();
    ui::msgBox(inUsersWords(told.description()) + consequence, ui::Buttons::OK, ui::Icon::Critical,
               QStringLiteral("Error"));
}

// A data file is a database with the program's tables (dataFileProblem). A file not yet accepted is
// only looked at: nothing of it changes, not even its journal mode.
bool isUsableDataFile() {
    const std::optional<err::AppError> problem = dataFileProblem(g_DatabasePath);
    if (!problem)
        return true;
    ui::beep();
    ui::msgBox(QStringLiteral("'%1' cannot be used as a data file.\n\n%2")
                   .arg(g_DatabasePath, problem->description()),
               ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    return false;
}

// A file of this layout whose Vals table lost its one row (typed SQL can delete it) is no older file:
// an upgrade would only fail. The error says what is missing; none when the row is there.
std::optional<err::AppError> missingSettingsRow() {
    try {
        auto database = db::Database::inspect(g_DatabasePath);
        if (database->openRecordset(tbl::Vals, db::OpenKind::Table)->hasField(QStringLiteral("FileVersion")))
            schema::openValsRow(*database);
    } catch (const err::AppError& e) {
        if (e.number() == err::NoCurrentRecord)
            return e;
    }
    return std::nullopt;
}

void removeWorkFilesQuietly(const QString& workCopy) {
    if (workCopy.isEmpty())
        return;
    try {
        removeWorkFile(workCopy);
    } catch (const err::AppError&) {
        // Nothing more can be done about a working file that will not go away; the next operation in
        // the folder removes it.
    }
}

} // namespace

bool DataFileIsCurrent() {
    return findDataFileVersion(g_DatabasePath) >= schema::CurrentFileVersion;
}

bool CheckDataFileVersion(UpgradeFailure failure) {
    if (!isUsableDataFile())
        return false;
    const int version = findDataFileVersion(g_DatabasePath);
    if (version >= schema::CurrentFileVersion) {
        schema::addCounterOrderIndex(g_DatabasePath);
        schema::renewColumnGuards(g_DatabasePath);
        return true;
    }
    if (const std::optional<err::AppError> missing = missingSettingsRow()) {
        reportFailure(*missing, failure);
        return false;
    }
    if (!askToUpgrade())
        return true;
    // The upgraded file takes the data file's place: not while another copy of the program uses it,
    // and the work files of the folder are touched only once that is sure.
    std::optional<DataFileReplacement> replacing;
    try {
        replacing.emplace(g_DatabasePath);
    } catch (const err::AppError& e) {
        reportFailure(e, failure);
        return false;
    }
    files::removeWorkFiles(g_DataFolder);
    QString workCopy;
    try {
        runUpgrade(version, workCopy);
    } catch (...) {
        reportFailure(currentError(), failure);
        removeWorkFilesQuietly(workCopy);
        return false;
    }
    // The data file is already the upgraded one: a working file that will not go away is no failure.
    removeWorkFilesQuietly(workCopy);
    replacing.reset();
    schema::addCounterOrderIndex(g_DatabasePath);
    schema::renewColumnGuards(g_DatabasePath);
    ui::beep();
    ui::msgBox(QStringLiteral("Data file updated successfully"), ui::Buttons::OK, ui::Icon::Information,
               QStringLiteral("Update"));
    return true;
}

void AddTraineeAndTestSlideNo(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    database->appendField(tbl::Counters, {QStringLiteral("Trainee"), db::FieldType::Boolean});
    database->appendField(tbl::Vals, {QStringLiteral("TestSlideNo"), db::FieldType::Integer});
    database->close();
}

void CreateRecountsTable(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    const schema::TableDef& recounts = schema::table(tbl::Recounts);
    database->createTable(recounts.name, fieldsBefore(recounts, QStringLiteral("Rules")), recounts.indexes);
    database->close();
}

void SetSlidesPrimaryKey(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    const QList<db::IndexDef> indexes = database->indexes(tbl::Slides);
    if (indexes.isEmpty())
        throw err::AppError(err::ItemNotFound);
    database->deleteIndex(tbl::Slides, indexes.first().name);
    database->createIndex(tbl::Slides, schema::table(tbl::Slides).indexes.first());
    database->close();
}

void ConvertExcludedCounts(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    db::TransactionGuard transaction(*database);
    auto rs = database->openRecordset(QStringLiteral("select * from countdata where setno=-1"),
                                      db::OpenKind::Dynaset);
    while (!rs->eof()) {
        const QVariant status = rs->value(QStringLiteral("Status"));
        rs->edit();
        rs->setValue(QStringLiteral("Status"), status.isNull() ? 4 : (status.toInt() | 4));
        rs->setValue(QStringLiteral("SetNo"), QVariant());
        rs->update();
        rs->moveNext();
    }
    rs->close();
    transaction.commit();
    database->close();
}

void AddCountNoField(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    database->appendField(tbl::CountData, schema::table(tbl::CountData).fields.first());
    database->close();
}

void AddNextSchemeAndFileVersion(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    database->execute(QStringLiteral("Alter Table Vals Add Column NextScheme Integer"));
    setFirstValsValue(*database, QStringLiteral("NextScheme"), 2);
    database->execute(QStringLiteral("Alter Table Vals Add Column FileVersion Integer"));
    database->close();
}

void CreateRulesTable(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    createCurrentTable(*database, tbl::Rules);
    schema::addRulesSeedRows(*database);
    database->execute(QStringLiteral("Alter table slides add column Rules integer"));
    database->execute(QStringLiteral("Update Slides set Rules=1"));
    database->execute(QStringLiteral("Alter table Recounts add column Rules integer"));
    database->execute(QStringLiteral("Update Recounts set Rules=1"));
    database->close();
}

void CreateSchemesTable(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    createCurrentTable(*database, tbl::Schemes);
    schema::addSchemesSeedRows(*database);
    database->close();
}

void CreateTrendDataTable(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    createCurrentTable(*database, tbl::TrendData);
    database->close();
}

void AddInitialCountsField(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    database->execute(QStringLiteral("Alter Table Slides Add Column InitialCounts Integer"));
    database->execute(QStringLiteral("Update slides set InitialCounts=10"));
    database->close();
}

// The password gate hashes what is typed in upper case, so the old password is upper-cased before
// hashing; otherwise a password stored with small letters could never be entered again.
void ConvertPasswordToHash(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    database->execute(QStringLiteral("Alter Table Vals Add Column Pwd Text(32)"));
    {
        auto vals = database->openRecordset(tbl::Vals, db::OpenKind::Table);
        const QVariant old = firstValsValue(*vals, QStringLiteral("Password"));
        const QString plain = old.isNull() ? QString() : old.toString();
        vals->edit();
        vals->setValue(QStringLiteral("Pwd"), PasswordDigest(plain));
        vals->update();
        vals->close();
    }
    database->execute(QStringLiteral("Alter Table Vals drop column Password"));
    database->close();
}

void RecreatePvPercentField(const QString& workCopy) {
    auto database = openWorkCopy(workCopy);
    try {
        database->execute(QStringLiteral("Alter Table Countdata Drop Column pvpercent"));
    } catch (const err::AppError& e) {
        // The column may be missing in older files (the engine's "no such column", or the field the
        // program does not find); it is created afresh below either way. Any other failure (a full
        // disk among them) ends the upgrade.
        if (e.number() != err::UnknownName && e.number() != err::ItemNotFound)
            throw;
    }
    database->execute(QStringLiteral("Alter Table Countdata Add Column pvpercent Single"));
    database->close();
}

} // namespace core
