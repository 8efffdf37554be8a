/*
 * Builds the SQL of the slide and set lists and works out the texts and flags that go with them.
 * Where Null must not pass for 0, a stored value becomes an optional whole number before it is
 * compared. The sign of the slide number tells the two slide lists apart: reference slides are
 * above 0, test slides below.
 */
#include "slides/RefSlidesLogic.h"

#include "platform/text/Text.h"
#include "slides/SlideSetLogic.h"

#include <QComboBox>

namespace slides {

namespace {

// Rules refs and slide numbers come from the data file, never from typing: they may be written into
// the query text.
QString wholeNumber(const QVariant& v) {
    return text::general(static_cast<double>(text::cLng(v)));
}

// Starts with " and", so it must follow a where clause; both list queries have one on slideNo. For
// rules 3 the test list ends "where slideNo<0 and rules=3 order by slideID".
QString rulesClause(int rulesRef) {
    return rulesRef > 0 ? QStringLiteral(" and rules=") + wholeNumber(rulesRef) : QString();
}

std::optional<qint32> wholeValue(const QVariant& v) {
    if (IsNullValue(v))
        return std::nullopt;
    return text::cLng(v);
}

} // namespace

QString RefSlideListQuery(int rulesRef, bool orderById) {
    return QStringLiteral("Select * from slides where slideNo>0") + rulesClause(rulesRef) +
           (orderById ? QStringLiteral(" order by slideid") : QStringLiteral(" order by slideno"));
}

QString TestSlideListQuery(int rulesRef) {
    return QStringLiteral("Select * from slides where slideNo<0") + rulesClause(rulesRef) +
           QStringLiteral(" order by slideID");
}

QString SetListQuery(const QVariant& slideNo) {
    // In SQL a comparison with Null is not true for any row, so "slideno=Null" matches nothing yet
    // stays a complete statement.
    return QStringLiteral("Select * from SlideSets where slideno=") +
           (IsNullValue(slideNo) ? QStringLiteral("Null") : wholeNumber(slideNo));
}

bool IsActiveSet(const QVariant& nextSet, const QVariant& setNo, bool useLatestLRV) {
    // With next set 4, set 3 is active under useLatestLRV and set 1 otherwise. A Null next set
    // leaves set 1 active without the flag and no set with it.
    const std::optional<qint32> n = wholeValue(nextSet);
    if (n && *n == 1)
        return true;
    const std::optional<qint32> set = wholeValue(setNo);
    if (!set)
        return false;
    if (!useLatestLRV)
        return *set == 1;
    return n && *set == *n - 1;
}

QString SetNoText(const QVariant& setNo) {
    const QString shown = text::formatValue(setNo, QStringLiteral("@"));
    return shown == QStringLiteral("0") ? QStringLiteral("Initial") : shown;
}

QVariant SuitabilityCell(const QVariant& suitability, const QVariant& suitPC) {
    const QString code = text::formatValue(suitability, QStringLiteral("@"));
    // The code is compared as text, so a Null or a value such as 1.5 is turned away instead of
    // being converted to a code.
    if (code != QStringLiteral("0") && code != QStringLiteral("1") && code != QStringLiteral("2"))
        return {};
    return FormatSuitabilityText(static_cast<qint16>(code.toInt()),
                                 text::formatValue(suitPC, QStringLiteral("0.0")));
}

std::optional<QString> RulesNameOf(const QComboBox& rulesList, const QVariant& rules) {
    const std::optional<qint32> ref = wholeValue(rules);
    if (!ref)
        return std::nullopt;
    for (int i = 1; i < rulesList.count(); ++i) {
        if (rulesList.itemData(i).toLongLong() == *ref)
            return rulesList.itemText(i);
    }
    return std::nullopt;
}

bool IsTrue(const QVariant& v) {
    return !IsNullValue(v) && text::cBool(v);
}

} // namespace slides
