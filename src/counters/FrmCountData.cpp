/*
 * Shows one counter's counts under one set of counting rules in a grid and runs the toolbar
 * commands on them. The constructor builds the controls, then Form_Load opens the database, fills
 * both combo boxes and chooses the first counter. A later choice in either box goes through
 * RefreshCountGrid, which requeries Data1 with the box values. The grid, the cell callbacks and
 * the windows opened from the toolbar all work from Data1 and its current row. g_RulesName is kept
 * in step with the rules box, and updateCommands runs after a change of choice or row so that the
 * buttons match it.
 */
#include "counters/FrmCountData.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/rules/Limits.h"
#include "core/settings/CurrentRules.h"
#include "core/windows/LimitColours.h"
#include "counters/CounterRegister.h"
#include "platform/db/Database.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>

namespace {

constexpr int RegisterHelpContext = 180;
constexpr int NonGridHeightTwips = 1140;
constexpr int BottomFromBottomTwips = 375;
constexpr int ToolbarHeight = 46;
constexpr int Margin = 4;
// With the month column hidden the grid and the window narrow (twips).
constexpr int NarrowGridTwips = 10815;
// The window is 11120 - 10815 = 305 twips wider than the grid, which leaves room for what
// surrounds the grid.
constexpr int NarrowWindowTwips = 11120;
// Width given to PV and to Mean6 when the status column is hidden.
constexpr int StatusHiddenWidthTwips = 950;

// Integer division drops the remainder, so a measure that is not a whole number of pixels comes
// out slightly narrower.
int pixels(int twips) {
    return twips / core::RegisterWindow::TwipsPerPixel;
}

} // namespace

// The order matters: Form_Load changes grid columns and fills combo boxes that buildControls has
// to create first.
FrmCountData::FrmCountData(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("FrmCountData"), QStringLiteral("Counter Performance"),
                           RegisterHelpContext, parent) {
    buildControls();
    Form_Load();
}

// Data1 is made before the grid, which is bound to it, and the grid before the toolbar, whose
// Comments, Graph and Print buttons are given Table1.
void FrmCountData::buildControls() {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    buildGrid();
    buildToolbar();
    resize(820, 420);
    // The rule sets the grid's height but passes its current width back unchanged, so the narrower
    // width that Form_Load gives the grid without the month column survives later calls.
    setResizeRule({NonGridHeightTwips, BottomFromBottomTwips, [this](int gridHeight, int) {
                       tb1->setGeometry(0, 0, width(), ToolbarHeight);
                       Table1->setGeometry(Margin, ToolbarHeight + Margin, Table1->width(), gridHeight);
                   }});
    // This must come before applyResizeRule, because the rule reuses the width set here: 820 - 2 *
    // 4 = 812 pixels. The height of 300 is only a start value that the rule replaces.
    Table1->setGeometry(Margin, ToolbarHeight + Margin, width() - 2 * Margin, 300);
    applyResizeRule();
    openWideEnoughFor(Table1);
}

void FrmCountData::buildToolbar() {
    tb1 = makeToolbar();
    Frame1 = new QFrame(tb1);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Label1 = new QLabel(QStringLiteral("Cou&nter:"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    CmbCounter = new QComboBox(Frame1);
    CmbCounter->setObjectName(QStringLiteral("CmbCounter"));
    CmbCounter->setMinimumWidth(80);
    Label1->setBuddy(CmbCounter);
    Label6 = new QLabel(QStringLiteral("R&ules:"), Frame1);
    Label6->setObjectName(QStringLiteral("Label6"));
    cmbRules = new QComboBox(Frame1);
    cmbRules->setObjectName(QStringLiteral("cmbRules"));
    cmbRules->setMinimumWidth(110);
    Label6->setBuddy(cmbRules);
    auto* layout = new QHBoxLayout(Frame1);
    layout->setContentsMargins(Margin, 0, Margin, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, CmbCounter, Label6, cmbRules})
        layout->addWidget(w);
    tb1->addWidget(Frame1);
    tb1->addSeparator();

    // Each tool arrives at tb1_ButtonClick with its key, so a key given to a button below must be
    // spelled the same in the comparisons there.
    const auto click = [this](const QString& key) { tb1_ButtonClick(key); };
    auto button = [&](const QString& key, const QString& caption, const QString& tip, grid::DataGrid* needsRow,
                      const QString& opens, std::function<bool()> when = {}) {
        return addKeyTool(tb1, {key, caption, tip, {}, needsRow, opens, std::move(when)}, click);
    };
    // Add is given no grid, so it does not depend on a highlighted count and the first count of a
    // counter can be added. It asks hasCounterAndRules instead, because addCountOpener hands the
    // dialog the values of both boxes.
    btnAdd = button(QStringLiteral("Add"), QStringLiteral(" &Add Count "), {}, nullptr,
                    core::window::AddCount, [this] { return hasCounterAndRules(); });
    btnComments = button(QStringLiteral("Comments"), QStringLiteral("C&omments"),
                         QStringLiteral("Add/Edit comment for selected count"), Table1, {});
    btnGraph = button(QStringLiteral("Graph"), QStringLiteral("&Graph"), QStringLiteral("Display graph"),
                      Table1, core::window::Graph);
    btnPrint = button(QStringLiteral("Print"), QStringLiteral("&Print"), QStringLiteral("Print data"), Table1,
                      core::window::DataPrint);
    btnClose = button(QStringLiteral("Close"), QStringLiteral("&Close"), {}, nullptr, {});

    addAltFocus(Label1);
    addAltFocus(Label6);
    // Both handlers are connected before Form_Load fills the boxes, so choices made by code while
    // loading reach them too.
    core::onChoice(CmbCounter, this, [this] { CmbCounter_Click(); });
    core::onChoice(cmbRules, this, [this] { cmbRules_Click(); });
}

// The order of the columns below must match the Column enum in the header, since hiding, widening,
// cell values and colours all address a column by its index. The first column and Month have no
// data field; Table1_UnboundColumnFetch supplies their values.
void FrmCountData::buildGrid() {
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    // An empty g_CountLabel gives the caption "Week No"; a label of "Round" would give "Round No".
    // Only the caption changes, the data field stays WeekNo.
    const QString countLabel = g_CountLabel.isEmpty() ? QStringLiteral("Week") : g_CountLabel;
    // In edit mode only the count's own stored columns can be changed; the slide's columns and the
    // computed values stay as the count's entry made them.
    Table1->setColumns({
        {.width = 28, .locked = true},
        {.dataField = QStringLiteral("WeekNo"), .caption = countLabel + QStringLiteral(" No"), .width = 60},
        {.dataField = QStringLiteral("SlideNo"), .caption = QStringLiteral("Slide No"), .width = 60},
        {.dataField = QStringLiteral("DateCounted"),
         .caption = QStringLiteral("Date Counted"),
         .numberFormat = text::ShortDateFormat,
         .width = 80},
        {.caption = QStringLiteral("Month"), .width = 45, .locked = true},
        {.dataField = QStringLiteral("NoOfFields"), .caption = QStringLiteral("Fields"), .width = 50},
        {.dataField = QStringLiteral("Fibres"), .caption = QStringLiteral("Fibres"), .width = 50},
        {.dataField = QStringLiteral("Density"),
         .caption = QStringLiteral("Fibres/ mm²"),
         .numberFormat = QStringLiteral("0.00"),
         .width = 70,
         .locked = true},
        {.dataField = QStringLiteral("n"), .caption = QStringLiteral("N"), .width = 65, .locked = true},
        {.dataField = QStringLiteral("ESD"), .caption = QStringLiteral("ESD"), .width = 60, .locked = true},
        {.dataField = QStringLiteral("PV"),
         .caption = QStringLiteral("PV"),
         .numberFormat = QStringLiteral("+0.00;-0.00"),
         .width = 55,
         .locked = true,
         .fetchStyle = true},
        {.dataField = QStringLiteral("Mean6"),
         .caption = QStringLiteral("Mean6"),
         .width = 55,
         .locked = true,
         .fetchStyle = true},
        {.dataField = QStringLiteral("pvpercent"),
         .caption = QStringLiteral("4 Month %"),
         .numberFormat = QStringLiteral("0.0"),
         .width = 65,
         .locked = true,
         .fetchStyle = true},
    });
    Table1->setEmptyRows(true);
    bindGrid(Table1, Data1);
    // The commands depend on the highlighted row, so they are checked again whenever it moves.
    Table1->RowColChange = [this](int, int) { updateCommands(); };
    Table1->DblClick = [this] { Table1_DblClick(); };
    Table1->UnboundColumnFetch = [this](const db::Bookmark& b, int, int col, QVariant& v) {
        Table1_UnboundColumnFetch(b, col, v);
    };
    Table1->FetchCellStyle = [this](const db::Bookmark& b, int, int col, grid::CellStyle& s) {
        Table1_FetchCellStyle(b, col, s);
    };
    allowEditMode({Table1, QStringLiteral("Delete highlighted count?"), QStringLiteral("Delete count"),
                   QStringLiteral("You will need to audit the database to recalculate the data")});
}

// ---- loading and the lists

void FrmCountData::Form_Load() {
    ui::HourglassGuard hourglass;
    ui::centreOnScreen(this);
    // While this is set, cmbRules_Click does nothing. Otherwise filling the rules box, or falling
    // back to its first entry, would count as a user's choice and be remembered as the default
    // rules.
    m_loading = true;
    core::runSteps(core::place::FrmCountData_Form_Load, [&](core::Steps& step) {
        step([&] {
            // Without the status column, PV and Mean6 take a new width. Each column is copied,
            // changed and put back, so its caption, format and lock are kept.
            if (g_ShowStatusCol)
                return;
            hideColumn(StatusCol);
            for (int col : {PvCol, Mean6Col}) {
                grid::GridColumn widened = Table1->column(col);
                widened.width = pixels(StatusHiddenWidthTwips);
                Table1->setColumn(col, widened);
            }
        });
        step([&] {
            if (g_ShowCountMonth)
                return;
            hideColumn(MonthCol);
            // The grid is narrowed before the window, because the resize rule reads the grid's
            // width back when the window changes size.
            Table1->resize(pixels(NarrowGridTwips), Table1->height());
            resize(pixels(NarrowWindowTwips), height());
        });
        // This has to come before LoadCounterList, which dereferences Data1's database.
        step([&] { Data1->setDatabase(db::Database::open(g_DatabasePath)); });
        step([&] { LoadCounterList(); });
        step([&] {
            core::FillRulesCombo(cmbRules);
            // The register always shows one counting rules: "(All)" goes.
            core::removeListItem(cmbRules, 0);
            // Without a known default the first rules are taken, so that the register is never
            // without rules.
            if (cmbRules->currentIndex() < 0 && cmbRules->count() > 0)
                cmbRules->setCurrentIndex(0);
            // cmbRules_Click is switched off during loading, and RefreshCountGrid does not run
            // when there are no counters, so the name is set here to be right in that case as
            // well.
            g_RulesName = cmbRules->currentText();
        });
        // With slide ids in use the same column shows SlideID in place of SlideNo, and it is
        // locked where the number could be edited.
        step([&] {
            if (!g_UseSlideID)
                return;
            grid::GridColumn slide = Table1->column(SlideCol);
            slide.caption = QStringLiteral("Slide Id");
            slide.dataField = QStringLiteral("SlideID");
            slide.locked = true;
            Table1->setColumn(SlideCol, slide);
        });
    });
    // The first counter is chosen as the register opens, which runs the first query.
    if (CmbCounter->count() > 0)
        CmbCounter->setCurrentIndex(0);
    // The flag is cleared only after the first counter is chosen. CmbCounter_Click does not look
    // at it, so that choice still runs its query, with the rules already set by the steps above.
    m_loading = false;
    updateCommands();
}

// The column is made invisible, not removed, so the columns after it keep their indexes and the
// Column enum still holds.
void FrmCountData::hideColumn(int col) {
    grid::GridColumn hidden = Table1->column(col);
    hidden.visible = false;
    Table1->setColumn(col, hidden);
}

void FrmCountData::LoadCounterList() {
    // Former counters are listed when g_ShowDeletedCounters is on, the same global that the Show
    // Deleted box of the counter details window sets.
    core::runSteps(core::place::LoadCounterList, [&](core::Steps& step) {
        step([&] { loadCounters(CmbCounter, *Data1->database(), {.former = g_ShowDeletedCounters}); });
    });
}

// Data1 is passed as a pointer, so the dialog works on this register's own data control, while the
// rules and the counter are the box values at the moment of the call.
AddCountOpener FrmCountData::addCountOpener() const {
    return {Data1, cmbRules->currentText(), cmbRules->currentData(), CmbCounter->currentText()};
}

// A combo box index of -1 means that nothing is chosen, as when its list is empty.
bool FrmCountData::hasCounterAndRules() const {
    return CmbCounter->currentIndex() >= 0 && cmbRules->currentIndex() >= 0;
}

void FrmCountData::RefreshCountGrid() {
    // The rules' number is the item data of the chosen entry; without a choice it converts to 0.
    // The counter's id is passed as a query parameter. A number below 1 still runs the query but
    // leaves g_RulesName at the last real rules.
    const int rules = cmbRules->currentData().toInt();
    core::requery(*Data1, counters::CountRegisterQuery(rules), {CmbCounter->currentText()});
    if (rules >= 1)
        g_RulesName = cmbRules->currentText();
}

void FrmCountData::CmbCounter_Click() {
    ui::HourglassGuard hourglass;
    // Edit mode is left before the rows are replaced, so it does not carry over from one counter's
    // counts to the next one's.
    setEditing(false);
    core::runSteps(core::place::FrmCountData_CmbCounter_Click, [&](core::Steps& step) {
        // Without chosen rules there is nothing to query by, but the step that names the counter
        // still runs.
        if (cmbRules->currentIndex() >= 0)
            step([&] { RefreshCountGrid(); });
        step([&] { nameChosenCounter(*CmbCounter); });
    });
    updateCommands();
    focusGrid();
}

void FrmCountData::cmbRules_Click() {
    if (m_loading)
        return;
    // The rules are remembered as the default even when no counter is chosen; only the query needs
    // one.
    core::runSteps(core::place::FrmCountData_cmbRules_Click, [&](core::Steps& step) {
        if (CmbCounter->currentIndex() >= 0)
            step([&] { RefreshCountGrid(); });
        step([&] { core::rememberDefaultRules(cmbRules->currentData().toInt()); });
    });
    updateCommands();
    focusGrid();
}

void FrmCountData::focusGrid() {
    // During Form_Load the window is not visible yet, so the first query moves no focus.
    if (Table1->isEnabled() && isVisible())
        Table1->setFocus();
}

// ---- cells

void FrmCountData::Table1_UnboundColumnFetch(const db::Bookmark& bookmark, int col, QVariant& value) {
    // The other columns are bound to a data field, so their value is left alone here.
    if (col != StatusCol && col != MonthCol)
        return;
    try {
        const auto row = core::rowAt(*Data1, bookmark);
        // A bookmark that leads to no row leaves the cell as it is.
        if (row->eof())
            return;
        // Both values are worked out from the row each time they are asked for and are not stored.
        // Table1_DblClick later reads the status letters from the cell, so a change to the letters
        // affects it.
        value = col == StatusCol ? counters::StatusLetters(row->value(QStringLiteral("Comment")),
                                                           row->value(QStringLiteral("Status")))
                                 : counters::MonthColumn(row->value(QStringLiteral("DateCounted")));
    } catch (const std::exception&) {
        // A cell that cannot be read stays blank.
    }
}

// Only PV, Mean6 and pvpercent can be coloured; for another column the result stays None. PV and
// Mean6 are judged against limits fetched on each call, so nothing is kept here that could go
// stale, while pvpercent is classified without those limits.
void FrmCountData::Table1_FetchCellStyle(const db::Bookmark& bookmark, int col, grid::CellStyle& style) {
    const auto row = core::rowAt(*Data1, bookmark);
    core::LimitResult result = core::LimitResult::None;
    const core::LimitValues limits = core::currentLimits();
    if (col == PvCol)
        result = core::ClassifyAgainstLimits(limits, core::LimitKind::Pv,
                                             core::judgedValue(row->value(QStringLiteral("PV"))));
    else if (col == Mean6Col)
        result = core::ClassifyAgainstLimits(limits, core::LimitKind::Mean6,
                                             core::judgedValue(row->value(QStringLiteral("Mean6"))));
    else if (col == PvPercentCol)
        result = core::ClassifyPvPercent(row->value(QStringLiteral("pvpercent")));
    // None keeps the style as the grid passed it in, so its normal colours remain.
    if (result == core::LimitResult::None)
        return;
    style.background = core::limitBackground(result);
    style.foreground = core::limitForeground(result);
}

void FrmCountData::Table1_DblClick() {
    // The column is tested before the text is searched, because a 'c' counts only among the status
    // letters. The match is case-sensitive, and a row below 0 means that no row is current. A
    // count whose letters lack the 'c' gets its comment through the Comments button.
    if (Table1->col() == StatusCol && Table1->row() >= 0 && Table1->text().contains(QLatin1Char('c')))
        EditCountComment();
}

// ---- commands

void FrmCountData::tb1_ButtonClick(const QString& key) {
    // A key that matches none of these does nothing.
    if (key == QStringLiteral("Add"))
        ShowAddCount();
    else if (key == QStringLiteral("Comments"))
        EditCountComment();
    else if (key == QStringLiteral("Graph"))
        ShowCountGraph();
    else if (key == QStringLiteral("Print"))
        PrintCountData();
    else if (key == QStringLiteral("Close"))
        close();
}

// The add-count dialog appends the count through a clone of Data1, refreshes it and moves it to the
// new row.
void FrmCountData::ShowAddCount() {
    // The mode is set first because openWindow reaches the function set up in registerWindows,
    // which shows the dialog modally: the lines after the call run once the dialog has closed.
    g_Mode = Mode::Add;
    openWindow(core::window::AddCount);
    Data1->sync();
    updateCommands();
    focusGrid();
}

void FrmCountData::EditCountComment() {
    editComments(Mode::CountComment, *Data1);
}

void FrmCountData::ShowCountGraph() {
    openGraph(core::GraphKind::CounterPerformance, *Data1);
}

void FrmCountData::PrintCountData() {
    openWindow(core::window::DataPrint,
               core::registerSheet(core::Sheet::CounterPerformance, *Data1, *cmbRules));
}

namespace counters {
// This must run before Add is used, since it ties the AddCount window to its dialog. The cast
// gives null for an opener that is not a count register, and then no dialog opens. The dialog is a
// local object that lives until showModal returns.
void registerWindows() {
    core::registerWindow(core::window::AddCount, [](QWidget* opener) {
        if (auto* reg = qobject_cast<FrmCountData*>(opener)) {
            FrmAddCount dialog(reg->addCountOpener(), opener);
            ui::showModal(&dialog);
        }
    });
}
} // namespace counters
