#include "platform/grid/DataGrid.h"

#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/GridDelegate.h"
#include "platform/grid/GridModel.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace grid {

namespace {

struct Failure {
    int number;
    QString description;
};

FailureWords g_failureWords = nullptr;

Failure describe(const std::exception& e) {
    if (auto* app = dynamic_cast<const err::AppError*>(&e)) {
        const err::AppError said = g_failureWords ? g_failureWords(*app) : *app;
        return {said.number(), said.description()};
    }
    return {0, QString::fromLocal8Bit(e.what())};
}

// Keys that only change what the next key means; pressed in a cell's editor (to select its text or
// type a capital) they leave the cell where it is.
bool isShiftKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

void setFailureWords(FailureWords words) {
    g_failureWords = words;
}

// A handler's failure outside painting is shown at once; the grid goes on.
template <class F> bool DataGrid::call(F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        const Failure failure = describe(e);
        reportError(failure.number, failure.description);
    }
    return false;
}

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent), m_model(new GridModel(this)), m_delegate(new GridDelegate(this)),
      m_clickEdit(new QTimer(this)) {
    m_clickEdit->setSingleShot(true);
    connect(m_clickEdit, &QTimer::timeout, this, [this] {
        if (m_clickedIndex.isValid() && m_clickedIndex == currentIndex() && state() != EditingState)
            edit(currentIndex(), AllEditTriggers, nullptr);
    });
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(AnyKeyPressed | EditKeyPressed | SelectedClicked);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(true);
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataSource(DataControl* data) {
    if (m_data)
        disconnect(m_data, nullptr, this, nullptr);
    m_data = data;
    if (data) {
        connect(data, &DataControl::refreshed, this, &DataGrid::onRefreshed);
        connect(data, &DataControl::rowsChanged, this, &DataGrid::onRowsChanged);
        connect(data, &DataControl::repositioned, this, [this] { placeCurrent(false); });
        connect(data, &QObject::destroyed, this, [this] { setDataSource(nullptr); });
        // The grid keeps the rows it read (its reader shares them) until it goes itself.
        connect(data, &DataControl::releasing, this, [this] {
            disconnect(m_data, nullptr, this, nullptr);
            m_data = nullptr;
            m_model->bind(nullptr);
        });
    }
    m_model->bind(data);
    onRefreshed();
}

DataControl* DataGrid::dataSource() const {
    return m_data;
}

void DataGrid::setUnboundRowCount(int rows) {
    if (m_data)
        disconnect(m_data, nullptr, this, nullptr);
    m_data = nullptr;
    m_model->setUnboundRows(rows);
    applyColumns();
    placeCurrent(false);
}

int DataGrid::rowCount() const {
    return m_model->rowCount();
}

void DataGrid::setColumns(const QList<GridColumn>& columns) {
    m_autoColumns = false;
    m_model->setColumns(columns);
    applyColumns();
    placeCurrent(false);
}

int DataGrid::columnCount() const {
    return m_model->columnCount();
}

const GridColumn& DataGrid::column(int i) const {
    return m_model->columns().at(i);
}

void DataGrid::setColumn(int i, const GridColumn& column) {
    m_model->setColumn(i, column);
    applyColumns();
}

void DataGrid::setColumnLocked(int i, bool locked) {
    m_model->setColumnLocked(i, locked);
}

// A column's width is its design width at the application font, never narrower than its caption
// (drawn bold while the current row highlights its section).
void DataGrid::applyColumns() {
    const QList<GridColumn>& columns = m_model->columns();
    for (int i = 0; i < columns.size(); ++i) {
        setColumnHidden(i, !columns.at(i).visible);
        if (columns.at(i).width > 0)
            setColumnWidth(i, std::max(ui::scaled(columns.at(i).width), captionWidth(columns.at(i).caption)));
    }
}

int DataGrid::captionWidth(const QString& caption) const {
    const QHeaderView* header = horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const QString& line : caption.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
}

void DataGrid::setAllowUpdate(bool allow) {
    m_allowUpdate = allow;
}

void DataGrid::editCurrentCell() {
    if (currentIndex().isValid())
        edit(currentIndex(), AllEditTriggers, nullptr);
}

int DataGrid::row() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

int DataGrid::col() const {
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

void DataGrid::setCol(int col) {
    if (row() >= 0 && col >= 0 && col < columnCount())
        setCurrentIndex(m_model->index(row(), col));
}

db::Bookmark DataGrid::bookmark() const {
    return m_model->bookmark(row());
}

QString DataGrid::text() const {
    if (m_editor)
        return GridDelegate::editorText(m_editor);
    return cellText(row(), col());
}

void DataGrid::setText(const QString& text) {
    if (m_editor)
        GridDelegate::setEditorText(m_editor, text);
}

void DataGrid::selectText() {
    if (auto* line = qobject_cast<QLineEdit*>(m_editor.data()))
        line->selectAll();
    else if (auto* list = qobject_cast<QComboBox*>(m_editor.data()); list && list->lineEdit())
        list->lineEdit()->selectAll();
}

QVariant DataGrid::value() const {
    return cellValue(row(), col());
}

QVariant DataGrid::cellValue(int row, int col) const {
    return m_model->value(row, col);
}

QString DataGrid::cellText(int row, int col) const {
    if (col < 0 || col >= columnCount())
        return {};
    return m_model->displayText(col, cellValue(row, col));
}

void DataGrid::setRowHighlight(bool wholeRow) {
    setSelectionBehavior(wholeRow ? SelectRows : SelectItems);
    if (wholeRow)
        return;
    // A marked cell is not filled: the selection colours are those of a plain cell (its editor keeps
    // the usual ones, see GridDelegate).
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setBrush(group, QPalette::Highlight, colours.brush(group, QPalette::Base));
        colours.setBrush(group, QPalette::HighlightedText, colours.brush(group, QPalette::Text));
    }
    setPalette(colours);
}

void DataGrid::setEmptyRows(bool on) {
    m_emptyRows = on;
    viewport()->update();
}

void DataGrid::refresh() {
    m_model->dropCache();
    viewport()->update();
}

void DataGrid::postMsg(int number) {
    QTimer::singleShot(0, this, [this, number] {
        if (PostEvent)
            call([&] { PostEvent(number); });
    });
}

quint64 DataGrid::rowReads() const {
    return m_model->rowReads();
}

// ---- following the data control

void DataGrid::onRefreshed() {
    db::Recordset* rs = m_data ? m_data->recordset() : nullptr;
    if (m_data && (m_autoColumns || m_model->columns().isEmpty())) {
        QList<GridColumn> columns;
        for (int i = 0; rs && i < rs->fieldCount(); ++i)
            columns.append({.dataField = rs->fieldName(i), .caption = rs->fieldName(i)});
        m_model->setColumns(columns);
        m_autoColumns = true;
    }
    m_model->reload();
    applyColumns();
    placeCurrent(rs != nullptr);
}

void DataGrid::onRowsChanged() {
    db::Recordset* rs = m_data ? m_data->recordset() : nullptr;
    int count = -1;
    if (rs)
        call([&] { count = rs->recordCount(); });
    if (count == m_model->rowCount()) {
        m_model->dropCache();
        placeCurrent(false);
        return;
    }
    m_model->reload();
    applyColumns();
    placeCurrent(true);
}

int DataGrid::firstVisibleColumn() const {
    for (int i = 0; i < columnCount(); ++i) {
        if (!isColumnHidden(i))
            return i;
    }
    return columnCount() > 0 ? 0 : -1;
}

// Puts the current cell on the data control's current record (unbound: where it was), in the
// column it was in, and raises RowColChange when it moved (or always, after the rows were replaced).
void DataGrid::placeCurrent(bool always) {
    int target = -1;
    if (m_data) {
        call([&] {
            if (m_data->hasCurrentRecord())
                target = m_data->recordset()->absolutePosition();
        });
    } else if (rowCount() > 0) {
        target = qBound(0, m_lastRow, rowCount() - 1);
    }
    int column = col() >= 0 ? col() : m_lastCol;
    if (column < 0 || column >= columnCount() || isColumnHidden(column))
        column = firstVisibleColumn();
    m_following = true;
    if (target >= 0 && target < rowCount() && column >= 0) {
        if (target != row() || column != col())
            setCurrentIndex(m_model->index(target, column));
    } else if (currentIndex().isValid()) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    }
    m_following = false;
    reportRowCol(always);
}

void DataGrid::reportRowCol(bool always) {
    const int r = row();
    const int c = col();
    if (!always && r == m_lastRow && c == m_lastCol)
        return;
    const int lastRow = std::exchange(m_lastRow, r);
    const int lastCol = std::exchange(m_lastCol, c);
    if (RowColChange)
        call([&] { RowColChange(lastRow, lastCol); });
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (m_following)
        return;
    db::Recordset* rs = m_data ? m_data->recordset() : nullptr;
    if (rs && current.isValid())
        call([&] {
            if (!m_data->hasCurrentRecord() || rs->bookmark() != m_model->bookmark(current.row())) {
                m_data->storePendingEdits();
                rs->setAbsolutePosition(current.row());
            }
        });
    reportRowCol(false);
}

// ---- editing

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // The view's own wait for a double-click would drop the keys typed meanwhile: a key typed before the
    // editor opens opens it at once, and the wait is the grid's.
    if (trigger == SelectedClicked) {
        if (!index.isValid() || !m_allowUpdate || !editTriggers().testFlag(trigger) ||
            !(m_model->flags(index) & Qt::ItemIsEditable))
            return false;
        m_clickedIndex = index;
        m_clickEdit->start(QApplication::doubleClickInterval());
        return true;
    }
    m_clickEdit->stop();
    const bool starting = index.isValid() && state() != EditingState && m_allowUpdate &&
                          (trigger == AllEditTriggers || editTriggers().testFlag(trigger));
    if (starting && BeforeColEdit) {
        bool cancel = false;
        if (!call([&] { BeforeColEdit(index.column(), cancel); }) || cancel)
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

void DataGrid::editorOpened(QWidget* editor, const QModelIndex& index, const QString& text) {
    m_editor = editor;
    m_editIndex = index;
    m_editText = text;
    m_keepEditor = false;
}

// Runs BeforeColUpdate on a changed cell and writes it; false leaves the editor open.
bool DataGrid::commitEditor(QWidget* editor) {
    if (GridDelegate::editorText(editor) == m_editText || !m_editIndex.isValid())
        return true;
    const int r = m_editIndex.row();
    const int c = m_editIndex.column();
    bool cancel = false;
    const QVariant old = m_model->value(r, c);
    if (BeforeColUpdate && (!call([&] { BeforeColUpdate(c, old, cancel); }) || cancel))
        return false;
    const QString typed = GridDelegate::editorText(editor);
    if (!call([&] { m_model->writeCell(r, c, typed); }))
        return false;
    m_editText = typed;
    m_updatedCol = c;
    return true;
}

void DataGrid::commitData(QWidget* editor) {
    // Another window taking the focus (the message of a refused cell, say) is no try to leave the cell.
    const QWidget* active = QApplication::activeWindow();
    if (editor == m_editor && active && active != window()) {
        m_keepEditor = true;
        return;
    }
    commitOpenEditor(editor);
}

void DataGrid::commitOpenEditor(QWidget* editor) {
    if (editor != m_editor || m_committing)
        return;
    // The same leaving of the cell can ask twice (focus out, then the click that moved it).
    if (m_refused) {
        m_keepEditor = true;
        return;
    }
    m_committing = true;
    const bool accepted = commitEditor(editor);
    m_committing = false;
    if (!accepted) {
        m_keepEditor = true;
        m_refused = true;
        QTimer::singleShot(0, this, [this] { m_refused = false; });
    }
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A message box shown while the cell is being checked takes the focus, and the lost focus asks to
    // close the editor; the check's answer decides that instead.
    if (editor == m_editor && m_committing)
        return;
    if (editor == m_editor && m_keepEditor && hint != QAbstractItemDelegate::RevertModelCache) {
        m_keepEditor = false;
        editor->setFocus();
        return;
    }
    m_keepEditor = false;
    const int edited = editor == m_editor && m_editIndex.isValid() ? m_editIndex.column() : -1;
    if (editor == m_editor)
        m_editor = nullptr;
    const int updated = std::exchange(m_updatedCol, -1);
    if (updated < 0) {
        QTableView::closeEditor(editor, hint);
        if (edited >= 0 && AfterColEdit)
            call([&] { AfterColEdit(edited); });
        return;
    }
    // AfterColUpdate and AfterColEdit come between closing the cell and moving on to the next.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (AfterColUpdate)
        call([&] { AfterColUpdate(updated); });
    if (AfterColEdit)
        call([&] { AfterColEdit(updated); });
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        const QModelIndex next =
            moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious, Qt::NoModifier);
        if (next.isValid())
            setCurrentIndex(next);
    }
}

// Settles an open editor before a click or key moves away from it; false when it must stay open.
bool DataGrid::settleEditor() {
    if (!m_editor)
        return true;
    commitOpenEditor(m_editor);
    if (!m_keepEditor)
        return true;
    m_keepEditor = false;
    if (m_editor)
        m_editor->setFocus();
    return false;
}

bool DataGrid::endEdit() {
    QWidget* editor = m_editor;
    if (!editor)
        return true;
    if (!settleEditor())
        return false;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

// ---- mouse and keys

void DataGrid::mousePressEvent(QMouseEvent* event) {
    m_clickEdit->stop();
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // The row under the mouse becomes current before whatever the press opens (a menu) acts on it.
        const QModelIndex index = indexAt(at);
        if (index.isValid() && index.row() != row() && settleEditor())
            setCurrentIndex(index);
        if (MouseDown)
            call([&] { MouseDown(event->button(), at); });
        return;
    }
    if (MouseDown)
        call([&] { MouseDown(event->button(), at); });
    if (!settleEditor())
        return;
    // Below the last row there is no cell to move to: the current row keeps its highlight.
    if (!indexAt(at).isValid())
        return;
    QTableView::mousePressEvent(event);
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    m_clickEdit->stop();
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && DblClick)
        call([&] { DblClick(); });
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (state() == EditingState && !isShiftKey(event->key()) && !settleEditor())
        return;
    QTableView::keyPressEvent(event);
}

// While a cell is being edited the keys belong to its editor: the window coming back after a message
// box (a refused entry, say) gives the focus to the grid, which hands it on to the open cell.
void DataGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (m_editor && m_editor->isVisible() && !m_committing)
        m_editor->setFocus(event->reason());
}

// Typing in a read-only grid searches nothing: a search would read every row.
void DataGrid::keyboardSearch(const QString&) {}

// ---- painting and failures

void DataGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (m_emptyRows && showGrid())
        paintEmptyRows();
}

// Lines of rows of the default height, in the grid's line colour, from the last row to the bottom.
void DataGrid::paintEmptyRows() {
    const int rows = rowCount();
    const int top = rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : 0;
    const int bottom = viewport()->height();
    const int step = verticalHeader()->defaultSectionSize();
    if (top >= bottom || step <= 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor line = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    QPainter p(viewport());
    p.setPen(QPen(line, 0, gridStyle()));
    int right = -1;
    for (int c = 0; c < columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        right = columnViewportPosition(c) + columnWidth(c) - 1;
        p.drawLine(right, top, right, bottom);
    }
    if (right < 0)
        return;
    for (int y = top + step - 1; y < bottom; y += step)
        p.drawLine(0, y, right, y);
}

CellStyle DataGrid::paintStyle(int row, int col, bool highlighted) {
    const bool rowStyle = m_fetchRowStyle && FetchRowStyle;
    const bool cellStyle = FetchCellStyle && m_model->columns().at(col).fetchStyle;
    CellStyle style;
    CellStyle own;
    if (rowStyle || cellStyle) {
        const db::Bookmark b = m_model->bookmark(row);
        if (rowStyle && !paintCall([&] { FetchRowStyle(b, row, style); }))
            return {};
        if (cellStyle && !paintCall([&] { FetchCellStyle(b, row, col, own); }))
            return {};
    }
    if (!highlighted) {
        style.merge(own);
        return style;
    }
    // The highlight replaces the row's colours; a cell's own colours stay visible on it.
    CellStyle lit = m_highlight;
    lit.merge(own);
    return lit;
}

void DataGrid::reportPaintFailure(int number, const QString& description) {
    if (m_paintFailureReported)
        return;
    m_paintFailureReported = true;
    QTimer::singleShot(0, this, [this, number, description] { reportError(number, description); });
}

void DataGrid::reportPaintFailure(const std::exception& e) {
    const Failure failure = describe(e);
    reportPaintFailure(failure.number, failure.description);
}

void DataGrid::reportError(int number, const QString& description) {
    bool handled = false;
    if (Error) {
        try {
            Error(number, description, handled);
        } catch (const std::exception&) {
            handled = false;
        }
    }
    if (!handled)
        ui::msgBox(description, ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Error ") + text::general(double(number)));
}

} // namespace grid
