/*
 * Shows the schemes in name order and lets the user add, comment on or delete one. The constructor
 * builds the controls first and then opens the database, because loading fills the data control
 * that the grid is bound to. Data1 is the shared state: its current row is the scheme that a
 * command acts on, and the add dialog receives the same control. Every change of row, and the end
 * of an add or a delete, calls updateCommands so that the buttons match the list.
 */
#include "recount_trend/frmSchemes.h"

#include "core/datafile/SaveTransaction.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "recount_trend/frmAddScheme.h"

#include <QHeaderView>
#include <QPushButton>

namespace {

constexpr int SchemesHelpContext = 273;
// Must stay the index of the comment column in the setColumns list, as the sign fetch and the
// double click both test it.
constexpr int CommentCol = 0;
constexpr int CommentWidth = 18;

constexpr int Margin = 8;
constexpr int GridWidth = 480;
constexpr int GridHeight = 260;
constexpr int ButtonWidth = 90;
constexpr int ButtonHeight = 26;

// Used for the first load and again after a delete, so a row position noted before the delete
// still refers to the same name order.
const QString ListQuery = QStringLiteral("Select * from Schemes order by Name");

} // namespace

frmSchemes::frmSchemes(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("frmSchemes"), QStringLiteral("Schemes"), SchemesHelpContext,
                           parent) {
    buildControls();
    Form_Load();
}

void frmSchemes::buildControls() {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Table1 = new grid::DataGrid(this);
    Table1->setObjectName(QStringLiteral("Table1"));
    Table1->setGeometry(Margin, Margin, GridWidth, GridHeight);
    // Without a lower minimum, the header could force the narrow comment column wider than its 18
    // pixels.
    Table1->horizontalHeader()->setMinimumSectionSize(CommentWidth);
    Table1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Table1->setColumns({
        core::commentColumn(CommentWidth),
        {.dataField = QStringLiteral("Name"),
         .caption = QStringLiteral("Scheme ID"),
         .width = 120,
         .locked = true},
        {.dataField = QStringLiteral("Description"),
         .caption = QStringLiteral("Description"),
         .width = 320,
         .locked = true},
    });
    bindGrid(Table1, Data1);
    Table1->RowColChange = [this](int, int) { updateCommands(); };
    Table1->UnboundColumnFetch = [this](const db::Bookmark& bookmark, int, int col, QVariant& value) {
        // Only the comment sign is worked out here; other columns leave value untouched.
        if (col != CommentCol)
            return;
        try {
            value = core::commentSign(*core::rowAt(*Data1, bookmark));
        } catch (const std::exception&) {
            // A sign that cannot be read is left blank.
        }
    };
    Table1->DblClick = [this] { Table1_DblClick(); };

    // The buttons start at 8 + 480 + 12 = 500 pixels.
    const int buttonLeft = Margin + GridWidth + 12;
    auto button = [&](const char* name, int top, const Command& command) {
        return addPushButton(name, command, QRect(buttonLeft, top, ButtonWidth, ButtonHeight));
    };
    cmdClose = button("cmdClose", Margin,
                      {QStringLiteral("Close"), QStringLiteral("Close"), {}, [this] { close(); }});
    cmdClose->setDefault(true);
    CmdAdd = button("CmdAdd", Margin + 48,
                    {QStringLiteral("Add"), QStringLiteral("&Add"), {}, [this] { CmdAdd_Click(); }});
    CmdDelete = button(
        "CmdDelete", Margin + 80,
        {QStringLiteral("Delete"), QStringLiteral("&Delete"), {}, [this] { CmdDelete_Click(); }, Table1});
    CmdComment = button("CmdComment", Margin + 112,
                        {QStringLiteral("Comments"),
                         QStringLiteral("C&omments"),
                         {},
                         [this] { CmdComment_Click(); },
                         Table1});
    // The fixed size comes to 500 + 90 + 8 = 598 pixels wide and 260 + 16 = 276 high, so moving
    // the grid or the buttons changes it too.
    setFixedSize(buttonLeft + ButtonWidth + Margin, GridHeight + 2 * Margin);
}

void frmSchemes::Form_Load() {
    ui::HourglassGuard hourglass;
    ui::centreOnScreen(this);
    core::runSteps(core::place::frmSchemes_Form_Load, [&](core::Steps& step) {
        // The database has to be set before the query, which runs against it.
        step([&] { Data1->setDatabase(db::Database::open(g_DatabasePath)); });
        step([&] { core::requery(*Data1, ListQuery); });
    });
    updateCommands();
}

void frmSchemes::Table1_DblClick() {
    // A null value means that the row shows no sign, so a double click there does nothing; the
    // Comments button is the way to enter a first comment.
    if (Table1->row() >= 0 && Table1->col() == CommentCol && !text::isNull(Table1->value()))
        runCommand(QStringLiteral("Comments"));
}

void frmSchemes::CmdAdd_Click() {
    frmAddScheme dialog(Data1, this);
    ui::showModal(&dialog);
    // The dialog has worked on Data1 while it was open, so the control is synchronised before the
    // buttons are judged by its current row.
    Data1->sync();
    updateCommands();
}

void frmSchemes::CmdComment_Click() {
    editComments(Mode::SchemeComment, *Data1);
}

// A scheme goes with every trend count on its slides, of every counter and rules, or not at all.
void frmSchemes::CmdDelete_Click() {
    if (!Data1->hasCurrentRecord())
        return;
    core::runSteps(core::place::frmSchemes_CmdDelete_Click, [&](core::Steps& step) {
        QVariant ref;
        int position = -1;
        // Starts at No, so a failure while the scheme is read or the question is asked can never
        // count as consent.
        ui::Result answer = ui::Result::No;
        step([&] {
            // The Ref and the position are noted before the delete, because afterwards the row is
            // no longer there to give them.
            ref = core::currentValue(*Data1, QStringLiteral("Ref"));
            position = Data1->recordset()->absolutePosition();
            answer = ui::msgBox(QStringLiteral("Delete Scheme ") +
                                    text::general(core::currentValue(*Data1, QStringLiteral("Name"))) +
                                    QStringLiteral("?"),
                                ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Delete Scheme"));
        });
        if (answer != ui::Result::Yes)
            return;
        // The second question spells out the loss of data; both need a Yes before anything is
        // touched.
        answer =
            ui::msgBox(QStringLiteral("Caution!  Proceeding with this function will remove all data for the "
                                      "selected scheme from your database.\nDo you wish to continue?"),
                       ui::Buttons::YesNo, ui::Icon::Critical, QStringLiteral("Delete Scheme"));
        if (answer != ui::Result::Yes)
            return;
        ui::HourglassGuard hourglass;
        bool deleted = false;
        step([&] {
            db::Database& database = *Data1->database();
            // Both deletes share one transaction, which is committed only after both have run, so
            // counts are not removed while their scheme stays.
            core::SaveTransaction transaction(database);
            database.execute(QStringLiteral("delete from trenddata where scheme=?"), {ref});
            database.execute(QStringLiteral("delete from Schemes where Ref=?"), {ref});
            transaction.commit();
            // Set after the commit, so the list is read again only when the scheme has really
            // gone.
            deleted = true;
        });
        if (deleted)
            step([&] { standAfterDelete(position); });
    });
    updateCommands();
}

void frmSchemes::standAfterDelete(int deletedPosition) {
    core::requery(*Data1, ListQuery);
    db::Recordset& rows = *Data1->recordset();
    // Deleting position 3 of 5 rows leaves 4, and clamp(2, 0, 3) selects position 2; deleting
    // position 0 gives clamp(-1, 0, 3) = 0. The test for rows is needed because an empty list
    // would make the upper bound -1, below the lower one, which std::clamp does not allow.
    if (rows.recordCount() > 0)
        rows.setAbsolutePosition(std::clamp(deletedPosition - 1, 0, rows.recordCount() - 1));
}
