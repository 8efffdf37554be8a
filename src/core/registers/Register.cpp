/*
 * Gives the register windows their common base: commands, keys, edit mode, sizing and the filling
 * of lists, with free helpers for comment signs, row access and sheet requests. A tool, a button
 * or an Alt letter leads by the command's key to runCommand, which acts only while that command's
 * control is enabled; updateCommands has to be called when the conditions change. An
 * application-wide event filter records the window's own keys on the press and acts on the
 * release. Edit mode lives in the grid's update flag, is needed for deleting a row, and ends
 * before another window opens. The chosen counter is kept in globals, from which sheet and graph
 * requests are filled.
 */
#include "core/registers/Register.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmComments.h"
#include "core/windows/FrmPassword.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <algorithm>

namespace core {

QIcon registerPicture(const QString& name) {
    return QIcon(QStringLiteral(":/pictures/%1.png").arg(name));
}

QIcon NotePicture() {
    return registerPicture(QStringLiteral("Note"));
}

grid::GridColumn commentColumn(int width) {
    return {.width = width, .locked = true, .alignment = Qt::AlignCenter, .picture = NotePicture()};
}

// Null means no comment and -1 means there is one; onCommentSign relies on this and looks only at
// whether the cell is Null.
QVariant commentSign(const db::Recordset& row) {
    return text::isNull(row.value(QStringLiteral("Comment"))) ? QVariant() : QVariant(-1);
}

// The handler keeps the data pointer, so the control must live as long as the grid can ask for
// cells. Setting it replaces a handler the grid had before, so one grid takes one such column
// through this function.
void showCommentSigns(grid::DataGrid* grid, const grid::DataControl* data, int col) {
    grid->UnboundColumnFetch = [data, col](const db::Bookmark& bookmark, int, int at, QVariant& value) {
        if (at != col)
            return;
        try {
            value = commentSign(*rowAt(*data, bookmark));
        } catch (const std::exception&) {
            // A sign that cannot be read is left blank.
        }
    };
}

bool onCommentSign(const grid::DataGrid& grid, int col) {
    return grid.row() >= 0 && grid.col() == col && !text::isNull(grid.value());
}

// Reads a row other than the current one through a clone, so that painting a cell does not move
// the register's current record. No open recordset or an empty bookmark throws NoCurrentRecord.
std::unique_ptr<db::Recordset> rowAt(const grid::DataControl& data, const db::Bookmark& bookmark) {
    if (!data.recordset() || bookmark.isEmpty())
        throw err::AppError(err::NoCurrentRecord);
    auto copy = data.recordset()->clone();
    copy->setBookmark(bookmark);
    return copy;
}

QVariant currentValue(const grid::DataControl& data, const QString& field) {
    if (!data.hasCurrentRecord())
        throw err::AppError(err::NoCurrentRecord);
    return data.recordset()->value(field);
}

void requery(grid::DataControl& data, const QString& query, const QVariantList& params) {
    data.setRecordSource(query, params);
    data.refresh();
}

// For a dialog that has just added a row: the register is read again and put on its last row. The
// dialog is accepted even when that fails, since the step only affects what the register shows.
void closeOnAddedRow(QDialog* dialog, int place, grid::DataControl& data) {
    runSteps(place, [&](Steps& step) {
        step([&] {
            data.refresh();
            if (db::Recordset* rows = data.recordset(); rows && !rows->eof())
                rows->moveLast();
        });
    });
    dialog->accept();
}

void rememberDefaultRules(int ref) {
    // Written before the global is changed, so a write that throws leaves the running program on
    // its former rules.
    WriteSetting(QStringLiteral("DefaultRules"), ref);
    g_DefaultRules = ref;
}

SheetRequest sheetRequest(Sheet kind) {
    SheetRequest request;
    request.kind = kind;
    request.company = g_Headings[0];
    request.counterName = g_CounterName;
    request.microscopeNo = g_MicroscopeNo;
    request.graticuleArea = g_GraticuleArea;
    request.rulesName = g_RulesName;
    return request;
}

// The rows are the control's own recordset and not a clone, so the request is good only while the
// control keeps that recordset. With no rules chosen in the list, the name in g_RulesName stands
// in.
SheetRequest registerSheet(Sheet kind, const grid::DataControl& data, const QComboBox& rules) {
    SheetRequest request = sheetRequest(kind);
    request.rows = data.recordset();
    request.rulesName = rules.currentText().isEmpty() ? g_RulesName : rules.currentText();
    return request;
}

void fillList(QComboBox* list, QList<ListEntry> entries, bool sorted) {
    // The stable sort keeps entries whose texts differ only in case in the order they came.
    if (sorted)
        std::stable_sort(entries.begin(), entries.end(), [](const ListEntry& a, const ListEntry& b) {
            return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
        });
    const QSignalBlocker quiet(list);
    list->clear();
    for (const ListEntry& entry : entries)
        list->addItem(entry.text, entry.data);
    // A combo box picks its first entry by itself when an empty list is filled; this takes the
    // choice back. The blocker above is still in force, so no choice handler runs for the
    // clearing, the filling or this.
    list->setCurrentIndex(-1);
}

void removeListItem(QComboBox* list, int index) {
    const QSignalBlocker quiet(list);
    // Taken before the removal, because the box moves its choice by itself. With entry 5 chosen,
    // removing entry 3 leaves 4 chosen, and removing entry 5 leaves none. The handlers stay silent
    // in both cases.
    const int current = list->currentIndex();
    list->removeItem(index);
    if (current == index)
        list->setCurrentIndex(-1);
    else if (current > index)
        list->setCurrentIndex(current - 1);
}

// The handler runs for a real choice only; a list falling back to no choice (-1) is not reported.
// The connection ends with context, so that should be the object the handler works on.
void onChoice(QComboBox* list, QObject* context, std::function<void()> handler) {
    QObject::connect(list, &QComboBox::currentIndexChanged, context,
                     [handler = std::move(handler)](int index) {
                         if (index >= 0)
                             handler();
                     });
}

namespace {

// The access letter of a caption ("Cou&nter:" gives N), upper case; null when there is none.
QChar accessLetter(const QString& caption) {
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        // A doubled ampersand is a literal one and is skipped as a pair: "A&&B &Close" gives C,
        // not B.
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return {};
}

QChar letterOf(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(QLatin1Char(static_cast<char>('A' + (key - Qt::Key_A))));
    return {};
}

bool ctrlShift(Qt::KeyboardModifiers m) {
    return m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::ShiftModifier);
}

} // namespace

// A condition the command does not set counts as met. The row test comes first, so when() is not
// asked while the needed grid has no current row.
bool RegisterWindow::Entry::enabled() const {
    if (command.needsRow && command.needsRow->row() < 0)
        return false;
    if (!command.opens.isEmpty() && !isRegistered(command.opens))
        return false;
    return !command.when || command.when();
}

// The filter sits on the application because key events go straight to the control with the focus;
// eventFilter then narrows them to this window. The destructor has to take it off again.
RegisterWindow::RegisterWindow(const QString& name, const QString& caption, int helpContext, QWidget* parent)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    setHelpContext(this, helpContext);
    // Key preview: the window sees every key meant for its controls first.
    qApp->installEventFilter(this);
}

// The grids let go of the rows before their data controls close them; a closing window does not
// follow the emptied lists.
RegisterWindow::~RegisterWindow() {
    qApp->removeEventFilter(this);
    for (const QPointer<grid::DataGrid>& g : std::as_const(m_grids)) {
        if (!g)
            continue;
        // The members of a derived window are already destroyed here, so its handler must be gone
        // before the grid loses its rows and may move its current cell.
        g->RowColChange = nullptr;
        g->setDataSource(nullptr);
    }
}

// Grids must be bound through here: the destructor releases only those in m_grids.
void RegisterWindow::bindGrid(grid::DataGrid* grid, grid::DataControl* data) {
    grid->setDataSource(data);
    m_grids.append(grid);
}

QList<CounterEntry> ReadCounterList(db::Database& database, bool former) {
    QList<CounterEntry> counters;
    const auto rows = database.openRecordset(tbl::Counters, db::OpenKind::Table);
    for (; !rows->eof(); rows->moveNext()) {
        const QVariant id = rows->value(QStringLiteral("id"));
        const QVariant current = rows->value(QStringLiteral("Current"));
        // A counter whose Current is Null counts as a former one and is listed only when former is
        // set.
        const bool listed = former || (!text::isNull(current) && text::cBool(current));
        if (text::isNull(id) || !listed)
            continue;
        counters.append({text::general(id), rows->value(QStringLiteral("Name")),
                         rows->value(QStringLiteral("MicNo")), rows->value(QStringLiteral("Trainee"))});
    }
    std::stable_sort(counters.begin(), counters.end(), [](const CounterEntry& a, const CounterEntry& b) {
        return QString::compare(a.id, b.id, Qt::CaseInsensitive) < 0;
    });
    return counters;
}

// Each entry's item data is its index in m_counters, not its place in the list, so sorting does no
// harm. With an all entry, that one has index 0 and the counters start at 1; without it they start
// at 0.
void RegisterWindow::loadCounters(QComboBox* list, db::Database& database, const CounterListing& listing) {
    m_counters.clear();
    if (!listing.allEntry.isEmpty())
        m_counters.append({{}, listing.allName, {}, {}});
    QList<ListEntry> entries;
    for (const CounterEntry& counter : ReadCounterList(database, listing.former)) {
        entries.append({counter.id, int(m_counters.size())});
        m_counters.append(counter);
    }
    fillList(list, entries, true);
    if (listing.allEntry.isEmpty())
        return;
    // The all entry goes in after the sort to stay on top. fillList has released its own blocker
    // by now, and in a list without counters the box would choose the inserted entry by itself, so
    // both the blocker and the reset are needed again.
    const QSignalBlocker quiet(list);
    list->insertItem(0, listing.allEntry, 0);
    list->setCurrentIndex(-1);
}

// Call it only with an entry chosen: without one the item data reads as 0 and the first entry of
// m_counters would be named. The globals set here are what sheetRequest and openGraph take the
// counter from.
void RegisterWindow::nameChosenCounter(const QComboBox& list) const {
    const CounterEntry counter = m_counters.value(list.currentData().toInt());
    g_CounterName = text::general(counter.name);
    g_Headings[2] = QStringLiteral("Name: ") + g_CounterName;
    g_MicroscopeNo = text::general(counter.micNo);
    g_CounterIsTrainee = !text::isNull(counter.trainee) && text::cBool(counter.trainee);
}

// ---- commands

QToolBar* RegisterWindow::makeToolbar() {
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tb1"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(16, 16));
    return toolbar;
}

QAction* RegisterWindow::addTool(QToolBar* toolbar, const Command& command) {
    QAction* action = toolbar->addAction(registerPicture(command.key), command.caption);
    action->setObjectName(command.key);
    action->setToolTip(command.tip);
    // The key is captured instead of a pointer to the entry, since m_commands can move its entries
    // when it grows.
    const QString key = command.key;
    connect(action, &QAction::triggered, this, [this, key] { runCommand(key); });
    addCommand(command, action, nullptr);
    return action;
}

QAction* RegisterWindow::addKeyTool(QToolBar* toolbar, Command command,
                                   const std::function<void(const QString&)>& onKey) {
    // Replaces whatever run the command brought: one handler serves several tools and tells them
    // apart by the key it is given.
    command.run = [onKey, key = command.key] { onKey(key); };
    return addTool(toolbar, command);
}

QPushButton* RegisterWindow::addPushButton(const char* name, const Command& command, const QRect& place) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::fromLatin1(name));
    if (place.isValid()) {
        b->setGeometry(place);
        // In a dialog, Enter pressed in another control can click an auto-default button; this
        // keeps a placed button out of that.
        b->setAutoDefault(false);
    }
    addButton(b, command);
    return b;
}

void RegisterWindow::addButton(QAbstractButton* button, const Command& command) {
    button->setText(command.caption);
    if (!command.tip.isEmpty())
        button->setToolTip(command.tip);
    const QString key = command.key;
    connect(button, &QAbstractButton::clicked, this, [this, key] { runCommand(key); });
    addCommand(command, nullptr, button);
}

void RegisterWindow::addCommand(const Command& command, QAction* action, QAbstractButton* button) {
    m_commands.append({command, action, button});
    // The reference holds only until the next append, so it is used for the first enabled state
    // and not kept.
    const Entry& entry = m_commands.last();
    if (action)
        action->setEnabled(entry.enabled());
    if (button)
        button->setEnabled(entry.enabled());
    const QChar letter = accessLetter(command.caption);
    if (letter.isNull())
        return;
    const QString key = command.key;
    // Close is always at hand; the other commands only while their button is enabled.
    if (key == QStringLiteral("Close"))
        addAltKey(letter, [this] { close(); });
    else
        addAltKey(letter, [this, key] { runCommand(key); });
}

// The first entry with the key wins, so keys must be unique within a window. The pointer is good
// until a command is added.
const RegisterWindow::Entry* RegisterWindow::find(const QString& key) const {
    for (const Entry& entry : m_commands) {
        if (entry.command.key == key)
            return &entry;
    }
    return nullptr;
}

// Reads the state of the tool or button and not the rule behind it, so the answer is as fresh as
// the last updateCommands. Where an entry has an action, that decides.
bool RegisterWindow::commandEnabled(const QString& key) const {
    const Entry* entry = find(key);
    if (!entry)
        return false;
    if (entry->action)
        return entry->action->isEnabled();
    return entry->button && entry->button->isEnabled();
}

void RegisterWindow::runCommand(const QString& key) {
    const Entry* entry = find(key);
    if (!entry || !commandEnabled(key) || !entry->command.run)
        return;
    // Copied out of the entry, so the function stays alive even if it adds commands while it runs
    // and the entries move.
    const std::function<void()> run = entry->command.run;
    run();
}

void RegisterWindow::updateCommands() {
    for (const Entry& entry : std::as_const(m_commands)) {
        const bool on = entry.enabled();
        if (entry.action)
            entry.action->setEnabled(on);
        if (entry.button)
            entry.button->setEnabled(on);
    }
}

// ---- keys

void RegisterWindow::addAltKey(QChar letter, std::function<void()> action) {
    // When two commands or labels share a letter, the one added first gets it, as keyReleased
    // stops at the first match.
    m_altKeys.append({letter.toUpper(), std::move(action)});
}

std::pair<QLabel*, QComboBox*> RegisterWindow::addLabelledList(const char* labelName, const QString& caption,
                                                               const char* listName, QPoint at) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(labelName));
    // The label sits 4 pixels lower to line up with the text of the list: at (10, 8) gives the
    // label (10, 12) and the list (70, 8).
    label->setGeometry(at.x(), at.y() + 4, 56, 18);
    auto* list = new QComboBox(this);
    list->setObjectName(QString::fromLatin1(listName));
    list->setGeometry(at.x() + 60, at.y(), 150, 24);
    label->setBuddy(list);
    addAltFocus(label);
    return {label, list};
}

std::pair<QLabel*, QComboBox*> RegisterWindow::addCounterList(QPoint at) {
    return addLabelledList("lblCounter", QStringLiteral("Cou&nter:"), "CmbCounter", at);
}

void RegisterWindow::addAltFocus(QLabel* label) {
    const QChar letter = accessLetter(label->text());
    if (letter.isNull())
        return;
    // The buddy is looked up when the key is used, so it may be set after this call. The label
    // itself is captured and must live as long as the window.
    addAltKey(letter, [label] {
        QWidget* buddy = label->buddy();
        if (buddy && buddy->isEnabled())
            buddy->setFocus(Qt::ShortcutFocusReason);
    });
}

// The keys the window acts on itself, with the shift keys held: F1, Alt with a letter of its table,
// and the edit-mode keys.
bool RegisterWindow::isOwnKey(int key, Qt::KeyboardModifiers modifiers) const {
    if (key == Qt::Key_F1)
        return true;
    // Alt settles the matter: with Alt held, E and Delete are not tested as edit-mode keys, even
    // with Ctrl and Shift down as well.
    if (modifiers.testFlag(Qt::AltModifier)) {
        const QChar letter = letterOf(key);
        return std::any_of(m_altKeys.begin(), m_altKeys.end(),
                           [&](const auto& k) { return k.first == letter; });
    }
    // Only a register given an edit mode claims Ctrl+Shift+E and Ctrl+Shift+Delete; in the others
    // these keys go to the controls.
    if (!m_edit || !ctrlShift(modifiers))
        return false;
    return key == Qt::Key_E || key == Qt::Key_Delete;
}

// A key acts on its release with the shift keys that were held when it went down: many let go of Alt
// (or Ctrl+Shift) before the letter.
bool RegisterWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole program. Dialogs opened over the register are
    // windows of their own, so their keys are left to them.
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        // Only a release whose press was recorded here is acted on; a key that went down in
        // another window or as a control's own passes through.
        const auto pressed = m_pressedKeys.constFind(key->key());
        if (pressed == m_pressedKeys.constEnd())
            return false;
        // A key held down sends repeated releases; they are swallowed, so the command runs once,
        // on the real release.
        if (key->isAutoRepeat())
            return true;
        const Qt::KeyboardModifiers modifiers = pressed.value();
        // Forgotten before the action runs, since that may open a window and handle further keys
        // before it returns.
        m_pressedKeys.remove(key->key());
        keyReleased(key->key(), modifiers);
        return true;
    }
    if (!isOwnKey(key->key(), key->modifiers())) {
        // The same key pressed as the controls' own (a plain letter) is theirs on release too.
        if (type == QEvent::KeyPress)
            m_pressedKeys.remove(key->key());
        return false;
    }
    // The press is taken from the controls (and from their mnemonics); the key acts on release.
    if (type == QEvent::ShortcutOverride) {
        // An accepted override makes Qt deliver the key as a plain press instead of firing a
        // shortcut; that press then comes through this filter and is recorded below.
        event->accept();
        return false;
    }
    // Alt down, N down, Alt up, N up still acts as Alt+N, because the modifiers are stored at the
    // moment N goes down.
    m_pressedKeys.insert(key->key(), key->modifiers());
    return true;
}

void RegisterWindow::keyReleased(int key, Qt::KeyboardModifiers modifiers) {
    try {
        if (key == Qt::Key_F1) {
            ShowContextHelp(this);
            return;
        }
        if (modifiers.testFlag(Qt::AltModifier)) {
            const QChar letter = letterOf(key);
            for (const auto& [own, action] : std::as_const(m_altKeys)) {
                if (own == letter) {
                    // Returning right after the action means the loop does not go on over
                    // m_altKeys, which the action may have changed.
                    action();
                    return;
                }
            }
            return;
        }
        // Ctrl+Shift is not tested again: isOwnKey lets E and Delete through without Alt only when
        // both were held.
        if (key == Qt::Key_E)
            EditModeOn();
        else if (key == Qt::Key_Delete)
            DeleteHighlightedRow();
    } catch (const err::AppError& e) {
        HandleError(place::NoCode, e);
    }
}

// The register closes by its Close command or its close box; Escape is no way out of it.
void RegisterWindow::keyPressEvent(QKeyEvent* event) {
    // QDialog would take a plain Escape as a reject and close the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return;
    QDialog::keyPressEvent(event);
}

// ---- edit mode

void RegisterWindow::allowEditMode(EditMode mode) {
    // Without this call a register has no edit mode: editing() stays false and setEditing does
    // nothing.
    m_edit = std::move(mode);
}

bool RegisterWindow::editing() const {
    return m_edit && m_edit->grid->allowUpdate();
}

void RegisterWindow::setEditing(bool on) {
    if (m_edit)
        m_edit->grid->setAllowUpdate(on);
}

void RegisterWindow::EditModeOn() {
    if (!askPassword(this))
        return;
    setEditing(true);
    ui::msgBox(QStringLiteral("Table is now in Edit Mode"));
}

// Works on the current record of the grid's data control, and only in edit mode with a row
// highlighted. Outside edit mode the key is taken without effect.
void RegisterWindow::DeleteHighlightedRow() {
    if (!editing() || m_edit->grid->row() < 0 || !m_edit->grid->dataSource())
        return;
    ui::beep();
    if (ui::msgBox(m_edit->deleteQuestion, ui::Buttons::YesNo, ui::Icon::Question, m_edit->deleteTitle) !=
        ui::Result::Yes)
        return;
    grid::DataControl& data = *m_edit->grid->dataSource();
    {
        ui::HourglassGuard hourglass;
        data.recordset()->deleteRow();
        // The deleted row is still the current one, so the recordset has to move to a neighbour
        // before sync brings the control in line and the commands are judged by the new row.
        moveAfterDelete(data, AfterDelete::NextFirst);
        data.sync();
        updateCommands();
    }
    if (!m_edit->afterDelete.isEmpty())
        ui::msgBox(m_edit->afterDelete);
}

void RegisterWindow::moveAfterDelete(grid::DataControl& data, AfterDelete order) {
    db::Recordset& rows = *data.recordset();
    // With the last row gone there is no neighbour to move to, so the control is opened afresh on
    // the empty set.
    if (rows.recordCount() == 0) {
        data.refresh();
        return;
    }
    // NextFirst on rows 1, 2, 3: deleting 2 leads to 3, and deleting 3 runs past the end and falls
    // back to 2. The other order goes to the row before, and from the first row to the new first.
    if (order == AfterDelete::NextFirst) {
        rows.moveNext();
        if (rows.eof())
            rows.moveLast();
    } else {
        rows.movePrevious();
        if (rows.bof())
            rows.moveFirst();
    }
}

// ---- size and openers

void RegisterWindow::setResizeRule(ResizeRule rule) {
    m_resize = std::move(rule);
}

void RegisterWindow::applyResizeRule() {
    const int h = height();
    const int fixed = ui::scaled(m_resize.fixedTwips / TwipsPerPixel);
    // A window no taller than its fixed part is left as it is, so place gets no zero or negative
    // height. At 600 pixels with 200 fixed and 40 at the bottom, it gets 400 and 560.
    if (!m_resize.place || h <= fixed)
        return;
    m_resize.place(h - fixed, h - ui::scaled(m_resize.bottomTwips / TwipsPerPixel));
}

void RegisterWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    applyResizeRule();
}

// Only notes the grid; the widening waits for the first showing, so call this before the window is
// shown.
void RegisterWindow::openWideEnoughFor(grid::DataGrid* grid) {
    m_widthGrid = grid;
}

// On the first showing, when the columns have their widths at the font and the window its size.
void RegisterWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_widened && m_widthGrid) {
        // Set once and kept, so a window hidden and shown again keeps the size the user gave it.
        m_widened = true;
        widenToColumns();
    }
}

void RegisterWindow::widenToColumns() {
    grid::DataGrid* grid = m_widthGrid;
    const QHeaderView* rowHeader = grid->verticalHeader();
    int needed = 2 * grid->frameWidth();
    if (!rowHeader->isHidden())
        needed += std::max(rowHeader->minimumWidth(), rowHeader->sizeHint().width());
    for (int col = 0; col < grid->columnCount(); ++col) {
        if (!grid->isColumnHidden(col))
            needed += grid->columnWidth(col);
    }
    // Room for the vertical scroll bar, which comes as soon as the rows outgrow the grid.
    if (grid->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        needed += grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int frame = std::max(0, frameGeometry().width() - width());
    // What the screen leaves beside the window with its frame. With 900 pixels needed, a grid of
    // 700 and room for 150, the window grows by 150 and the grid scrolls for the rest. Without a
    // screen the room is 0 and nothing grows.
    const int room = screen ? screen->availableGeometry().width() - frame - width() : 0;
    const int widen = std::min(needed - grid->width(), room);
    if (widen <= 0)
        return;
    // Grid and window grow by the same amount, so the margin beside the grid stays.
    grid->resize(grid->width() + widen, grid->height());
    resize(width() + widen, height());
    ui::centreOnScreen(this);
}

// Edit mode ends before the window opens, and stays off even when the opening fails; the user has
// to give the password again.
bool RegisterWindow::openWindow(const QString& command) {
    setEditing(false);
    return core::openWindow(command, this);
}

bool RegisterWindow::openWindow(const QString& command, const SheetRequest& request) {
    setEditing(false);
    return core::openWindow(command, this, request);
}

bool RegisterWindow::openGraph(GraphKind kind, grid::DataControl& data, const QString& scheme) {
    setEditing(false);
    return core::openWindow(window::Graph, this, GraphRequest{kind, &data, g_CounterName, scheme});
}

void RegisterWindow::editComments(Mode mode, grid::DataControl& data) {
    setEditing(false);
    // Without a current record the editor gets a null recordset. Otherwise it gets the register's
    // own one, so sync afterwards brings the control in line with what the editor did to it.
    ShowCommentEditor(mode, data.hasCurrentRecord() ? data.recordset() : nullptr, this);
    data.sync();
}

} // namespace core
