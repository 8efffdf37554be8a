#include "admin/Frmdatagrid.h"

#include "admin/FrmGridStatement.h"
#include "admin/FrmSelectTable.h"
#include "admin/GridCsv.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/DataNavigator.h"
#include "platform/ui/Ui.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

constexpr int DataGridHelpContext = 240;
constexpr int DesignWidth = 760;
constexpr int DesignHeight = 440;
constexpr int TwipsPerInch = 1440;
constexpr int MaxColumnWidth = 300;

} // namespace

void admin::showDataGrid(QWidget* parent) {
    core::runSteps(core::place::FrmMain_MnuSystemData_Click, [&](core::Steps& step) {
        std::unique_ptr<Frmdatagrid> window;
        if (step([&] { window = std::make_unique<Frmdatagrid>(parent); }))
            ui::showModal(window.get());
    });
}

Frmdatagrid::Frmdatagrid(QWidget* parent)
    : core::RegisterWindow(QStringLiteral("Frmdatagrid"), QStringLiteral("Data Grid"), DataGridHelpContext,
                           parent) {
    buildControls();
    Form_Load();
}

void Frmdatagrid::buildControls() {
    setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    auto item = [this](QMenu* menu, const char* name, const QString& caption,
                       void (Frmdatagrid::*handler)()) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    MnuFile = menuBar->addMenu(QStringLiteral("&File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MnuFileExit = item(MnuFile, "MnuFileExit", QStringLiteral("E&xit"), &Frmdatagrid::MnuFileExit_Click);
    MnuTable = menuBar->addAction(QStringLiteral("&Table"));
    MnuTable->setObjectName(QStringLiteral("MnuTable"));
    connect(MnuTable, &QAction::triggered, this, &Frmdatagrid::MnuTable_Click);
    mnuData = menuBar->addMenu(QStringLiteral("&Data"));
    mnuData->setObjectName(QStringLiteral("mnuData"));
    MnuSql = item(mnuData, "MnuSql", QStringLiteral("&Sql Statement"), &Frmdatagrid::MnuSql_Click);
    MnuExecute =
        item(mnuData, "MnuExecute", QStringLiteral("&Execute Statement"), &Frmdatagrid::MnuExecute_Click);
    mnuDataExport =
        item(mnuData, "mnuDataExport", QStringLiteral("Ex&port"), &Frmdatagrid::mnuDataExport_Click);

    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menuBar);
    layout->addWidget(client);

    Data1 = new grid::DataControl(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    // A table or a typed query may hold a million rows: the grid keeps their keys, not their values.
    Data1->setOpenKind(db::OpenKind::Keyset);
    // A query it cannot key is read once into a temporary store: a long reading can be cancelled.
    Data1->setReadingWindowParent(this);
    Table1 = new grid::DataGrid(client);
    Table1->setObjectName(QStringLiteral("Table1"));
    Table1->setAllowUpdate(true);
    // Each column keeps the width its values need: a last column stretched over the rest of the grid
    // would push a number column's values to the grid's far edge.
    Table1->horizontalHeader()->setStretchLastSection(false);
    bindGrid(Table1, Data1);
    // Tied to the grid, which goes before the data control when the window goes.
    connect(Data1, &grid::DataControl::refreshed, Table1, [this] { fitColumns(); });
    Data1Bar = new grid::DataNavigator(client);
    Data1Bar->setObjectName(QStringLiteral("Data1Bar"));
    Data1Bar->setDataSource(Data1);
    // A cell whose entry was refused keeps the grid where it is.
    Data1Bar->BeforeMove = [this] { return !Table1->editActive() || Table1->endEdit(); };

    const int barHeight = Data1Bar->sizeHint().height();
    Table1->setGeometry(0, 0, DesignWidth, DesignHeight - barHeight - 10);
    Data1Bar->setGeometry(0, DesignHeight - barHeight, DesignWidth, barHeight);
    client->setMinimumSize(DesignWidth, 0);
    resize(DesignWidth, DesignHeight + menuBar->sizeHint().height());
    client->installEventFilter(this);
}

// Each table or query shows its columns as wide as their first rows need, within reason.
void Frmdatagrid::fitColumns() {
    Table1->resizeColumnsToContents();
    for (int c = 0; c < Table1->columnCount(); ++c)
        Table1->setColumnWidth(c, std::min(Table1->columnWidth(c), MaxColumnWidth));
}

void Frmdatagrid::Form_Load() {
    setWindowTitle(QStringLiteral("Data Grid [") + g_DatabasePath + QStringLiteral("]"));
    ui::centreOnScreen(this);
    Data1->setDatabase(db::Database::open(g_DatabasePath));
    MnuTable_Click();
}

// Below 700 twips of inner height the grid and the bar stay as they were; widths never change.
void Frmdatagrid::Form_Resize() {
    const double pixelsPerTwip = double(client->logicalDpiY()) / TwipsPerInch;
    const int h = qRound(client->height() / pixelsPerTwip);
    if (h <= 700)
        return;
    Table1->resize(Table1->width(), qRound((h - 500) * pixelsPerTwip));
    Data1Bar->move(Data1Bar->x(), qRound((h - 350) * pixelsPerTwip));
}

bool Frmdatagrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client && event->type() == QEvent::Resize)
        Form_Resize();
    return core::RegisterWindow::eventFilter(watched, event);
}

void Frmdatagrid::done(int result) {
    if (Table1->editActive())
        Table1->endEdit();
    ui::msgBox(QStringLiteral("If you have made any changes, you should run the database audit procedure to "
                              "ensure the integrity of the data."),
               ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Data Changes"));
    core::RegisterWindow::done(result);
}

void Frmdatagrid::MnuFileExit_Click() {
    close();
}

void Frmdatagrid::MnuTable_Click() {
    try {
        if (Table1->editActive() && !Table1->endEdit())
            return;
        g_Mode = Mode::SelectTable;
        FrmSelectTable chooser(Data1, this);
        ui::showModal(&chooser);
    } catch (...) {
        // The menu commands go on past their errors.
    }
}

void Frmdatagrid::MnuSql_Click() {
    openStatement(Mode::RecordStatement);
}

void Frmdatagrid::MnuExecute_Click() {
    openStatement(Mode::ExecuteStatement);
}

void Frmdatagrid::openStatement(Mode mode) {
    try {
        if (Table1->editActive() && !Table1->endEdit())
            return;
        g_Mode = mode;
        FrmGridStatement statement(Data1, this);
        ui::showModal(&statement);
    } catch (...) {
        // The menu commands go on past their errors.
    }
}

void Frmdatagrid::mnuDataExport_Click() {
    try {
        if (Table1->editActive() && !Table1->endEdit())
            return;
        // Nothing to export: said before a file name is asked for.
        if (!admin::HasRowsToExport(Data1->recordset()))
            return;
        const QString fileName = ui::getSaveAsFileName(
            this, g_DataFolder, QStringLiteral("CSV Comma delimited text (*.csv)"), QStringLiteral("csv"));
        if (fileName.isEmpty())
            return;
        const ui::HourglassGuard hourglass;
        admin::ExportGridCsv(fileName, Data1->recordset());
    } catch (const err::AppError& e) {
        ui::setHourglass(false);
        ui::msgBox(QStringLiteral("The rows could not be exported, so no file was written.\n\n") +
                       e.description(),
                   ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Error %1").arg(e.number()));
    }
}
