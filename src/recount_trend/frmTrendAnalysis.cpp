/*
 * Lists the proficiency counts of one counter, one scheme and one set of rules, and colours the
 * results that stand out. The three lists are filled while the window is constructed, but the
 * first counter and scheme are chosen only when it is first shown; m_loading marks the time
 * between. Each later choice goes through RefreshTrendList, which queries Data1 once all three
 * lists have an entry. The dialogs, the graph and the print request then take their rows from
 * Data1 and their headings from the lists. RefreshTrendList also sets program-wide names, so it
 * must run before anything that reads them.
 */
#include "recount_trend/frmTrendAnalysis.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/rules/Limits.h"
#include "core/rules/SchemeGrade.h"
#include "core/settings/CurrentRules.h"
#include "core/windows/LimitColours.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "recount_trend/FrmAddTrendCount.h"
#include "recount_trend/TrendCount.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>

using namespace recount_trend;

namespace {

constexpr int TrendHelpContext = 275;
constexpr int CommentCol = 0;
constexpr int CommentWidth = 18;
// PvCol and Mean6Col are positions in the column list of buildGrid, counted from 0 with the
// comment sign first. Inserting a column before them means changing both, or the wrong cells are
// coloured.
constexpr int PvCol = 9;
constexpr int Mean6Col = 10;

constexpr int Margin = 8;
constexpr int ListTop = 44;
constexpr int GridTop = 80;
constexpr int GridWidth = 860;
constexpr int WindowHeight = 460;
// The sizes named Twips are divided by TwipsPerPixel before Qt gets them, while the others are
// already pixels.
constexpr int MinimumOuterTwips = 2500;
constexpr int FixedTwips = 1305;
constexpr int BottomTwips = 375;

} // namespace

frmTrendAnalysis::frmTrendAnalysis(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("frmTrendAnalysis"), QStringLiteral("Trend Analysis"),
                           TrendHelpContext, parent) {
    // The controls must exist before loading, which fills the lists and gives Data1 its database.
    buildControls();
    Form_Load();
}

void frmTrendAnalysis::buildControls() {
    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));

    std::tie(lblSchemes, cmbSchemes) =
        addLabelledList("lblSchemes", QStringLiteral("&Scheme:"), "cmbSchemes", {Margin, ListTop});
    std::tie(lblCounter, CmbCounter) = addCounterList({Margin + 240, ListTop});
    std::tie(lblRules, cmbRules) =
        addLabelledList("lblRules", QStringLiteral("R&ules:"), "cmbRules", {Margin + 480, ListTop});
    // The scheme and counter handlers do not test m_loading, unlike the rules handler, so choices
    // made in Form_Activate can list the counts.
    core::onChoice(cmbSchemes, this, [this] {
        core::runSteps(core::place::frmTrendAnalysis_cmbSchemes_Click,
                       [&](core::Steps& step) { step([&] { RefreshTrendList(); }); });
    });
    core::onChoice(CmbCounter, this, [this] {
        core::runSteps(core::place::frmTrendAnalysis_CmbCounter_Click,
                       [&](core::Steps& step) { step([&] { RefreshTrendList(); }); });
    });
    core::onChoice(cmbRules, this, [this] { cmbRules_Click(); });

    tb1 = makeToolbar();
    tb1->setObjectName(QStringLiteral("tb1"));
    addTool(tb1, {QStringLiteral("Add"),
                  QStringLiteral(" &Add Count "),
                  {},
                  [this] { ShowAddTrendCountDialog(); },
                  nullptr,
                  {},
                  [this] { return allChosen(); }});
    addTool(tb1,
            {QStringLiteral("Comments"), QStringLiteral("C&omments"),
             QStringLiteral("Add/Edit comment for selected count"), [this] { ShowTrendComments(); }, Table1});
    addTool(tb1, {QStringLiteral("Graph"), QStringLiteral("&Graph"), QStringLiteral("Display graph"),
                  [this] { ShowTrendGraph(); }, Table1, core::window::Graph});
    addTool(tb1, {QStringLiteral("Print"), QStringLiteral("&Print"), QStringLiteral("Print data"),
                  [this] { RequestTrendPrint(); }, Table1, core::window::DataPrint});
    addTool(tb1, {QStringLiteral("Close"), QStringLiteral("&Close"), {}, [this] { CloseTrendAnalysis(); }});

    buildGrid();
    resize(GridWidth + 2 * Margin, WindowHeight);
    setMinimumHeight(MinimumOuterTwips / TwipsPerPixel);
    // The rule supplies the grid height; the width follows the window, less a margin on each side:
    // 876 - 16 = 860 at the opening size.
    setResizeRule({FixedTwips, BottomTwips,
                   [this](int gridHeight, int) { Table1->resize(width() - 2 * Margin, gridHeight); }});
    openWideEnoughFor(Table1);
}

void frmTrendAnalysis::buildGrid() {
    Table1->setGeometry(Margin, GridTop, GridWidth, WindowHeight - FixedTwips / TwipsPerPixel);
    Table1->horizontalHeader()->setMinimumSectionSize(CommentWidth);
    Table1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    auto column = [](const char* field, const char* caption, int width, const QString& format = {}) {
        return grid::GridColumn{.dataField = QString::fromUtf8(field),
                                .caption = QString::fromUtf8(caption),
                                .numberFormat = format,
                                .width = width};
    };
    // The order here sets the column numbers, so PV must stay at 9 and Mean6 at 10.
    QList<grid::GridColumn> columns = {core::commentColumn(CommentWidth),
                                       column("WeekNo", "Count", 50),
                                       column("DateCounted", "Date Counted", 96, text::ShortDateFormat),
                                       column("SlideID", "Slide ID", 110),
                                       column("NoOfFields", "Fields", 60),
                                       column("Fibres", "Fibres", 60),
                                       column("Density", "Density\n(F/mm²)", 80),
                                       column("RefDensity", "Ref. Density\n(F/mm²)", 90),
                                       column("ESD", "ESD", 60),
                                       column("PV", "PV", 60, QStringLiteral("+0.00;-0.00")),
                                       column("Mean6", "Mean6", 60)};
    // Only these two columns ask for a style, which spares the other cells a row lookup.
    columns[PvCol].fetchStyle = true;
    columns[Mean6Col].fetchStyle = true;
    Table1->setColumns(columns);
    // Two text lines high, because the density captions contain a line break.
    Table1->horizontalHeader()->setFixedHeight(2 * fontMetrics().height() + 8);
    bindGrid(Table1, Data1);

    Table1->RowColChange = [this](int, int) { updateCommands(); };
    core::showCommentSigns(Table1, Data1, CommentCol);
    // The wrapper runs the colouring as a step under its own place name, so an error in one cell
    // is handled there.
    Table1->FetchCellStyle = [this](const db::Bookmark& bookmark, int, int col, grid::CellStyle& style) {
        core::runSteps(core::place::frmTrendAnalysis_Table1_FetchCellStyle, [&](core::Steps& step) {
            step([&] { Table1_FetchCellStyle(bookmark, col, style); });
        });
    };
    Table1->DblClick = [this] { Table1_DblClick(); };
    allowEditMode({Table1, QStringLiteral("Delete highlighted count?"), QStringLiteral("Delete count")});
}

void frmTrendAnalysis::Form_Load() {
    // Stays true until Form_Activate has run, so that filling and preselecting the rules list is
    // not taken for a user's choice of default rules.
    m_loading = true;
    core::runSteps(core::place::frmTrendAnalysis_Form_Load, [&](core::Steps& step) {
        // This step has to come first, because the counters and schemes are read through Data1's
        // database.
        step([&] { Data1->setDatabase(db::Database::open(g_DatabasePath)); });
        step([&] {
            core::FillRulesCombo(cmbRules);
            // Only real rules are offered: the default rules stay chosen when they exist.
            if (cmbRules->count() > 0)
                core::removeListItem(cmbRules, 0);
        });
        step([&] { LoadTrendCountersAndSchemes(); });
    });
    updateCommands();
}

void frmTrendAnalysis::showEvent(QShowEvent* event) {
    core::RegisterWindow::showEvent(event);
    // Runs at every show, but Form_Activate returns at once after the first, so hiding and showing
    // the window keeps the user's choices.
    Form_Activate();
}

void frmTrendAnalysis::Form_Activate() {
    if (!m_loading)
        return;
    // An empty list is left without a choice; allChosen then stays false and no counts are
    // queried.
    if (CmbCounter->count() > 0)
        CmbCounter->setCurrentIndex(0);
    if (cmbSchemes->count() > 0)
        cmbSchemes->setCurrentIndex(0);
    // Cleared only after both choices, so the whole opening counts as loading.
    m_loading = false;
    updateCommands();
}

// The current counters by id and the schemes by name, each sorted; former counters are never listed.
void frmTrendAnalysis::LoadTrendCountersAndSchemes() {
    core::runSteps(core::place::LoadTrendCountersAndSchemes, [&](core::Steps& step) {
        // Counters and schemes are loaded in separate steps, each with its own error handling.
        step([&] { loadCounters(CmbCounter, *Data1->database(), {}); });
        step([&] {
            QList<core::ListEntry> entries;
            auto schemes = Data1->database()->openRecordset(tbl::Schemes, db::OpenKind::Table);
            for (; !schemes->eof(); schemes->moveNext()) {
                // A scheme without a name is left out, as the list would have nothing to show for
                // it. The Ref goes along as the entry's data and is what the query later binds, so
                // two schemes with the same name remain distinct.
                const QVariant name = schemes->value(QStringLiteral("Name"));
                if (!text::isNull(name))
                    entries.append({name.toString(), schemes->value(QStringLiteral("Ref"))});
            }
            core::fillList(cmbSchemes, entries, true);
        });
    });
}

bool frmTrendAnalysis::allChosen() const {
    // An index of -1 means that nothing is chosen, which is also the state of an empty list.
    return cmbSchemes->currentIndex() >= 0 && CmbCounter->currentIndex() >= 0 &&
           cmbRules->currentIndex() >= 0;
}

// Lists the counts of the chosen counter, scheme and rules once all three are chosen, and names the
// counter and rules for the chart and the record sheet.
void frmTrendAnalysis::RefreshTrendList() {
    ui::HourglassGuard hourglass;
    // Editing is switched off before the rows are replaced, so edit mode does not carry over to
    // another selection.
    setEditing(false);
    if (allChosen()) {
        // The counter is bound by its text, the scheme and rules by their Refs.
        const TrendQuery query =
            TrendListQuery(CmbCounter->currentText(), cmbSchemes->currentData(), cmbRules->currentData());
        try {
            core::requery(*Data1, query.sql, query.params);
        } catch (const std::exception&) {
            // A list that cannot be read stays as it was; the headings still name the choice.
        }
        // Outside the try block on purpose: these names are set even when the query has failed.
        nameChosenCounter(*CmbCounter);
        g_RulesName = cmbRules->currentText();
    }
    updateCommands();
}

// A rules choice lists its counts and becomes the default rules; while the register opens, nothing.
void frmTrendAnalysis::cmbRules_Click() {
    // Without this return, preselecting the rules during loading could be stored as a new default.
    if (m_loading)
        return;
    RefreshTrendList();
    core::rememberDefaultRules(cmbRules->currentData().toInt());
}

void frmTrendAnalysis::Table1_DblClick() {
    if (core::onCommentSign(*Table1, CommentCol))
        runCommand(QStringLiteral("Comments"));
}

// The graded scheme colours the PV cell by grade (B yellow, C light red) and leaves Mean6 plain; any
// other scheme judges PV and Mean6 against the limits. A row that cannot be graded (no density or
// reference density, or a negative one after an edit) stays plain.
void frmTrendAnalysis::Table1_FetchCellStyle(const db::Bookmark& bookmark, int col, grid::CellStyle& style) {
    // Any other column is left plain before a row is looked up.
    if (col != PvCol && col != Mean6Col)
        return;
    // The row is found by bookmark, because the cell being painted need not belong to the current
    // row.
    const auto row = core::rowAt(*Data1, bookmark);
    core::LimitResult result = core::LimitResult::None;
    // The scheme is recognised by the name shown in the list, so renaming a scheme can change how
    // its counts are judged.
    if (core::IsGradedScheme(cmbSchemes->currentText())) {
        const QVariant ref = row->value(QStringLiteral("RefDensity"));
        const QVariant density = row->value(QStringLiteral("Density"));
        // The nulls are tested before the numbers are read, so a missing density is not graded as
        // if it were a figure.
        if (col != PvCol || text::isNull(ref) || text::isNull(density) || text::cSng(ref) < 0)
            return;
        result = core::gradeResult(core::GradeSchemeCount(text::cSng(ref), text::cSng(density)));
    } else {
        const bool pv = col == PvCol;
        // The limit kind and the field are picked by the same flag and must stay paired: PV
        // against the PV limits, Mean6 against the Mean6 limits.
        result = core::ClassifyAgainstLimits(
            core::currentLimits(), pv ? core::LimitKind::Pv : core::LimitKind::Mean6,
            core::judgedValue(row->value(pv ? QStringLiteral("PV") : QStringLiteral("Mean6"))));
    }
    // Without a result, both colours keep the grid's own values.
    if (result == core::LimitResult::None)
        return;
    style.background = core::limitBackground(result);
    style.foreground = core::limitForeground(result);
}

AddTrendCountOpener frmTrendAnalysis::addTrendCountOpener() const {
    // Holds the choices as they are at this moment, but shares Data1 itself, so the dialog works
    // on the same rows as the list.
    return {Data1,
            cmbSchemes->currentText(),
            cmbSchemes->currentData(),
            CmbCounter->currentText(),
            cmbRules->currentText(),
            cmbRules->currentData()};
}

void frmTrendAnalysis::ShowAddTrendCountDialog() {
    setEditing(false);
    // g_Mode is program-wide and is set before the dialog is constructed, so it already holds Add
    // whenever the dialog looks at it.
    g_Mode = Mode::Add;
    FrmAddTrendCount dialog(addTrendCountOpener(), this);
    ui::showModal(&dialog);
    // Brings the control back in step with its rows after the dialog, before the tools are judged
    // by the current row.
    Data1->sync();
    updateCommands();
}

void frmTrendAnalysis::ShowTrendComments() {
    editComments(Mode::TrendComment, *Data1);
}

void frmTrendAnalysis::ShowTrendGraph() {
    // The scheme name is passed along because Data1's rows carry only the scheme's Ref.
    openGraph(core::GraphKind::TrendAnalysis, *Data1, cmbSchemes->currentText());
}

void frmTrendAnalysis::RequestTrendPrint() {
    // Edit mode ends before the request is built from Data1.
    setEditing(false);
    core::SheetRequest request = core::registerSheet(core::Sheet::TrendAnalysis, *Data1, *cmbRules);
    // registerSheet is given the rules list but not the scheme list, so the scheme name has to be
    // added before the window opens.
    request.scheme = cmbSchemes->currentText();
    openWindow(core::window::DataPrint, request);
}

void frmTrendAnalysis::CloseTrendAnalysis() {
    close();
}
