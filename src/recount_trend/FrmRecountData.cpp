/*
 * Shows the recounts in a grid, filtered by the counter and the rules chosen in two lists, and
 * offers adding, commenting, printing and deleting. A choice in either list leads to
 * RefreshRecountList, which builds the query and fills Data1, the data control that the grid, the
 * dialogs and the print request share. Opening has two stages: Form_Load fills the lists while
 * m_loading is set, and the first show chooses the first counter and clears the flag. The chosen
 * rules' name is also kept in the global g_RulesName.
 */
#include "recount_trend/FrmRecountData.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "recount_trend/FrmAddRecount.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolBar>

using namespace recount_trend;

namespace {

constexpr int RecountsHelpContext = 270;
// Column numbers are positions in the column list in buildGrid. Columns 6 to 9 there are Analyst2,
// Fibres2, Fields2 and NormFibres; inserting a column before them means changing these numbers and
// those passed to the headings.
constexpr int CommentCol = 0;
constexpr int CommentWidth = 18;
constexpr int FirstRecountCol = 6;
constexpr int LastRecountCol = 9;

constexpr int Margin = 8;
constexpr int ListTop = 44;
constexpr int GridTop = 96;
constexpr int GridWidth = 890;
constexpr int WindowHeight = 460;
// These two are in twips, while the sizes above are in pixels; divide by TwipsPerPixel before
// combining them.
constexpr int FixedTwips = 1440;
constexpr int BottomTwips = 375;

// Serves as the list entry and as the value that switches the counter filter off, so both uses
// have to keep the same text.
const QString AllEntry = QStringLiteral("(All)");
const QString RecDataPrint = QStringLiteral("FrmRecDataPrint");
const QColor LightRed(255, 0, 0);

} // namespace

// Builds the conditions and their parameters side by side, because each ? is bound by position.
// Rules 3 and counter AB give "where rules=? and Analyst2=?" with the parameters 3 and AB; rules 0
// with "(All)" give no where clause and list every recount.
RecountQuery recount_trend::RecountListQuery(int rulesRef, const QString& counter) {
    RecountQuery query{QStringLiteral("Select * from Recounts"), {}};
    QStringList conditions;
    if (rulesRef != 0) {
        conditions << QStringLiteral("rules=?");
        query.params << rulesRef;
    }
    if (counter != AllEntry) {
        conditions << QStringLiteral("Analyst2=?");
        query.params << counter;
    }
    if (!conditions.isEmpty())
        query.sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    query.sql += QStringLiteral(" order by date");
    return query;
}

FrmRecountData::FrmRecountData(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("FrmRecountData"), QStringLiteral("Re-analysis of Routine Samples"),
                           RecountsHelpContext, parent) {
    buildControls();
    Form_Load();
}

void FrmRecountData::buildControls() {
    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));

    std::tie(lblCounter, CmbCounter) = addCounterList({Margin, ListTop});
    std::tie(lblRules, cmbRules) =
        addLabelledList("lblRules", QStringLiteral("R&ules:"), "cmbRules", {Margin + 240, ListTop});
    // The handlers are connected before the lists are filled, so cmbRules_Click has to test
    // m_loading to keep from listing during Form_Load.
    core::onChoice(CmbCounter, this, [this] { CmbCounter_Click(); });
    core::onChoice(cmbRules, this, [this] { cmbRules_Click(); });

    tb1 = makeToolbar();
    tb1->setObjectName(QStringLiteral("tb1"));
    // A new recount takes its counter and rules from the two lists, so this command carries
    // realChoices as its condition instead of depending on a grid row.
    addTool(tb1, {QStringLiteral("Add"),
                  QStringLiteral(" &Add Count "),
                  {},
                  [this] { ShowAddRecountDialog(); },
                  nullptr,
                  {},
                  [this] { return realChoices(); }});
    addTool(tb1, {QStringLiteral("Comments"), QStringLiteral("C&omments"),
                  QStringLiteral("Add/Edit comment for selected count"), [this] { ShowRecountComments(); },
                  Table1});
    addTool(tb1, {QStringLiteral("Print"), QStringLiteral("&Print"), QStringLiteral("Print data"),
                  [this] { RequestRecountPrint(); }, Table1, RecDataPrint});
    addTool(tb1, {QStringLiteral("Close"), QStringLiteral("&Close"), {}, [this] { CloseRecountRegister(); }});

    buildGrid();
    resize(GridWidth + 2 * Margin, WindowHeight);
    setResizeRule(
        {FixedTwips, BottomTwips,
         // The grid keeps a margin below it, where the data control's bar stood.
         [this](int gridHeight, int) { Table1->resize(width() - 2 * Margin, gridHeight - Margin); }});
    openWideEnoughFor(Table1);
}

void FrmRecountData::buildGrid() {
    Table1->setGeometry(Margin, GridTop, GridWidth, WindowHeight - FixedTwips / TwipsPerPixel - Margin);
    // Lets the header accept a section as narrow as the comment column.
    Table1->horizontalHeader()->setMinimumSectionSize(CommentWidth);
    Table1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    auto column = [](const char* field, const char* caption, int width, const char* format = "") {
        return grid::GridColumn{.dataField = QString::fromLatin1(field),
                                .caption = QString::fromLatin1(caption),
                                .numberFormat = QString::fromLatin1(format),
                                .width = width};
    };
    QList<grid::GridColumn> columns = {
        core::commentColumn(CommentWidth),      column("Date", "Date of\nEntry", 80, "dd/mm/yyyy"),
        column("SampleID", "Sample ID", 180),   column("Analyst1", "Analyst", 60),
        column("Fibres1", "Fibres", 60),        column("Fields1", "Fields", 60),
        column("Analyst2", "Analyst", 60),      column("Fibres2", "Fibres", 60),
        column("Fields2", "Fields", 60),        column("NormFibres", "Norm.\nFibres", 70),
        column("LowerCL", "Lower", 70, "0.00"), column("UpperCL", "Upper", 70, "0.00")};
    // Marks the recount columns as the ones whose cells are styled individually;
    // Table1_FetchCellStyle tests the same range.
    for (int col = FirstRecountCol; col <= LastRecountCol; ++col)
        columns[col].fetchStyle = true;
    Table1->setColumns(columns);
    // Room for two lines of text, since captions such as "Date of Entry" are broken over two
    // lines.
    Table1->horizontalHeader()->setFixedHeight(2 * fontMetrics().height() + 8);
    bindGrid(Table1, Data1);

    // Bold headings over the column groups.
    auto heading = [&](const char* name, const QString& text, int firstCol, int lastCol) {
        // Adds up the widths of the columns before the group to find its left edge, so the columns
        // must be set first. For the recount group the widths before it total 458, which puts the
        // heading at 8 + 458 plus the frame width, 250 wide.
        int left = Margin + Table1->frameWidth();
        for (int col = 0; col < firstCol; ++col)
            left += Table1->column(col).width;
        int width = 0;
        for (int col = firstCol; col <= lastCol; ++col)
            width += Table1->column(col).width;
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(left, GridTop - 22, width, 18);
        label->setAlignment(Qt::AlignCenter);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        return label;
    };
    lblOriginal = heading("lblOriginal", QStringLiteral("Original Count"), 3, 5);
    lblRecount = heading("lblRecount", QStringLiteral("Recount"), 6, 9);
    lblLimits = heading("lblLimits", QStringLiteral("95% Confidence Limits"), 10, 11);

    Table1->RowColChange = [this](int, int) { updateCommands(); };
    core::showCommentSigns(Table1, Data1, CommentCol);
    Table1->FetchCellStyle = [this](const db::Bookmark& bookmark, int, int col, grid::CellStyle& style) {
        Table1_FetchCellStyle(bookmark, col, style);
    };
    Table1->DblClick = [this] { Table1_DblClick(); };
    allowEditMode({Table1, QStringLiteral("Delete highlighted count?"), QStringLiteral("Delete count")});
}

void FrmRecountData::Form_Load() {
    ui::centreOnScreen(this);
    m_loading = true;
    core::runSteps(core::place::FrmRecountData_Form_Load, [&](core::Steps& step) {
        // The database has to be open before the counters are loaded, because
        // LoadRecountCounterList dereferences Data1->database().
        step([&] { Data1->setDatabase(db::Database::open(g_DatabasePath)); });
        step([&] {
            core::FillRulesCombo(cmbRules);
            // Without the default rules among the rules (deleted), the register shows every recount.
            if (cmbRules->currentIndex() < 0 && cmbRules->count() > 0)
                cmbRules->setCurrentIndex(0);
        });
        step([&] { LoadRecountCounterList(); });
    });
    updateCommands();
}

void FrmRecountData::showEvent(QShowEvent* event) {
    core::RegisterWindow::showEvent(event);
    Form_Activate();
}

void FrmRecountData::Form_Activate() {
    // Every show of the window comes here, but only the first one after loading passes. Later
    // shows keep the counter the user has chosen.
    if (!m_loading)
        return;
    if (CmbCounter->count() > 0)
        CmbCounter->setCurrentIndex(0);
    // Cleared even when there are no counters, so that choosing rules lists recounts from now on.
    m_loading = false;
}

// The current counters, by id; "(All)" first.
void FrmRecountData::LoadRecountCounterList() {
    core::runSteps(core::place::LoadRecountCounterList, [&](core::Steps& step) {
        step([&] {
            loadCounters(CmbCounter, *Data1->database(),
                         {.allEntry = AllEntry, .allName = QStringLiteral("All Counters")});
        });
    });
}

bool FrmRecountData::realChoices() const {
    // Index 0 is "(All)" and -1 means no choice, so both lists must stand on a later entry.
    return CmbCounter->currentIndex() > 0 && cmbRules->currentIndex() > 0;
}

void FrmRecountData::RefreshRecountList() {
    core::runSteps(core::place::RefreshRecountList, [&](core::Steps& step) {
        // Editing ends before the requery replaces the rows under the grid.
        setEditing(false);
        // With nothing chosen, the rules become 0 and the counter becomes "(All)", the values for
        // which RecountListQuery adds no condition.
        const int rules = cmbRules->currentIndex() < 0 ? 0 : cmbRules->currentData().toInt();
        g_RulesName = cmbRules->currentIndex() < 0 ? AllEntry : cmbRules->currentText();
        const QString counter = CmbCounter->currentIndex() < 0 ? AllEntry : CmbCounter->currentText();
        const RecountQuery query = RecountListQuery(rules, counter);
        step([&] { core::requery(*Data1, query.sql, query.params); });
    });
    updateCommands();
}

void FrmRecountData::CmbCounter_Click() {
    core::runSteps(core::place::FrmRecountData_CmbCounter_Click, [&](core::Steps& step) {
        // Keeps the wait cursor until this block is left, so it covers both the requery and the
        // naming of the counter.
        ui::HourglassGuard hourglass;
        RefreshRecountList();
        step([&] { nameChosenCounter(*CmbCounter); });
    });
    updateCommands();
}

// A choice of real rules lists their recounts and becomes the default rules; "(All)" lists every
// recount and is not remembered. While the register opens, nothing is listed yet.
void FrmRecountData::cmbRules_Click() {
    // Without a current entry the data is an invalid QVariant and converts to 0, which is treated
    // like "(All)" and not remembered.
    const int ref = cmbRules->currentData().toInt();
    if (!m_loading) {
        RefreshRecountList();
        if (ref > 0)
            core::runSteps(core::place::FrmRecountData_cmbRules_Click,
                           [&](core::Steps& step) { step([&] { core::rememberDefaultRules(ref); }); });
    }
    updateCommands();
}

void FrmRecountData::Table1_DblClick() {
    // Goes through the toolbar command by its key, so the key must match the one given to addTool.
    // A double click in other columns does nothing.
    if (core::onCommentSign(*Table1, CommentCol))
        runCommand(QStringLiteral("Comments"));
}

// A recount outside the confidence limits shows red in its recount columns: red on black in the
// current row, black on red elsewhere.
void FrmRecountData::Table1_FetchCellStyle(const db::Bookmark& bookmark, int col, grid::CellStyle& style) {
    if (col < FirstRecountCol || col > LastRecountCol)
        return;
    // Reads the row being painted through its bookmark, which need not be the current row.
    const QVariant status = core::rowAt(*Data1, bookmark)->value(QStringLiteral("Status"));
    // An empty Status is no verdict and stays uncoloured; only a stored false means outside the
    // limits.
    if (text::isNull(status) || text::cBool(status))
        return;
    const bool current = bookmark == Table1->bookmark();
    style.background = current ? QColor(Qt::black) : LightRed;
    style.foreground = current ? LightRed : QColor(Qt::black);
}

AddRecountOpener FrmRecountData::addRecountOpener() const {
    // Hands over the register's own data control, so the dialog works on the same rows the grid
    // shows. The rules and counter are the choices at the moment of the call.
    return {Data1, cmbRules->currentText(), cmbRules->currentData(), CmbCounter->currentText()};
}

void FrmRecountData::ShowAddRecountDialog() {
    setEditing(false);
    // Set before the dialog is constructed, so that the mode is already in place while the dialog
    // loads.
    g_Mode = Mode::Add;
    FrmAddRecount dialog(addRecountOpener(), this);
    ui::showModal(&dialog);
    // Runs only after the modal dialog has closed, whether or not a recount was added.
    Data1->sync();
    updateCommands();
}

void FrmRecountData::ShowRecountComments() {
    editComments(Mode::RecountComment, *Data1);
}

void FrmRecountData::RequestRecountPrint() {
    setEditing(false);
    core::SheetRequest request = core::registerSheet(core::Sheet::RecountRegister, *Data1, *cmbRules);
    // The literal must stay equal to AllEntry, the text that LoadRecountCounterList puts first in
    // the list.
    request.allCounters = CmbCounter->currentText() == QStringLiteral("(All)");
    request.counterName = g_CounterName;
    openWindow(RecDataPrint, request);
}

void FrmRecountData::CloseRecountRegister() {
    close();
}
