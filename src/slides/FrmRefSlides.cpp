/*
 * Runs a window that lists reference slides and, beside them, the sets of the current slide.
 * Choosing rules or the list order requeries Data1; a move in the slide grid ends a granted ID
 * edit, refreshes the commands and requeries Data2 for the slide now current. Buttons, menus and
 * double-clicks lead to the same commands, and after the set window closes both lists are brought
 * back in step. Changing a slide's ID or its useability asks for confirmation and then a password.
 * The grids must be built before the toolbar that refers to them, and the controls before
 * Form_Load fills them.
 */
#include "slides/FrmRefSlides.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmComments.h"
#include "core/windows/FrmPassword.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "slides/FrmSlideData.h"
#include "slides/RefSlidesLogic.h"
#include "slides/SlideSetLogic.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

using namespace slides;

namespace {

constexpr int BankHelpContext = 190;
// What the client area keeps for the toolbar, the headings and the bottom row (twips).
constexpr int NonGridHeightTwips = 1400;
constexpr int BottomRowFromBottomTwips = 375;
// The point of the client area where the Comments button drops its menu (twips).
constexpr int CommentsMenuLeftTwips = 3500;
constexpr int CommentsMenuTopTwips = 500;

// Design pixels. placeControls scales the horizontal values with the font and uses the vertical
// ones as they stand.
constexpr int Margin = 8;
constexpr int ToolbarHeight = 46;
constexpr int HeadingTop = 48;
constexpr int HeadingHeight = 16;
constexpr int GridTop = HeadingTop + HeadingHeight;
constexpr int SlideGridWidth = 340;
// 340 + 2 * 8 + 4 = 360. The slide grid ends at 348, which leaves a gap of 12 where placeControls
// puts the dividing line at 352.
constexpr int SetGridLeft = SlideGridWidth + 2 * Margin + 4;
// Wide enough for every column of the set list, the longest suitability ("100.0% Unsuitable") included.
constexpr int SetGridWidth = 476;
constexpr int BottomRowHeight = 22;

// Grid column indexes.
constexpr int SlideCommentCol = 0;
// The indexes follow the order of the setColumns lists in buildGrids, hidden columns included, so
// a column inserted there shifts the numbers here.
constexpr int SlideIdCol = 2;
constexpr int UseableCol = 3;
constexpr int ActiveSetCol = 0;
constexpr int SetCommentCol = 1;
constexpr int SetNoTextCol = 2;
constexpr int SuitabilityTextCol = 6;
constexpr int SuitabilityCol = 8;

// Marks a cell whose column draws a sign: the fetch of the set grid writes it for the active set,
// and isSign looks for it before a double-click opens the set comments.
const QString SignValue = QStringLiteral("-1");
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);

// Converts at 96 pixels to the inch and rounds to the nearest pixel by adding a half before the
// cut: 3.7 mm gives 13.98, so 14 pixels. This holds for positive lengths.
int mm(double millimetres) {
    return static_cast<int>(millimetres * 96.0 / 25.4 + 0.5);
}

bool isSign(const QVariant& v) {
    return !IsNullValue(v) && text::general(v) == SignValue;
}

} // namespace

namespace slides {

void printCurrentSlide(core::RegisterWindow* list, grid::DataControl& data, const QComboBox& rulesList,
                       core::Sheet kind) {
    // Without the print window registered nothing is read, and g_RulesName keeps its value.
    if (!core::isRegistered(core::window::Print))
        return;
    core::SheetRequest request = core::sheetRequest(kind);
    request.database = data.database();
    try {
        // The throw lands in the catch below, so without a current row the print window still
        // opens, on a request that lacks the slide's values.
        if (!data.hasCurrentRecord())
            throw err::AppError(err::NoCurrentRecord);
        const db::Recordset& slide = *data.recordset();
        // A failure at one field keeps the fields stored before it: if Rules cannot be read, the
        // slide's number and ID still go to the print window.
        request.slideNo = text::cInt(slide.value(QStringLiteral("SlideNo")));
        request.slideId = text::general(slide.value(QStringLiteral("SlideID")));
        // The slide's rules become the rules last chosen, which a slide whose rules are gone is
        // printed under.
        if (const std::optional<QString> name = RulesNameOf(rulesList, slide.value(QStringLiteral("Rules"))))
            request.rulesName = g_RulesName = *name;
        if (kind == core::Sheet::ReferenceSlide)
            request.initialCounts = slide.value(QStringLiteral("InitialCounts"));
    } catch (const std::exception&) {
        // Printing goes on with what could be read.
    }
    list->openWindow(core::window::Print, request);
}

QIcon ActiveSetPicture() {
    return core::registerPicture(QStringLiteral("ActiveSet"));
}

} // namespace slides

FrmRefSlides::FrmRefSlides(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("FrmRefSlides"), QStringLiteral("Reference Slide Data"),
                           BankHelpContext, parent) {
    buildControls();
    Form_Load();
}

// ---- building

void FrmRefSlides::buildControls() {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);

    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data2 = new grid::DataControl(this);
    Data2->setObjectName(QStringLiteral("Data2"));

    // The grids come first: the toolbar hands Table1 and Table2 to its buttons and gives Label1
    // and Label2 their Alt keys.
    buildGrids();
    buildToolbar();
    buildMenus();

    setResizeRule({NonGridHeightTwips, BottomRowFromBottomTwips,
                   [this](int gridHeight, int bottomTop) { placeControls(gridHeight, bottomTop); }});
    resize(SetGridLeft + SetGridWidth + Margin, 440);
    applyResizeRule();
}

void FrmRefSlides::buildToolbar() {
    tb1 = makeToolbar();
    tb1->lower();
    Frame3 = new QFrame(tb1);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Label6 = new QLabel(QStringLiteral("R&ules:"), Frame3);
    Label6->setObjectName(QStringLiteral("Label6"));
    cmbRules = new QComboBox(Frame3);
    cmbRules->setObjectName(QStringLiteral("cmbRules"));
    cmbRules->setMinimumWidth(130);
    Label6->setBuddy(cmbRules);
    auto* frameLayout = new QHBoxLayout(Frame3);
    frameLayout->setContentsMargins(Margin, 0, Margin, 0);
    frameLayout->addWidget(Label6);
    frameLayout->addWidget(cmbRules);
    tb1->addWidget(Frame3);
    tb1->addSeparator();

    // Every button sends its key to tb1_ButtonClick, so the key strings below and the ones
    // compared there must stay the same.
    const auto click = [this](const QString& key) { tb1_ButtonClick(key); };
    // needsRow names the grid a command works from: Table1 for comments and deletion, Table2 for
    // printing and viewing. Add and Close pass none and do not depend on a row.
    auto button = [&](const QString& key, const QString& caption, const QString& tip,
                      grid::DataGrid* needsRow = nullptr, const QString& opens = {}) {
        return addKeyTool(tb1, {key, caption, tip, {}, needsRow, opens}, click);
    };
    btnAdd = button(QStringLiteral("Add"), QStringLiteral("&Add Slide"),
                    QStringLiteral("Add new reference slide"));
    btnComments = button(QStringLiteral("Comments"), QStringLiteral("C&omments"),
                         QStringLiteral("Add/Edit comment for selected slide or set"), Table1);
    btnDelete = button(QStringLiteral("Delete"), QStringLiteral("&Delete"),
                       QStringLiteral("Delete selected slide"), Table1);
    btnPrint = button(QStringLiteral("Print"), QStringLiteral("&Print"),
                      QStringLiteral("Print count data for selected slide"), Table2, core::window::Print);
    btnView = button(QStringLiteral("View"), QStringLiteral("&View"),
                     QStringLiteral("View selected slide set data"), Table2);
    btnClose = button(QStringLiteral("Close"), QStringLiteral("&Close"), QStringLiteral("Close dialogue"));

    // The Comments key drops the comment menu where the pointer is.
    addAltKey(QLatin1Char('O'), [this] {
        // The shortcut honours the button's state, so the menu cannot be opened by key while the
        // button is disabled.
        if (btnComments->isEnabled())
            mnuComments->popup(QCursor::pos());
    });
    addAltFocus(Label6);
    addAltFocus(Label1);
    addAltFocus(Label2);
    core::onChoice(cmbRules, this, [this] { cmbRules_Click(); });
}

// Columns are set before the data controls are bound, and the handlers are attached before
// Form_Load gives those controls a database, so the first rows loaded already pass through them.
void FrmRefSlides::buildGrids() {
    Label1 = new QLabel(QStringLiteral("&Slides"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    Label1->setBuddy(Table1);
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::VLine);
    Line1->setFrameShadow(QFrame::Sunken);
    Label2 = new QLabel(QStringLiteral("&Reference Data Sets for Selected Slide:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Table2 = new grid::DataGrid(this);
    Table2->setObjectName(QStringLiteral("Table2"));
    Label2->setBuddy(Table2);

    const Qt::Alignment centred = Qt::AlignCenter;
    // Slide ID is left unlocked, but typing in it also needs setAllowUpdate, which mnuEditID_Click
    // turns on for one edit. Useable is hidden and is read by Table1_FetchRowStyle.
    Table1->setColumns({
        core::commentColumn(mm(3.7)),
        {.dataField = QStringLiteral("SlideNo"),
         .caption = QStringLiteral("Slide No"),
         .width = mm(21.2),
         .locked = true},
        // Wide enough for a whole 30-character slide ID.
        {.dataField = QStringLiteral("SlideID"), .caption = QStringLiteral("Slide ID"), .width = 240},
        {.dataField = QStringLiteral("Useable"), .visible = false, .locked = true},
    });
    // Columns without a dataField get their values from Table2_UnboundColumnFetch. The hidden
    // fields keep the stored values beside the text shown, and the row colour is taken from the
    // hidden Suitability.
    Table2->setColumns({
        {.caption = {},
         .width = mm(6.1),
         .locked = true,
         .alignment = centred,
         .picture = ActiveSetPicture()},
        core::commentColumn(mm(3.7)),
        {.caption = QStringLiteral("Set No"), .width = mm(17.7), .locked = true},
        {.dataField = QStringLiteral("Mean"),
         .caption = QStringLiteral("Mean"),
         .width = mm(17.7),
         .locked = true},
        {.dataField = QStringLiteral("ESD"),
         .caption = QStringLiteral("ESD"),
         .width = mm(17.7),
         .locked = true},
        {.dataField = QStringLiteral("SD"),
         .caption = QStringLiteral("Std Deviation"),
         .width = mm(21.2),
         .locked = true},
        {.caption = QStringLiteral("Suitability"), .width = 120, .locked = true},
        {.dataField = QStringLiteral("SetNo"), .visible = false, .locked = true},
        {.dataField = QStringLiteral("Suitability"), .visible = false, .locked = true},
        {.dataField = QStringLiteral("SuitPC"), .visible = false, .locked = true},
    });
    const int line = fontMetrics().height();
    // With a line of 16 pixels this header is 16 * 3 / 2 + 6 = 30 high and the next one 38, which
    // leaves room for captions that wrap onto a second line.
    Table1->horizontalHeader()->setFixedHeight(line * 3 / 2 + 6);
    Table2->horizontalHeader()->setFixedHeight(line * 2 + 6);
    Table2->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    for (grid::DataGrid* g : {Table1, Table2}) {
        g->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        g->verticalHeader()->setDefaultSectionSize(line + 6);
        g->horizontalHeader()->setMinimumSectionSize(mm(3.7));
        g->setRowHighlight(true);
        g->setEmptyRows(true);
    }
    bindGrid(Table1, Data1);
    bindGrid(Table2, Data2);

    Table1->RowColChange = [this](int, int) { Table1_RowColChange(); };
    core::showCommentSigns(Table1, Data1, SlideCommentCol);
    Table1->FetchRowStyle = [this](const db::Bookmark&, int row, grid::CellStyle& s) {
        Table1_FetchRowStyle(row, s);
    };
    Table1->DblClick = [this] { Table1_DblClick(); };
    Table1->MouseDown = [this](Qt::MouseButton button, const QPoint& at) { table1_MouseDown(button, at); };
    // Raised by the postMsg in table1_MouseDown, so the corrections menu opens after the grid has
    // dealt with the mouse press.
    Table1->PostEvent = [this](int) { Table1_PostEvent(); };
    Table1->BeforeColUpdate = [this](int col, const QVariant&, bool& cancel) {
        table1_BeforeColUpdate(col, cancel);
    };
    Table1->AfterColEdit = [this](int) { endSlideIdEdit(); };
    Table2->RowColChange = [this](int, int) { updateCommands(); };
    Table2->UnboundColumnFetch = [this](const db::Bookmark& b, int, int col, QVariant& v) {
        Table2_UnboundColumnFetch(b, col, v);
    };
    Table2->FetchRowStyle = [this](const db::Bookmark&, int row, grid::CellStyle& s) {
        Table2_FetchRowStyle(row, s);
    };
    Table2->DblClick = [this] { Table2_DblClick(); };
    // The error is reported here under the fetch's own place and then marked as handled, so that
    // the grid need not show it as well.
    Table2->Error = [](int number, const QString& description, bool& handled) {
        core::HandleError(core::place::FrmRefSlides_Table2_UnboundColumnFetch,
                          err::AppError(number, description));
        handled = true;
    };

    chkListOrder = new QCheckBox(QStringLiteral("List By ID"), this);
    chkListOrder->setObjectName(QStringLiteral("chkListOrder"));
    chkListOrder->setLayoutDirection(Qt::RightToLeft);
    // clicked answers the user alone; a setChecked from code would not requery the list.
    connect(chkListOrder, &QCheckBox::clicked, this, [this] { chkListOrder_Click(); });

    fraKey = new QFrame(this);
    fraKey->setObjectName(QStringLiteral("fraKey"));
    Picture1 = new QLabel(fraKey);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(ActiveSetPicture().pixmap(19, 18));
    Label3 = new QLabel(QStringLiteral("= Active Lab Ref Values"), fraKey);
    Label3->setObjectName(QStringLiteral("Label3"));
    auto* keyLayout = new QHBoxLayout(fraKey);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->addStretch();
    keyLayout->addWidget(Picture1);
    keyLayout->addWidget(Label3);
}

void FrmRefSlides::buildMenus() {
    mnuComments = new QMenu(QStringLiteral("Comments"), this);
    mnuComments->setObjectName(QStringLiteral("mnuComments"));
    mnuSlide =
        mnuComments->addAction(QStringLiteral("&Slide Comments"), this, [this] { EditSlideComments(); });
    mnuSlide->setObjectName(QStringLiteral("mnuSlide"));
    mnuDataSet =
        mnuComments->addAction(QStringLiteral("&Data Set Comments"), this, [this] { EditSetComments(); });
    mnuDataSet->setObjectName(QStringLiteral("mnuDataSet"));
    // A slide without a set has no set comments: the item says so rather than failing.
    connect(mnuComments, &QMenu::aboutToShow, this, [this] {
        // Checked at each opening, because the current slide may have changed since the last one.
        const bool hasSet = Data2->hasCurrentRecord();
        mnuDataSet->setEnabled(hasSet);
        mnuDataSet->setText(hasSet ? QStringLiteral("&Data Set Comments")
                                   : QStringLiteral("&Data Set Comments (this slide has no set yet)"));
    });

    mnuSuitabilityOpts = new QMenu(QStringLiteral("Suitability"), this);
    mnuSuitabilityOpts->setObjectName(QStringLiteral("mnuSuitabilityOpts"));
    mnuEditID =
        mnuSuitabilityOpts->addAction(QStringLiteral("Edit Slide ID"), this, [this] { mnuEditID_Click(); });
    mnuEditID->setObjectName(QStringLiteral("mnuEditID"));
    mnuResetSuitability = mnuSuitabilityOpts->addAction(QStringLiteral("Reset Useability"), this,
                                                        [this] { mnuResetSuitability_Click(); });
    mnuResetSuitability->setObjectName(QStringLiteral("mnuResetSuitability"));
}

// Widths and left edges stay (grown with the font, as the columns are); the grids take the height that
// the toolbar, the headings and the bottom row leave, and the bottom row keeps to the bottom of the
// client area.
void FrmRefSlides::placeControls(int gridHeight, int bottomTop) {
    const auto x = [](int designPixels) { return ui::scaled(designPixels); };
    tb1->setGeometry(0, 0, width(), ToolbarHeight);
    Label1->setGeometry(x(Margin), HeadingTop, x(SlideGridWidth), HeadingHeight);
    Table1->setGeometry(x(Margin), GridTop, x(SlideGridWidth), gridHeight);
    Line1->setGeometry(x(SlideGridWidth + Margin + 4), HeadingTop, 4, HeadingHeight + gridHeight);
    Label2->setGeometry(x(SetGridLeft), HeadingTop, x(SetGridWidth), HeadingHeight);
    Table2->setGeometry(x(SetGridLeft), GridTop, x(SetGridWidth), gridHeight);
    chkListOrder->setGeometry(x(Margin), bottomTop, x(100), BottomRowHeight);
    // The key is 220 wide and ends with the set grid: 360 + 476 - 220 = 616 is its left edge in
    // design pixels.
    fraKey->setGeometry(x(SetGridLeft + SetGridWidth - 220), bottomTop, x(220), BottomRowHeight);
}

// ---- loading and the lists

void FrmRefSlides::Form_Load() {
    ui::HourglassGuard hourglass;
    // While this is set, cmbRules_Click may fill the slide list but does not store the rules as
    // the default, so opening the window leaves that setting alone.
    m_loading = true;
    ui::centreOnScreen(this);
    core::runSteps(core::place::FrmRefSlides_Form_Load, [&](core::Steps& step) {
        step([&] {
            // Both data controls share one open database. It is set before the combo is filled,
            // since a choice made there requeries Data1.
            const std::shared_ptr<db::Database> database = db::Database::open(g_DatabasePath);
            Data1->setDatabase(database);
            Data2->setDatabase(database);
        });
        step([&] { core::FillRulesCombo(cmbRules); });
        step([&] {
            Table1->setFetchRowStyle(true);
            Table2->setFetchRowStyle(true);
        });
    });
    // Cleared outside the steps, so an aborted load does not leave later choices of rules
    // unremembered.
    m_loading = false;
}

void FrmRefSlides::cmbRules_Click() {
    // An item without a number gives 0: the list is still requeried, but 0 is never stored as the
    // default.
    const int ref = cmbRules->currentData().toInt();
    core::runSteps(core::place::FrmRefSlides_cmbRules_Click, [&](core::Steps& step) {
        step([&] { core::requery(*Data1, RefSlideListQuery(ref, chkListOrder->isChecked())); });
        if (!m_loading && ref > 0)
            step([&] { core::rememberDefaultRules(ref); });
    });
}

void FrmRefSlides::chkListOrder_Click() {
    // With no rules chosen there is no list to reorder; otherwise the whole query runs again, as
    // the order is part of it.
    if (!m_loading && cmbRules->currentIndex() >= 0)
        cmbRules_Click();
}

QVariant FrmRefSlides::currentSlideValue(const QString& field) const {
    return core::currentValue(*Data1, field);
}

void FrmRefSlides::showSetsOfCurrentSlide() {
    // Without a current row the number is Null and the query still runs, so the set grid is not
    // left on the former slide.
    const QVariant slideNo = Table1->row() >= 0 && Data1->hasCurrentRecord()
                                 ? Data1->recordset()->value(QStringLiteral("SlideNo"))
                                 : QVariant();
    core::requery(*Data2, SetListQuery(slideNo));
}

// A granted Slide ID edit is one edit of the cell it was granted for: it ends when that edit is stored
// or given up, and when the current row or column changes. More typing needs the password again.
void FrmRefSlides::endSlideIdEdit() {
    Table1->setAllowUpdate(false);
}

void FrmRefSlides::Table1_RowColChange() {
    // The edit ends before anything that can fail, so an aborted query of the sets cannot leave
    // the ID open to typing.
    endSlideIdEdit();
    updateCommands();
    core::runSteps(core::place::FrmRefSlides_Table1_RowColChange,
                   [&](core::Steps& step) { step([&] { showSetsOfCurrentSlide(); }); });
}

// Without a current slide (a list that shows none) no set is the active one.
bool FrmRefSlides::IsActiveSet(const db::Recordset& set) const {
    if (!Data1->hasCurrentRecord())
        return false;
    // The qualification is needed: inside the class the plain name finds this method and not the
    // function of the namespace.
    return slides::IsActiveSet(currentSlideValue(QStringLiteral("NextSet")),
                               set.value(QStringLiteral("SetNo")), g_UseLatestLRV);
}

void FrmRefSlides::Table2_UnboundColumnFetch(const db::Bookmark& bookmark, int col, QVariant& value) {
    // The row is looked up by its bookmark, since the grid also draws sets that are not the
    // current record.
    const auto set = core::rowAt(*Data2, bookmark);
    switch (col) {
    case ActiveSetCol:
        // value is left untouched for the other sets, which leaves their marker cell without a
        // sign.
        if (IsActiveSet(*set))
            value = SignValue;
        break;
    case SetCommentCol:
        value = core::commentSign(*set);
        break;
    case SetNoTextCol:
        value = SetNoText(set->value(QStringLiteral("SetNo")));
        break;
    case SuitabilityTextCol:
        value =
            SuitabilityCell(set->value(QStringLiteral("Suitability")), set->value(QStringLiteral("SuitPC")));
        break;
    default:
        break;
    }
}

// A withdrawn slide shows in red, and in bold red on the highlight while it is current. The bold
// face is cleared again for a usable slide, so it never stays on the highlight of other rows.
void FrmRefSlides::Table1_FetchRowStyle(int row, grid::CellStyle& style) {
    // Colours go to two places: style belongs to the row being fetched, while the highlight is
    // shared by the grid and covers whichever row is current.
    grid::CellStyle& highlight = Table1->highlightStyle();
    bool useable = true;
    try {
        useable = IsTrue(Table1->cellValue(row, UseableCol));
    } catch (const std::exception&) {
        return;
    }
    if (useable) {
        highlight.foreground = White;
        highlight.bold = false;
    } else if (row != Table1->row()) {
        style.foreground = Red;
        highlight.foreground = White;
    } else {
        highlight.bold = true;
        highlight.foreground = Red;
    }
}

void FrmRefSlides::Table2_FetchRowStyle(int row, grid::CellStyle& style) {
    const QVariant code = Table2->cellValue(row, SuitabilityCol);
    // Code 0 alone turns the row red. A Null code is tested first and counts as not unsuitable, so
    // a set without a result keeps the normal colour.
    const bool unsuitable = !IsNullValue(code) && text::cLng(code) == 0;
    grid::CellStyle& highlight = Table2->highlightStyle();
    if (!unsuitable) {
        highlight.foreground = White;
    } else if (row != Table2->row()) {
        style.foreground = Red;
        highlight.foreground = White;
    } else {
        highlight.foreground = Red;
    }
}

// ---- mouse

void FrmRefSlides::Table1_DblClick() {
    if (core::onCommentSign(*Table1, SlideCommentCol))
        EditSlideComments();
}

void FrmRefSlides::Table2_DblClick() {
    if (Table2->row() < 0)
        return;
    // A double-click in the comment column opens the comments only where a sign shows; on a blank
    // cell there it opens the set, as elsewhere in the row.
    if (Table2->col() == SetCommentCol && isSign(Table2->value()))
        EditSetComments();
    else
        ViewSet();
}

// The corrections menu is for the slide right-clicked, which the grid has made current; below the rows
// there is no slide to offer it for.
void FrmRefSlides::table1_MouseDown(Qt::MouseButton button, const QPoint& at) {
    const QModelIndex clicked = Table1->indexAt(at);
    if (button == Qt::RightButton && clicked.isValid() && clicked.row() == Table1->row())
        Table1->postMsg(1);
}

// The guarded corrections are offered for a slide with an active set; Reset Useability only for a
// withdrawn slide whose active set is suitable.
void FrmRefSlides::Table1_PostEvent() {
    try {
        if (!Data2->recordset())
            return;
        // The search runs on a clone, so Data2 and the set grid keep their current row.
        auto sets = Data2->recordset()->clone();
        if (sets->recordCount() == 0)
            return;
        sets->moveFirst();
        // Ends at the active set or past the last one; the eof test that follows tells the two
        // apart.
        while (!sets->eof() && !IsActiveSet(*sets))
            sets->moveNext();
        if (sets->eof())
            return;
        const QVariant suitability = sets->value(QStringLiteral("Suitability"));
        // Code 2 is the one that counts as suitable. A withdrawn slide with code 2 is offered the
        // reset; with code 1, or with a Null, the item is hidden and Edit Slide ID remains.
        const bool suitable = !IsNullValue(suitability) && text::cLng(suitability) == 2;
        mnuResetSuitability->setVisible(!IsTrue(currentSlideValue(QStringLiteral("Useable"))) && suitable);
        mnuSuitabilityOpts->popup(QCursor::pos());
    } catch (const std::exception&) {
        // Without a readable active set there is nothing to offer.
    }
}

// ---- the guarded corrections

void FrmRefSlides::mnuEditID_Click() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::FrmRefSlides_mnuEditID_Click, [&](core::Steps& step) {
        ui::Result answer = ui::Result::No;
        step([&] {
            answer = ui::msgBox(QStringLiteral("Edit Slide ID for Slide No ") +
                                    text::general(currentSlideValue(QStringLiteral("SlideNo"))) +
                                    QStringLiteral("?"),
                                ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Reference Slides"));
        });
        // The password is asked only after a Yes, because || stops at the first true part.
        if (answer != ui::Result::Yes || !core::askPassword(this))
            return;
        step([&] {
            // The order matters: a change of column raises RowColChange, whose endSlideIdEdit
            // turns updates off again. Allowing them before setCol would lose the grant before the
            // editor opens.
            Table1->setCol(SlideIdCol);
            Table1->setAllowUpdate(true);
            Table1->editCurrentCell();
        });
    });
}

// Three answers: true, false, or empty when the check itself failed, which the caller treats as a
// reason to refuse the ID.
std::optional<bool> FrmRefSlides::IsGridSlideIdTaken() {
    std::optional<bool> taken;
    core::runSteps(core::place::IsGridSlideIdTaken, [&](core::Steps& step) {
        step([&] {
            const qint16 own = text::cInt(currentSlideValue(QStringLiteral("SlideNo")));
            taken = IsSlideIdTaken(*Data1->recordset(), Table1->text(), own);
        });
    });
    return taken;
}

void FrmRefSlides::table1_BeforeColUpdate(int col, bool& cancel) {
    if (col != SlideIdCol)
        return;
    core::runSteps(core::place::FrmRefSlides_table1_BeforeColUpdate, [&](core::Steps& step) {
        const QString typed = text::trim(Table1->text());
        // With g_UseSlideID set, a blank ID is refused; without it a blank is accepted and skips
        // the check for duplicates, so several slides can have none.
        if (typed.isEmpty() && g_UseSlideID) {
            // The message needs the normal pointer while it waits for an answer.
            ui::setHourglass(false);
            ui::msgBox(QStringLiteral("Please enter a reference for this slide"), ui::Buttons::OK,
                       ui::Icon::Exclamation, QStringLiteral("Error"));
            cancel = true;
            return;
        }
        // Written back before the check, because IsGridSlideIdTaken reads the cell again: "  A12 "
        // is compared and stored as "A12".
        step([&] { Table1->setText(typed); });
        if (typed.isEmpty())
            return;
        const std::optional<bool> taken = IsGridSlideIdTaken();
        // A check that could not be made has already been reported; the ID is not written unchecked.
        if (!taken) {
            cancel = true;
            return;
        }
        if (*taken) {
            ui::setHourglass(false);
            ui::msgBox(QStringLiteral("Slide Ref is already used for another slide.\nPlease enter a unique "
                                      "reference for this slide"),
                       ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Error"));
            cancel = true;
        }
    });
}

void FrmRefSlides::mnuResetSuitability_Click() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::FrmRefSlides_mnuResetSuitability_Click, [&](core::Steps& step) {
        ui::Result answer = ui::Result::No;
        step([&] {
            answer = ui::msgBox(QStringLiteral("Reset slide useability?"), ui::Buttons::YesNo,
                                ui::Icon::Question, QStringLiteral("Reference Slides"));
        });
        if (answer != ui::Result::Yes || !core::askPassword(this))
            return;
        step([&] {
            db::Recordset& slide = *Data1->recordset();
            // edit must end in update or cancelUpdate. After a failure the change is dropped, and
            // the rethrow lets the step report it.
            slide.edit();
            try {
                slide.setValue(QStringLiteral("Useable"), true);
                slide.update();
            } catch (...) {
                slide.cancelUpdate();
                throw;
            }
        });
    });
    // Runs on every way out of the steps, a No or a refused password included, since those returns
    // leave only the lambda.
    Data1->sync();
}

// ---- commands

void FrmRefSlides::tb1_ButtonClick(const QString& key) {
    if (key == QStringLiteral("Add"))
        AddSlide();
    else if (key == QStringLiteral("Comments"))
        showCommentsMenuAtButton();
    else if (key == QStringLiteral("Delete"))
        DeleteSlide();
    else if (key == QStringLiteral("Print"))
        PrintSlide();
    else if (key == QStringLiteral("View"))
        ViewSet();
    else if (key == QStringLiteral("Close"))
        CloseBank();
}

void FrmRefSlides::showCommentsMenuAtButton() {
    // Twips become pixels first: at 15 twips to the pixel the menu drops at 233, 33 of the client
    // area.
    const QPoint at(CommentsMenuLeftTwips / TwipsPerPixel, CommentsMenuTopTwips / TwipsPerPixel);
    mnuComments->popup(mapToGlobal(at));
}

// The set window works on Data1 and Data2 and, after a save, refreshes them and looks for the saved
// slide in the list.
void FrmRefSlides::openSetWindow(Mode mode) {
    try {
        // The mode travels in a global and must be set before the window is built, which gets no
        // mode among its arguments.
        g_Mode = mode;
        FrmSlideData window(Variant::Reference, Data1, Data2, this);
        ui::showModal(&window);
    } catch (const std::exception&) {
        // The set window reports its own failures.
    }
    followCurrentSlide();
}

// A saved slide that the list's rules leave out is not found in the list, which then stands on
// another slide: the set list must show the sets of that slide, not those of the saved one.
void FrmRefSlides::followCurrentSlide() {
    // Synchronised first, so the row and slide number read next are those the list really stands
    // on.
    Data1->sync();
    const QVariant slideNo = Table1->row() >= 0 && Data1->hasCurrentRecord()
                                 ? Data1->recordset()->value(QStringLiteral("SlideNo"))
                                 : QVariant();
    // The query text identifies the slide: if Data2 already has the text for the current slide, a
    // sync is enough; otherwise the sets are queried anew.
    if (Data2->recordSource() == SetListQuery(slideNo)) {
        Data2->sync();
        return;
    }
    core::runSteps(core::place::FrmRefSlides_Table1_RowColChange,
                   [&](core::Steps& step) { step([&] { showSetsOfCurrentSlide(); }); });
}

void FrmRefSlides::AddSlide() {
    openSetWindow(Mode::Add);
}

void FrmRefSlides::ViewSet() {
    openSetWindow(Mode::Edit);
}

void FrmRefSlides::EditSlideComments() {
    editComments(Mode::SlideComment, *Data1);
}

void FrmRefSlides::EditSetComments() {
    // Reports instead of opening an editor with no record to write to. Slide 7 gives "Slide No 7
    // has no data set yet"; with no slide number the text starts with "This slide".
    if (!Data2->hasCurrentRecord()) {
        const QVariant slideNo =
            Data1->hasCurrentRecord() ? currentSlideValue(QStringLiteral("SlideNo")) : QVariant();
        ui::msgBox((slideNo.isNull() ? QStringLiteral("This slide")
                                     : QStringLiteral("Slide No ") + text::general(slideNo)) +
                       QStringLiteral(" has no data set yet, so there are no set comments to write."),
                   ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Data Set Comments"));
        return;
    }
    editComments(Mode::SetComment, *Data2);
}

void FrmRefSlides::PrintSlide() {
    printCurrentSlide(this, *Data1, *cmbRules, core::Sheet::ReferenceSlide);
}

// Removes the Slides row alone; the slide's sets and counts stay until the database audit offers to
// delete counts whose slide is gone.
void FrmRefSlides::DeleteSlide() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::DeleteSlide, [&](core::Steps& step) {
        ui::Result answer = ui::Result::No;
        step([&] {
            answer = ui::msgBox(QStringLiteral("Delete Slide No ") +
                                    text::general(currentSlideValue(QStringLiteral("SlideNo"))),
                                ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Delete Slide"));
        });
        if (answer != ui::Result::Yes)
            return;
        // Set after the question has been answered, so that is asked under the normal pointer and
        // only the deletion shows the hourglass.
        ui::HourglassGuard hourglass;
        db::Recordset& slides = *Data1->recordset();
        step([&] { slides.deleteRow(); });
        // The row before the deleted one becomes current, else the one after it (also after a
        // failed deletion that the user chose to ignore).
        step([&] { moveAfterDelete(*Data1, AfterDelete::PreviousFirst); });
    });
    Data1->sync();
}

void FrmRefSlides::CloseBank() {
    close();
}
