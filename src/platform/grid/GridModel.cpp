/*
 * Serves a table view's cells either from a recordset clone, read lazily and cached in blocks, or
 * from the grid's callbacks. bind() only stores the data control; reload() then makes the clone,
 * counts the rows and lets mapFields() tie columns to field indexes. value() is the way into a
 * cell, and the text, alignment and picture methods work on the value handed to them. writeCell()
 * edits the data control's own recordset and then drops the cache. AppErrors met while reading are
 * reported to the grid, whereas those from writing reach the caller.
 */
#include "platform/grid/GridModel.h"

#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/TypedValue.h"
#include "platform/text/Text.h"

#include <algorithm>

namespace grid {

namespace {
// 64 blocks of 64 rows keep at most 4096 rows in memory.
constexpr int kBlockRows = 64;
constexpr size_t kCachedBlocks = 64;
} // namespace

GridModel::GridModel(DataGrid* grid) : QAbstractTableModel(grid), m_grid(grid) {}

GridModel::~GridModel() = default;

void GridModel::setColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    mapFields();
    endResetModel();
}

void GridModel::setColumn(int i, const GridColumn& column) {
    // Cached values are stored by column position, so a new field makes them stale; other changes
    // need only a repaint.
    const bool fieldChanged = m_columns.at(i).dataField != column.dataField;
    m_columns[i] = column;
    if (fieldChanged) {
        mapFields();
        dropCache();
    }
    emit headerDataChanged(Qt::Horizontal, i, i);
    emit dataChanged(index(0, i), index(rowCount() - 1, i));
}

void GridModel::setColumnLocked(int i, bool locked) {
    // No signal is needed for flags(), which asks editable() afresh on each call.
    m_columns[i].locked = locked;
}

void GridModel::bind(DataControl* data) {
    m_data = data;
    m_unboundRows = 0;
}

void GridModel::setUnboundRows(int rows) {
    beginResetModel();
    m_data = nullptr;
    m_reader.reset();
    m_blocks.clear();
    m_rows = 0;
    m_unboundRows = qMax(0, rows);
    mapFields();
    endResetModel();
}

void GridModel::reload() {
    beginResetModel();
    m_rowReads = 0;
    m_blocks.clear();
    m_rows = 0;
    m_reader.reset();
    db::Recordset* rs = m_data ? m_data->recordset() : nullptr;
    // The row count is taken last, so a failed clone or count leaves a model with no rows and no
    // reader. The count then stands until the next reload().
    try {
        if (rs) {
            m_reader = rs->clone();
            m_readerRow = -1;
            m_rows = rs->recordCount();
        }
    } catch (const err::AppError& e) {
        m_reader.reset();
        m_grid->reportPaintFailure(e.number(), e.description());
    }
    mapFields();
    endResetModel();
}

void GridModel::dropCache() {
    if (m_data && m_data->recordset()) {
        // A fresh reader sees the rows as the recordset holds them now.
        try {
            m_reader = m_data->recordset()->clone();
            m_readerRow = -1;
        } catch (const err::AppError& e) {
            m_grid->reportPaintFailure(e.number(), e.description());
        }
    }
    // The row count is kept; only cell contents are forgotten. If cloning failed above, the
    // previous reader stays in use.
    m_blocks.clear();
    m_rowReads = 0;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void GridModel::mapFields() {
    m_fieldOf.clear();
    m_updatable.clear();
    db::Recordset* rs = m_data ? m_data->recordset() : nullptr;
    for (const GridColumn& column : m_columns) {
        // Both lists gain one entry per column, in column order. A field name the recordset does
        // not know is reported and stays at -1, so its cells read as empty.
        int field = -1;
        if (rs && !column.isUnbound()) {
            field = rs->fieldIndex(column.dataField);
            if (field < 0)
                m_grid->reportPaintFailure(err::ItemNotFound, err::description(err::ItemNotFound));
        }
        m_fieldOf.append(field);
        // A field index of 0 or more implies a recordset, so rs is not touched when it is null.
        m_updatable.append(field >= 0 && rs->fieldUpdatable(field));
    }
}

// Painting reads rows top to bottom: a short step from the reader's row is cheaper than counting
// positions from the first row.
void GridModel::placeReader(int r) const {
    const int step = r - m_readerRow;
    // The relative move is taken when it is no longer than the way from the first row. From row
    // 100, row 60 is a move of -40, but row 10 would need -90 and is set by position instead.
    // Forward steps always qualify once the reader's row is known.
    if (m_readerRow >= 0 && qAbs(step) <= r) {
        if (step != 0)
            m_reader->move(step);
    } else {
        m_reader->setAbsolutePosition(r);
    }
    m_readerRow = r;
}

GridModel::Row GridModel::readRow(int r) const {
    ++m_rowReads;
    Row read;
    // Each column gets a slot, and those without a field keep an empty value, so values can be
    // indexed by column.
    read.values.resize(m_columns.size());
    placeReader(r);
    read.bookmark = m_reader->bookmark();
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_fieldOf.at(c) >= 0)
            read.values[c] = m_reader->value(m_fieldOf.at(c));
    }
    return read;
}

std::optional<GridModel::Row>& GridModel::cachedRow(int r) const {
    // Row 200 falls in block 3 (200 / 64), slot 8 (200 % 64).
    const int block = r / kBlockRows;
    auto found = m_blocks.find(block);
    if (found == m_blocks.end()) {
        // At the limit the block with the lowest clock value, the one used longest ago, is erased.
        // A reference returned earlier into that block dies with it, so callers must not hold one
        // across another row lookup.
        if (m_blocks.size() >= kCachedBlocks) {
            m_blocks.erase(std::min_element(m_blocks.begin(), m_blocks.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
        }
        found = m_blocks.emplace(block, Block{std::vector<std::optional<Row>>(kBlockRows), 0}).first;
    }
    found->second.used = ++m_clock;
    return found->second.rows[size_t(r % kBlockRows)];
}

const GridModel::Row& GridModel::row(int r) const {
    std::optional<Row>& slot = cachedRow(r);
    if (!slot) {
        try {
            slot = m_reader ? readRow(r) : Row();
        } catch (const err::AppError& e) {
            // The empty row is cached, so a failing row is not read and reported again at each
            // repaint. The reader may have stopped anywhere, so -1 forces the next read to place
            // it by absolute position.
            slot = Row();
            m_readerRow = -1;
            m_grid->reportPaintFailure(e.number(), e.description());
        }
    }
    return *slot;
}

db::Bookmark GridModel::bookmark(int r) const {
    if (!isBound() || r < 0 || r >= rowCount())
        return {};
    return row(r).bookmark;
}

QVariant GridModel::value(int r, int col) const {
    if (r < 0 || r >= rowCount() || col < 0 || col >= columnCount())
        return {};
    QVariant v;
    if (!isBound()) {
        if (m_grid->ClassicRead)
            m_grid->paintCall([&] { m_grid->ClassicRead(r, col, v); });
    } else if (m_columns.at(col).isUnbound()) {
        if (m_grid->UnboundColumnFetch) {
            // Fetching the bookmark reads the whole row unless it is cached, even when just an
            // unbound column is wanted.
            const db::Bookmark b = bookmark(r);
            m_grid->paintCall([&] { m_grid->UnboundColumnFetch(b, r, col, v); });
        }
    } else {
        const Row& read = row(r);
        // A row whose read failed has no values at all, and its cells come out empty.
        if (col < read.values.size())
            v = read.values.at(col);
    }
    return v;
}

static bool isNumber(const QVariant& v) {
    const int type = v.typeId();
    return text::isWholeNumberType(type) || type == QMetaType::Float || type == QMetaType::Double;
}

QString GridModel::displayText(int col, const QVariant& v) const {
    const GridColumn& column = m_columns.at(col);
    if (column.hasPicture())
        return {};
    if (column.numberFormat.isEmpty())
        return text::general(v);
    // A number typed into an unbound cell is text; it shows in the column's format all the same.
    if (v.typeId() == QMetaType::QString && text::isNumeric(v.toString()) &&
        column.numberFormat.compare(text::ShortDateFormat, Qt::CaseInsensitive) != 0)
        return text::format(text::val(v.toString()), column.numberFormat);
    return text::formatValue(v, column.numberFormat);
}

QString GridModel::editText(const QVariant& v) const {
    return text::general(v);
}

Qt::Alignment GridModel::alignment(int col, const QVariant& v) const {
    const Qt::Alignment set = m_columns.at(col).alignment;
    if (set != Qt::Alignment())
        return set;
    // The value's type decides, not its text: a string holding digits goes left unless the column
    // sets an alignment.
    return (isNumber(v) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

bool GridModel::showsPicture(int col, const QVariant& v) const {
    const GridColumn& column = m_columns.at(col);
    // A null value shows no picture, whatever pictureValue is.
    return column.hasPicture() && !v.isNull() && text::general(v) == column.pictureValue;
}

bool GridModel::editable(int col) const {
    const GridColumn& column = m_columns.at(col);
    if (!m_grid->allowUpdate() || column.locked)
        return false;
    if (!isBound())
        return true;
    // In bound mode a column without a field has false here, so its cells cannot be edited.
    return m_updatable.at(col);
}

void GridModel::writeCell(int r, int col, const QString& typed) {
    if (!isBound()) {
        if (m_grid->ClassicWrite)
            m_grid->ClassicWrite(r, col, typed);
        // The whole row is announced, so cells that ClassicWrite changed beside the typed one are
        // read again too.
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
        return;
    }
    db::Recordset* rs = m_data->recordset();
    const int field = m_fieldOf.at(col);
    if (!rs || field < 0)
        throw err::AppError(err::ItemNotFound);
    // The write moves the data control's current record to this row, unlike painting, which moves
    // the clone.
    if (rs->absolutePosition() != r)
        rs->setAbsolutePosition(r);
    rs->edit();
    try {
        setTypedValue(*rs, field, typed);
        rs->update();
    } catch (...) {
        // The pending edit is cancelled before the error goes on, so a refused value does not
        // leave the recordset in edit mode.
        rs->cancelUpdate();
        throw;
    }
    dropCache();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    if (parent.isValid())
        return 0;
    return isBound() ? m_rows : m_unboundRows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.column(), value(index.row(), index.column()));
    case Qt::EditRole:
        return editText(value(index.row(), index.column()));
    case Qt::DecorationRole: {
        if (showsPicture(index.column(), value(index.row(), index.column())))
            return m_columns.at(index.column()).picture;
        return {};
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment(index.column(), value(index.row(), index.column())));
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and other roles fall through to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns.at(section).caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace grid
