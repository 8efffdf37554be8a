/*
 * Returns the shared variables of globals.h to the values their declarations give them, so that
 * nothing left by earlier work carries over into what runs next. The list is kept by hand: a
 * variable added to the header needs its own entry here, or it keeps its old value through a
 * reset.
 */
#include "core/globals.h"

void resetGlobals() {
    g_SettingsVersion = g_CounterRecountMode = g_LabRecountMode = g_PromptPeriod = 0;
    g_ChartDrawWidth = g_ChartPrintWidth = g_AllowOutOfOrder = g_JoinPoints = g_ShowHML = 0;
    g_CountsPerSet = g_InitialCounts = g_RecountPeriod = g_DefaultRules = 0;
    g_RecountPvLimit = 0;
    // An invalid QVariant means "not set", which a stored 0 would not say.
    g_HighSuitLimit = g_MediumSuitLimit = g_LowSuitLimit = QVariant();
    g_ShowDateHeading = g_UseFill = g_PlotRecount = g_ShowStatusCol = false;
    g_PrintInColour = g_UseSlideID = g_ShowCountMonth = g_UseLatestLRV = false;
    g_DataFolder.clear();
    g_DataPathSetting.clear();
    g_DataFileName.clear();
    g_CountLabel.clear();
    g_GraticuleArea = g_StartYear = g_EndYear = g_StartWeek = g_EndWeek = g_ArchivePath = QVariant();
    g_Headings.fill(QVariant());
    g_DatabasePath.clear();
    g_AuditLogPath.clear();
    g_HelpFile.clear();
    g_UPVL.clear();
    g_LPVL.clear();
    g_UPVWL.clear();
    g_LPVWL.clear();
    g_MML.clear();
    g_MMWL.clear();
    g_Mode = Mode::None;
    g_CounterName.clear();
    g_MicroscopeNo.clear();
    g_CounterIsTrainee = false;
    g_RulesName.clear();
    g_SlideNo = 0;
    g_GraphRangeSet = false;
    g_ShowDeletedCounters = false;
    g_SavedStatement.clear();
}
