/*
 * Runs the window that lists the test slides of the chosen counting rules and starts the work on
 * them. The constructor builds the controls and then loads: Data1 gets the database, the rules
 * combo is filled, and a choice in the combo requeries Data1 with TestSlideListQuery. The grid is
 * bound to Data1, so the row selected there is the record that viewing, printing, commenting and
 * deleting work on. A double click goes through the same named commands as the buttons.
 */
#include "slides/FrmTestSlides.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmComments.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmSlideData.h"
#include "slides/RefSlidesLogic.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

using namespace slides;

namespace {

constexpr int TestListHelpContext = 192;
// The position of the comment column in the list given to setColumns in buildGrid: SlideNo is 0,
// the comment sign 1, SlideID 2. Moving a column there means changing this number too.
constexpr int CommentCol = 1;
constexpr int CommentWidth = 18;

constexpr int Margin = 8;
constexpr int GridTop = 58;
constexpr int GridWidth = 280;
constexpr int GridHeight = 280;
constexpr int ButtonWidth = 90;
constexpr int ButtonHeight = 26;

} // namespace

FrmTestSlides::FrmTestSlides(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("FrmTestSlides"), QStringLiteral("Test Slides"),
                           TestListHelpContext, parent) {
    // Form_Load uses Data1 and cmbRules, which are null until buildControls has made them.
    buildControls();
    Form_Load();
}

void FrmTestSlides::buildControls() {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);

    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Label6 = new QLabel(QStringLiteral("R&ules:"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(Margin, Margin + 4, 40, 18);
    cmbRules = new QComboBox(this);
    cmbRules->setObjectName(QStringLiteral("cmbRules"));
    cmbRules->setGeometry(Margin + 44, Margin, 150, 24);
    Label6->setBuddy(cmbRules);

    // The grid comes before the buttons, because their commands take the value of Table1 when they
    // are built and would otherwise hold a null pointer.
    buildGrid();
    const int buttonLeft = Margin + GridWidth + 12;
    auto button = [&](const char* name, int top, const Command& command) {
        return addPushButton(name, command, QRect(buttonLeft, top, ButtonWidth, ButtonHeight));
    };
    CmdClose = button("CmdClose", Margin,
                      {QStringLiteral("Close"), QStringLiteral("&Close"), {}, [this] { close(); }});
    CmdClose->setDefault(true);
    CmdAdd =
        button("CmdAdd", GridTop,
               {QStringLiteral("Add"), QStringLiteral("&Add"), {}, [this] { openSetWindow(Mode::Add); }});
    CmdView = button(
        "CmdView", GridTop + 32,
        {QStringLiteral("View"), QStringLiteral("&View"), {}, [this] { openSetWindow(Mode::Edit); }, Table1});
    CmdPrint = button("CmdPrint", GridTop + 64,
                      {QStringLiteral("Print"),
                       QStringLiteral("&Print"),
                       {},
                       [this] { printCurrentSlide(this, *Data1, *cmbRules, core::Sheet::TestSlide); },
                       Table1,
                       core::window::Print});
    CmdDelete = button(
        "CmdDelete", GridTop + 96,
        {QStringLiteral("Delete"), QStringLiteral("&Delete"), {}, [this] { CmdDelete_Click(); }, Table1});
    CmdComment = button("CmdComment", GridTop + 128,
                        {QStringLiteral("Comments"),
                         QStringLiteral("C&omments"),
                         {},
                         [this] { editComments(Mode::TestSlideComment, *Data1); },
                         Table1});
    // With the constants above, buttonLeft is 8 + 280 + 12 = 300, so the window is 300 + 90 + 8 =
    // 398 wide and 58 + 280 + 8 = 346 high.
    setFixedSize(buttonLeft + ButtonWidth + Margin, GridTop + GridHeight + Margin);

    addAltFocus(Label6);
    addAltFocus(Label1);
    core::onChoice(cmbRules, this, [this] { cmbRules_Click(); });
}

void FrmTestSlides::buildGrid() {
    Label1 = new QLabel(QStringLiteral("&Slide Reference:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Margin, GridTop - 20, GridWidth, 18);
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    Table1->setGeometry(Margin, GridTop, GridWidth, GridHeight);
    Label1->setBuddy(Table1);
    Table1->horizontalHeader()->hide();
    Table1->setEmptyRows(true);
    Table1->horizontalHeader()->setMinimumSectionSize(CommentWidth);
    Table1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Table1->setColumns({
        {.dataField = QStringLiteral("SlideNo"), .visible = false, .locked = true},
        core::commentColumn(CommentWidth),
        {.dataField = QStringLiteral("SlideID"), .locked = true},
    });
    bindGrid(Table1, Data1);
    Table1->RowColChange = [this](int, int) { updateCommands(); };
    core::showCommentSigns(Table1, Data1, CommentCol);
    Table1->DblClick = [this] { Table1_DblClick(); };
}

void FrmTestSlides::Form_Load() {
    ui::HourglassGuard hourglass;
    // While this is set, a choice raised by filling the combo requeries the list but is not
    // remembered as the default rules.
    m_loading = true;
    ui::centreOnScreen(this);
    // The database goes in first, since a choice raised while the combo is filled already queries
    // through Data1.
    core::runSteps(core::place::FrmTestSlides_Form_Load, [&](core::Steps& step) {
        step([&] { Data1->setDatabase(db::Database::open(g_DatabasePath)); });
        step([&] { core::FillRulesCombo(cmbRules); });
    });
    m_loading = false;
}

void FrmTestSlides::cmbRules_Click() {
    // An entry without item data gives 0, for which the query leaves out its rules clause and
    // lists the test slides of all rules; 0 is not remembered as a default either.
    const int ref = cmbRules->currentData().toInt();
    core::runSteps(core::place::FrmTestSlides_cmbRules_Click, [&](core::Steps& step) {
        step([&] { core::requery(*Data1, TestSlideListQuery(ref)); });
        if (!m_loading && ref > 0)
            step([&] { core::rememberDefaultRules(ref); });
    });
}

void FrmTestSlides::Table1_DblClick() {
    if (Table1->row() < 0)
        return;
    // The names passed to runCommand must match those given to the buttons in buildControls.
    if (core::onCommentSign(*Table1, CommentCol))
        runCommand(QStringLiteral("Comments"));
    else
        runCommand(QStringLiteral("View"));
}

// The test slide set window works on Data1 and, after a save, refreshes it and moves it to the
// saved slide.
void FrmTestSlides::openSetWindow(Mode mode) {
    try {
        // The window is given no mode, so g_Mode has to be set before it is constructed.
        g_Mode = mode;
        FrmTestSlideData window(Data1, this);
        ui::showModal(&window);
    } catch (const std::exception&) {
        // The set window reports its own failures.
    }
    // Runs after a failure too, because the handler above swallows the exception.
    Data1->sync();
}

// A test slide goes with its counts and sets.
void FrmTestSlides::CmdDelete_Click() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::FrmTestSlides_CmdDelete_Click, [&](core::Steps& step) {
        // No is the starting answer, so a first step that ends early deletes nothing.
        ui::Result answer = ui::Result::No;
        QVariant slideNo;
        step([&] {
            // The number is kept before the question is shown, so that both delete statements
            // below use the slide the user was asked about.
            slideNo = core::currentValue(*Data1, QStringLiteral("SlideNo"));
            answer = ui::msgBox(QStringLiteral("Delete Slide ") +
                                    text::general(core::currentValue(*Data1, QStringLiteral("SlideID"))),
                                ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Delete Slide"));
        });
        if (answer != ui::Result::Yes)
            return;
        ui::HourglassGuard hourglass;
        const std::shared_ptr<db::Database> database = Data1->database();
        // Counts and sets go before the slide row: a stop part-way leaves none of them behind
        // without their slide.
        step([&] { database->execute(QStringLiteral("delete from countdata where slideno=?"), {slideNo}); });
        step([&] { database->execute(QStringLiteral("delete from SlideSets where slideno=?"), {slideNo}); });
        step([&] { Data1->recordset()->deleteRow(); });
        step([&] { Data1->refresh(); });
    });
}
