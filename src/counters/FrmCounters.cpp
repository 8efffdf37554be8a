/*
 * Lists the counters, adds new ones and retires old ones by switching off their Current field, so
 * the row itself stays. Form_Load opens the database and fills the list, and the bound fields show
 * and store the details of the row Data1 stands on. g_ShowDeletedCounters decides which of two
 * queries RefreshCounterList runs; the check box writes it and then asks for a refresh. Adding
 * checks the id against the list, the whole counters table and the counts before it inserts a row,
 * then refreshes and selects the new counter. Closing stores details that are still being typed.
 */
#include "counters/FrmCounters.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/grid/BoundField.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int CountersHelpContext = 181;
constexpr int ListRows = 6;
// Both queries return the same columns, so the grid and the bound fields work with either; they
// differ only in whether rows with Current off are included.
const QString CurrentCounters = QStringLiteral("Select * from counters where current order by id");
const QString AllCounters = QStringLiteral("Select * from counters order by id");

} // namespace

FrmCounters::FrmCounters(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("FrmCounters"), QStringLiteral("Counter Details"),
                           CountersHelpContext, parent) {
    buildControls();
    Form_Load();
}

void FrmCounters::buildControls() {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(CurrentCounters);

    auto label = [this](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        core::selectAllOnEntry(e);
        return e;
    };
    Label1 = label("Label1", QStringLiteral("Counter &ID:"));
    // The box holds at most 4 characters, so CmdAdd_Click does not check the length of an id.
    TxtID = edit("TxtID", 4);
    Label1->setBuddy(TxtID);
    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    Table1->horizontalHeader()->hide();
    Table1->setColumns({{.dataField = QStringLiteral("id"), .width = 90, .locked = true}});
    Table1->setEmptyRows(true);
    // The list shows whole rows at any font: no row is cut by its bottom edge.
    Table1->setFixedHeight(ListRows * Table1->verticalHeader()->defaultSectionSize() +
                           2 * Table1->frameWidth());
    bindGrid(Table1, Data1);
    Label2 = label("Label2", QStringLiteral("&Name:"));
    TxtName = edit("TxtName", 50);
    Label2->setBuddy(TxtName);
    chkTrainee = new QCheckBox(QStringLiteral("&Trainee"), this);
    chkTrainee->setObjectName(QStringLiteral("chkTrainee"));
    Label3 = label("Label3", QStringLiteral("&Microscope No:"));
    TxtMicNo = edit("TxtMicNo", 30);
    Label3->setBuddy(TxtMicNo);
    // The details are bound to Data1's current row, so moving in the list changes what they show.
    // TxtID is not among them: it takes the id of a counter to be added, and the id in the list is
    // locked.
    m_bound = {new grid::BoundField(Data1, QStringLiteral("Name"), TxtName),
               new grid::BoundField(Data1, QStringLiteral("Trainee"), chkTrainee),
               new grid::BoundField(Data1, QStringLiteral("MicNo"), TxtMicNo)};

    // The last entry is the condition for Add: an id made of blanks counts as empty. It is looked
    // at again on each change of the text through the textChanged connection below.
    CmdAdd = addPushButton("CmdAdd", {QStringLiteral("Add"),
                               QStringLiteral("&Add"),
                               {},
                               [this] { CmdAdd_Click(); },
                               nullptr,
                               {},
                               [this] { return !text::trim(TxtID->text()).isEmpty(); }});
    CmdAdd->setDefault(true);
    CmdDelete = addPushButton(
        "CmdDelete",
        {QStringLiteral("Delete"), QStringLiteral("&Delete"), {}, [this] { CmdDelete_Click(); }, Table1});
    CmdClose =
        addPushButton("CmdClose", {QStringLiteral("Close"), QStringLiteral("&Close"), {}, [this] { close(); }});
    chkShowDeleted = new QCheckBox(QStringLiteral("&Show Deleted"), this);
    chkShowDeleted->setObjectName(QStringLiteral("chkShowDeleted"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(TxtID, 0, 1, 1, 2);
    layout->addWidget(Table1, 1, 0, 6, 1, Qt::AlignTop);
    layout->addWidget(Label2, 1, 1);
    layout->addWidget(TxtName, 2, 1, 1, 2);
    layout->addWidget(chkTrainee, 3, 1);
    layout->addWidget(Label3, 4, 1);
    layout->addWidget(TxtMicNo, 5, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{CmdAdd, CmdDelete, CmdClose})
        buttons->addWidget(w);
    layout->addLayout(buttons, 6, 1, 1, 2);
    layout->addWidget(chkShowDeleted, 7, 0);
    // The calls have to run from the first widget to the last, each one extending the chain: nine
    // widgets give eight links.
    QWidget* order[] = {TxtID,  Table1,    TxtName,  chkTrainee,    TxtMicNo,
                        CmdAdd, CmdDelete, CmdClose, chkShowDeleted};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    for (QLabel* l : {Label1, Label2, Label3})
        addAltFocus(l);
    // A click from code toggles the box and emits clicked like the mouse does, so Alt+S also runs
    // chkShowDeleted_Click.
    addAltKey(QLatin1Char('T'), [this] { chkTrainee->click(); });
    addAltKey(QLatin1Char('S'), [this] { chkShowDeleted->click(); });
    connect(TxtID, &QLineEdit::textChanged, this, [this] { updateCommands(); });
    Table1->RowColChange = [this](int, int) { updateCommands(); };
    // The clicked signal is used because setChecked does not emit it: Form_Load can set the box
    // without starting a second query.
    connect(chkShowDeleted, &QCheckBox::clicked, this, [this] { chkShowDeleted_Click(); });
}

// A data file that cannot be opened or read keeps the window from opening: its opener says why.
void FrmCounters::Form_Load() {
    ui::centreOnScreen(this);
    Data1->setDatabase(db::Database::open(g_DatabasePath));
    // The global outlives the window, so the box opens in the state it was last left in during
    // this run unless other code changed it.
    chkShowDeleted->setChecked(g_ShowDeletedCounters);
    RefreshCounterList();
    updateCommands();
}

// The choice is read from the global and not from the check box, so a caller has to update the
// global first.
void FrmCounters::RefreshCounterList() {
    core::requery(*Data1, g_ShowDeletedCounters ? AllCounters : CurrentCounters);
}

void FrmCounters::chkShowDeleted_Click() {
    g_ShowDeletedCounters = chkShowDeleted->isChecked();
    core::runSteps(core::place::NoCode, [&](core::Steps& step) { step([&] { RefreshCounterList(); }); });
    updateCommands();
}

// Needs an open recordset, which it dereferences without a test. The search moves the list's own
// recordset, and sync then brings the data control to that position. The result is false when the
// id is not in the list as currently queried, for example a retired counter while Show Deleted is
// off.
bool FrmCounters::selectCounter(const QString& id) {
    db::Recordset& rows = *Data1->recordset();
    rows.findFirst(QStringLiteral("id=?"), {id});
    Data1->sync();
    return !rows.noMatch();
}

// The id is looked up among every counter, retired ones too, so that no second row ever takes an id
// a counter holds; it is always bound, never written into the query.
void FrmCounters::CmdAdd_Click() {
    // Ids are compared and stored trimmed and in capitals: " ab " becomes "AB". The box is
    // rewritten so that the user sees the id that is really used.
    const QString id = text::ucase(text::trim(TxtID->text()));
    TxtID->setText(id);
    if (id.isEmpty())
        return;
    core::runSteps(core::place::FrmCounters_CmdAdd_Click, [&](core::Steps& step) {
        const std::shared_ptr<db::Database> database = Data1->database();
        if (!database || !Data1->recordset())
            return;
        bool listed = false;
        bool held = false;
        bool counted = false;
        // All three lookups share one step, so if one of them fails nothing is added on the
        // strength of half the answers.
        if (!step([&] {
                // The search runs on a clone, which leaves the highlighted row where it is when
                // the id is not found. An empty list is not searched at all.
                listed = Data1->recordset() && Data1->recordset()->recordCount() > 0 && [&] {
                    auto rows = Data1->recordset()->clone();
                    rows->findFirst(QStringLiteral("id=?"), {id});
                    return !rows->noMatch();
                }();
                // The list may leave retired counters out, so the table itself is asked.
                held = database->scalar(QStringLiteral("Select count(*) from counters where id=?"), {id})
                           .toInt() > 0;
                // Counts can carry an id that no row in counters has; reusing it would mix the new
                // counter's counts with the old ones.
                counted =
                    database->scalar(QStringLiteral("Select count(*) from countdata where counter=?"), {id})
                        .toInt() > 0;
            }))
            return;
        // This test comes first because a listed id is also held. If "AB" is in the list, both
        // flags are true, and the user is told so and taken to that row.
        if (listed) {
            ui::msgBox(QStringLiteral("Counter ID already listed"), ui::Buttons::OK, ui::Icon::Exclamation,
                       QStringLiteral("Error"));
            TxtID->clear();
            selectCounter(id);
            return;
        }
        if (held || counted) {
            // A retired counter without counts still holds its id; the message says which is true.
            const QString reason =
                counted ? QStringLiteral(
                              "There are counts on the system for a former counter who used the same ID.")
                        : QStringLiteral("The ID %1 belonged to a former counter.").arg(id);
            ui::msgBox(reason + QStringLiteral("\r\nPlease enter a different ID."), ui::Buttons::OK,
                       ui::Icon::Critical, QStringLiteral("Duplicate ID"));
            if (TxtID->isEnabled())
                TxtID->setFocus();
            return;
        }
        step([&] {
            db::Recordset& rows = *Data1->recordset();
            // Only the id and Current are set here; name, trainee flag and microscope number are
            // filled in afterwards through the bound fields. If a value or the update fails, the
            // unfinished row is cancelled before the error goes on to the step.
            rows.addNew();
            try {
                rows.setValue(QStringLiteral("id"), id);
                rows.setValue(QStringLiteral("Current"), true);
                rows.update();
            } catch (...) {
                rows.cancelUpdate();
                throw;
            }
        });
        step([&] {
            // The refresh reruns the query, so the new row has to be looked up again before the
            // focus goes to its name.
            Data1->refresh();
            selectCounter(id);
            TxtID->clear();
            if (TxtName->isEnabled())
                TxtName->setFocus();
        });
    });
    updateCommands();
}

// "Delete ABE" names a counter by its ID; a row without one (typed SQL can leave it empty) by its name
// and microscope.
QString FrmCounters::deleteQuestion(const db::Recordset& counter) {
    // A row with neither id nor name but with microscope 3 gives "Delete the counter that has no
    // ID (no name, microscope 3)?". Both texts go into one arg call, so a "%2" typed in a name is
    // not taken for a placeholder.
    const QString id = text::trim(text::general(counter.value(QStringLiteral("id"))));
    if (!id.isEmpty())
        return QStringLiteral("Delete ") + id;
    const QString name = text::trim(text::general(counter.value(QStringLiteral("Name"))));
    const QString micNo = text::trim(text::general(counter.value(QStringLiteral("MicNo"))));
    return QStringLiteral("Delete the counter that has no ID (%1, %2)?")
        .arg(name.isEmpty() ? QStringLiteral("no name") : QStringLiteral("name ") + name,
             micNo.isEmpty() ? QStringLiteral("no microscope") : QStringLiteral("microscope ") + micNo);
}

void FrmCounters::CmdDelete_Click() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::FrmCounters_CmdDelete_Click, [&](core::Steps& step) {
        QString question;
        step([&] { question = deleteQuestion(*Data1->recordset()); });
        // The question is never empty when it was built, so an empty one means that reading the
        // row failed, and nothing is retired.
        if (question.isEmpty() || ui::msgBox(question, ui::Buttons::YesNo, ui::Icon::Question,
                                             QStringLiteral("Delete Counter")) != ui::Result::Yes)
            return;
        ui::HourglassGuard hourglass;
        step([&] {
            // Details typed but not yet stored are written first, so that the edit of Current and
            // the refresh do not lose them.
            Data1->storePendingEdits();
            db::Recordset& row = *Data1->recordset();
            row.edit();
            try {
                // After the refresh the row leaves the list if only current counters are shown and
                // stays if Show Deleted is on.
                row.setValue(QStringLiteral("Current"), false);
                row.update();
            } catch (...) {
                row.cancelUpdate();
                throw;
            }
        });
        // An emptied list has no first row to move to.
        step([&] { Data1->refresh(); });
    });
    updateCommands();
}

// The details being typed are stored before the window closes.
void FrmCounters::done(int result) {
    // The step's result is not looked at, so the window closes even when the details could not be
    // stored.
    core::runSteps(core::place::NoCode,
                   [&](core::Steps& step) { step([&] { Data1->storePendingEdits(); }); });
    core::RegisterWindow::done(result);
}
