#include "slides/FrmTestSlides.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/windows/FrmComments.h"
#include "core/procedures/Procedures.h"
#include "core/startup/Settings.h"
#include "core/globals.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

using namespace slides;

namespace {

constexpr int TestListHelpContext = 192;
constexpr int CommentCol = 1;
constexpr int CommentWidth = 18;

constexpr int Margin = 8;
constexpr int GridTop = 58;
constexpr int GridWidth = 280;
constexpr int GridHeight = 280;
constexpr int ButtonWidth = 90;
constexpr int ButtonHeight = 26;

} // namespace

void slides::showTestSlides(QWidget* parent) {
    FrmTestSlides list(parent);
    ui::showModal(&list);
}

FrmTestSlides::FrmTestSlides(QWidget* parent) : QDialog(parent) {
    buildControls();
    Form_Load();
}

// The grid lets go of the rows before the data control closes them; a closing window does not
// follow the emptied list.
FrmTestSlides::~FrmTestSlides() {
    Table1->RowColChange = nullptr;
    Table1->setDataSource(nullptr);
}

void FrmTestSlides::buildControls() {
    setObjectName(QStringLiteral("FrmTestSlides"));
    setWindowTitle(QStringLiteral("Test Slides"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setHelpContext(this, TestListHelpContext);

    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Label6 = new QLabel(QStringLiteral("R&ules:"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(Margin, Margin + 4, 40, 18);
    cmbRules = new QComboBox(this);
    cmbRules->setObjectName(QStringLiteral("cmbRules"));
    cmbRules->setGeometry(Margin + 44, Margin, 150, 24);
    Label6->setBuddy(cmbRules);

    const int buttonLeft = Margin + GridWidth + 12;
    auto button = [&](const char* name, const QString& caption, int top, void (FrmTestSlides::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(buttonLeft, top, ButtonWidth, ButtonHeight);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    CmdClose = button("CmdClose", QStringLiteral("&Close"), Margin, &FrmTestSlides::cmdClose_Click);
    CmdClose->setDefault(true);
    CmdAdd = button("CmdAdd", QStringLiteral("&Add"), GridTop, &FrmTestSlides::CmdAdd_Click);
    CmdView = button("CmdView", QStringLiteral("&View"), GridTop + 32, &FrmTestSlides::CmdView_Click);
    CmdPrint = button("CmdPrint", QStringLiteral("&Print"), GridTop + 64, &FrmTestSlides::CmdPrint_Click);
    CmdDelete = button("CmdDelete", QStringLiteral("&Delete"), GridTop + 96, &FrmTestSlides::CmdDelete_Click);
    CmdComment =
        button("CmdComment", QStringLiteral("C&omments"), GridTop + 128, &FrmTestSlides::CmdComment_Click);
    for (QPushButton* b : {CmdView, CmdPrint, CmdDelete, CmdComment})
        b->setEnabled(false);

    buildGrid();
    setFixedSize(buttonLeft + ButtonWidth + Margin, GridTop + GridHeight + Margin);

    connect(cmbRules, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            cmbRules_Click();
    });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { core::ShowContextHelp(this); });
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
        {.width = CommentWidth, .locked = true, .alignment = Qt::AlignCenter, .picture = NotePicture()},
        {.dataField = QStringLiteral("SlideID"), .locked = true},
    });
    Table1->setDataSource(Data1);
    Table1->RowColChange = [this](int, int) { Table1_RowColChange(); };
    Table1->UnboundColumnFetch = [this](const db::Bookmark& b, int, int col, QVariant& v) {
        Table1_UnboundColumnFetch(b, col, v);
    };
    Table1->DblClick = [this] { Table1_DblClick(); };
}

void FrmTestSlides::Form_Load() {
    ui::HourglassGuard hourglass;
    m_loading = true;
    ui::centreOnScreen(this);
    core::runSteps(core::place::FrmTestSlides_Form_Load, [&](core::Steps& step) {
        step([&] { Data1->setDatabase(db::Database::open(g_DatabasePath)); });
        step([&] { core::FillRulesCombo(cmbRules); });
    });
    m_loading = false;
}

void FrmTestSlides::cmbRules_Click() {
    const int ref = cmbRules->currentData().toInt();
    core::runSteps(core::place::FrmTestSlides_cmbRules_Click, [&](core::Steps& step) {
        step([&] {
            Data1->setRecordSource(TestSlideListQuery(ref));
            Data1->refresh();
        });
        if (m_loading || ref <= 0)
            return;
        step([&] {
            core::WriteSetting(QStringLiteral("DefaultRules"), ref);
            g_DefaultRules = ref;
        });
    });
}

QVariant FrmTestSlides::currentValue(const QString& field) const {
    if (!Data1->hasCurrentRecord())
        throw err::AppError(err::NoCurrentRecord);
    return Data1->recordset()->value(field);
}

void FrmTestSlides::Table1_RowColChange() {
    const bool hasSlide = Table1->row() >= 0;
    CmdComment->setEnabled(hasSlide);
    CmdView->setEnabled(hasSlide);
    CmdDelete->setEnabled(hasSlide);
    CmdPrint->setEnabled(hasSlide && hasPrintOpener());
}

void FrmTestSlides::Table1_UnboundColumnFetch(const db::Bookmark& bookmark, int col, QVariant& value) {
    if (col != CommentCol || !Data1->recordset() || bookmark.isEmpty())
        return;
    try {
        auto row = Data1->recordset()->clone();
        row->setBookmark(bookmark);
        if (!IsNullValue(row->value(QStringLiteral("Comment"))))
            value = -1;
    } catch (const std::exception&) {
        // A sign that cannot be read is left blank.
    }
}

void FrmTestSlides::Table1_DblClick() {
    if (Table1->row() < 0)
        return;
    if (Table1->col() == CommentCol && !IsNullValue(Table1->value()))
        CmdComment_Click();
    else
        CmdView_Click();
}

// The test slide set window works on Data1 and, after a save, refreshes it and moves it to the
// saved slide.
void FrmTestSlides::openSetWindow(const QString& mode) {
    try {
        g_Mode = mode;
        FrmTestSlideData window(Data1, this);
        ui::showModal(&window);
    } catch (const std::exception&) {
        // The set window reports its own failures.
    }
    Data1->sync();
}

void FrmTestSlides::CmdAdd_Click() {
    openSetWindow(QStringLiteral("A"));
}

void FrmTestSlides::CmdView_Click() {
    openSetWindow(QStringLiteral("E"));
}

void FrmTestSlides::CmdComment_Click() {
    ShowCommentEditor(QStringLiteral("T"), Data1->hasCurrentRecord() ? Data1->recordset() : nullptr, this);
    Data1->sync();
}

// A test slide goes with its counts and sets.
void FrmTestSlides::CmdDelete_Click() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::FrmTestSlides_CmdDelete_Click, [&](core::Steps& step) {
        ui::Result answer = ui::Result::No;
        QVariant slideNo;
        step([&] {
            slideNo = currentValue(QStringLiteral("SlideNo"));
            answer = ui::msgBox(QStringLiteral("Delete Slide ") +
                                    text::general(currentValue(QStringLiteral("SlideID"))),
                                ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Delete Slide"));
        });
        if (answer != ui::Result::Yes)
            return;
        ui::HourglassGuard hourglass;
        const std::shared_ptr<db::Database> database = Data1->database();
        step([&] { database->execute(QStringLiteral("delete from countdata where slideno=?"), {slideNo}); });
        step([&] { database->execute(QStringLiteral("delete from SlideSets where slideno=?"), {slideNo}); });
        step([&] { Data1->recordset()->deleteRow(); });
        step([&] { Data1->refresh(); });
    });
}

void FrmTestSlides::CmdPrint_Click() {
    printCurrentSlide(this, *Data1, *cmbRules, QStringLiteral("TEST"));
}

// The list closes by Close (or Enter) and its close box; Escape is no way out of it.
void FrmTestSlides::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return;
    QDialog::keyPressEvent(event);
}

void FrmTestSlides::cmdClose_Click() {
    close();
}
