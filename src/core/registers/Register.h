#pragma once

#include "core/registers/WindowRegistry.h"
#include "platform/db/Recordset.h"
#include "platform/grid/GridColumn.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

enum class Mode;

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

// The registers and lists (slide lists, counter, recount and trend registers, counters and schemes
// lists, the data grid) are built on RegisterWindow and the helpers below. A new register adds only
// what is its own:
//
//   - Columns: the grid's columns (grid::GridColumn); commentColumn() gives the comment-sign column
//     (showCommentSigns() fills it, onCommentSign() says whether a double click hit a sign), and the grid is
//     bound with bindGrid(Table1, Data1) so that it lets go of the rows on closing. Computed cells come from
//     UnboundColumnFetch; rowAt(data, bookmark) gives a clone of the row so that painting never moves the
//     register's current record (commentSign(row) for the sign column).
//   - Query: the register's own record source, set on its data control and refreshed; the query text
//     binds what the user typed or chose (never spliced into the SQL).
//   - Colours: FetchCellStyle / FetchRowStyle handlers over rowAt(); colours by number from ui::qbColor
//   (platform/ui/Palette.h).
//   - Commands: addTool() on the toolbar made by makeToolbar() (picture resources/pictures/<key>.png;
//     addKeyTool() when one handler takes every toolbar key), or addPushButton() for a push button. A Command
//     says what it runs, which grid must have a current row, which registered window it opens (disabled until
//     that window exists) and any further condition. updateCommands() (call it from the grid's RowColChange)
//     sets every button's state; the Alt key of each command is the letter after '&' in its caption, Alt+C
//     always closes.
//   - Comments: the Comments command runs editComments(mode, data) (comment editor on the current row).
//   - Openers: a command that opens another window runs openWindow(command) (core::window::Graph,
//     core::window::Print, core::window::AddCount ...): grid editing ends, the window opens modally over
//     the register through the window registry, and the register refreshes afterwards if it must.
//     The print windows get a SheetRequest (registerSheet(), sheetRequest()), the graph window a
//     GraphRequest (openGraph()): what the window shows travels in the request.
//   - Counter list: loadCounters() fills it, nameChosenCounter() names the chosen counter for the
//     chart and the sheets.
//   - Filter lists: fillList() fills a counter, rules or scheme list with signals blocked and nothing
//     selected; onChoice() runs the handler only when an entry is chosen; removeListItem() takes an
//     entry out without moving the selection.
//   - Keys: every key is seen by the window before its controls and acted on when it is released, with
//     the shift keys held when it was pressed (Alt may be let go first): F1
//     opens the context help (setHelpContext in the constructor), Alt+letter runs an enabled command
//     or focuses a list (addAltFocus(label) for a label with a buddy, addAltKey for anything else),
//     Escape does not close the register.
//   - Edit mode: allowEditMode({grid, question, title, after}) turns on Ctrl+Shift+E (password, then
//     "Table is now in Edit Mode") and Ctrl+Shift+Delete (beep, question, delete the current row, move
//     to the next or else the previous, then the message `after` when given). setEditing(false) ends
//     it; openWindow() ends it too. Columns marked locked (joined and computed ones) stay read-only.
//   - Delete: after the recordset's deleteRow(), moveAfterDelete(data, order) moves as the register needs.
//   - Resize rule: setResizeRule({fixed twips, bottom row twips, place(gridHeight, bottomTop)}); the
//     window calls place while its client height exceeds the fixed part.
namespace core {

// A picture of resources/pictures by its name ("Add", "Note", "ActiveSet").
QIcon registerPicture(const QString& name);
// The comment sign: a note page.
QIcon NotePicture();

// The comment-sign column: no caption, locked, centred, the note picture where the cell reads -1.
grid::GridColumn commentColumn(int width);
// -1 for a row whose Comment is not Null, else Null.
QVariant commentSign(const db::Recordset& row);
// Shows in the grid's column col the comment sign of each row of the data control; a sign that cannot
// be read is left blank. The grid's other unbound columns stay empty.
void showCommentSigns(grid::DataGrid* grid, const grid::DataControl* data, int col);
// True when the grid's current cell is in column col and shows a comment sign.
bool onCommentSign(const grid::DataGrid& grid, int col);
// A clone of the data control's recordset on the row of the bookmark; the control's current record
// stays where it is. Throws err::AppError(NoCurrentRecord) without rows or bookmark.
std::unique_ptr<db::Recordset> rowAt(const grid::DataControl& data, const db::Bookmark& bookmark);

// A field of the data control's current record; throws err::AppError(NoCurrentRecord) without one.
QVariant currentValue(const grid::DataControl& data, const QString& field);
// Gives the data control its query and runs it (the first row becomes current).
void requery(grid::DataControl& data, const QString& query, const QVariantList& params = {});
// The end of an add dialog's OK once its row is stored: the register's rows are read again with the
// last (the newest) current, a failure reported under the OK's place code, and the dialog closes
// accepted.
void closeOnAddedRow(QDialog* dialog, int place, grid::DataControl& data);
// Remembers a register's choice of counting rules: "DefaultRules" in the settings and g_DefaultRules.
void rememberDefaultRules(int ref);
// The request for a register's sheet: its rows and the rules its list shows (the rules last chosen
// while the list shows none).
SheetRequest registerSheet(Sheet kind, const grid::DataControl& data, const QComboBox& rules);
// A request for a sheet with the heading the program holds: the laboratory and graticule area of the
// settings, the counter chosen last (name and microscope) and the rules chosen last.
SheetRequest sheetRequest(Sheet kind);

// An entry of a filter list.
struct ListEntry {
    QString text;
    QVariant data;
};
// Fills a filter list with signals blocked: the entries sorted by their text when sorted (letter case
// ignored), else in the order given; no entry is selected afterwards.
void fillList(QComboBox* list, QList<ListEntry> entries, bool sorted);

// A counter as the counter lists offer it.
struct CounterEntry {
    QString id;
    QVariant name;
    QVariant micNo;
    QVariant trainee;
};
// The counters of the data file by id (letter case aside), rows without an id left out: the current
// ones (a Current that is Null is not current), or with former every one.
QList<CounterEntry> ReadCounterList(db::Database& database, bool former);
// Takes an entry out of a list without a signal: the selected entry stays selected, and removing the
// selected entry leaves nothing selected (a list never moves its selection on its own).
void removeListItem(QComboBox* list, int index);
// Runs handler when the user or the program chooses an entry, never when the selection is cleared.
void onChoice(QComboBox* list, QObject* context, std::function<void()> handler);

// The window of a register or list. Derived windows build their controls in their constructor.
class RegisterWindow : public QDialog {
    Q_OBJECT
public:
    // A command of the register, shown as a toolbar button or a push button.
    struct Command {
        QString key;     // "Add", "Comments", "Graph", "Print", "Close" ...: the picture's name too
        QString caption; // "&Add": the letter after '&' is the command's Alt key
        QString tip{};
        std::function<void()> run{};
        grid::DataGrid* needsRow = nullptr; // enabled only while this grid has a current row
        QString opens{};                    // a window command: enabled only while it is registered
        std::function<bool()> when{};       // any further condition of the register
    };

    // What Ctrl+Shift+E and Ctrl+Shift+Delete work on.
    struct EditMode {
        grid::DataGrid* grid = nullptr;
        QString deleteQuestion; // "Delete highlighted count?"
        QString deleteTitle;    // "Delete count"
        QString afterDelete{};  // shown after a deletion (the program's title) when not empty
    };

    // The client area keeps fixedTwips for what is not grid; the bottom row stands bottomTwips above
    // the bottom. place gets the grid height and the bottom row's top, in pixels.
    struct ResizeRule {
        int fixedTwips = 0;
        int bottomTwips = 0;
        std::function<void(int gridHeight, int bottomTop)> place;
    };

    static constexpr int TwipsPerPixel = 15;

    RegisterWindow(const QString& name, const QString& caption, int helpContext, QWidget* parent);
    ~RegisterWindow() override;

    QToolBar* makeToolbar();
    QAction* addTool(QToolBar* toolbar, const Command& command);
    // A toolbar command whose button hands its key to onKey, the register's one toolbar handler
    // (command.run is not used).
    QAction* addKeyTool(QToolBar* toolbar, Command command, const std::function<void(const QString&)>& onKey);
    void addButton(QAbstractButton* button, const Command& command);
    // A push button named name for the command. Placed at place when it is given (a column of buttons
    // beside the grid, none of them the default of Enter but the one the window makes so); else a
    // layout places it.
    QPushButton* addPushButton(const char* name, const Command& command, const QRect& place = {});
    // Runs the command of the key when it is enabled; any other key does nothing.
    void runCommand(const QString& key);
    bool commandEnabled(const QString& key) const;
    // Sets the enabled state of every command.
    void updateCommands();

    // Alt+letter (whatever else is held) runs action.
    void addAltKey(QChar letter, std::function<void()> action);
    // Alt+the label's access letter focuses the label's buddy when it is enabled.
    void addAltFocus(QLabel* label);
    // A filter list with its label before it (the label's access letter focuses the list): the label
    // at `at`, a little lower so that the texts line up, and the list 60 pixels to its right.
    std::pair<QLabel*, QComboBox*> addLabelledList(const char* labelName, const QString& caption,
                                                   const char* listName, QPoint at);
    // The counter filter list, lblCounter "Cou&nter:" and CmbCounter, placed as addLabelledList does.
    std::pair<QLabel*, QComboBox*> addCounterList(QPoint at);

    void allowEditMode(EditMode mode);
    bool editing() const;
    void setEditing(bool on);

    // After the current record of the data control was deleted: makes the next row current (else the
    // previous) or, with PreviousFirst, the previous row (else the first); refreshes the control when
    // no row is left.
    enum class AfterDelete { NextFirst, PreviousFirst };
    static void moveAfterDelete(grid::DataControl& data, AfterDelete order);

    void setResizeRule(ResizeRule rule);
    // Places the controls by the resize rule for the present size.
    void applyResizeRule();
    // The window opens wide enough for every column of the grid to show without scrolling, as far as
    // the screen allows: the grid and the window widen by what the columns need beyond the grid's width.
    void openWideEnoughFor(grid::DataGrid* grid);

    // Ends grid editing and opens the registered window over the register; false when there is none.
    bool openWindow(const QString& command);
    // The same, handing the window the request for a sheet.
    bool openWindow(const QString& command, const SheetRequest& request);
    // Opens the graph window on the chart of kind over data, for the counter chosen in the register.
    bool openGraph(GraphKind kind, grid::DataControl& data, const QString& scheme = {});
    // Ends grid editing and opens the comment editor with g_Mode mode on the data control's current
    // record; the register's rows show the edited comment afterwards.
    void editComments(Mode mode, grid::DataControl& data);

    // Binds the grid to the data control; the grid lets go of the rows before the window closes them.
    void bindGrid(grid::DataGrid* grid, grid::DataControl* data);

    // Which counters a counter list offers.
    struct CounterListing {
        bool former = false; // the former counters too, not only the current ones
        QString allEntry{};  // an entry before the counters ("(All)") when not empty
        QString allName{};   // the counter name while that entry is chosen
    };
    // Fills the counter list with the counters by id, sorted, nothing chosen; each entry keeps its
    // counter's name, microscope and trainee mark for nameChosenCounter().
    void loadCounters(QComboBox* list, db::Database& database, const CounterListing& listing);
    // Names the counter chosen in the list for the chart and the sheets: g_CounterName, the name line
    // of g_Headings, g_MicroscopeNo and g_CounterIsTrainee.
    void nameChosenCounter(const QComboBox& list) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Entry {
        Command command;
        QPointer<QAction> action;
        QPointer<QAbstractButton> button;
        bool enabled() const;
    };
    const Entry* find(const QString& key) const;
    void addCommand(const Command& command, QAction* action, QAbstractButton* button);
    bool isOwnKey(int key, Qt::KeyboardModifiers modifiers) const;
    void keyReleased(int key, Qt::KeyboardModifiers modifiers);
    void EditModeOn();
    void DeleteHighlightedRow();
    void widenToColumns();

    QList<Entry> m_commands;
    QList<QPair<QChar, std::function<void()>>> m_altKeys;
    // The window's own keys that are down, with the shift keys held when each was pressed.
    QHash<int, Qt::KeyboardModifiers> m_pressedKeys;
    std::optional<EditMode> m_edit;
    ResizeRule m_resize;
    QPointer<grid::DataGrid> m_widthGrid;
    bool m_widened = false;
    QList<QPointer<grid::DataGrid>> m_grids;
    QList<CounterEntry> m_counters;
};

} // namespace core
