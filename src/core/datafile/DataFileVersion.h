#pragma once

#include <QString>

// The version of the current data file and its upgrade to the current layout.
namespace core {

// Finds the version of the data file at g_DatabasePath. A file that is no data file (not a database,
// or without the Vals table) is reported and refused before anything else; looking at it changes
// nothing. Below the current version it asks the user and, on Yes, upgrades the file: the steps run on
// a working copy beside the data file (a work file of this process, files::workFileBeside), which is
// then compacted into another and renamed over the data file. Any failure leaves the data file as it
// was, reports the error naming the data file and removes the working files. Leaves no database open.
// False when the file is refused or its upgrade failed; true when it can be used (also when the user
// declined the upgrade). The message of a failed upgrade says what it means for the file:
// FileStaysInUse (start-up, a restore), that using it may produce errors; FileNotSelected (File >
// Select, File > New), that it was not selected.
enum class UpgradeFailure { FileStaysInUse, FileNotSelected };
bool CheckDataFileVersion(UpgradeFailure failure = UpgradeFailure::FileStaysInUse);
// True when the data file at g_DatabasePath is of the current version, so that CheckDataFileVersion
// has nothing to ask. Looks at the file without a word and changes nothing.
bool DataFileIsCurrent();

// The upgrade steps. Each opens the upgrade's working copy (workCopy), does its work and closes it;
// an error leaves the step at once. Only CheckDataFileVersion calls them, in the order below.
void AddTraineeAndTestSlideNo(const QString& workCopy); // files below version 11
void CreateRecountsTable(const QString& workCopy);      // files below version 12
void SetSlidesPrimaryKey(const QString& workCopy);
void ConvertExcludedCounts(const QString& workCopy);
void AddCountNoField(const QString& workCopy);
void AddNextSchemeAndFileVersion(const QString& workCopy); // files below version 30
void CreateRulesTable(const QString& workCopy);
void CreateSchemesTable(const QString& workCopy);
void CreateTrendDataTable(const QString& workCopy);
void AddInitialCountsField(const QString& workCopy);
void ConvertPasswordToHash(const QString& workCopy);
void RecreatePvPercentField(const QString& workCopy); // files below version 32

} // namespace core
