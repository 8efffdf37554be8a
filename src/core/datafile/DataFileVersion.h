#pragma once

// The version of the current data file and its upgrade to the current layout.
namespace core {

// Finds the version of the data file at g_DatabasePath. Below the current version it asks the user
// and, on Yes, upgrades the file: the steps run on a working copy "db.tmp" in g_DataFolder, which is
// then compacted into "dbComp.tmp" and renamed over the data file. Any failure leaves the data file as
// it was, reports the error and removes both working files. Leaves no database open.
void CheckDataFileVersion();

// The upgrade steps. Each opens the working copy g_DataFolder + "db.tmp", does its work and closes it;
// an error leaves the step at once. Only CheckDataFileVersion calls them, in the order below.
void AddTraineeAndTestSlideNo(); // files below version 11
void CreateRecountsTable();      // files below version 12
void SetSlidesPrimaryKey();
void ConvertExcludedCounts();
void AddCountNoField();
void AddNextSchemeAndFileVersion(); // files below version 30
void CreateRulesTable();
void CreateSchemesTable();
void CreateTrendDataTable();
void AddInitialCountsField();
void ConvertPasswordToHash();
void RecreatePvPercentField(); // files below version 32

} // namespace core
