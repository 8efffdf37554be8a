#pragma once

#include <QString>
#include <QVariant>
#include <array>

// Program-wide state. Windows hand context to the windows they open through these variables: the
// opener sets g_Mode before showing a window.

// --- Settings (kvx.ini), filled by ReadSettings ---
inline int g_SettingsVersion = 0;
inline int g_CounterRecountMode = 0;  // 1 exclude the recount, 2 exclude the original, 3 include all
inline int g_LabRecountMode = 0;
inline int g_PromptPeriod = 0;
inline int g_ChartDrawWidth = 0;
inline int g_ChartPrintWidth = 0;
inline int g_AllowOutOfOrder = 0;  // -1 on, 0 off
inline int g_JoinPoints = 0;       // -1 on, 0 off
inline int g_ShowHML = 0;          // -1 on, 0 off
inline qint32 g_CountsPerSet = 0;
inline qint32 g_InitialCounts = 0;
inline qint32 g_RecountPeriod = 0;
inline qint32 g_DefaultRules = 0;
inline float g_RecountPvLimit = 0;
// Loosely typed: empty (invalid QVariant) until a line sets them, then a double.
inline QVariant g_HighSuitLimit;
inline QVariant g_MediumSuitLimit;
inline QVariant g_LowSuitLimit;
inline bool g_ShowDateHeading = false;
inline bool g_UseFill = false;
inline bool g_PlotRecount = false;
inline bool g_ShowStatusCol = false;
inline bool g_PrintInColour = false;
inline bool g_UseSlideID = false;
inline bool g_ShowCountMonth = false;
inline bool g_UseLatestLRV = false;
inline QString g_DataFolder;    // ends with the path separator
// The data folder that the settings name (key PATH, ending with the separator): where the next
// start-up looks for the data file and where the file boxes of File > New and Select start. The
// options change it without moving the data file in use, whose folder g_DataFolder keeps.
inline QString g_DataPathSetting;
inline QString g_DataFileName;  // with its extension
inline QString g_CountLabel;
// Loosely typed: the value's text as read; empty (invalid QVariant) until a line or default sets it.
inline QVariant g_GraticuleArea;
inline QVariant g_StartYear;
inline QVariant g_EndYear;
inline QVariant g_StartWeek;
inline QVariant g_EndWeek;
inline QVariant g_ArchivePath;
inline std::array<QVariant, 12> g_Headings;  // G1 .. G9, GA, GB, GC

// --- Derived paths ---
inline QString g_DatabasePath;
inline QString g_AuditLogPath;
inline QString g_HelpFile;

// --- Limit values of the open data file (Vals); "" when not set ---
inline QString g_UPVL, g_LPVL, g_UPVWL, g_LPVWL, g_MML, g_MMWL;

// What an opener asks of the window it opens next.
enum class Mode {
    None,
    Add,              // an entry dialog or a slide set window adds a new record
    Edit,             // a slide set window opens the current slide
    Archive,          // File > Archive
    Restore,          // File > Restore
    SelectTable,      // the data grid's table chooser
    RecordStatement,  // the data grid's SQL window keeps the statement as the grid's query
    ExecuteStatement, // the data grid's Execute window runs the statement
    // The comment editor: whose comment it edits.
    SlideComment,     // a reference slide (Slides row)
    SetComment,       // a slide's set (SlideSets row)
    TestSlideComment, // a test slide (Slides row)
    CountComment,     // a count (CountData row)
    RecountComment,   // a recount (Recounts row)
    SchemeComment,    // a scheme (Schemes row)
    TrendComment,     // a trend count (TrendData row)
    HeldSetComment,   // the set comment the slide set window holds until it saves the set
};

// --- Context handed between windows ---
inline Mode g_Mode = Mode::None;
inline QString g_CounterName;
inline QString g_MicroscopeNo;
inline bool g_CounterIsTrainee = false;
inline QString g_RulesName;
inline int g_SlideNo = 0;
inline bool g_GraphRangeSet = false;  // the chart has set its default range since the graph window opened
inline bool g_ShowDeletedCounters = false;
// The statement last confirmed in the data grid's Execute window, offered there again during the run.
inline QString g_SavedStatement;

// Puts every program-wide variable back to its start value (empty, 0, off). Tests call it.
void resetGlobals();

// Table and column names used across the program.
namespace tbl {
inline const QString CountData = QStringLiteral("CountData");
inline const QString Slides = QStringLiteral("Slides");
inline const QString SlideSets = QStringLiteral("SlideSets");
inline const QString Counters = QStringLiteral("Counters");
inline const QString Vals = QStringLiteral("Vals");
inline const QString Rules = QStringLiteral("Rules");
inline const QString Schemes = QStringLiteral("Schemes");
inline const QString TrendData = QStringLiteral("TrendData");
inline const QString Recounts = QStringLiteral("Recounts");
}  // namespace tbl
