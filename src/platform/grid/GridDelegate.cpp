/*
 * Paints grid cells and opens, fills and reads their editors. The base class's paint() calls
 * initStyleOption(), which takes the value from the grid's model and the colours from the grid's
 * paintStyle(); paint() then adds the current-cell border. For an edit, createEditor() picks the
 * widget and setEditorData() fills it once and tells the grid through editorOpened(). Nothing is
 * written back from here, so the typed text has to be fetched with editorText().
 */
#include "platform/grid/GridDelegate.h"

#include "platform/grid/DataGrid.h"
#include "platform/grid/GridModel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

namespace grid {

namespace {
// Without the row highlight the current cell is marked by a dotted border, not filled.
bool marksCellOnly(const DataGrid* grid) {
    return grid->selectionBehavior() == QAbstractItemView::SelectItems;
}

// An editor does not take over the plain selection colours of a grid that marks its current cell.
QWidget* withUsualColours(QWidget* editor) {
    // The base class may create no editor, so null passes straight through.
    if (!editor)
        return editor;
    const QPalette usual = QApplication::palette(editor);
    QPalette colours = editor->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
            colours.setBrush(group, role, usual.brush(group, role));
    }
    editor->setPalette(colours);
    return editor;
}
} // namespace

GridDelegate::GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

// The base class would ask the model once per role; a cell is read and styled once per paint here.
void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    const GridModel* model = m_grid->gridModel();
    const int row = index.row();
    const int col = index.column();
    const QVariant value = model->value(row, col);
    option->index = index;
    option->displayAlignment = model->alignment(col, value);
    // A picture column whose value does not match takes the other branch, where displayText()
    // returns an empty string, so the cell stays blank.
    if (model->showsPicture(col, value)) {
        const QIcon& picture = model->columns().at(col).picture;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = picture;
        // The picture's first listed size is used; an icon that lists none keeps the size already
        // in the option.
        option->decorationSize = picture.availableSizes().value(0, option->decorationSize);
        option->decorationPosition = QStyleOptionViewItem::Top;
        option->decorationAlignment = Qt::AlignCenter;
    } else {
        option->features |= QStyleOptionViewItem::HasDisplay;
        option->text = model->displayText(col, value);
    }
    // This must come before the highlight is read below, so that paintStyle() is told the cell is
    // not highlighted.
    if (marksCellOnly(m_grid))
        option->state &= ~QStyle::State_Selected;
    const bool highlighted = option->state & QStyle::State_Selected;
    const CellStyle style = m_grid->paintStyle(row, col, highlighted);
    // The colour goes into the highlight role as well, so a styled cell keeps it while its row is
    // selected.
    if (style.background.isValid()) {
        option->backgroundBrush = style.background;
        option->palette.setColor(QPalette::Highlight, style.background);
    }
    if (style.foreground.isValid()) {
        option->palette.setColor(QPalette::Text, style.foreground);
        option->palette.setColor(QPalette::HighlightedText, style.foreground);
    }
    // An unset bold leaves the font alone, while an explicit false turns bold off.
    if (style.bold)
        option->font.setBold(*style.bold);
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    if (!marksCellOnly(m_grid) || index != m_grid->currentIndex())
        return;
    painter->save();
    painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. In a cell 100
    // pixels wide the rectangle is 97 wide from x = 1, so the border covers 1 to 98 and leaves a
    // pixel free on each side.
    painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    painter->restore();
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const GridColumn& column = m_grid->column(index.column());
    if (column.valueItems.isEmpty())
        return withUsualColours(QStyledItemDelegate::createEditor(parent, option, index));
    auto* list = new QComboBox(parent);
    withUsualColours(list);
    // The list must be editable: setEditorText() uses setEditText(), which has no effect on a
    // fixed list. Text outside the items can be typed too, and NoInsert keeps it from becoming an
    // entry.
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    for (const ValueItem& item : column.valueItems)
        list->addItem(item.display, item.value);
    return list;
}

// Only when the editor opens: repaints of the row while it is open must not undo what was typed.
void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The mark sits on the widget itself, so a newly created editor starts unfilled.
    if (editor->property("gridEditorFilled").toBool())
        return;
    editor->setProperty("gridEditorFilled", true);
    const GridModel* model = m_grid->gridModel();
    // The editor gets the general form of the value, not the column's number format.
    const QString text = model->editText(model->value(index.row(), index.column()));
    setEditorText(editor, text);
    m_grid->editorOpened(editor, index, text);
}

// The grid writes edited cells itself, after BeforeColUpdate has had its say.
void GridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

QString GridDelegate::editorText(const QWidget* editor) {
    if (auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->text();
    if (auto* list = qobject_cast<const QComboBox*>(editor))
        return list->currentText();
    return {};
}

void GridDelegate::setEditorText(QWidget* editor, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(text);
    else if (auto* list = qobject_cast<QComboBox*>(editor))
        list->setEditText(text);
}

} // namespace grid
