#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// The rules of the counter register that need no window: its query and its computed cells.
namespace counters {

// The register query of one counter and one counting rules (rules 0: every rules): the counter's
// counts in no set or in a later set (never a slide's initial set 0), on slides that exist, in order
// of entry. The counter id is bound as the query's one parameter.
QString CountRegisterQuery(int rules);

// The status letters of a count, in this order: c (a comment), t (a trainee's count, bit 4),
// x (recounted later, bit 1), r (a recount, bit 2). A Null status gives no letter.
QString StatusLetters(const QVariant& comment, const QVariant& status);

// The month of a count's date as its abbreviated name ("Mar"); Null gives nothing.
QString MonthColumn(const QVariant& dateCounted);

} // namespace counters
