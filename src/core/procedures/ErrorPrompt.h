#pragma once

#include "platform/errors/AppError.h"

#include <functional>

// The program's one error prompt, and the step runner that procedures use with it.
namespace core {

// The answers of the error prompt.
enum class Answer : int { Abort = 3, Retry = 4, Ignore = 5 };

// The place code of every procedure that reports through HandleError, shown in the prompt's title so
// that a reported error can be traced to its procedure. Procedures without a code of their own use
// NoCode; twins in the reference and test windows share theirs.
namespace place {
constexpr int NoCode = 0;
constexpr int BuildCountQuery = 0;
constexpr int CalcSlideStatistics = 0;
constexpr int FillRulesCombo = 0;
constexpr int CalcPvPercent = 0;
constexpr int PrintPictureFitted = 0;
constexpr int WriteReportHeading = 0;
constexpr int PrintCounterPerformance = 0;
constexpr int PrintTrendAnalysis = 0;
constexpr int WriteSlideTableHeader = 0;
constexpr int WriteRecountTableHeader = 0;
constexpr int WriteCountTableHeader = 0;
constexpr int WriteTrendTableHeader = 0;
constexpr int FrmMain_MnuFileSelect_Click = 0;
constexpr int FrmMain_MnuSystemData_Click = 0;
constexpr int UseSelectedDataFile = 0;
constexpr int FrmTestSlides_cmbRules_Click = 0;
constexpr int FrmRecountData_cmbRules_Click = 0;
constexpr int FrmRecountData_Form_KeyUp = 0;
constexpr int RefreshRecountList = 0;
constexpr int FrmRecountData_Table1_UnboundColumnFetch = 0;
constexpr int FrmGraph_mnuGraphCopy_Click = 0;
constexpr int FrmGraph_mnuprnbitmap_Click = 0;
constexpr int PrintDocument = 0;
constexpr int AddPageNumberFooter = 0;
constexpr int ExportGridCsv = 0;
constexpr int FrmPassword_cmdOK_Click = 0;
constexpr int FrmRefSlides_cmbRules_Click = 0;
constexpr int FrmRefSlides_mnuEditID_Click = 0;
constexpr int FrmRefSlides_mnuResetSuitability_Click = 0;
constexpr int FrmRefSlides_table1_BeforeColUpdate = 0;
constexpr int frmTrendAnalysis_cmbSchemes_Click = 0;
constexpr int frmTrendAnalysis_Form_KeyUp = 0;
constexpr int FillDefaultRange = 0;
constexpr int frmSchemes_CmdDelete_Click = 0;
constexpr int frmSchemes_Form_Load = 0;
constexpr int frmSchemes_Table1_RowColChange = 0;
constexpr int frmAddScheme_cmdOK_Click = 0;
constexpr int FrmAddCount_CmbSlideNo_LostFocus = 0;
constexpr int frmOptions_cmdOK_Click = 0;
constexpr int FrmCountData_cmbRules_Click = 0;
constexpr int FrmCountData_Form_KeyUp = 0;
constexpr int FrmCountData_tb1_ButtonClick = 0;
constexpr int CalcTrendCount = 1;
constexpr int CalcCountValues = 1;
constexpr int CheckDuplicateCountNo = 2;
constexpr int CheckDuplicateCount = 2;
constexpr int FrmAddCount_CmbSlideNo_Click = 3;
constexpr int FrmAddTrendCount_cmdOK_Click = 4;
constexpr int FrmAddCount_cmdOK_Click = 4;
constexpr int FrmAddTrendCount_Form_Load = 5;
constexpr int FrmAddCount_Form_Load = 5;
constexpr int SaveTrendCount = 6;
constexpr int SaveCount = 6;
constexpr int FillSlideList = 7;
constexpr int CompleteSlideSet = 8;
constexpr int FrmLimits_cmdOK_Click = 9;
constexpr int SaveLimits = 10;
constexpr int FrmGraph_Form_Load = 11;
constexpr int FrmGraph_Form_Resize = 12;
constexpr int FrmSetPoints_cmdOK_Click = 13;
constexpr int FrmDataPrint_cmdOK_Click = 13;
constexpr int FrmPrint_Form_Activate = 14;
constexpr int FrmMain_MnuFileNew_Click = 15;
constexpr int Main = 18;
constexpr int ValidateEntry = 21;
constexpr int PlotRecountedOriginals = 22;
constexpr int DrawPerformanceChart = 23;
constexpr int PrintPerformanceChart = 24;
constexpr int SetChartFont = 25;
constexpr int PrintSlideReport = 30;
constexpr int AddCountRow = 31;
constexpr int AddSlideCountRow = 31;
constexpr int AddTrendRow = 31;
constexpr int ReadSettings = 33;
constexpr int LoadLimitValues = 34;
constexpr int FrmMain_Form_Load = 35;
constexpr int FrmMain_MnuFileCompact_Click = 36;
constexpr int FrmMain_MnuFileRepair_Click = 37;
constexpr int DeleteSlide = 41;
constexpr int FrmRefSlides_Form_Load = 42;
constexpr int FrmRefSlides_Table1_RowColChange = 43;
constexpr int FrmRefSlides_Table2_UnboundColumnFetch = 44;
constexpr int FrmSlideData_CalcSetStatistics = 45;
constexpr int FrmSlideData_cmdCancel_Click = 46;
constexpr int FrmSlideData_cmdOK_Click = 47;
constexpr int FrmTestSlideData_LoadSetCounts = 48;
constexpr int FrmSlideData_LoadSetCounts = 48;
constexpr int FrmSlideData_Form_Load = 49;
constexpr int FrmSlideData_SaveSetCounts = 50;
constexpr int FrmSlideData_SaveSetRecord = 51;
constexpr int FrmSlideData_SaveSlideRecord = 52;
constexpr int FrmSlideData_LoadSlideSet = 53;
constexpr int FrmSlideData_ShowSetStatistics = 54;
constexpr int FrmSlideData_FillCounterList = 55;
constexpr int FrmTestSlideData_CalcRowDensity = 56;
constexpr int ValidateBankSlideId = 56;
constexpr int FrmSlideData_CalcRowDensity = 56;
constexpr int IsSlideIdTaken = 56;
constexpr int IsGridSlideIdTaken = 56;
constexpr int FrmTestSlideData_table1_BeforeColUpdate = 57;
constexpr int FrmSlideData_table1_BeforeColUpdate = 57;
constexpr int frmTrendAnalysis_CmbCounter_Click = 58;
constexpr int FrmCountData_CmbCounter_Click = 58;
constexpr int frmTrendAnalysis_Form_Load = 59;
constexpr int FrmCountData_Form_Load = 59;
constexpr int LoadTrendCountersAndSchemes = 60;
constexpr int LoadCounterList = 60;
constexpr int FrmRecountData_Table1_FetchCellStyle = 61;
constexpr int frmTrendAnalysis_Table1_FetchCellStyle = 61;
constexpr int FrmCountData_Table1_FetchCellStyle = 61;
constexpr int FrmCounters_CmdAdd_Click = 62;
constexpr int FrmCounters_CmdDelete_Click = 63;
constexpr int FrmTestSlideData_CalcSetStatistics = 64;
constexpr int FrmComments_cmdOK_Click = 65;
constexpr int FrmGridStatement_cmdOK_Click = 65;
constexpr int FrmTestSlideData_SaveSetCounts = 66;
constexpr int FrmComments_Form_Load = 66;
constexpr int FrmGridStatement_Form_Load = 66;
constexpr int FrmTestSlideData_SaveSetRecord = 67;
constexpr int FrmTestSlideData_SaveSlideRecord = 68;
constexpr int FrmTestSlideData_LoadSlideSet = 69;
constexpr int FrmTestSlideData_ShowSetStatistics = 70;
constexpr int FrmTestSlideData_FillCounterList = 71;
constexpr int FrmTestSlideData_CmdAddToRef_Click = 72;
constexpr int FrmTestSlideData_cmdOK_Click = 73;
constexpr int FrmTestSlideData_Form_Load = 74;
constexpr int FrmTestSlides_CmdDelete_Click = 77;
constexpr int FrmTestSlides_Form_Load = 78;
constexpr int FrmSelectTable_cmdOK_Click = 81;
constexpr int FrmSelectTable_Form_Load = 82;
constexpr int FrmArchive_cmdOK_Click = 83;
constexpr int PrintRecountRegister = 84;
constexpr int WriteRecountHeading = 85;
constexpr int AddRecountRow = 86;
constexpr int FrmRecountData_CmbCounter_Click = 89;
constexpr int FrmRecountData_Form_Load = 90;
constexpr int LoadRecountCounterList = 91;
constexpr int CalcRecountLimits = 93;
constexpr int FrmAddRecount_cmdOK_Click = 94;
constexpr int FrmAddRecount_Form_Load = 95;
constexpr int SaveRecount = 96;
constexpr int LoadRecountAnalysts = 97;
constexpr int FrmRecDataPrint_cmdOK_Click = 98;
constexpr int FrmArchive_Drive1_Change = 99;
constexpr int FrmArchive_Form_Load = 100;
constexpr int IgnoreChanges = 100;
constexpr int FrmMain_mnuDataAuditLog_Click = 101;
constexpr int FrmMain_mnuFileCommit_Click = 102;
constexpr int RunAudit = 103;
constexpr int frmAudit_Form_Activate = 104;
constexpr int CopyDataFiles = 105;
constexpr int SelectCurrentDataFile = 106;
constexpr int SaveOptions = 107;
constexpr int frmOptions_cmdPassOK_Click = 108;
constexpr int LoadOptions = 109;
}  // namespace place

// What a step puts at stake when the disk fails it (full, failing or read-only): the file the user
// knows (never a work file or a journal beside it), what the step does with it ("written",
// "compacted") and what the data file holds when the step fails (a sentence of its own).
struct DiskStake {
    QString file;
    QString done;
    QString state;
};

// The stake of a save into the data file at dataFile: a save is stored whole or not at all.
DiskStake saveStake(const QString& dataFile);

// The error as the prompt says it. A disk fault not yet said in words is said by the stake given, or,
// without one, by the file the error names: the data file (or a work file or journal of it) as a
// save's stake; the audit log's pending lines as the audit log; any other file as left as it was (or
// not made). Any other error as it is.
err::AppError diskFaultSaid(const err::AppError& error, const DiskStake* stake = nullptr);

// Sets the pointer back to the arrow, shows the error's text with the exclamation icon, Abort
// (default), Retry and Ignore, titled "Error <number>/<place>", and returns the answer. A disk fault
// is shown in words (diskFaultSaid), by the stake when one is given.
Answer HandleError(int place, const err::AppError& error);
Answer HandleError(int place, const err::AppError& error, const DiskStake& stake);

// What a run of steps came to.
struct Outcome {
    bool aborted = false;  // the user chose Abort: the procedure left at that step
    bool ignored = false;  // at least one step failed and was skipped with Ignore
    bool ok() const { return !aborted && !ignored; }
};

// Runs the steps of one procedure. Each step that throws raises the error prompt with the
// procedure's place code: Retry runs the step again, Ignore goes on with the next step, Abort leaves
// the procedure (the rest of the body does not run).
class Steps {
public:
    explicit Steps(int place) : m_place(place) {}
    // Runs one step; true when it succeeded, false when it failed and the user chose Ignore. A disk
    // fault is said by the file the error names (diskFaultSaid).
    bool operator()(const std::function<void()>& step);
    // The same for a step whose stake is given: a disk fault names stake's file, what the step does
    // with it and what the data file then holds.
    bool operator()(const DiskStake& stake, const std::function<void()>& step);
    int place() const { return m_place; }
    const Outcome& outcome() const { return m_outcome; }

private:
    friend Outcome runSteps(int, const std::function<void(Steps&)>&);
    bool run(const DiskStake* stake, const std::function<void()>& step);
    int m_place;
    Outcome m_outcome;
};

// Runs a procedure body whose steps go through the Steps object. Returns how it ended.
Outcome runSteps(int place, const std::function<void(Steps&)>& body);

// Turns any exception that a step can throw into the program's error (number and text).
err::AppError currentError();

}  // namespace core
