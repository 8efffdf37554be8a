#pragma once

#include <QStyledItemDelegate>

namespace grid {

class DataGrid;

// Paints a grid cell from one read of its value and one style request, and edits it in a line box
// (or a drop-down list where the column offers value items).
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DataGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    static QString editorText(const QWidget* editor);
    static void setEditorText(QWidget* editor, const QString& text);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    DataGrid* m_grid;
};

} // namespace grid
