#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// How the program shows, reads and converts numbers, dates and text. Every shown value goes through
// here, so the program looks the same whatever the machine's locale.
namespace text {

// Pins the program's locale (English, '.' decimal point, dd/MM/yyyy) whatever the machine's.
void pinLocale();

// Formats with a mask: "0.00", "0.0", "0.0#", "0", "+0.00;-0.00", "+0.0#;-0.0#", "0%" ...
// Halves go away from zero, judged on the value's decimal form at 15 significant digits.
// A value that rounds to zero takes the positive section ("+0.00").
QString format(double value, const QString& mask);
// The same for a Single: the decimal form is judged at 7 significant digits (1.005f -> "1.01").
QString formatSingle(float value, const QString& mask);
// The named format "Short Date" (any letter case): dd/MM/yyyy.
inline const QString ShortDateFormat = QStringLiteral("Short Date");
// Formats a stored value: Null gives "", a float goes through formatSingle, a date through formatDate,
// numeric text as its number; other text, and any text under "@" or an empty mask, through unchanged.
// The mask may be the named format "Short Date" (a date, or a date stored as ISO text).
QString formatValue(const QVariant& value, const QString& mask);

// The general form of a number, as shown or written without a format: up to 15 (Double) or
// 7 (Single) significant digits, no trailing zeros, no exponent in the program's ranges.
QString general(double value);
QString general(float value);
// The general form with at most `significant` digits (1 to 15), with an exponent from 10^significant
// on: 340282346638528859811704183484516925440 at 2 digits is "3.4E+38".
QString general(double value, int significant);
// The general form of any stored value: Null gives "", numbers by their type, dates short, text as is.
// It is also the print form of a value, as the audit log and CSV files write it.
QString general(const QVariant& value);
// A number as a list item of the audit log and the CSV files: " 57 ", "-1.5 ", " .25 " (the sign's
// place, the general form's digits without a zero before the point, a blank).
QString listNumber(const QVariant& value);
// The list form's bytes of a Double (15 significant digits), a Single (7) or a whole number appended
// to out, with no text in between: for writers of many numbers. listNumber gives these for a number.
void appendListNumber(QByteArray& out, double value);
void appendListNumber(QByteArray& out, float value);
void appendListNumber(QByteArray& out, qint64 value);

// Rounds to n decimals as the masks do (halves away from zero on the decimal form) and reads back. A
// value whose rounded form lies beyond a Double's range (the largest Double at 15 digits) stays as it is.
double roundTo(double value, int decimals);
float roundSingle(float value, int decimals);

// Whole-number conversions: halves to even; out of range throws err::AppError(6).
qint16 cInt(double value);
qint32 cLng(double value);
quint8 cByte(double value);
// Conversions of a stored or typed value: numbers, numeric text, booleans (-1/0); Null throws error 94,
// a non-numeric text throws error 13.
qint16 cInt(const QVariant& value);
qint32 cLng(const QVariant& value);
float cSng(const QVariant& value);
// Whether a Single holds the number with its precision: 0, or of a size from the smallest normal
// Single to the largest. Below that a value loses its digits (1e-45 is kept as 1.4e-45, 1e-50 as 0);
// beyond it, or infinite, it overflows.
bool isHeldBySingle(double value);
double cDbl(const QVariant& value);
bool cBool(const QVariant& value); // "True"/"False" in any case, or a number (0 is False)

// No value at all, or Null.
bool isNull(const QVariant& value);
// A QVariant type id that holds a whole number, of any width, signed or not.
bool isWholeNumberType(int typeId);

// The leading number of a text ('.' decimal point, optional sign, exponent); 0 when none. Blanks, tabs
// and line feeds anywhere in the text are passed over ("1 000" gives 1000). Too large: error 6.
double val(const QString& s);

// True when the whole text (spaces around allowed) is a number: optional sign, digits, '.' decimal,
// optional exponent ("1e3").
bool isNumeric(const QString& s);
// Day/month/year with '/', '.' or '-' between, a year of 1 to 4 digits (two digits: see the program's
// two-digit year rule, applied by the caller); a month name (English) is also accepted ("1 Mar 2005",
// "March 1, 2005"). The year is taken as written and must lie in 100..9999, the range of stored dates.
bool isDate(const QString& s);
std::optional<QDate> parseDate(const QString& s);
// The earliest date the program takes into a data file, by any path: an entry box, a grid cell or a
// typed statement. A counter's first count may have any date from it on.
inline const QDate EarliestDate{1900, 1, 1};
// A stored time alone is held on day zero, 30 December 1899, the day date arithmetic counts from: such a
// value is a time of day, not a date before EarliestDate. What is typed as a date never is one.
inline const QDate DayZero{1899, 12, 30};

// Removes spaces (only ' ') at both ends / at the left / at the right.
QString trim(const QString& s);
QString ltrim(const QString& s);
QString rtrim(const QString& s);
// Upper-cases one character to one character (no 'ß' -> "SS").
QString ucase(const QString& s);
QString lcase(const QString& s);

// Windows-1252 bytes <-> text (0x80-0x9F by the code page's table; unmapped characters become '?').
QByteArray toCp1252(const QString& s);
// Appends the Windows-1252 bytes of s to out (for long runs of lines without a copy each).
void appendCp1252(QByteArray& out, const QString& s);
QString fromCp1252(const QByteArray& bytes);
// The lines of a text file: CR LF, LF and CR all end a line; a line end at the very end adds no empty line.
QStringList splitLines(const QString& s);
// A multi-line entry as the data file keeps it: every line break CR LF, whatever the entry box gave.
QString withCrLf(const QString& s);

// Short date "dd/MM/yyyy"; long date "d MMMM yyyy"; date and time "dd/MM/yyyy hh:mm:ss".
QString shortDate(const QDate& d);
QString shortDate(const QVariant& v); // Null gives ""
QString dateTime(const QDateTime& dt);
QString time(const QTime& t); // "hh:mm:ss"
// A date with a date mask: d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy; other characters (and quoted
// or \-escaped ones) as written. "mmmm, yyyy" gives "March, 2021".
QString formatDate(const QDate& d, const QString& mask);
// English month names, 1..12.
QString monthName(int month);
QString shortMonthName(int month);

} // namespace text
