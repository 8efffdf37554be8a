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
};
QueryPlan planQuery(const QString& sql, const std::function<QString(const QString&)>& storedTableName);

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
