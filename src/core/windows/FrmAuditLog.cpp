/*
 * Shows a whole log file as read-only text with a Find row beneath it. ShowAuditLog reads and
 * decodes the file once, before the window exists, so lines written later don't appear. The
 * window's event filter sees the keys of its controls first and sends Ctrl+F to the Find box and
 * F3 to the same search as the Find Next button. The log's text cursor is the search position:
 * each hit is selected and the next search goes on from there.
 */
#include "core/windows/FrmAuditLog.h"

#include "core/procedures/Procedures.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int AuditLogHelpContext = 262;

// CR LF, LF and CR all end a line of the log.
QString withLineFeeds(QString text) {
    // The pairs go first: if the lone CR were replaced before them, a CR LF would turn into two
    // line feeds and show an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool isFindKey(const QKeyEvent* key) {
    return key->matches(QKeySequence::Find);
}

bool isFindNextKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier;
}

} // namespace

FrmAuditLog::FrmAuditLog(const QString& logPath, const QString& text, QWidget* parent) : QDialog(parent) {
    buildControls();
    setWindowTitle(QStringLiteral("Audit Log - ") + QDir::toNativeSeparators(logPath));
    txtLog->setPlainText(withLineFeeds(text));
}

void FrmAuditLog::buildControls() {
    setObjectName(QStringLiteral("FrmAuditLog"));
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    txtLog = new QPlainTextEdit(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setReadOnly(true);
    // Has to follow setReadOnly, which sets the interaction flags itself and would drop selection
    // by keyboard.
    txtLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtLog->setTabChangesFocus(true);

    lblFind = new QLabel(QStringLiteral("&Find:"), this);
    lblFind->setObjectName(QStringLiteral("lblFind"));
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    lblFind->setBuddy(txtFind);
    cmdFindNext = new QPushButton(QStringLiteral("Find &Next"), this);
    cmdFindNext->setObjectName(QStringLiteral("cmdFindNext"));
    // Enter in the Find box presses the default button, so it runs the search.
    cmdFindNext->setDefault(true);
    lblFound = new QLabel(this);
    lblFound->setObjectName(QStringLiteral("lblFound"));
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);

    auto* find = new QHBoxLayout;
    find->addWidget(lblFind);
    find->addWidget(txtFind, 1);
    find->addWidget(cmdFindNext);
    find->addWidget(lblFound, 1);
    find->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtLog, 1);
    layout->addLayout(find);
    resize(720, 480);
    setTabOrder(txtLog, txtFind);
    setTabOrder(txtFind, cmdFindNext);
    setTabOrder(cmdFindNext, cmdClose);

    // Key presses go to the control that has the focus, so the filter sits on each control that
    // can take it, not on the dialog.
    for (QWidget* w : {static_cast<QWidget*>(txtLog), static_cast<QWidget*>(txtFind),
                       static_cast<QWidget*>(cmdFindNext), static_cast<QWidget*>(cmdClose)})
        w->installEventFilter(this);
    connect(cmdFindNext, &QPushButton::clicked, this, &FrmAuditLog::cmdFindNext_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    // A message about the previous text goes away as soon as the user types another.
    connect(txtFind, &QLineEdit::textEdited, lblFound, &QLabel::clear);
    core::setWindowHelp(this, AuditLogHelpContext);
    ui::centreOnScreen(this);
}

// The newest lines are at the end: the window opens there.
void FrmAuditLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    txtLog->moveCursor(QTextCursor::End);
    txtLog->ensureCursorVisible();
    txtLog->verticalScrollBar()->setValue(txtLog->verticalScrollBar()->maximum());
    txtLog->setFocus();
}

bool FrmAuditLog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isFindKey(key)) {
            txtFind->setFocus();
            txtFind->selectAll();
            return true;
        }
        if (isFindNextKey(key)) {
            cmdFindNext_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmAuditLog::cmdFindNext_Click() {
    const QString wanted = txtFind->text();
    if (wanted.isEmpty()) {
        txtFind->setFocus();
        return;
    }
    bool found = txtLog->find(wanted);
    if (!found) {
        // Past the last place the search goes on from the top.
        const QTextCursor before = txtLog->textCursor();
        txtLog->moveCursor(QTextCursor::Start);
        found = txtLog->find(wanted);
        // The trip to the top is undone, so a failed search keeps the user's place and selection.
        if (!found)
            txtLog->setTextCursor(before);
    }
    if (found) {
        lblFound->clear();
        txtLog->ensureCursorVisible();
    } else {
        ui::beep();
        lblFound->setText(QStringLiteral("\"%1\" is not in the log.").arg(wanted));
    }
}

bool ShowAuditLog(const QString& logPath, QWidget* parent, QString* reason) {
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so the error state tells a full log
    // from a partial one.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    FrmAuditLog window(logPath, text::fromCp1252(bytes), parent);
    ui::showModal(&window);
    return true;
}
