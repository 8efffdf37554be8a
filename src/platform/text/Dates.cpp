/*
 * Reads dates from text and writes them as text, with the day before the month in the fixed forms.
 * Reading goes through parseDate, which tries three patterns in turn and leaves makeDate to judge
 * the numbers found. Writing by mask goes through formatDate, which cuts the mask into runs of one
 * letter and lets the length of each run choose between number, short name and full name. Text
 * that is no date gives an empty optional, and an invalid date is written as an empty string.
 */
#include "Text.h"

#include <QRegularExpression>
#include <array>

// Dates are built from their numbers and the English names here, never through a locale, so they read
// the same on every machine.
namespace text {

namespace {

const std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
const std::array<const char*, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};

// Pads but never cuts: 5 at width 2 gives "05", while 123 at width 2 stays "123".
QString padded(int n, int width) {
    return QString::number(n).rightJustified(width, QLatin1Char('0'));
}

// 1..12 for an English month name, full or its first three letters; 0 otherwise.
int monthFromName(const QString& name) {
    for (int m = 1; m <= 12; ++m) {
        const QString full = QLatin1String(kMonths[m - 1]);
        if (name.compare(full, Qt::CaseInsensitive) == 0 ||
            name.compare(full.left(3), Qt::CaseInsensitive) == 0)
            return m;
    }
    // No month has number 0, so makeDate then refuses the date: "12 Sept 2020" fits a pattern but
    // gives no date.
    return 0;
}

// Years of the date type the data files hold: 100 to 9999, taken as written (a two-digit year is
// expanded by the caller before the test).
std::optional<QDate> makeDate(int day, int month, int year) {
    if (year < 100 || year > 9999 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

// Qt counts weekdays from 1 for Monday to 7 for Sunday, the order of kDays, hence the - 1.
QString dayPart(const QDate& d, qsizetype count) {
    switch (count) {
    case 1:
        return QString::number(d.day());
    case 2:
        return padded(d.day(), 2);
    case 3:
        return QString::fromLatin1(kDays[d.dayOfWeek() - 1]).left(3);
    default:
        return QString::fromLatin1(kDays[d.dayOfWeek() - 1]);
    }
}

QString monthPart(const QDate& d, qsizetype count) {
    switch (count) {
    case 1:
        return QString::number(d.month());
    case 2:
        return padded(d.month(), 2);
    case 3:
        return shortMonthName(d.month());
    default:
        return monthName(d.month());
    }
}

QString yearPart(const QDate& d, qsizetype count) {
    // The remainder needs its padding: 2005 gives 5, written "05". A single y is treated as two.
    if (count <= 2)
        return padded(d.year() % 100, 2);
    return padded(d.year(), 4);
}

} // namespace

QString monthName(int month) {
    return month >= 1 && month <= 12 ? QString::fromLatin1(kMonths[month - 1]) : QString();
}

QString shortMonthName(int month) {
    return monthName(month).left(3);
}

QString shortDate(const QDate& d) {
    if (!d.isValid())
        return QString();
    return padded(d.day(), 2) + QLatin1Char('/') + padded(d.month(), 2) + QLatin1Char('/') +
           padded(d.year(), 4);
}

QString shortDate(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QString();
    // Text is normalised when it reads as a date, so "5 Mar 2024" becomes "05/03/2024"; other text
    // comes back unchanged.
    if (v.typeId() == QMetaType::QString) {
        const std::optional<QDate> d = parseDate(v.toString());
        return d ? shortDate(*d) : v.toString();
    }
    return shortDate(v.toDate());
}

QString time(const QTime& t) {
    if (!t.isValid())
        return QString();
    return padded(t.hour(), 2) + QLatin1Char(':') + padded(t.minute(), 2) + QLatin1Char(':') +
           padded(t.second(), 2);
}

QString dateTime(const QDateTime& dt) {
    if (!dt.isValid())
        return QString();
    return shortDate(dt.date()) + QLatin1Char(' ') + time(dt.time());
}

// For 5 March 2024, "dd mmm yyyy" splits into runs of 2, 1, 3, 1 and 4 characters and gives "05
// Mar 2024".
QString formatDate(const QDate& d, const QString& mask) {
    if (!d.isValid())
        return QString();
    QString out;
    for (qsizetype i = 0; i < mask.size();) {
        if (mask[i] == QLatin1Char('"')) {
            const qsizetype end = mask.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the rest of the mask is literal, and i then passes the end
            // and stops the loop.
            const qsizetype stop = end < 0 ? mask.size() : end;
            out += mask.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // A backslash that ends the mask has nothing to escape and is written as itself by the
        // code below.
        if (mask[i] == QLatin1Char('\\') && i + 1 < mask.size()) {
            out += mask[i + 1];
            i += 2;
            continue;
        }
        // Case is ignored in finding a run, but characters other than d, m and y are copied from
        // the mask with their own case.
        const QChar c = mask[i].toLower();
        qsizetype run = 1;
        while (i + run < mask.size() && mask[i + run].toLower() == c)
            ++run;
        if (c == QLatin1Char('d'))
            out += dayPart(d, run);
        else if (c == QLatin1Char('m'))
            out += monthPart(d, run);
        else if (c == QLatin1Char('y'))
            out += yearPart(d, run);
        else
            out += mask.mid(i, run);
        i += run;
    }
    return out;
}

std::optional<QDate> parseDate(const QString& s) {
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,2})\\s*[/.\\-]\\s*(\\d{1,2})\\s*[/.\\-]\\s*(\\d{1,4})$"));
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})[\\s/.\\-]+([A-Za-z]{3,9})\\.?[\\s/.\\-,]+(\\d{1,4})$"));
    static const QRegularExpression monthFirst(
        QStringLiteral("^([A-Za-z]{3,9})\\.?[\\s/.\\-]+(\\d{1,2})[\\s/.\\-,]+(\\d{1,4})$"));
    const QString t = trim(s);
    // The first pattern that matches decides, and day and month are never swapped to rescue a
    // date: 03/04/2024 is 3 April, and 4/13/2024 is refused for its month 13.
    if (const auto m = numeric.match(t); m.hasMatch())
        return makeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = dayFirst.match(t); m.hasMatch())
        return makeDate(m.captured(1).toInt(), monthFromName(m.captured(2)), m.captured(3).toInt());
    // Here the name is the first group and the day the second, so they change places in the call:
    // "March 5, 2024" gives day 5, month 3.
    if (const auto m = monthFirst.match(t); m.hasMatch())
        return makeDate(m.captured(2).toInt(), monthFromName(m.captured(1)), m.captured(3).toInt());
    return std::nullopt;
}

bool isDate(const QString& s) {
    return parseDate(s).has_value();
}

} // namespace text
