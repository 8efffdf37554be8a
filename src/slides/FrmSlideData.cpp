/*
 * Builds and runs one dialog in two variants, a set of the reference slide bank or a test slide,
 * whose counts are entered or read in a grid. The constructor builds the controls, connects them
 * and then loads, in that order. Loading fills the two choice lists first, then either blanks the
 * window for a new slide or reads the slide row, the set row, the counts and the stored figures
 * into members. Filling the controls sets off the same change handlers as typing does, so the
 * change flags are cleared once loading is over. A bank set that is complete, or later than the
 * initial one, is locked except for its comment.
 */
#include "slides/FrmSlideData.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/rules/QcStatistics.h"
#include "core/settings/CurrentRules.h"
#include "core/windows/FrmComments.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "slides/FrmSlideDataShared.h"
#include "slides/RefSlidesLogic.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace slides;

namespace {

constexpr int HelpContextId = 191;
// Limits the reference typed in the bank window; the test window sets no length of its own on the
// field.
constexpr int ReferenceMaxLength = 30;
// Where the statistics panel starts: beside the Comments button, or further in while a new test
// slide has no Comments button.
constexpr int PanelLeft = 16;
constexpr int NewTestPanelLeft = 72;

using text::isNull;

// A set stored as Incomplete, or with no verdict at all.
bool isUnfinished(const QVariant& suitability) {
    // Null is tested first, so the conversion is made only of a stored verdict.
    return isNull(suitability) || text::cInt(suitability) == core::SuitIncomplete;
}

// A null column becomes -1, which keeps "not computed" apart from a true result of 0: null gives
// -1, while a stored 0 stays 0.
float figureOrNotComputed(const QVariant& stored) {
    return isNull(stored) ? -1.0f : text::cSng(stored);
}

QLabel* label(const QString& name, const QString& caption, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

// A push button inside a QDialog is an auto-default button unless told otherwise, and Enter in a
// field would then press one. With both properties off, Enter can be used while entering counts
// without closing the window.
QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// The mode is copied from g_Mode here, so the caller must set that global before constructing the
// window; the opening mode then survives CmdComment_Click, which changes the global. Form_Load has
// to come last because it fills controls made by buildControls.
FrmSlideData::FrmSlideData(Variant variant, grid::DataControl* slides, grid::DataControl* sets,
                           QWidget* parent)
    : QDialog(parent), m_variant(variant), m_slides(slides), m_sets(sets), m_mode(g_Mode) {
    buildControls();
    connectHandlers();
    Form_Load();
}

FrmSlideData::~FrmSlideData() = default;

// Null when the window was given no slide list, so callers test the result before using it.
db::Recordset* FrmSlideData::slideRow() const {
    return m_slides ? m_slides->recordset() : nullptr;
}

// The test window works on its own recordset, which is null until Form_Load has opened it; the
// bank window shares the current row of the caller's set list.
db::Recordset* FrmSlideData::setRow() const {
    if (isTest())
        return m_testSet.get();
    return m_sets ? m_sets->recordset() : nullptr;
}

// Asks the slide list's data control first and falls back on the recordset's own connection. With
// neither at hand it throws instead of returning null, so callers can dereference the result
// directly.
std::shared_ptr<db::Database> FrmSlideData::database() const {
    if (!m_slides)
        throw err::AppError(err::NoCurrentRecord);
    if (auto d = m_slides->database())
        return d;
    if (db::Recordset* rs = slideRow())
        return rs->database();
    throw err::AppError(err::NoCurrentRecord);
}

// ---- controls

void FrmSlideData::buildControls() {
    setObjectName(isTest() ? QStringLiteral("FrmTestSlideData") : QStringLiteral("FrmSlideData"));
    setWindowTitle(isTest() ? QStringLiteral("Test Slide Data") : QStringLiteral("Slide Set Data"));
    core::setWindowHelp(this, HelpContextId);

    auto* fields = new QGridLayout;
    int line = 0;
    // Only the bank window gets the number labels. Code shared by both variants must test
    // lblSlideNo and lblSetNo before using them, as LoadSlideSet does.
    if (!isTest()) {
        Label1 = label(QStringLiteral("Label1"), QStringLiteral("Slide No:"), this);
        lblSlideNo = label(QStringLiteral("lblSlideNo"), QString(), this);
        Label4 = label(QStringLiteral("Label4"), QStringLiteral("Set:"), this);
        // "Initial" stands for set number 0; loadStoredSlide replaces it only when the number is
        // above 0.
        lblSetNo = label(QStringLiteral("lblSetNo"), QStringLiteral("Initial"), this);
        auto* numbers = new QHBoxLayout;
        numbers->addWidget(lblSlideNo);
        numbers->addSpacing(24);
        numbers->addWidget(Label4);
        numbers->addWidget(lblSetNo);
        numbers->addStretch();
        fields->addWidget(Label1, line, 0);
        fields->addLayout(numbers, line++, 1);
    }
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("&Reference:"), this);
    TxtRef = new QLineEdit(this);
    TxtRef->setObjectName(QStringLiteral("TxtRef"));
    if (!isTest())
        TxtRef->setMaxLength(ReferenceMaxLength);
    Label2->setBuddy(TxtRef);
    fields->addWidget(Label2, line, 0);
    fields->addWidget(TxtRef, line++, 1);
    Label6 = label(QStringLiteral("Label6"), QStringLiteral("Counting R&ules:"), this);
    cmbRules = new QComboBox(this);
    cmbRules->setObjectName(QStringLiteral("cmbRules"));
    cmbRules->setEditable(false);
    cmbRules->setMinimumWidth(150);
    Label6->setBuddy(cmbRules);
    fields->addWidget(Label6, line, 0);
    fields->addWidget(cmbRules, line++, 1);

    Frame1 = new QGroupBox(QStringLiteral("Density"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    optLow = new QRadioButton(QStringLiteral("&Low"), Frame1);
    optLow->setObjectName(QStringLiteral("optLow"));
    optMedium = new QRadioButton(QStringLiteral("&Medium"), Frame1);
    optMedium->setObjectName(QStringLiteral("optMedium"));
    optHigh = new QRadioButton(QStringLiteral("&High"), Frame1);
    optHigh->setObjectName(QStringLiteral("optHigh"));
    // Done before connectHandlers, so this first choice does not reach OptionClicked.
    optLow->setChecked(true);
    auto* density = new QVBoxLayout(Frame1);
    density->addWidget(optLow);
    density->addWidget(optMedium);
    density->addWidget(optHigh);

    cmdOK = button(QStringLiteral("cmdOK"), QStringLiteral("&OK"), this);
    cmdCancel = button(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"), this);
    auto* commands = new QVBoxLayout;
    commands->addWidget(cmdOK);
    commands->addWidget(cmdCancel);
    commands->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(fields);
    top->addSpacing(12);
    top->addWidget(Frame1);
    top->addStretch();
    top->addLayout(commands);

    buildGrid();

    // Never shown: it holds the bank set's comment while the window is open. The comment editor
    // works on this control, and its textChanged signal is what marks the comment as changed.
    txtComment = new QPlainTextEdit(this);
    txtComment->setObjectName(QStringLiteral("txtComment"));
    txtComment->setVisible(false);

    CmdComment = button(QStringLiteral("CmdComment"), QStringLiteral("C&omments"), this);
    auto* bottom = new QHBoxLayout;
    // placeStatisticsPanel finds the row by this name and expects the spacing added next to be its
    // first item; keep both when rearranging the row.
    bottom->setObjectName(QStringLiteral("bottomRow"));
    bottom->addSpacing(PanelLeft);
    bottom->addWidget(buildStatisticsPanel());
    bottom->addStretch();
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(Table1, 1);
    if (isTest()) {
        bottom->addWidget(CmdComment, 0, Qt::AlignBottom);
        CmdAddToRef = button(QStringLiteral("CmdAddToRef"), QStringLiteral("&Add to Reference Slides"), this);
        CmdAddToRef->setEnabled(false);
        main->addLayout(bottom);
        main->addWidget(CmdAddToRef);
    } else {
        cmdCloseSet = button(QStringLiteral("cmdCloseSet"), QStringLiteral("Close &Set"), this);
        auto* setCommands = new QVBoxLayout;
        setCommands->addStretch();
        setCommands->addWidget(CmdComment);
        setCommands->addWidget(cmdCloseSet);
        bottom->addLayout(setCommands);
        main->addLayout(bottom);
    }
    // The dialog follows the layout's size hint and cannot be resized by the user. It therefore
    // adjusts itself when a button is hidden, as lockSet and LoadSlideSet do.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void FrmSlideData::buildGrid() {
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    const struct {
        const char* caption;
        int width;
    } columns[GridColumnCount] = {{"Count No", 52},       {"Date Counted", 92}, {"Counter", 70},
                                  {"Graticule Area", 80}, {"Fields", 60},       {"Fibres", 60},
                                  {"Fibres/ mm²", 80}};
    QList<grid::GridColumn> list;
    for (const auto& c : columns) {
        grid::GridColumn column;
        column.caption = QString::fromUtf8(c.caption);
        column.width = c.width;
        list.append(column);
    }
    // Only the density column is formatted as a number, so 12.3456 shows as 12.35.
    list[ColDensity].numberFormat = QStringLiteral("0.00");
    // Typed figures are kept as text; they still line up as numbers.
    for (int col : {ColArea, ColFields, ColFibres})
        list[col].alignment = Qt::AlignRight | Qt::AlignVCenter;
    Table1->setColumns(list);
    Table1->setRowHighlight(false);
    Table1->verticalHeader()->setVisible(false);
    Table1->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    // Leaves room for captions wrapped onto two lines: with a font 16 pixels high, 2 * 16 + 8
    // gives 40.
    Table1->horizontalHeader()->setMinimumHeight(2 * fontMetrics().height() + 8);
    Table1->horizontalHeader()->setSectionsMovable(false);
    // Only the dotted border marks the current cell; its column's caption stays as it is.
    Table1->horizontalHeader()->setHighlightSections(false);
    // The columns as the grid made them: no column narrower than its caption at the font in use.
    int width = 0;
    for (int col = 0; col < GridColumnCount; ++col)
        width += Table1->columnWidth(col);
    // Must follow setColumns, since the widths are read back from the grid. The requested widths
    // add up to 494, so with a 17 pixel scroll bar and no widened column the grid is 494 + 17 + 4
    // = 515 pixels wide.
    Table1->setFixedWidth(width + Table1->verticalScrollBar()->sizeHint().width() + 4);
    // Every row of an initial set of ten shows without scrolling, in both windows.
    const int rowsShown = 10;
    Table1->setFixedHeight(Table1->horizontalHeader()->minimumHeight() +
                           rowsShown * Table1->verticalHeader()->defaultSectionSize() + 4);
    Table1->setAllowUpdate(true);
}

// The caller puts the returned frame into a layout; the labels belong to the frame and go with it.
QWidget* FrmSlideData::buildStatisticsPanel() {
    Panel3D2 = new QFrame(this);
    Panel3D2->setObjectName(QStringLiteral("Panel3D2"));
    Panel3D2->setFrameShape(QFrame::StyledPanel);
    Panel3D2->setFrameShadow(QFrame::Sunken);
    Label3 = label(QStringLiteral("Label3"), QStringLiteral("Mean:"), Panel3D2);
    LblMean = label(QStringLiteral("LblMean"), QString(), Panel3D2);
    Label5 = label(QStringLiteral("Label5"), QStringLiteral("ESD:"), Panel3D2);
    LblESD = label(QStringLiteral("LblESD"), QString(), Panel3D2);
    Label7 = label(QStringLiteral("Label7"), QStringLiteral("Std Dev:"), Panel3D2);
    LblSD = label(QStringLiteral("LblSD"), QString(), Panel3D2);
    Label9 = label(QStringLiteral("Label9"), QStringLiteral("Suitability:"), Panel3D2);
    LblSuitability = label(QStringLiteral("LblSuitability"), QString(), Panel3D2);
    auto* figures = new QGridLayout(Panel3D2);
    figures->addWidget(Label3, 0, 0);
    figures->addWidget(LblMean, 0, 1);
    figures->addWidget(Label5, 0, 2);
    figures->addWidget(LblESD, 0, 3);
    figures->addWidget(Label7, 1, 0);
    figures->addWidget(LblSD, 1, 1);
    figures->addWidget(Label9, 1, 2);
    figures->addWidget(LblSuitability, 1, 3);
    // Minimum widths keep the panel, and with it the fixed-size dialog, from changing size as
    // figures appear or grow within them.
    for (QLabel* value : {LblMean, LblESD, LblSD})
        value->setMinimumWidth(60);
    LblSuitability->setMinimumWidth(120);
    return Panel3D2;
}

void FrmSlideData::connectHandlers() {
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, &FrmSlideData::cmdCancel_Click);
    connect(CmdComment, &QPushButton::clicked, this, &FrmSlideData::CmdComment_Click);
    if (cmdCloseSet)
        connect(cmdCloseSet, &QPushButton::clicked, this, &FrmSlideData::cmdCloseSet_Click);
    if (CmdAddToRef)
        connect(CmdAddToRef, &QPushButton::clicked, this, &FrmSlideData::CmdAddToRef_Click);
    // A change of density emits toggled twice, once for the button going off and once for the one
    // going on; OptionClicked drops the first.
    connect(optLow, &QRadioButton::toggled, this, &FrmSlideData::OptLow_Click);
    connect(optMedium, &QRadioButton::toggled, this, &FrmSlideData::OptMedium_Click);
    connect(optHigh, &QRadioButton::toggled, this, &FrmSlideData::OptHigh_Click);
    connect(cmbRules, &QComboBox::currentIndexChanged, this, &FrmSlideData::cmbRules_Click);
    connect(TxtRef, &QLineEdit::textChanged, this, &FrmSlideData::TxtRef_Change);
    core::selectAllOnEntry(TxtRef);
    connect(txtComment, &QPlainTextEdit::textChanged, this, &FrmSlideData::txtComment_Change);

    // The grid gets its cell values by asking the window through these callbacks and hands typed
    // values back the same way, so the window's own rows and the grid's row count have to be kept
    // in step.
    Table1->ClassicRead = [this](int row, int column, QVariant& value) { value = ReadGridCell(row, column); };
    Table1->ClassicWrite = [this](int row, int column, const QVariant& value) {
        return WriteGridCell(row, column, value);
    };
    Table1->BeforeColEdit = [this](int column, bool& cancel) { Table1_BeforeColEdit(column, cancel); };
    Table1->BeforeColUpdate = [this](int column, const QVariant&, bool& cancel) {
        Table1_BeforeColUpdate(column, cancel);
    };
    Table1->PostEvent = [this](int number) { Table1_PostEvent(number); };
    Table1->AfterColUpdate = [this](int column) { Table1_AfterColUpdate(column); };
    Table1->RowColChange = [this](int lastRow, int lastColumn) { Table1_RowColChange(lastRow, lastColumn); };
}

// The reference has a flag of its own beside the general one. Setting the text from code raises it
// too, which is why LoadSlideSet clears it at its end.
void FrmSlideData::TxtRef_Change() {
    m_refChanged = true;
    markChanged();
}

// Also runs when code moves the selection, for instance while fillRules fills the list.
void FrmSlideData::cmbRules_Click() {
    markChanged();
}

void FrmSlideData::txtComment_Change() {
    m_commentChanged = true;
    markChanged();
}

// ---- opening

void FrmSlideData::Form_Load() {
    // Shows the wait cursor until the function returns, by whichever way it leaves.
    ui::HourglassGuard hourglass;
    const int place =
        isTest() ? core::place::FrmTestSlideData_Form_Load : core::place::FrmSlideData_Form_Load;
    core::runSteps(place, [&](core::Steps& step) {
        if (isTest()) {
            // A new slide has no number to read, so in Add mode the list's current row is ignored.
            // This step must precede the query below, which takes the number as its parameter.
            step([&] {
                db::Recordset* slide = slideRow();
                if (m_mode != Mode::Add && slide && !slide->bof() && !slide->eof())
                    m_slideNoValue = text::cInt(slide->value(QStringLiteral("SlideNo")));
            });
            step([&] {
                // setRow returns this recordset in the test window, so it has to be open before
                // LoadSlideSet runs.
                m_testSet =
                    database()->openRecordset(QStringLiteral("Select * from SlideSets where SlideNo=?"),
                                              db::OpenKind::Dynaset, {m_slideNoValue});
            });
        }
        // The rules must be in the list before LoadSlideSet, because selectRules can only pick an
        // entry that is already there.
        step([&] { fillRules(); });
        step([&] { FillCounterList(); });
        m_figures = SetFigures();
        m_initialCountsValue = g_InitialCounts;
        // Starting values for a window without stored counts; loading a stored slide replaces
        // these rows with those read by LoadSetCounts.
        m_rows = BlankCountRows(g_InitialCounts, g_GraticuleArea);
        step([&] { LoadSlideSet(); });
    });
    // Cleared last, because filling the controls above has run the change handlers although the
    // user has typed nothing.
    m_commentChanged = false;
    m_formChanged = false;
    ui::centreOnScreen(this);
}

void FrmSlideData::fillRules() {
    core::FillRulesCombo(cmbRules);
    // The "(All)" entry is a filter of the lists, not rules a slide can have.
    const bool allChosen = cmbRules->currentIndex() == 0;
    // Removing the current entry makes Qt select a neighbour, which would quietly give the slide
    // rules nobody chose. Whether "(All)" was current is therefore noted beforehand, and the
    // selection is then emptied with -1.
    cmbRules->removeItem(0);
    if (allChosen)
        cmbRules->setCurrentIndex(-1);
}

// The column description is a copy: the counters are appended to it and it takes effect only when
// setColumn puts it back. Each ID serves as both the stored value and the text shown.
void FrmSlideData::FillCounterList() {
    const int place =
        isTest() ? core::place::FrmTestSlideData_FillCounterList : core::place::FrmSlideData_FillCounterList;
    core::runSteps(place, [&](core::Steps& step) {
        QStringList ids;
        step([&] { ids = CurrentCounterIds(*database()); });
        grid::GridColumn counter = Table1->column(ColCounter);
        for (const QString& id : ids)
            counter.valueItems.append({id, id});
        Table1->setColumn(ColCounter, counter);
    });
}

// Puts either an empty new slide or the stored one into the controls, then takes the snapshot of
// the entries as loaded.
void FrmSlideData::LoadSlideSet() {
    const int place =
        isTest() ? core::place::FrmTestSlideData_LoadSlideSet : core::place::FrmSlideData_LoadSlideSet;
    core::runSteps(place, [&](core::Steps& step) {
        if (m_mode == Mode::Add) {
            if (lblSlideNo)
                lblSlideNo->setText(QStringLiteral("New"));
            TxtRef->clear();
            // Set by hand because Low may already be on, as it is after buildControls; setChecked
            // then emits no signal and OptionClicked does not run.
            m_slideType = 0;
            optLow->setChecked(true);
            m_rows = BlankCountRows(g_InitialCounts, g_GraticuleArea);
            txtComment->clear();
            if (isTest()) {
                // The test window's comment editor works on the slide list's current row, which is
                // not the slide being entered here.
                CmdComment->setVisible(false);
                placeStatisticsPanel(NewTestPanelLeft);
            }
        } else {
            step([&] { loadStoredSlide(); });
        }
        // Waits until either branch has settled the rows, since the count is taken from what has
        // been loaded.
        Table1->setUnboundRowCount(setRowCount());
        showCommentWeight();
        step([&] { ShowSetStatistics(); });
    });
    // Taken after all controls are filled, so it describes the window as opened and not a
    // half-loaded state.
    m_entriesAsRead = entries();
    m_refChanged = false;
}

// Reads the current rows in a fixed order: numbers, slide fields, counts, figures and last the
// decision to lock, which depends on the set number and the figures. Without both recordsets it
// throws.
void FrmSlideData::loadStoredSlide() {
    db::Recordset* slide = slideRow();
    db::Recordset* set = setRow();
    if (!slide || !set)
        throw err::AppError(err::NoCurrentRecord);
    // A test slide may have no set row yet; its set number is then 0 and its stored figures are
    // not read.
    const bool hasSet = !set->bof() && !set->eof();
    if (!isTest()) {
        m_slideNoValue = text::cInt(set->value(QStringLiteral("SlideNo")));
        lblSlideNo->setText(decimal(m_slideNoValue));
        const QVariant comment = set->value(QStringLiteral("Comment"));
        txtComment->setPlainText(isNull(comment) ? QString() : comment.toString());
    }
    m_setNo = hasSet ? text::cInt(set->value(QStringLiteral("SetNo"))) : qint16(0);
    if (m_setNo > 0 && lblSetNo)
        lblSetNo->setText(decimal(m_setNo));
    const QVariant slideId = slide->value(QStringLiteral("SlideID"));
    if (!isNull(slideId))
        TxtRef->setText(slideId.toString());
    const QVariant slideType = slide->value(QStringLiteral("SlideType"));
    setSlideTypeOption(slideType);
    // Follows setSlideTypeOption on purpose: switching a button on stores that button's number,
    // and this line puts the stored value back as it was. A type of 5 lights no button but stays 5
    // here, and null stays null.
    m_slideType = slideType;
    selectRules(slide->value(QStringLiteral("Rules")));
    // Read before the counts are loaded: a save of another copy in between counts as a change.
    m_asRead = SetAsShown(*database(), *slide, hasSet ? set : nullptr, m_slideNoValue, m_setNo);
    core::runSteps(core::place::FrmSlideData_LoadSetCounts,
                   [&](core::Steps& step) { step([&] { LoadSetCounts(); }); });
    // The rows as loaded, kept beside m_rows, which goes on to hold the edited counts.
    m_rowsAsRead = m_rows;
    if (hasSet)
        loadStoredFigures();
    // An initial bank set still marked Incomplete stays open for entry. Set 2, say, is locked
    // whatever its verdict, and a test slide is not locked here.
    if (!isTest() && (m_figures.suitability != core::SuitIncomplete || m_setNo > 0))
        lockSet();
}

// Types 0, 1 and 2 index the buttons Low, Medium and High; null is turned into -1 and so lands
// with the unknown types.
void FrmSlideData::setSlideTypeOption(const QVariant& slideType) {
    QRadioButton* options[] = {optLow, optMedium, optHigh};
    const int type = isNull(slideType) ? -1 : slideType.toInt();
    if (type >= 0 && type <= 2) {
        options[type]->setChecked(true);
        return;
    }
    // A type the window does not know sets no button on.
    for (QRadioButton* o : options)
        o->setAutoExclusive(false);
    for (QRadioButton* o : options) {
        const QSignalBlocker quiet(o);
        o->setChecked(false);
    }
    for (QRadioButton* o : options)
        o->setAutoExclusive(true);
}

// When the rules are null or not in the list, the selection left by fillRules stays.
void FrmSlideData::selectRules(const QVariant& rules) {
    for (int i = 0; i < cmbRules->count(); ++i) {
        if (!isNull(rules) && cmbRules->itemData(i).toLongLong() == rules.toLongLong()) {
            cmbRules->setCurrentIndex(i);
            return;
        }
    }
}

// Works out two numbers: limit goes into the count query and rowCount into the building of the
// rows. For an initial bank set stored with 10 counts both are 10. With nothing stored, limit
// stays 0 and rowCount is g_InitialCounts. A later set passes 0 and -1.
void FrmSlideData::LoadSetCounts() {
    db::Recordset* slide = slideRow();
    db::Recordset* set = setRow();
    const bool hasSet = set && !set->bof() && !set->eof();
    const qint16 slideNo = hasSet ? text::cInt(set->value(QStringLiteral("SlideNo"))) : m_slideNoValue;
    const QVariant stored = slide->value(QStringLiteral("InitialCounts"));
    qint32 limit = 0;
    int rowCount = -1;
    if (m_setNo == 0) {
        if (!isTest() && !isNull(stored))
            limit = text::cLng(stored);
        rowCount = (!isNull(stored) && text::cLng(stored) > 0) ? text::cLng(stored) : g_InitialCounts;
        // An unfinished initial set shows every count it holds. A Close Set undone by a later edit
        // stores a size below the rows saved with it; none of them may be hidden behind blank rows.
        if (!isTest() && hasSet && isUnfinished(set->value(QStringLiteral("Suitability")))) {
            const QString countsHeld =
                QStringLiteral("Select count(*) from CountData where SlideNo=? and SetNo=0");
            const int held = database()->scalar(countsHeld, {slideNo}).toInt();
            // With a stored size of 10 and 12 counts held, both numbers rise to 12; with 8 held
            // they stay at 10 and the remaining rows are there to be filled.
            if (held > rowCount)
                limit = rowCount = held;
        }
    }
    const QString query = core::BuildCountQuery(core::currentRuleSettings(), slideNo, -1, m_setNo,
                                                QStringLiteral("*"), limit);
    m_rows = LoadCountRows(*database(), query, rowCount, g_GraticuleArea);
}

// Needs a current set row, so it is called only when one exists. A missing verdict counts as
// Incomplete, the same reading as in isUnfinished.
void FrmSlideData::loadStoredFigures() {
    db::Recordset* set = setRow();
    m_figures.mean = figureOrNotComputed(set->value(QStringLiteral("Mean")));
    m_figures.esd = figureOrNotComputed(set->value(QStringLiteral("ESD")));
    m_figures.sd = figureOrNotComputed(set->value(QStringLiteral("SD")));
    m_figures.suitPc = figureOrNotComputed(set->value(QStringLiteral("SuitPC")));
    const QVariant suitability = set->value(QStringLiteral("Suitability"));
    m_figures.suitability = isNull(suitability) ? qint16(core::SuitIncomplete) : text::cInt(suitability);
}

// A complete set, and any later set, is shown for reading: only its comment can still change.
void FrmSlideData::lockSet() {
    Table1->setAllowUpdate(false);
    for (QWidget* w : std::initializer_list<QWidget*>{optLow, optMedium, optHigh, cmbRules})
        w->setEnabled(false);
    // Read-only and not disabled, so the reference can still be selected and copied.
    TxtRef->setReadOnly(true);
    if (cmdCloseSet)
        cmdCloseSet->setVisible(false);
}

// Resizes the spacer at the head of the bottom row, for example from 16 to 72 pixels. A layout
// does not notice a changed spacer by itself, hence the invalidate call.
void FrmSlideData::placeStatisticsPanel(int leftPixels) {
    auto* row = findChild<QHBoxLayout*>(QStringLiteral("bottomRow"));
    if (row && row->itemAt(0) && row->itemAt(0)->spacerItem())
        row->itemAt(0)->spacerItem()->changeSize(leftPixels, 0);
    if (row)
        row->invalidate();
}

// Bold type on the button tells that the set has a comment. The test window is left out because
// its comment is not kept in txtComment.
void FrmSlideData::showCommentWeight() {
    if (isTest())
        return;
    QFont font = CmdComment->font();
    font.setBold(!txtComment->toPlainText().isEmpty());
    CmdComment->setFont(font);
}

// ---- density type, rules, reference

void FrmSlideData::OptLow_Click(bool on) {
    // The numbers 0, 1 and 2 passed by these three handlers must match the button order in
    // setSlideTypeOption.
    OptionClicked(0, on);
}

void FrmSlideData::OptMedium_Click(bool on) {
    OptionClicked(1, on);
}

void FrmSlideData::OptHigh_Click(bool on) {
    OptionClicked(2, on);
}

void FrmSlideData::OptionClicked(qint16 slideType, bool on) {
    if (!on)
        return;
    m_slideType = slideType;
    markChanged();
    // The test window judges a complete set again at once against the new type's limit.
    if (isTest() && m_figures.suitability != core::SuitIncomplete)
        ignoringErrors([&] { CalcSetStatistics(); });
}

// ---- comments

void FrmSlideData::CmdComment_Click() {
    // The test window has the editor work on the slide row itself, the bank window on the hidden
    // text control, so there the text stays in this dialog. The mode is set before the editor is
    // constructed, and the editor lives until its modal run ends.
    const Mode mode = g_Mode;
    ignoringErrors([&] {
        if (isTest()) {
            g_Mode = Mode::TestSlideComment;
            FrmComments editor(slideRow(), this);
            ui::showModal(&editor);
            return;
        }
        g_Mode = Mode::HeldSetComment;
        FrmComments editor(txtComment, lblSlideNo->text(), lblSetNo->text(), this);
        ui::showModal(&editor);
    });
    // The comment may have been added or emptied in the editor, so the button's weight is worked
    // out again.
    showCommentWeight();
    if (!isTest())
        g_Mode = mode;
}
