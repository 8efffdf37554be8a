#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace grid {

// How one cell or row is painted. Colours left invalid and bold left unset keep the grid's own.
struct CellStyle {
    QColor background{};
    QColor foreground{};
    std::optional<bool> bold{};

    // Takes over what the other style sets.
    void merge(const CellStyle& other) {
        if (other.background.isValid())
            background = other.background;
        if (other.foreground.isValid())
            foreground = other.foreground;
        if (other.bold)
            bold = other.bold;
    }
    bool isPlain() const { return !background.isValid() && !foreground.isValid() && !bold; }
};

// An entry of a column's drop-down list while a cell is edited.
struct ValueItem {
    QVariant value{};
    QString display{};
};

// One column of a DataGrid (every member has a default, so designated initialisers may name any few).
// A column without a data field is unbound: in bound mode its cells come
// from UnboundColumnFetch, in unbound mode every column is served by ClassicRead/ClassicWrite.
struct GridColumn {
    QString dataField{};
    QString caption{};
    QString numberFormat{}; // a text::formatValue mask; empty shows the general form
    int width = 0;          // pixels; 0 keeps the grid's default
    bool visible = true;
    bool locked = false;          // its cells cannot be edited
    Qt::Alignment alignment = {}; // empty: numbers to the right, the rest to the left
    // When set, a cell whose value reads pictureValue shows this picture and any other value nothing.
    QIcon picture{};
    QString pictureValue = QStringLiteral("-1");
    bool fetchStyle = false; // FetchCellStyle is asked for each painted cell of the column
    QList<ValueItem> valueItems{};

    bool isUnbound() const { return dataField.isEmpty(); }
    bool hasPicture() const { return !picture.isNull(); }
};

} // namespace grid
