#pragma once

#include <QString>

namespace grid {
class DataControl;
}

namespace core {

// The two charts the graph window draws.
enum class GraphKind {
    CounterPerformance, // the counter register's counts: "Week No" periods, the HML line
    TrendAnalysis,      // the trend register's counts: "Count No", the scheme in the heading
};

// What a register hands the graph window: which chart, over which rows, of whom. The window reads
// nothing else of the register.
struct GraphRequest {
    GraphKind kind = GraphKind::CounterPerformance;
    // The register's data control: the chart reads its rows through a clone (or its record source
    // afresh, for a counter chart with out-of-order counts allowed) and puts its current row on a row
    // out of period order. It stays the register's, which outlives the window.
    grid::DataControl* data = nullptr;
    QString counterName; // the counter chosen in the register
    QString scheme;      // the trend register's scheme
};

} // namespace core
