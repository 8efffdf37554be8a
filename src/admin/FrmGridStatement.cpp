#include "admin/FrmGridStatement.h"

#include "core/datafile/DataFileUse.h"
#include "core/datafile/Schema.h"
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
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int StatementHelpContext = 242;
constexpr int Load = 0;
constexpr int Keep = 1;

// The length of the word, number, quoted name or text, or sign that begins at offset.
int faultLength(const QString& text, int offset) {
    if (offset >= text.size())
        return 0;
    const QChar first = text[offset];
    const auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    int end = offset + 1;
    if (wordChar(first)) {
        // A number's exponent may carry its sign: 1e-50.
        const auto exponentSign = [&](int i) {
            return first.isDigit() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')) &&
                   (text[i - 1] == QLatin1Char('e') || text[i - 1] == QLatin1Char('E'));
        };
        while (end < text.size() &&
               (wordChar(text[end]) || text[end] == QLatin1Char('.') || exponentSign(end)))
            ++end;
    } else if (first == QLatin1Char('\'') || first == QLatin1Char('"') || first == QLatin1Char('`') ||
               first == QLatin1Char('[')) {
        const QChar close = first == QLatin1Char('[') ? QLatin1Char(']') : first;
        const int at = text.indexOf(close, offset + 1);
        end = at < 0 ? int(text.size()) : at + 1;
    }
    return end - offset;
}

QString rowsCount(qint64 rows) {
    return rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

// What a statement that ran wrote: the rows it added, changed or deleted, and those of them that took the
// place of a row that a REPLACE deleted because it held the same key or unique value.
QString rowsTold(qint64 rows, qint64 replaced) {
    if (rows < 0)
        return QStringLiteral("The statement was run and its change stored in the data file.");
    const QString stored = QStringLiteral("The statement was run and stored in the data file: ");
    if (replaced <= 0)
        return stored + QStringLiteral("%1 added, changed or deleted.").arg(rowsCount(rows));
    if (rows == 1 && replaced == 1)
        return stored + QStringLiteral("1 row replaced: the row that held the same key or unique value was "
                                       "deleted and the one written stored in its place.");
    if (replaced >= rows)
        return stored + QStringLiteral("%1 replaced: %2 that held the same key or unique value as a row "
                                       "written were deleted and the rows written stored in their place.")
                            .arg(rowsCount(rows), rowsCount(replaced));
    return stored +
           QStringLiteral("%1 added, changed or deleted, %2 of them in the place of a row that held the "
                          "same key or unique value, which was deleted.")
               .arg(rowsCount(rows))
               .arg(replaced);
}

// A line longer than this breaks anywhere in the box. At a word boundary, a run of characters without
// one (a long text in quotes) is searched to its end for every line the run is broken into: a pasted
// statement of a megabyte would take minutes to show.
constexpr int LongLine = 2000;

bool holdsLongLine(const QTextBlock& first, const QTextBlock& end) {
    for (QTextBlock b = first; b.isValid() && b != end; b = b.next()) {
        if (b.length() > LongLine)
            return true;
    }
    return false;
}

// The box breaks its lines at word boundaries while none is longer than LongLine, anywhere while one
// is. The text that comes in (typed, pasted, dropped, loaded or brought back by Undo) is looked at
// before it is laid out; the whole text once a removal may have taken the last long line.
void breakLongLinesAnywhere(QPlainTextEdit* box) {
    const QTextOption::WrapMode normal = box->wordWrapMode();
    QObject::connect(box->document(), &QTextDocument::contentsChange, box,
                     [box, normal](int from, int removed, int added) {
                         const QTextDocument* text = box->document();
                         if (box->wordWrapMode() != QTextOption::WrapAnywhere) {
                             if (added > 0 &&
                                 holdsLongLine(text->findBlock(from), text->findBlock(from + added).next()))
                                 box->setWordWrapMode(QTextOption::WrapAnywhere);
                         } else if (removed > 0 && !holdsLongLine(text->begin(), text->end())) {
                             box->setWordWrapMode(normal);
                         }
                     });
}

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
    breakLongLinesAnywhere(TxtStatement);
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
    if (g_Mode == Mode::RecordStatement && !showRows(statement))
        return;
    if (g_Mode == Mode::ExecuteStatement && !execute(statement))
        return;
    TransferGridStatement(TxtStatement, Keep);
    accept();
}

// The query becomes the grid's record source once its rows were read; a query the engine refuses, or
// whose reading the user cancels, leaves the grid's rows, source and caption as they were.
bool FrmGridStatement::showRows(const QString& statement) {
    const QString source = m_data->recordSource();
    const QVariantList params = m_data->recordSourceParams();
    const QString caption = m_data->caption();
    m_data->setCaption(QStringLiteral("SQL"));
    m_data->setRecordSource(statement);
    try {
        return m_data->refreshUnlessCancelled();
    } catch (...) {
        const err::AppError error = core::currentError();
        m_data->setRecordSource(source, params);
        m_data->setCaption(caption);
        const std::shared_ptr<db::Database> database = m_data->database();
        refuse(error, database ? database->errorOffset() : -1);
        return false;
    }
}

// The statement runs on a connection of its own. Once it has stored its change the window says so,
// whatever the grid's reading of its rows afterwards comes to.
bool FrmGridStatement::execute(const QString& statement) {
    qint64 rows = -1;
    qint64 replaced = 0;
    std::shared_ptr<db::Database> database;
    try {
        const ui::HourglassGuard hourglass;
        database = db::Database::open(g_DatabasePath);
        // A copy whose save waits for this statement names this copy.
        core::DataFileSave saving(g_DatabasePath);
        rows = database->executeTyped(statement, core::schema::keptTables(), &replaced);
    } catch (...) {
        const err::AppError error = core::diskFaultSaid(core::currentError());
        refuse(error, database ? database->errorOffset() : -1);
        return false;
    }
    database.reset();
    QString told = rowsTold(rows, replaced);
    try {
        if (!m_data->refreshUnlessCancelled())
            told +=
                QStringLiteral("\n\nThe grid's reading of the rows was cancelled, so it shows them as they "
                               "were before.");
    } catch (...) {
        const err::AppError error = core::currentError();
        // Rows the grid could not read again are not shown as if they were still there.
        m_data->setRecordSource(QString());
        m_data->setCaption(QString());
        try {
            m_data->refresh();
        } catch (...) {
            // With no source there is nothing to read; the rows go all the same.
        }
        told += QStringLiteral("\n\nThe grid could not read its rows again, so it is left empty; choose a "
                               "table from the Table menu. The reason: %1")
                    .arg(error.description());
    }
    ui::msgBox(told, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Execute"));
    return true;
}

// Says that the statement was not run and why; the place where the engine found the fault is selected
// in the statement, which stays as typed.
void FrmGridStatement::refuse(const err::AppError& error, int offset) {
    ui::setHourglass(false);
    QString reason = error.description();
    const QString nothingRun = QStringLiteral(" Nothing was run.");
    if (reason.endsWith(nothingRun))
        reason.chop(nothingRun.size());
    // The engine's own message is said to be its; the program's sentences speak for themselves.
    if (error.enginesWords())
        reason = QStringLiteral("The data file engine gave this reason: ") + reason;
    ui::msgBox(QStringLiteral("The statement was not run. ") + reason, ui::Buttons::OK, ui::Icon::Exclamation,
               QStringLiteral("Error %1").arg(error.number()));
    TxtStatement->setFocus();
    const QString text = TxtStatement->toPlainText();
    if (offset < 0 || offset > text.size())
        return;
    QTextCursor cursor = TxtStatement->textCursor();
    cursor.setPosition(offset);
    cursor.setPosition(offset + faultLength(text, offset), QTextCursor::KeepAnchor);
    TxtStatement->setTextCursor(cursor);
}

void FrmGridStatement::cmdCancel_Click() {
    reject();
}
