#pragma once

#include <QString>
#include <QVariant>
#include <optional>

class QComboBox;

// What the reference slide bank and the test slide list compute without a window: their list
// queries, the active set of a slide and the texts of the set list's unbound cells.
namespace slides {

// The bank's slide list: reference slides (positive numbers) of one counting rules (rulesRef > 0) or
// of all rules, ordered by Slide ID or by Slide No.
QString RefSlideListQuery(int rulesRef, bool orderById);
// The test slide list: test slides (negative numbers) of one counting rules or all, by Slide ID.
QString TestSlideListQuery(int rulesRef);
// The sets of a slide (no sort clause); a Null slide number gives a query without rows.
QString SetListQuery(const QVariant& slideNo);

// Whether a set supplies the slide's reference values: every set while the slide's next set is 1,
// else set 1, or the latest set (next set - 1) when the latest lab reference values are used.
bool IsActiveSet(const QVariant& nextSet, const QVariant& setNo, bool useLatestLRV);

// The set list's "Set No" cell: "Initial" for set 0, else the number as text.
QString SetNoText(const QVariant& setNo);
// The set list's "Suitability" cell: the suitability text of code 0, 1 or 2; Null for anything else.
QVariant SuitabilityCell(const QVariant& suitability, const QVariant& suitPC);

// The text of the first rules entry after "(All)" whose item data is the rules ref; none when no
// entry has it.
std::optional<QString> RulesNameOf(const QComboBox& rulesList, const QVariant& rules);

// Whether a stored value is Null (or missing).
inline bool IsNullValue(const QVariant& v) {
    return !v.isValid() || v.isNull();
}
// A stored Boolean: Null counts as False.
bool IsTrue(const QVariant& v);

} // namespace slides
