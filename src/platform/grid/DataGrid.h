#pragma once

#include "platform/grid/GridColumn.h"

#include "platform/errors/AppError.h"

#include "platform/db/Recordset.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <functional>

namespace grid {

// How the grids say a failure that the program knows more of (a full or failing disk, said with the file
// and what the data file holds): the program's error prompt installs it; without it an error is shown as
// it is.
using FailureWords = err::AppError (*)(const err::AppError& error);
void setFailureWords(FailureWords words);

class DataControl;
class GridDelegate;
class GridModel;

// The grid of the registers and lists. Bound mode shows the rows of a data control and keeps its
// current row in step with the control's current record, both ways; unbound mode shows a fixed
// number of rows whose cells ClassicRead and ClassicWrite serve. Windows handle its events by
// setting the callbacks below (named after the events). Painting never shows a dialog: a failing
// UnboundColumnFetch, FetchRowStyle or FetchCellStyle leaves the cell plain, and the first failure
// of the grid is reported once, after the painting, through Error (else a message box).
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // Bound mode over the data control's rows (null: no rows). Without columns of its own the grid
    // shows every field of the recordset, captioned with its name.
    void setDataSource(DataControl* data);
    DataControl* dataSource() const;
    // Unbound mode with a fixed number of rows.
    void setUnboundRowCount(int rows);
    int rowCount() const;

    void setColumns(const QList<GridColumn>& columns);
    int columnCount() const;
    const GridColumn& column(int i) const;
    void setColumn(int i, const GridColumn& column);
    void setColumnLocked(int i, bool locked);

    // Whether the user may edit cells (off by default).
    void setAllowUpdate(bool allow);
    bool allowUpdate() const { return m_allowUpdate; }
    // Opens the current cell for editing, when editing is allowed and the column not locked.
    void editCurrentCell();
    // True while a cell's editor is open.
    bool editActive() const { return state() == EditingState; }
    // Ends the open cell's edit as leaving the cell would: a changed cell is checked (BeforeColUpdate)
    // and written, its editor closes and AfterColUpdate follows. False when the entry was refused: its
    // editor stays open with the typed text.
    bool endEdit();

    // The current cell: row -1 when there is none.
    int row() const;
    int col() const;
    void setCol(int col);
    // Bound mode: the bookmark of the current row; empty when there is none.
    db::Bookmark bookmark() const;
    // The current cell's text; while it is being edited, the text in its editor.
    QString text() const;
    void setText(const QString& text);
    // Selects the whole text of the open cell's editor, so that typing replaces it.
    void selectText();
    // What the current cell / a cell holds (unbound cells are fetched).
    QVariant value() const;
    QVariant cellValue(int row, int col) const;
    QString cellText(int row, int col) const;

    // FetchRowStyle is asked for each painted row while this is on (off by default).
    void setFetchRowStyle(bool on) { m_fetchRowStyle = on; }
    // The style of the highlighted (current) row. A FetchRowStyle handler may change it; it applies
    // to the current row's cells painted after that.
    CellStyle& highlightStyle() { return m_highlight; }
    // On (default): the current row is highlighted as a whole; off: only the current cell is marked,
    // by a dotted border.
    void setRowHighlight(bool wholeRow);
    // On: empty rows, drawn as grid lines, fill the space below the last row (off by default).
    void setEmptyRows(bool on);

    // Forgets what was read and repaints: every visible cell is read again.
    void refresh();
    // Raises PostEvent(number) once the running event has finished.
    void postMsg(int number);
    // Rows read from the recordset since the grid last took or dropped its rows (a row the grid kept is
    // not read again).
    quint64 rowReads() const;

    std::function<void(int lastRow, int lastCol)> RowColChange;
    std::function<void(int col, bool& cancel)> BeforeColEdit;
    // Before an edited cell is written; cancel keeps the editor open with the typed text. text() and
    // setText() reach the editor's text meanwhile.
    std::function<void(int col, const QVariant& oldValue, bool& cancel)> BeforeColUpdate;
    std::function<void(int col)> AfterColUpdate;
    // A cell's edit has ended, its editor closed: written (after AfterColUpdate) or given up.
    std::function<void(int col)> AfterColEdit;
    std::function<void()> DblClick;
    // Any mouse button pressed on the cells; a right press first makes the row under the mouse current.
    std::function<void(Qt::MouseButton button, const QPoint& pos)> MouseDown;
    std::function<void(int number)> PostEvent;
    std::function<void(const db::Bookmark& bookmark, int row, int col, QVariant& value)> UnboundColumnFetch;
    std::function<void(const db::Bookmark& bookmark, int row, CellStyle& style)> FetchRowStyle;
    std::function<void(const db::Bookmark& bookmark, int row, int col, CellStyle& style)> FetchCellStyle;
    std::function<void(int row, int col, QVariant& value)> ClassicRead;
    std::function<bool(int row, int col, const QVariant& value)> ClassicWrite;
    // A failure the grid meets (a refused write, a failing handler); set handled to keep the grid's
    // own message box away.
    std::function<void(int number, const QString& description, bool& handled)> Error;

    // The grid's parts, for its model and delegate.
    GridModel* gridModel() const { return m_model; }
    CellStyle paintStyle(int row, int col, bool highlighted);
    template <class F> bool paintCall(F&& f);
    void reportPaintFailure(int number, const QString& description);
    void reportPaintFailure(const std::exception& e);
    void editorOpened(QWidget* editor, const QModelIndex& index, const QString& text);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void paintEvent(QPaintEvent* event) override;

private:
    template <class F> bool call(F&& f);
    void reportError(int number, const QString& description);
    void applyColumns();
    int captionWidth(const QString& caption) const;
    void onRefreshed();
    void onRowsChanged();
    void placeCurrent(bool always);
    void reportRowCol(bool always);
    void paintEmptyRows();
    bool commitEditor(QWidget* editor);
    void commitOpenEditor(QWidget* editor);
    bool settleEditor();
    int firstVisibleColumn() const;

    GridModel* m_model;
    GridDelegate* m_delegate;
    QPointer<DataControl> m_data;
    bool m_autoColumns = false;
    bool m_allowUpdate = false;
    bool m_fetchRowStyle = false;
    bool m_emptyRows = false;
    CellStyle m_highlight;
    bool m_following = false;
    int m_lastRow = -1;
    int m_lastCol = -1;
    QPointer<QWidget> m_editor;
    // A click on the current cell opens its editor once no double-click can follow it.
    QTimer* m_clickEdit;
    QPersistentModelIndex m_clickedIndex;
    QPersistentModelIndex m_editIndex;
    QString m_editText; // the editor's text when it opened or was last written
    bool m_committing = false;
    bool m_keepEditor = false;
    bool m_refused = false; // an update was refused in the event being handled
    int m_updatedCol = -1;  // AfterColUpdate is raised once the editor has closed
    bool m_paintFailureReported = false;
};

template <class F> bool DataGrid::paintCall(F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        reportPaintFailure(e);
    }
    return false;
}

} // namespace grid
