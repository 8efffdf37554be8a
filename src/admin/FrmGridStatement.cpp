#include "admin/FrmGridStatement.h"

#include "core/datafile/DataFileUse.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int StatementHelpContext = 242;
constexpr int Load = 0;
constexpr int Keep = 1;

} // namespace

FrmGridStatement::FrmGridStatement(grid::DataControl* data, QWidget* parent) : QDialog(parent), m_data(data) {
    buildControls();
    Form_Load();
}

void FrmGridStatement::buildControls() {
    setObjectName(QStringLiteral("FrmGridStatement"));
    setWindowTitle(QStringLiteral("Statement"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    core::setWindowHelp(this, StatementHelpContext);

    LblEnter = new QLabel(QStringLiteral("&Enter:"), this);
    LblEnter->setObjectName(QStringLiteral("LblEnter"));
    LblEnter->setGeometry(8, 8, 420, 18);
    TxtStatement = new QPlainTextEdit(this);
    TxtStatement->setObjectName(QStringLiteral("TxtStatement"));
    TxtStatement->setGeometry(8, 28, 420, 120);
    TxtStatement->setTabChangesFocus(true);
    TxtStatement->installEventFilter(this);
    LblEnter->setBuddy(TxtStatement);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(436, 28, 84, 26);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(436, 60, 84, 26);
    setFixedSize(528, 156);

    connect(cmdOK, &QPushButton::clicked, this, &FrmGridStatement::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &FrmGridStatement::cmdCancel_Click);
}

// Enter in the statement is the default button, as in a one-line box; Ctrl+Enter starts a new line.
bool FrmGridStatement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TxtStatement && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ControlModifier)
                TxtStatement->insertPlainText(QStringLiteral("\n"));
            else
                cmdOK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmGridStatement::Form_Load() {
    const ui::HourglassGuard hourglass;
    core::runSteps(core::place::FrmGridStatement_Form_Load, [&](core::Steps& step) {
        step([&] { ui::centreOnScreen(this); });
        step([&] {
            if (g_Mode == Mode::RecordStatement) {
                setWindowTitle(QStringLiteral("SQL"));
                LblEnter->setText(QStringLiteral("&Enter SQL Statement:"));
            } else if (g_Mode == Mode::ExecuteStatement) {
                setWindowTitle(QStringLiteral("Execute"));
                LblEnter->setText(QStringLiteral("&Enter Database Execute Statement:"));
            }
        });
        step([&] { TransferGridStatement(TxtStatement, Load); });
    });
}

void FrmGridStatement::TransferGridStatement(QPlainTextEdit* box, int direction) {
    const bool record = g_Mode == Mode::RecordStatement;
    const bool execute = g_Mode == Mode::ExecuteStatement;
    if (direction == Load && record)
        box->setPlainText(m_data->recordSource());
    else if (direction == Load && execute)
        box->setPlainText(g_SavedStatement);
    else if (direction == Keep && execute)
        g_SavedStatement = box->toPlainText();
}

void FrmGridStatement::cmdOK_Click() {
    const QString statement = TxtStatement->toPlainText();
    if (text::trim(statement).isEmpty()) {
        ui::msgBox(QStringLiteral("Nothing selected"), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Error"));
        return;
    }
    // Cancel while the rows are read keeps the grid as it was and this window open, the statement in it.
    bool cancelled = false;
    const auto refresh = [&] { cancelled = !m_data->refreshUnlessCancelled(); };
    const core::Outcome outcome =
        core::runSteps(core::place::FrmGridStatement_cmdOK_Click, [&](core::Steps& step) {
            if (g_Mode == Mode::RecordStatement) {
                step([&] { m_data->setCaption(QStringLiteral("SQL")); });
                step([&] { m_data->setRecordSource(statement); });
                step(refresh);
            } else if (g_Mode == Mode::ExecuteStatement) {
                // The statement runs on a connection of its own; the grid then reads its rows again.
                std::shared_ptr<db::Database> database;
                step([&] { database = db::Database::open(g_DatabasePath); });
                step([&] {
                    if (!database)
                        throw err::AppError(err::ObjectInvalid);
                    // A copy whose save waits for this statement names this copy.
                    core::DataFileSave saving(g_DatabasePath);
                    database->executeTyped(statement);
                });
                // The statement has run: a cancelled reading of the rows leaves this window all the same.
                step(refresh);
                cancelled = false;
            }
        });
    if (outcome.aborted || cancelled)
        return;
    TransferGridStatement(TxtStatement, Keep);
    accept();
}

void FrmGridStatement::cmdCancel_Click() {
    reject();
}
