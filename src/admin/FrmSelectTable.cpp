#include "admin/FrmSelectTable.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/grid/DataControl.h"
#include "platform/ui/Ui.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int SelectTableHelpContext = 241;
} // namespace

FrmSelectTable::FrmSelectTable(grid::DataControl* data, QWidget* parent) : QDialog(parent), m_data(data) {
    buildControls();
    Form_Load();
}

void FrmSelectTable::buildControls() {
    setObjectName(QStringLiteral("FrmSelectTable"));
    setWindowTitle(QStringLiteral("Select Database"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, SelectTableHelpContext);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(8, 4, 220, 236);
    Label1 = new QLabel(QStringLiteral("&Select "), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 12, 200, 18);
    List1 = new QListWidget(Frame1);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(10, 32, 200, 194);
    Label1->setBuddy(List1);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(240, 12, 84, 26);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(240, 44, 84, 26);
    setFixedSize(332, 248);

    connect(cmdOK, &QPushButton::clicked, this, &FrmSelectTable::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &FrmSelectTable::cmdCancel_Click);
    connect(List1, &QListWidget::itemDoubleClicked, this, &FrmSelectTable::cmdOK_Click);
    // The list gives its first row the focus frame when it takes the focus, without choosing it; a
    // row that looks current is always the chosen one, so the list has no current row until then. A
    // mouse press makes its row current a moment before it selects it, so a press keeps its row.
    List1->viewport()->installEventFilter(this);
    connect(List1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& row) {
                if (!m_pressing && row.isValid() && !List1->selectionModel()->isSelected(row))
                    List1->selectionModel()->clearCurrentIndex();
            });
}

bool FrmSelectTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == List1->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The list handles the press once this returns; the flag falls when that is done.
        m_pressing = true;
        QTimer::singleShot(0, this, [this] { m_pressing = false; });
    }
    return QDialog::eventFilter(watched, event);
}

void FrmSelectTable::Form_Load() {
    const ui::HourglassGuard hourglass;
    ui::centreOnScreen(this);
    if (g_Mode != Mode::SelectTable)
        return;
    setWindowTitle(QStringLiteral("Table"));
    core::runSteps(core::place::FrmSelectTable_Form_Load, [&](core::Steps& step) {
        std::shared_ptr<db::Database> database;
        step([&] { database = db::Database::open(g_DatabasePath, true); });
        step([&] {
            if (!database)
                throw err::AppError(err::ObjectInvalid);
            List1->addItems(database->tableNames());
        });
    });
}

void FrmSelectTable::cmdOK_Click() {
    // The chosen table is the selected row, wherever the focus frame stands.
    QListWidgetItem* chosen = List1->selectedItems().value(0);
    if (!chosen) {
        ui::msgBox(QStringLiteral("Nothing selected"), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Error"));
        return;
    }
    const QString name = chosen->text();
    core::runSteps(core::place::FrmSelectTable_cmdOK_Click, [&](core::Steps& step) {
        step([&] { m_data->setCaption(name); });
        step([&] { m_data->setRecordSource(QStringLiteral("Select * from ") + db::sqlName(name)); });
        // Cancel while the rows are read keeps the grid as it was and the list open.
        bool cancelled = false;
        step([&] { cancelled = !m_data->refreshUnlessCancelled(); });
        if (!cancelled)
            accept();
    });
}

void FrmSelectTable::cmdCancel_Click() {
    reject();
}
