#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// How the recordsets read and search rows with SQL of their own around the program's text.
namespace db::detail {

// A query with the rowid of each base table appended to its select list, so that the rows it reads
// can be written back: "SELECT a.x, b.y FROM A a JOIN B b ..." reads as
// "SELECT a.x, b.y, a.rowid AS ..., b.rowid AS ... FROM ...". Queries whose rows are not rows of
// tables (DISTINCT, GROUP BY, aggregates, compound selects, sub-selects in FROM) get no rowids and
// stay read-only.
struct QueryPlan {
    QString sql;
    QStringList tables; // base table of each appended rowid column, in order
    // Every row is made of rows of those tables alone: the FROM clause names only stored tables and
    // no sub-select stands among the selected columns, so the rowids lead back to every value.
    bool keyed = false;
    bool ordered = false; // the query has an ORDER BY of its own
};
QueryPlan planQuery(const QString& sql, const std::function<QString(const QString&)>& storedTableName);

// Statements that read only the appended rowids of a plan's rows, in the plan's order where the engine
// runs them the plan's way: the caller compares the engine's plans and takes the first that matches.
// The plan itself as a sub-select, then, for a query without an ORDER BY, the same in the order of the
// first table's rowids, which keeps the engine from reading the keys out of an index in its own order.
QStringList keyQueries(const QueryPlan& plan);

// Find criteria made into "SELECT (<criteria>)": each field the criteria name becomes a numbered
// parameter bound to the row's value (text fields keep comparing without regard to case), the
// caller's ? parameters come first.
struct CriteriaPlan {
    QString sql;
    int userParams = 0;
    std::vector<int> fieldOfParam; // field index of parameter userParams + 1 + i
};
CriteriaPlan planCriteria(const QString& criteria, const std::function<int(const QString&)>& fieldIndex,
                          const std::function<bool(int)>& isText);

} // namespace db::detail
