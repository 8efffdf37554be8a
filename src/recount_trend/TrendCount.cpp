/*
 * Works out, checks and stores one proficiency count against the rows already in the register,
 * without touching any window. A caller reads the last row with LastTrendCountOf, bases the
 * proposed number and the order check on that result, calculates the values and hands them to
 * SaveTrendCount. Nothing is kept between calls, so the last count has to be read again once a row
 * has been added. Values travel as formatted text, so the figures stored are the figures shown.
 */
#include "recount_trend/TrendCount.h"

#include "core/procedures/Procedures.h"
#include "core/procedures/RuleWalks.h"
#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

namespace recount_trend {

namespace {

// A null and an unreadable value both give nullopt. A date with a time loses the time, so a count
// typed for the same day compares as equal and not as earlier.
std::optional<QDate> storedDate(const QVariant& value) {
    if (text::isNull(value))
        return std::nullopt;
    const QDate date = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

} // namespace

TrendQuery TrendListQuery(const QString& counter, const QVariant& schemeRef, const QVariant& rulesRef) {
    return {
        QStringLiteral("Select * from TrendData where Counter=? and Scheme=? and Rules=? order by CountNo"),
        {counter, schemeRef, rulesRef}};
}

TrendValues CalcTrendValues(const TrendEntry& entry, const db::Recordset* rows, int counterRecountMode) {
    TrendValues values;
    values.density =
        core::CountDensityText(text::val(entry.fibres), text::val(entry.fields), text::val(entry.area));
    // The order matters: the ESD is taken from the density text, and the PV from both texts, so
    // the PV can be recalculated from the rounded figures on screen.
    values.esd = core::TrendEsdText(values.density);
    values.pv = core::PerformanceValueOf(text::val(values.density), text::val(entry.refDensity),
                                         text::val(values.esd));
    if (rows) {
        const core::RollingMean6 rolling = core::CalcRollingMean6(*rows, {}, values.pv, counterRecountMode);
        values.total6 = rolling.total6;
        values.mean6 = rolling.mean6;
    }
    return values;
}

LastTrendCount LastTrendCountOf(const db::Recordset* rows) {
    LastTrendCount last;
    if (!rows || rows->recordCount() == 0)
        return last;
    // The clone has its own position, so going to the last row leaves the register's current row
    // alone.
    auto walk = rows->clone();
    walk->moveLast();
    last.any = true;
    const QVariant weekNo = walk->value(QStringLiteral("WeekNo"));
    // A last row without a number counts as 0, so the next number proposed is 0 + 1 = 1.
    last.countNo = text::isNull(weekNo) ? 0 : text::cInt(weekNo);
    last.date = storedDate(walk->value(QStringLiteral("DateCounted"))).value_or(text::EarliestDate);
    return last;
}

QString ProposedCountNo(const LastTrendCount& last, bool newYear) {
    if (!last.any || newYear)
        return QStringLiteral("1");
    // The sum is made as a double, so the largest int cannot overflow. A last number of 7 gives
    // "8".
    return text::general(double(last.countNo) + 1);
}

bool AsksForNewYear(const LastTrendCount& last, const QDate& today) {
    // Without the any test an empty register would ask too, because its default date lies in
    // another year.
    return last.any && last.date.year() != today.year();
}

TrendOrder CheckTrendOrder(const LastTrendCount& last, const QDate& date, int countNo, bool allowOutOfOrder,
                           const db::Recordset* rows) {
    if (date < last.date)
        return TrendOrder::DateBeforeLast;
    // The date is not before the last one here, so a different year is a later year, in which the
    // numbers may start again at 1.
    if (date.year() != last.date.year() || !rows || rows->recordCount() == 0)
        return TrendOrder::Accepted;
    if (!allowOutOfOrder) {
        // With a last number of 12, 11 is below the last, 12 is a duplicate and 15 is accepted.
        if (countNo < last.countNo)
            return TrendOrder::NumberBelowLast;
        return countNo == last.countNo ? TrendOrder::DuplicateNumber : TrendOrder::Accepted;
    }
    // Out of order, only a taken number is refused: 5 is accepted after 12 unless a row of that
    // year already has 5.
    auto search = rows->clone();
    search->findLast(QStringLiteral("WeekNo=? and year(DateCounted)=?"), {countNo, date.year()});
    return search->noMatch() ? TrendOrder::Accepted : TrendOrder::DuplicateNumber;
}

std::optional<QDate> TypedDate(const QString& typed) {
    QString date = typed;
    // The expansion works on a copy, so the caller keeps the text as typed.
    const QVariant expanded = core::ExpandTwoDigitYear(date);
    if (text::isNull(expanded))
        return std::nullopt;
    return text::parseDate(expanded.toString());
}

void SaveTrendCount(db::Recordset& rows, const TrendEntry& entry, const TrendValues& values,
                    const QString& counter, const QVariant& schemeRef, const QVariant& rulesRef) {
    // The date is checked before addNew, so a bad date leaves no pending row to cancel.
    const std::optional<QDate> date = TypedDate(entry.dateCounted);
    if (!date)
        throw err::AppError(err::TypeMismatch);
    rows.addNew();
    try {
        rows.setValue(QStringLiteral("Counter"), counter);
        rows.setValue(QStringLiteral("Scheme"), schemeRef);
        rows.setValue(QStringLiteral("WeekNo"), text::cInt(text::val(entry.countNo)));
        rows.setValue(QStringLiteral("SlideID"), entry.slideId);
        rows.setValue(QStringLiteral("DateCounted"), *date);
        rows.setValue(QStringLiteral("NoOfFields"), text::val(entry.fields));
        rows.setValue(QStringLiteral("Fibres"), text::val(entry.fibres));
        rows.setValue(QStringLiteral("Density"), text::val(values.density));
        rows.setValue(QStringLiteral("RefDensity"), text::val(entry.refDensity));
        rows.setValue(QStringLiteral("ESD"), text::val(values.esd));
        rows.setValue(QStringLiteral("PV"), text::val(values.pv));
        rows.setValue(QStringLiteral("Rules"), rulesRef);
        // An empty mean6 means there was no full window; the field is then left unset and holds no
        // misleading number.
        if (!values.mean6.isEmpty())
            rows.setValue(QStringLiteral("Mean6"), text::val(values.mean6));
        rows.setValue(QStringLiteral("Area"), text::val(entry.area));
        rows.update();
    } catch (...) {
        rows.cancelUpdate();
        throw;
    }
}

} // namespace recount_trend
