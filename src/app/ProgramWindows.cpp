/*
 * Ties window keys to the functions that show the windows, by handing each pair to the core
 * registry. Most keys are written as menu-style names, while two come from core::window constants.
 * The counters and graphs modules add their own entries through calls made from the same function,
 * so this one call covers them too. A key has to be registered before a window can be looked up by
 * it.
 */
#include "app/ProgramWindows.h"

#include "admin/FrmArchive.h"
#include "admin/Frmdatagrid.h"
#include "admin/frmAudit.h"
#include "admin/frmOptions.h"
#include "core/registers/WindowRegistry.h"
#include "counters/FrmCountData.h"
#include "counters/FrmCounters.h"
#include "counters/FrmLimits.h"
#include "graphs/FrmGraph.h"
#include "recount_trend/FrmRecountData.h"
#include "recount_trend/frmSchemes.h"
#include "recount_trend/frmTrendAnalysis.h"
#include "reports/FrmDataPrint.h"
#include "reports/FrmPrint.h"
#include "reports/FrmRecDataPrint.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmTestSlides.h"

namespace app {

// One line a window.
void registerProgramWindows() {
    core::registerWindow(QStringLiteral("MnuDataSlides"), core::showWindow<FrmRefSlides>);
    core::registerWindow(QStringLiteral("MnuDataTestSlides"), core::showWindow<FrmTestSlides>);
    core::registerWindow(QStringLiteral("MnuDataCounter"), core::showWindow<FrmCountData>);
    counters::registerWindows();
    core::registerWindow(QStringLiteral("MnuSystemCounters"), core::showWindow<FrmCounters>);
    core::registerWindow(QStringLiteral("MnuSystemLimits"), core::showWindow<FrmLimits>);
    core::registerWindow(QStringLiteral("mnuFileArchive"), core::showWindow<FrmArchive>);
    // Restore and archive share one window class under two keys.
    core::registerWindow(QStringLiteral("mnuFileRestore"), core::showWindow<FrmArchive>);
    // Goes through a function of the admin module instead of the showWindow template.
    core::registerWindow(QStringLiteral("MnuSystemData"), admin::showDataGrid);
    core::registerWindow(QStringLiteral("mnuSystemOptions"), core::showWindow<frmOptions>);
    core::registerWindow(QStringLiteral("mnuDataAudit"), core::showWindow<frmAudit>);
    // The three print windows use showSheetWindow, not showWindow; a new print window of this kind
    // belongs with them.
    core::registerWindow(core::window::Print, core::showSheetWindow<FrmPrint>);
    core::registerWindow(QStringLiteral("FrmRecDataPrint"), core::showSheetWindow<FrmRecDataPrint>);
    core::registerWindow(core::window::DataPrint, core::showSheetWindow<FrmDataPrint>);
    core::registerWindow(QStringLiteral("mnuDataRecounts"), core::showWindow<FrmRecountData>);
    core::registerWindow(QStringLiteral("mnuSystemSchemes"), core::showWindow<frmSchemes>);
    core::registerWindow(QStringLiteral("mnuDataTrend"), core::showWindow<frmTrendAnalysis>);
    graphs::registerWindows();
}

} // namespace app
