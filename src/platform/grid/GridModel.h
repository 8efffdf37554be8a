#pragma once

#include "platform/grid/GridColumn.h"

#include "platform/db/Recordset.h"

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace grid {

class DataControl;
class DataGrid;

// The rows a DataGrid shows. Bound: the rows of a data control's recordset, read when painted through
// a clone kept for reading, so the data control's current record never moves while the grid paints;
// the rows read last are kept (a few thousand, however many the recordset has), so a row is read once
// while the grid stays near it. Unbound: a fixed number of rows whose cells the grid's ClassicRead and
// ClassicWrite serve.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(DataGrid* grid);
    ~GridModel() override;

    const QList<GridColumn>& columns() const { return m_columns; }
    void setColumns(const QList<GridColumn>& columns);
    void setColumn(int i, const GridColumn& column);
    void setColumnLocked(int i, bool locked);

    // Takes effect at the next reload.
    void bind(DataControl* data);
    void setUnboundRows(int rows);
    bool isBound() const { return m_data != nullptr; }
    // Takes the data control's rows afresh (a refresh, rows added or deleted).
    void reload();
    // Forgets what was read; cells are read again as they are painted.
    void dropCache();

    // What a cell holds: a field value, or what UnboundColumnFetch / ClassicRead gives.
    QVariant value(int row, int col) const;
    QString displayText(int col, const QVariant& value) const;
    QString editText(const QVariant& value) const;
    Qt::Alignment alignment(int col, const QVariant& value) const;
    bool showsPicture(int col, const QVariant& value) const;
    db::Bookmark bookmark(int row) const;
    // Writes a cell the user typed: through the recordset (so its column rules apply) or ClassicWrite.
    // Throws err::AppError when the value is refused.
    void writeCell(int row, int col, const QString& text);
    quint64 rowReads() const { return m_rowReads; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        db::Bookmark bookmark;
        QVariantList values; // by column; unbound columns hold nothing
    };
    // Rows kept in blocks of neighbours; the block read longest ago goes first.
    struct Block {
        std::vector<std::optional<Row>> rows;
        quint64 used = 0;
    };
    const Row& row(int r) const;
    std::optional<Row>& cachedRow(int r) const;
    Row readRow(int r) const;
    void placeReader(int r) const;
    void mapFields();
    bool editable(int col) const;

    DataGrid* m_grid;
    DataControl* m_data = nullptr;
    QList<GridColumn> m_columns;
    QList<int> m_fieldOf;    // by column: the recordset's field index, -1 when unbound or missing
    QList<bool> m_updatable; // by column: the recordset lets its field be written
    int m_unboundRows = 0;
    mutable std::unique_ptr<db::Recordset> m_reader;
    mutable int m_readerRow = -1; // the row the reader is on; -1 when unknown
    int m_rows = 0; // bound: the recordset's rows
    mutable std::unordered_map<int, Block> m_blocks;
    mutable quint64 m_clock = 0;
    mutable quint64 m_rowReads = 0;
};

} // namespace grid
