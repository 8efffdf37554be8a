/*
 * Checks the text functions that turn numbers, dates and variants into display text and read them
 * back. Conversions with many cases are table driven: a slot ending in _data fills rows, and Qt
 * Test then runs the slot of the same name once for each row, which fetches the columns by name
 * and compares one result. The other slots hold their cases inline. Two rounding rules run through
 * the tables and must not be mixed: masks round the decimal form with halves away from zero, while
 * the whole-number conversions round the binary value with halves to even.
 */
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "support/Errors.h"

#include <QLocale>
#include <QTest>
#include <cfloat>
#include <functional>

namespace {

// The error number a call throws, or 0 when it returns.
} // namespace

// Qt Test runs the slots in the order declared here. pinnedLocale replaces the default locale of
// the whole process and does not put the old one back, so it stands last; a slot placed after it
// would no longer run under the locale the earlier ones saw.
class TestText : public QObject {
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void formatSingle_data();
    void formatSingle();
    void general_data();
    void general();
    void roundToReadsBackTheMaskResult();
    void manyMasks();
    void formatValue();
    void wholeNumbers_data();
    void wholeNumbers();
    void wholeNumberOverflow();
    void variantConversions();
    void val_data();
    void val();
    void isNumeric_data();
    void isNumeric();
    void isDate_data();
    void isDate();
    void trimAndCase();
    void cp1252();
    void dates();
    void splitLines();
    void pinnedLocale();
};

// The value is first taken to 15 significant digits and then rounded to the places of the mask,
// halves away from zero. For instance 2.675 is stored as 2.67499999999999982, which reads
// 2.67500000000000 at 15 digits and so gives 2.68. Rounding the binary value directly would give
// 2.67.
void TestText::format_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("expected");
    QTest::newRow("half up on decimal form") << 2.125 << "0.00"
                                             << "2.13";
    QTest::newRow("0.335 binary below half") << 0.335 << "0.00"
                                             << "0.34";
    QTest::newRow("1.005 binary below half") << 1.005 << "0.00"
                                             << "1.01";
    QTest::newRow("2.675") << 2.675 << "0.00"
                           << "2.68";
    QTest::newRow("one decimal") << 6.25 << "0.0"
                                 << "6.3";
    // Masks send a half away from zero, so -2.5 gives -3; cInt takes the same value to -2.
    QTest::newRow("negative half away") << -2.5 << "0"
                                        << "-3";
    // A value that rounds to zero loses its minus sign, so the text never reads -0.00 here.
    QTest::newRow("negative to zero, one section") << -0.004 << "0.00"
                                                   << "0.00";
    // The section is chosen after rounding: -0.003 becomes 0.00, is no longer negative and
    // therefore takes the first section with its plus sign.
    QTest::newRow("negative to zero takes plus") << -0.003 << "+0.00;-0.00"
                                                 << "+0.00";
    QTest::newRow("zero takes plus") << 0.0 << "+0.00;-0.00"
                                     << "+0.00";
    QTest::newRow("negative section") << -0.98 << "+0.00;-0.00"
                                      << "-0.98";
    // A # decimal appears only when its digit is not a trailing zero, whereas a 0 decimal is
    // always written: 1.5 keeps one place, and 12.0 further down still shows its zero.
    QTest::newRow("optional decimal dropped") << 1.5 << "+0.0#;-0.0#"
                                              << "+1.5";
    QTest::newRow("optional decimal kept") << -1.234 << "+0.0#;-0.0#"
                                           << "-1.23";
    QTest::newRow("whole gets one decimal") << 12.0 << "0.0#"
                                            << "12.0";
    QTest::newRow("two decimals at most") << 12.345 << "0.0#"
                                          << "12.35";
    // The carry runs through both decimals and the 9 in front, so the whole part grows from one
    // digit to two although the mask names just one.
    QTest::newRow("carry into new digit") << 9.995 << "0.00"
                                          << "10.00";
    QTest::newRow("0.285 binary below half") << 0.285 << "0.00"
                                             << "0.29";
    QTest::newRow("4.35 binary below half") << -4.35 << "0.0"
                                            << "-4.4";
    // Just below 2.5 in binary, but 2.5 at 15 digits: the mask rounds it up (CInt does not).
    QTest::newRow("just below 2.5") << 2.4999999999999996 << "0"
                                    << "3";
    // This value has no more than 15 significant digits, so the decimal form keeps it under the
    // half, unlike the row above, where the 16th digit is rounded off.
    QTest::newRow("below half at 15 digits") << 0.0049999999999999 << "0.00"
                                             << "0.00";
    // A Single widened to a Double is judged at 15 digits: 0.345f is 0.344999998807907.
    QTest::newRow("single widened to double") << double(0.345f) << "0.00"
                                              << "0.34";
    // A percent sign in the mask multiplies the value by 100 before the places are counted: 0.5
    // becomes 50, and 0.125 with one decimal becomes 12.5.
    QTest::newRow("percent") << 0.5 << "0%"
                             << "50%";
    QTest::newRow("leading zeros") << 5.0 << "00"
                                   << "05";
    QTest::newRow("optional integer digit") << 0.25 << "#0.00"
                                            << "0.25";
    QTest::newRow("thousands") << 1234.5 << "#,##0.00"
                               << "1,234.50";
    // The separator counts padded zeros as digits too, so it appears although 12 alone would not
    // need one.
    QTest::newRow("thousands of padded digits") << 12.0 << "000,000"
                                                << "000,012";
    // Grouping has to follow rounding: 999.9996 has three whole digits and needs no comma, but
    // rounded to three places it is 1000.000 and does.
    QTest::newRow("thousands after a carry") << 999.9996 << "#,##0.000"
                                             << "1,000.000";
    // With # in front of the point a whole part of zero is left out altogether, so the text starts
    // with the point.
    QTest::newRow("no whole digit") << 0.05 << "#.##"
                                    << ".05";
    QTest::newRow("percent with a decimal") << 0.125 << "0.0%"
                                            << "12.5%";
    // The second section gets the value without its sign. The brackets are its only mark of a
    // negative number, and no minus is added.
    QTest::newRow("negative in brackets") << -1.5 << "0.00;(0.00);\"nil\""
                                          << "(1.50)";
    // With three sections a value that rounds to zero takes the third one. The two-section masks
    // above have none, so there zero falls back to the first.
    QTest::newRow("rounds to zero: zero section") << -0.001 << "0.00;(0.00);\"nil\""
                                                  << "nil";
    QTest::newRow("quoted literals around") << 2.25 << "\"x\"0.0\" u\""
                                            << "x2.3 u";
}

void TestText::format() {
    QFETCH(double, value);
    QFETCH(QString, mask);
    QFETCH(QString, expected);
    QCOMPARE(text::format(value, mask), expected);
}

// Singles are taken to 7 significant digits instead of 15 before the mask rounds them. The type of
// the column matters: the values must reach formatSingle as float, because widening them to double
// first would expose the binary error.
void TestText::formatSingle_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("expected");
    // 1.005f is 1.00499999523 in binary; its 7-digit decimal form is 1.005.
    QTest::newRow("1.005f") << 1.005f << "0.00"
                            << "1.01";
    QTest::newRow("0.15f") << 0.15f << "0.0"
                           << "0.2";
    QTest::newRow("negative section") << -0.05f << "+0.0;-0.0"
                                      << "-0.1";
    QTest::newRow("density") << 20.382166f << "0.00"
                             << "20.38";
    // Exactly halfway at the seventh digit: the decimal form itself goes away from zero.
    QTest::newRow("12345.625f exact half") << 12345.625f << "0.00"
                                           << "12345.63";
    // Half to even would give 3.007812 here, so this row tells the two ways of rounding apart.
    QTest::newRow("3.0078125f exact half") << 3.0078125f << "0.000000"
                                           << "3.007813";
    QTest::newRow("-1234566.5f exact half") << -1234566.5f << "0"
                                            << "-1234567";
    // The counterpart of the widened row in format_data: at 7 digits the value is 0.3450000 and
    // goes up to 0.35, at 15 digits it is 0.344999998807907 and goes down to 0.34.
    QTest::newRow("0.345f single not double") << 0.345f << "0.00"
                                              << "0.35";
}

void TestText::formatSingle() {
    QFETCH(float, value);
    QFETCH(QString, mask);
    QFETCH(QString, expected);
    QCOMPARE(text::formatSingle(value, mask), expected);
}

// The type inside the variant decides the result: a float is written with up to 7 significant
// digits, a double with up to 15, and trailing zeros are dropped. The rows therefore build each
// QVariant from a literal of the exact type.
void TestText::general_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("single 7 digits") << QVariant(20.382166f) << "20.38217";
    QTest::newRow("single 1.76") << QVariant(1.76f) << "1.76";
    QTest::newRow("single 0.1") << QVariant(0.1f) << "0.1";
    // Eight whole digits are more than the 7 a Single shows, so the text changes to the exponent
    // form with a two-digit exponent.
    QTest::newRow("single large") << QVariant(16777216.0f) << "1.677722E+07";
    QTest::newRow("single exact half") << QVariant(3.0078125f) << "3.007813";
    QTest::newRow("single exact half, 6 whole digits") << QVariant(123456.25f) << "123456.3";
    QTest::newRow("single exact half, negative") << QVariant(-12345.625f) << "-12345.63";
    // Fourteen whole digits leave room for one decimal, so .25 is an exact half at the 15th digit
    // and goes up to .3.
    QTest::newRow("double exact half at 15 digits") << QVariant(12345678901234.25) << "12345678901234.3";
    QTest::newRow("double 0.345") << QVariant(0.345) << "0.345";
    QTest::newRow("double whole") << QVariant(100.0) << "100";
    QTest::newRow("double negative") << QVariant(-0.5) << "-0.5";
    QTest::newRow("double small") << QVariant(1e-5) << "0.00001";
    // The sum is 0.30000000000000004 in binary; the stray digit lies beyond the 15th place and
    // vanishes.
    QTest::newRow("double 15 digits") << QVariant(0.1 + 0.2) << "0.3";
    QTest::newRow("double third") << QVariant(1.0 / 3) << "0.333333333333333";
    // The 16th digit rounds away and carries through every 9 to the next power of ten.
    QTest::newRow("double carry to 1") << QVariant(0.99999999999999956) << "1";
    QTest::newRow("double carry to 10") << QVariant(9.9999999999999964) << "10";
    // The stored value is about 0.99999994, and its eighth digit, 4, rounds down. It must stay
    // below 1, unlike the doubles above that carry.
    QTest::newRow("single just below 1") << QVariant(0.99999994f) << "0.9999999";
    QTest::newRow("single exact half carries") << QVariant(9999999.5f) << "1E+07";
    QTest::newRow("negative zero") << QVariant(-0.0) << "0";
    QTest::newRow("integer") << QVariant(42) << "42";
    QTest::newRow("bool") << QVariant(true) << "True";
    QTest::newRow("date") << QVariant(QDate(2005, 2, 1)) << "01/02/2005";
    // Null gives empty text here, while the conversions in variantConversions throw on it.
    QTest::newRow("null") << QVariant() << "";
    // Text passes through as it is and is not read as a number, or its last zero would be lost.
    QTest::newRow("text") << QVariant(QStringLiteral("1.50")) << "1.50";
}

void TestText::general() {
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(text::general(value), expected);
}

// The functions that return a number must agree with the masks: 2.675 to two places is 2.68 both
// here and in format_data. roundSingle works from the 7-digit form, roundTo from the 15-digit one.
void TestText::roundToReadsBackTheMaskResult() {
    QCOMPARE(text::roundTo(2.675, 2), 2.68);
    QCOMPARE(text::roundTo(-6.25, 1), -6.3);
    QCOMPARE(text::roundSingle(1.005f, 2), 1.01f);
    // The 15-digit form of the largest Double lies beyond the range: the value stays as it is.
    QCOMPARE(text::roundTo(DBL_MAX, 2), DBL_MAX);
    QCOMPARE(text::roundTo(-DBL_MAX, 0), -DBL_MAX);
}

// Parsed masks are kept; many different masks (as a user may type) still each format by their own.
void TestText::manyMasks() {
    // The first round meets 100 different masks and the second meets them again, so a kept mask
    // that was mixed up with another or dropped wrongly would show. Each mask is a row of zeros
    // that pads the 7 to its own length: three places give 007.
    for (int round = 0; round < 2; ++round) {
        for (int places = 1; places <= 100; ++places) {
            const QString mask(places, QLatin1Char('0'));
            QCOMPARE(text::format(7.0, mask), mask.left(places - 1) + QLatin1Char('7'));
        }
    }
}

// The variant's type and the mask together pick the path: numbers and numeric text go through the
// number mask, dates through a date mask, and text that cannot be read as what the mask needs
// comes back unchanged instead of raising an error.
void TestText::formatValue() {
    QCOMPARE(text::formatValue(QVariant(), "0.00"), QString());
    // The float has to be handled as a Single. Widened to a double it is 1.00499999523 and would
    // give 1.00.
    QCOMPARE(text::formatValue(QVariant(1.005f), "0.00"), "1.01");
    QCOMPARE(text::formatValue(QVariant(QStringLiteral("12")), "0.0#"), "12.0");
    QCOMPARE(text::formatValue(QVariant(QDate(2021, 3, 4)), "Short Date"), "04/03/2021");
    // Names of formats match in either case, and text holding a date with a time is read as a date
    // whose time is then left out.
    QCOMPARE(text::formatValue(QVariant(QStringLiteral("2021-03-04 10:11:12")), "short date"), "04/03/2021");
    QCOMPARE(text::formatValue(QVariant(QStringLiteral("later")), "Short Date"), "later");
    QCOMPARE(text::formatValue(QVariant(QStringLiteral("abc")), "0.00"), "abc");
    QCOMPARE(text::formatValue(QVariant(QDate(2021, 3, 31)), "mmmm, yyyy"), "March, 2021");
    QCOMPARE(text::formatValue(QVariant(QDate(2021, 3, 31)), "mmm"), "Mar");
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The binary value itself is judged,
// not its 15-digit form, so 2.4999999999999996 stays at 2 where the mask 0 gives 3.
void TestText::wholeNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("-3.5") << -3.5 << -4;
    QTest::newRow("2.51") << 2.51 << 3;
    // The range is checked after rounding: -32768.5 lies below the lowest 16-bit value but rounds
    // to the even -32768, which fits.
    QTest::newRow("lowest") << -32768.5 << -32768;
    QTest::newRow("just below 2.5") << 2.4999999999999996 << 2;
    QTest::newRow("just above 2.5") << 2.5000000000000004 << 3;
}

// One table serves both conversions because the expected values all fit into 16 bits.
void TestText::wholeNumbers() {
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(int(text::cInt(value)), expected);
    QCOMPARE(int(text::cLng(value)), expected);
}

// The limit applies to the rounded result. 32767.5 rounds to the even 32768 and overflows, while
// 32767.4 rounds to 32767 and passes; in the same way 255.5 becomes 256 and is too large for a
// byte.
void TestText::wholeNumberOverflow() {
    QCOMPARE(errorOf([] { text::cInt(32768.0); }), int(err::Overflow));
    QCOMPARE(errorOf([] { text::cInt(32767.5); }), int(err::Overflow));
    QCOMPARE(errorOf([] { text::cInt(-32769.0); }), int(err::Overflow));
    QCOMPARE(errorOf([] { text::cByte(255.5); }), int(err::Overflow));
    QCOMPARE(errorOf([] { text::cByte(-1.0); }), int(err::Overflow));
    QCOMPARE(errorOf([] { text::cLng(2147483647.5); }), int(err::Overflow));
    QCOMPARE(int(text::cInt(32767.4)), 32767);
    QCOMPARE(int(text::cByte(255.0)), 255);
}

// Null, unreadable text and a value out of range each raise an error number of their own, so a
// caller can tell them apart.
void TestText::variantConversions() {
    QCOMPARE(errorOf([] { text::cInt(QVariant()); }), int(err::InvalidUseOfNull));
    QCOMPARE(errorOf([] { text::cDbl(QVariant(QStringLiteral("abc"))); }), int(err::TypeMismatch));
    QCOMPARE(errorOf([] { text::cSng(QVariant(QString(""))); }), int(err::TypeMismatch));
    QCOMPARE(errorOf([] { text::cBool(QVariant(QStringLiteral("yes"))); }), int(err::TypeMismatch));
    // The double is valid in itself, but the largest Single is about 3.4E+38.
    QCOMPARE(errorOf([] { text::cSng(QVariant(1e39)); }), int(err::Overflow));
    // True converts to -1, not 1.
    QCOMPARE(int(text::cInt(QVariant(true))), -1);
    // Spaces around the number are ignored, and the half then goes to the even 2.
    QCOMPARE(int(text::cInt(QVariant(QStringLiteral(" 2.5 ")))), 2);
    QCOMPARE(text::cDbl(QVariant(QStringLiteral("-1.5e2"))), -150.0);
    QCOMPARE(text::cSng(QVariant(1.76f)), 1.76f);
    // Dates convert to a day number whose day 0 is 30 December 1899, so 1 January 1900 is day 2.
    QCOMPARE(text::cDbl(QVariant(QDate(1900, 1, 1))), 2.0);
    QVERIFY(text::cBool(QVariant(QStringLiteral("TRUE"))));
    QVERIFY(!text::cBool(QVariant(QStringLiteral("0"))));
    QVERIFY(text::cBool(QVariant(-1)));
}

// val reads as much of a number as the text starts with and gives 0 if there is none; it raises no
// error on such text. Spaces are skipped even between digits, so 1 000 is 1000, while a comma ends
// the number.
void TestText::val_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("leading number") << "15abc" << 15.0;
    QTest::newRow("no number") << "abc" << 0.0;
    // An exponent counts only with digits after it. Without them the e is treated as the end of
    // the number and -1.5 remains.
    QTest::newRow("incomplete exponent") << "  -1.5e" << -1.5;
    QTest::newRow("comma stops") << "1,5" << 1.0;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("exponent") << "2.5E2x" << 250.0;
    QTest::newRow("blanks inside") << "1 000" << 1000.0;
    QTest::newRow("sign only") << "-" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestText::val() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    // The local variable named text does not hide the namespace, because a name in front of :: is
    // looked up among namespaces and types only.
    QCOMPARE(text::val(text), expected);
}

// Unlike val, isNumeric wants the whole text to be a number: 12a is refused here although val
// reads 15 from 15abc. Spaces around the number are allowed, a tab is not.
void TestText::isNumeric_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("whole") << "12" << true;
    QTest::newRow("spaces and sign") << " -1.5 " << true;
    QTest::newRow("point first") << "+.5" << true;
    QTest::newRow("exponent") << "1e3" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("comma") << "1,5" << false;
    QTest::newRow("trailing letters") << "12a" << false;
    QTest::newRow("point only") << "." << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("tab around") << "\t1" << false;
    // Too large a number is refused, but one too small for a Double is accepted as 0, so the two
    // ends of the range behave differently.
    QTest::newRow("too large for a Double") << "1e400" << false;
    QTest::newRow("tiny reads as 0") << "1e-400" << true;
}

void TestText::isNumeric() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(text::isNumeric(text), expected);
}

// Dates are read day first, so 1/2/2005 is 1 February. The separator may be a slash, a point, a
// dash or a space before a month name, and the day must exist in that month and year.
void TestText::isDate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid QDate: not a date
    QTest::newRow("slashes") << "1/2/2005" << QDate(2005, 2, 1);
    QTest::newRow("points") << "31.12.1999" << QDate(1999, 12, 31);
    QTest::newRow("dashes, leap year") << "29-02-2000" << QDate(2000, 2, 29);
    QTest::newRow("spaces around") << " 01/02/2005 " << QDate(2005, 2, 1);
    QTest::newRow("month name") << "1 Mar 2005" << QDate(2005, 3, 1);
    QTest::newRow("three-digit year") << "1/2/999" << QDate(999, 2, 1);
    QTest::newRow("not leap year") << "29-02-2001" << QDate();
    QTest::newRow("april has 30") << "31/04/2020" << QDate();
    QTest::newRow("month 13") << "1/13/2005" << QDate();
    // Years are taken as written: 999 is the year 999, and a two-digit year is refused rather than
    // placed in a century.
    QTest::newRow("two-digit year unexpanded") << "1/2/05" << QDate();
    QTest::newRow("text") << "abc" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestText::isDate() {
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QCOMPARE(text::isDate(text), expected.isValid());
    // Both functions must agree on every row. An empty result turns into an invalid QDate here,
    // which equals the one the table holds for text that is no date.
    QCOMPARE(text::parseDate(text).value_or(QDate()), expected);
}

void TestText::trimAndCase() {
    QCOMPARE(text::trim("  a b  "), "a b");
    // Trimming takes spaces only; tabs and line ends stay, unlike with QString::trimmed.
    QCOMPARE(text::trim("\t a \r\n"), "\t a \r\n");
    QCOMPARE(text::ltrim("  a  "), "a  ");
    QCOMPARE(text::rtrim("  a  "), "  a");
    // The sharp s stays as it is instead of becoming SS, which would change the length of the
    // text.
    QCOMPARE(text::ucase(QStringLiteral("straße é")), QStringLiteral("STRAßE É"));
    QCOMPARE(text::lcase(QStringLiteral("ÀB")), QStringLiteral("àb"));
    // A lone LF and a lone CR each become CR LF, and a pair already there is not doubled.
    QCOMPARE(text::withCrLf(QStringLiteral("a\nb\r\nc\rd\n")), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
    // Case partners outside Windows-1252 are not taken: a password with 'µ' must not hash as '?'.
    QCOMPARE(text::ucase(QStringLiteral("µm ÿ œ š")), QStringLiteral("µM Ÿ Œ Š"));
    QCOMPARE(text::toCp1252(text::ucase(QStringLiteral("µ"))), QByteArray("\xB5"));
}

void TestText::cp1252() {
    const QString high = QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
    const QByteArray highBytes = text::toCp1252(high);
    // Each character takes exactly one byte, so equal sizes show that none was dropped or spread
    // over several.
    QCOMPARE(highBytes.size(), high.size());
    QCOMPARE(quint8(highBytes[0]), quint8(0x80));
    QCOMPARE(text::fromCp1252(highBytes), high);

    // From 0xA0 up the code page equals Latin-1, so Qt's own Latin-1 conversion serves as an
    // independent reference.
    const QString latin = QStringLiteral("Grüße, café, Ñandú µm² ÿ");
    QCOMPARE(text::toCp1252(latin), latin.toLatin1());
    QCOMPARE(text::fromCp1252(latin.toLatin1()), latin);

    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    // All 256 byte values must survive the way to text and back. That includes those the code page
    // leaves undefined, such as 0x81, which map to the control character of the same number.
    QCOMPARE(text::toCp1252(text::fromCp1252(every)), every);
    QCOMPARE(text::fromCp1252(QByteArray("\x81")), QString(QChar(0x81)));

    // A character outside the code page becomes one question mark, also when it takes two UTF-16
    // units as the emoji does. U+0080 is refused too, since byte 0x80 belongs to the euro sign.
    QCOMPARE(text::toCp1252(QStringLiteral("a日\U0001F600b\u0080")), QByteArray("a??b?"));
}

void TestText::dates() {
    QCOMPARE(text::shortDate(QDate(2005, 2, 1)), "01/02/2005");
    QCOMPARE(text::shortDate(QVariant()), QString());
    QCOMPARE(text::dateTime(QDateTime(QDate(2021, 3, 4), QTime(9, 5, 7))), "04/03/2021 09:05:07");
    // In a date mask mm is the month, and yy gives the last two digits of the year.
    QCOMPARE(text::formatDate(QDate(2021, 3, 4), "dd-mm-yy"), "04-03-21");
    const QStringList months = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) {
        QCOMPARE(text::monthName(m), months[m - 1]);
        // Short names are the first three letters of the full ones. Months count from 1, hence the
        // shift into the list.
        QCOMPARE(text::shortMonthName(m), months[m - 1].left(3));
    }
    QCOMPARE(text::monthName(13), QString());
}

void TestText::splitLines() {
    // CR LF counts as one break, LF and CR alone as one each, and a break at the very end adds no
    // empty line.
    QCOMPARE(text::splitLines("a\r\nb\nc\rd\r\n"), QStringList({"a", "b", "c", "d"}));
    // Here LF and CR LF are two breaks in a row, so the empty line between them is kept.
    QCOMPARE(text::splitLines("a\n\r\nb"), QStringList({"a", "", "b"}));
}

// Whatever the machine's locale, the program's own is English with '.' and dd/MM/yyyy.
void TestText::pinnedLocale() {
    // Starting from German, which writes a decimal comma, makes sure that the checks below pass
    // because of pinLocale and not because the machine happens to be set to English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    text::pinLocale();
    QCOMPARE(QLocale().decimalPoint(), ".");
    // No thousands separator may appear either, as 1234.5 shows.
    QCOMPARE(QLocale().toString(1234.5, 'f', 1), "1234.5");
    QCOMPARE(QLocale().monthName(3), "March");
    QCOMPARE(QLocale().toString(QDate(2005, 2, 1), QLocale::ShortFormat), "01/02/2005");
    QCOMPARE(QLocale().toDouble("2.5"), 2.5);
}

// The guiless main creates a QCoreApplication, so these tests run without a display. The moc file
// is included below because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same unit.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
