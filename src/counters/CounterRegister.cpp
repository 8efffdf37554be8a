/*
 * Builds the query that lists a counter's counts with their slides, and turns the status and date
 * of a row into short column texts. The functions are independent of each other and keep no state.
 */
#include "counters/CounterRegister.h"

#include "platform/text/Text.h"

namespace counters {

// A count whose slide has no row drops out through the inner join, and so does one with set number
// 0 or below. A rules value under 1 means no filter by rules.
QString CountRegisterQuery(int rules) {
    QString q = QStringLiteral(
        "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides on "
        "countdata.slideno=Slides.slideno where (setno is null or setno>0) and counter=?");
    if (rules >= 1)
        q += QStringLiteral(" and rules=") + QString::number(rules);
    return q + QStringLiteral(" order by countno");
}

QString StatusLetters(const QVariant& comment, const QVariant& status) {
    QString letters;
    if (!text::isNull(comment))
        letters += QLatin1Char('c');
    if (text::isNull(status))
        return letters;
    // One letter for each bit, in fixed order: status 6 on a row with a comment gives "ctr".
    const qint32 bits = text::cLng(status);
    if (bits & 4)
        letters += QLatin1Char('t');
    if (bits & 1)
        letters += QLatin1Char('x');
    if (bits & 2)
        letters += QLatin1Char('r');
    return letters;
}

QString MonthColumn(const QVariant& dateCounted) {
    if (text::isNull(dateCounted))
        return {};
    // Text that parseDate refuses is tried again as an ISO date on its first ten characters, which
    // cuts off a time.
    const QDate date = dateCounted.typeId() == QMetaType::QString
                           ? text::parseDate(dateCounted.toString())
                                 .value_or(QDate::fromString(dateCounted.toString().left(10), Qt::ISODate))
                           : dateCounted.toDate();
    return date.isValid() ? text::formatDate(date, QStringLiteral("mmm")) : QString();
}

} // namespace counters
