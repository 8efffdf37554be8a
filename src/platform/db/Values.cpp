#include "platform/db/Values.h"

#include "platform/db/DbErrors.h"
#include "platform/text/Text.h"

#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace db::detail {

namespace {

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct Range {
    qint64 low;
    qint64 high;
};

std::optional<Range> integerRange(FieldType t) {
    switch (t) {
    case FieldType::Byte:
        return Range{0, 255};
    case FieldType::Integer:
        return Range{-32768, 32767};
    case FieldType::Long:
        return Range{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    default:
        return std::nullopt;
    }
}

// A number read from text with '.' as the decimal point; nullopt when the text is not a number.
std::optional<double> numberFromText(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok); // QString::toDouble always reads the C locale
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

char16_t codeAt(QStringView t, qsizetype i) {
    return t[i].unicode();
}
char16_t codeAt(QByteArrayView t, qsizetype i) {
    return static_cast<unsigned char>(t[i]);
}

// One reading for text and for the bytes of a column (UTF-8: a date is ASCII).
template <typename View> std::optional<DateParts> partsOf(View t) {
    const auto digit = [&](qsizetype at) {
        const char16_t c = codeAt(t, at);
        return c >= u'0' && c <= u'9';
    };
    const auto number = [&](qsizetype at, qsizetype n, int& out) {
        if (at + n > t.size())
            return false;
        out = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            if (!digit(i))
                return false;
            out = out * 10 + (codeAt(t, i) - u'0');
        }
        return true;
    };
    const auto is = [&](qsizetype at, char16_t c) { return codeAt(t, at) == c; };
    DateParts p;
    if (!number(0, 4, p.y) || t.size() < 10 || !is(4, u'-') || !number(5, 2, p.mo) || !is(7, u'-') ||
        !number(8, 2, p.d))
        return std::nullopt;
    if (!QDate::isValid(p.y, p.mo, p.d))
        return std::nullopt;
    if (t.size() > 10) {
        if ((!is(10, u' ') && !is(10, u'T')) || !number(11, 2, p.h) || t.size() < 16 || !is(13, u':') ||
            !number(14, 2, p.mi))
            return std::nullopt;
        if (t.size() > 16) {
            if (!is(16, u':') || !number(17, 2, p.s))
                return std::nullopt;
            if (t.size() > 19) {
                if (!is(19, u'.') || t.size() == 20)
                    return std::nullopt;
                for (qsizetype i = 20; i < t.size(); ++i) {
                    if (!digit(i))
                        return std::nullopt;
                }
            }
        }
        if (!QTime::isValid(p.h, p.mi, p.s))
            return std::nullopt;
    }
    return p;
}

} // namespace

std::optional<DateParts> dateParts(QStringView t) {
    return partsOf(t);
}

std::optional<DateParts> dateParts(QByteArrayView t) {
    return partsOf(t);
}

namespace {

// Whether a date text is already in the one form the column stores.
bool isCanonical(QStringView t, const DateParts& p) {
    return p.midnight() ? t.size() == 10 : t.size() == 19 && t[10] == QLatin1Char(' ');
}

// The one text form a DATETIME column stores: the date alone at midnight, else "YYYY-MM-DD HH:MM:SS"
// (fractions of a second dropped), so that a date compares equal whichever path wrote it.
QString canonicalText(const DateParts& p) {
    char text[20];
    const auto put = [&](int at, int width, int value) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, 4, p.y);
    text[4] = '-';
    put(5, 2, p.mo);
    text[7] = '-';
    put(8, 2, p.d);
    if (p.midnight())
        return QString::fromLatin1(text, 10);
    text[10] = ' ';
    put(11, 2, p.h);
    text[13] = ':';
    put(14, 2, p.mi);
    text[16] = ':';
    put(17, 2, p.s);
    return QString::fromLatin1(text, 19);
}

std::optional<QString> canonicalDateText(QStringView t) {
    const std::optional<DateParts> p = dateParts(t);
    if (!p)
        return std::nullopt;
    return isCanonical(t, *p) ? t.toString() : canonicalText(*p);
}

// Characters, as the column guard counts them: a pair of surrogates is one character.
qsizetype characterCount(const QString& t) {
    qsizetype n = t.size();
    for (const QChar c : t)
        n -= c.isLowSurrogate();
    return n;
}

// A DATETIME column's text as the program's value: a QDate, a QDateTime, or the text itself when it
// is no date (a file written by another program).
QVariant dateFromText(const QString& t) {
    const std::optional<DateParts> p = dateParts(t);
    if (!p)
        return t;
    const QDate date(p->y, p->mo, p->d);
    if (p->midnight())
        return date;
    return QDateTime(date, QTime(p->h, p->mi, p->s));
}

// A value's number for the numeric types; error 13 when it has none.
double numberOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? -1.0 : 0.0;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const auto d = numberFromText(v.toString());
        if (!d)
            throw err::AppError(err::TypeMismatch);
        return *d;
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        throw err::AppError(err::TypeMismatch);
    default: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw err::AppError(err::TypeMismatch);
        return d;
    }
    }
}

qint64 wholeNumber(const QVariant& v, Range r) {
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        const qint64 n = v.toLongLong();
        if (n < r.low || n > r.high)
            throw err::AppError(err::Overflow);
        return n;
    }
    const double d = std::nearbyint(numberOf(v)); // the default rounding mode rounds halves to even
    if (!std::isfinite(d) || d < double(r.low) || d > double(r.high))
        throw err::AppError(err::Overflow);
    return qint64(d);
}

QVariant dateValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate:
        if (!v.toDate().isValid())
            throw err::AppError(err::TypeMismatch);
        return v;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            throw err::AppError(err::TypeMismatch);
        if (dt.time() == QTime(0, 0))
            return dt.date();
        return QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    }
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        if (const std::optional<QString> canonical = canonicalDateText(t))
            return dateFromText(*canonical);
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid())
            throw err::AppError(err::TypeMismatch);
        return dateValue(dt);
    }
    default:
        throw err::AppError(err::TypeMismatch);
    }
}

QString textOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return isoText(v.toDate());
    case QMetaType::QDateTime:
        return isoText(v.toDateTime());
    default:
        return v.toString();
    }
}

bool boolOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return numberOf(v) != 0.0;
}

} // namespace

QString isoText(const QDate& d) {
    return d.toString(Qt::ISODate);
}

QString isoText(const QDateTime& dt) {
    if (dt.time() == QTime(0, 0))
        return isoText(dt.date());
    return dt.toString(kDateTimeFormat);
}

QVariant coerce(const QVariant& v, FieldType type, int size) {
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Boolean:
        return boolOf(v);
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return int(wholeNumber(v, *integerRange(type)));
    case FieldType::Single: {
        const double d = numberOf(v);
        if (!std::isfinite(d) || !text::isHeldBySingle(d))
            throw err::AppError(err::Overflow);
        return float(d);
    }
    case FieldType::Double: {
        // SQLite would store NaN as Null and keep an infinity, neither of which a Double holds.
        const double d = numberOf(v);
        if (!std::isfinite(d))
            throw err::AppError(err::Overflow);
        return d;
    }
    case FieldType::Date:
        return dateValue(v);
    case FieldType::Text: {
        QString t = textOf(v);
        if (characterCount(t) > (size > 0 ? size : 255))
            throw err::AppError(err::FieldTooSmall);
        return t;
    }
    case FieldType::Memo:
        return textOf(v);
    }
    return v;
}

namespace {

QString columnText(sqlite3_stmt* s, int col) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                             sqlite3_column_bytes(s, col));
}

QVariant naturalValue(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: {
        const qint64 n = sqlite3_column_int64(s, col);
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
        return n;
    }
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, col);
    case SQLITE_TEXT:
        return columnText(s, col);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, col)),
                          sqlite3_column_bytes(s, col));
    default:
        return QVariant();
    }
}

} // namespace

QVariant columnValue(sqlite3_stmt* s, int col, FieldType type, bool typed) {
    const int storage = sqlite3_column_type(s, col);
    if (storage == SQLITE_NULL)
        return QVariant();
    if (!typed)
        return naturalValue(s, col);
    const bool numeric = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
    switch (type) {
    case FieldType::Boolean:
        return numeric ? QVariant(sqlite3_column_double(s, col) != 0.0) : naturalValue(s, col);
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return storage == SQLITE_INTEGER ? QVariant(int(sqlite3_column_int64(s, col))) : naturalValue(s, col);
    case FieldType::Single:
        return numeric ? QVariant(float(sqlite3_column_double(s, col))) : naturalValue(s, col);
    case FieldType::Double:
        return numeric ? QVariant(sqlite3_column_double(s, col)) : naturalValue(s, col);
    case FieldType::Date:
        return storage == SQLITE_TEXT ? dateFromText(columnText(s, col)) : naturalValue(s, col);
    case FieldType::Text:
    case FieldType::Memo:
        return columnText(s, col);
    }
    return naturalValue(s, col);
}

void bindValue(sqlite3_stmt* s, int i, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(s, i);
        return;
    }
    if (text::isWholeNumberType(v.typeId())) {
        sqlite3_bind_int64(s, i, v.toLongLong());
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int(s, i, v.toBool() ? 1 : 0);
        return;
    case QMetaType::Float:
    case QMetaType::Double:
        // SQLite would take NaN for Null: a number that is none is refused instead.
        if (std::isnan(v.toDouble()))
            throw err::AppError(err::Overflow);
        sqlite3_bind_double(s, i, v.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        break;
    }
    QString text;
    if (v.typeId() == QMetaType::QDate)
        text = isoText(v.toDate());
    else if (v.typeId() == QMetaType::QDateTime)
        text = isoText(v.toDateTime());
    else
        text = v.toString();
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bindParams(sqlite3_stmt* s, const QVariantList& params, int first) {
    const int count = sqlite3_bind_parameter_count(s);
    if (params.size() - first < count)
        throw err::AppError(err::UnknownName, QStringLiteral("Too few parameters. Expected %1.")
                                                  .arg(count - qMax(0, int(params.size()) - first)));
    for (int i = 1; i <= count; ++i)
        bindValue(s, i, params.at(first + i - 1));
}

namespace {

// The parts of the ISO date at the start of a value; nullopt when it does not start with one.
std::optional<QDate> isoDateOf(sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_TEXT || sqlite3_value_bytes(v) < 10)
        return std::nullopt;
    const QDate d = QDate::fromString(
        QString::fromLatin1(reinterpret_cast<const char*>(sqlite3_value_text(v)), 10), Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

template <int (QDate::*Part)() const> void datePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (const auto d = isoDateOf(argv[0]))
        sqlite3_result_int(ctx, ((*d).*Part)());
    else
        sqlite3_result_null(ctx);
}

QString valueText(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

// The characters of UTF-8 text (a pair of surrogates' character counts once); -1 when the bytes are
// no UTF-8 (a stray continuation byte, a sequence cut short, an overlong form, a surrogate or a code
// beyond U+10FFFF), which other readers of the file could not decode.
int utf8Length(const unsigned char* p, int n) {
    int chars = 0;
    for (int i = 0; i < n; ++chars) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return -1;
        }
        if (i + more >= n)
            return -1;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return -1;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return -1;
        i += more + 1;
    }
    return chars;
}

int utf8Length(sqlite3_value* v) {
    return utf8Length(reinterpret_cast<const unsigned char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

// A text with a NUL in it: readers of text stop at the NUL and would see only what comes before it.
bool hasNul(sqlite3_value* v) {
    const void* p = sqlite3_value_text(v);
    return std::memchr(p, 0, size_t(sqlite3_value_bytes(v))) != nullptr;
}

QString hexLiteral(const unsigned char* p, int n) {
    return QStringLiteral("x'%1'").arg(
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), n).toHex().toUpper()));
}

// A refused value as SQL would write it: a number as SQLite gives it as text, a text in quotes,
// bytes (a blob, or a text that is no UTF-8) in hexadecimal. A long value is shortened.
QString valueLiteral(sqlite3_value* v) {
    constexpr int ShownCharacters = 40;
    constexpr int ShownBytes = 24;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return QString::fromLatin1(reinterpret_cast<const char*>(sqlite3_value_text(v)));
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        if (utf8Length(p, n) < 0) {
            const QString shown = hexLiteral(p, qMin(n, ShownBytes));
            return n > ShownBytes ? QStringLiteral("%1... (%2 bytes)").arg(shown).arg(n) : shown;
        }
        QString t = QString::fromUtf8(reinterpret_cast<const char*>(p), n);
        const qsizetype length = characterCount(t);
        const bool cut = length > ShownCharacters;
        if (cut)
            t.truncate(ShownCharacters - (t[ShownCharacters - 1].isHighSurrogate() ? 1 : 0));
        t.replace(QLatin1Char('\''), QLatin1String("''"));
        // A NUL would end the message where it stands: it is written as SQL writes it.
        const QStringList pieces = t.split(QChar(0));
        QStringList parts;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                parts << QStringLiteral("char(0)");
            if (!pieces[i].isEmpty() || pieces.size() == 1)
                parts << QLatin1Char('\'') + pieces[i] + QLatin1Char('\'');
        }
        const QString shown = parts.join(QLatin1String("||"));
        return cut ? QStringLiteral("%1... (%2 characters)").arg(shown).arg(length) : shown;
    }
    case SQLITE_BLOB: {
        const int n = sqlite3_value_bytes(v);
        const QString shown =
            hexLiteral(static_cast<const unsigned char*>(sqlite3_value_blob(v)), qMin(n, ShownBytes));
        return n > ShownBytes ? QStringLiteral("%1... (%2 bytes)").arg(shown).arg(n) : shown;
    }
    default:
        return QStringLiteral("Null");
    }
}

// Fails the guard with the program's error number; a guard that names its column ("Table.Column",
// the fourth argument) says which column refused which value, after the error's own text.
void refuse(sqlite3_context* ctx, int argc, sqlite3_value** argv, int number) {
    QByteArray message = QByteArray(GuardErrorPrefix) + QByteArray::number(number);
    if (argc > 3 && sqlite3_value_type(argv[3]) == SQLITE_TEXT)
        message += ':' + refusalText(number, valueText(argv[3]), valueLiteral(argv[0])).toUtf8();
    sqlite3_result_error(ctx, message.constData(), int(message.size()));
}

// The number a stored value stands for, with the text kind reported through ok.
std::optional<double> storedNumber(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        return numberFromText(valueText(v));
    default:
        return std::nullopt;
    }
}

void fixWhole(sqlite3_context* ctx, int argc, sqlite3_value** argv, FieldType type) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_INTEGER && type != FieldType::Boolean) {
        const qint64 n = sqlite3_value_int64(v);
        const Range r = *integerRange(type);
        if (n < r.low || n > r.high)
            return refuse(ctx, argc, argv, err::Overflow);
        return sqlite3_result_value(ctx, v);
    }
    const auto d = storedNumber(v);
    if (!d)
        return refuse(ctx, argc, argv, err::TypeMismatch);
    if (type == FieldType::Boolean)
        return sqlite3_result_int(ctx, *d != 0.0);
    const double whole = std::nearbyint(*d);
    const Range r = *integerRange(type);
    if (whole < double(r.low) || whole > double(r.high))
        return refuse(ctx, argc, argv, err::Overflow);
    sqlite3_result_int64(ctx, qint64(whole));
}

// lumeno_fix(value, type, size[, 'Table.Column']): the guard of every write to a typed column (see
// Schema.cpp). Guards of files from earlier versions call it without the column's name.
void fixFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const auto type = FieldType(sqlite3_value_int(argv[1]));
    switch (type) {
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        return fixWhole(ctx, argc, argv, type);
    case FieldType::Single:
    case FieldType::Double: {
        const auto d = storedNumber(v);
        if (!d)
            return refuse(ctx, argc, argv, err::TypeMismatch);
        if (!std::isfinite(*d) || (type == FieldType::Single && !text::isHeldBySingle(*d)))
            return refuse(ctx, argc, argv, err::Overflow);
        if (type == FieldType::Double)
            return sqlite3_result_double(ctx, *d);
        return sqlite3_result_double(ctx, double(float(*d)));
    }
    case FieldType::Date: {
        if (sqlite3_value_type(v) != SQLITE_TEXT)
            return refuse(ctx, argc, argv, err::TypeMismatch);
        const QString written = valueText(v);
        const QString trimmed = written.trimmed();
        const std::optional<DateParts> p = dateParts(trimmed);
        if (!p)
            return refuse(ctx, argc, argv, err::TypeMismatch);
        if (const QDate date(p->y, p->mo, p->d); date < text::EarliestDate && date != text::DayZero)
            return refuse(ctx, argc, argv, err::Overflow);
        // A date already in the stored form goes in as it was written.
        if (trimmed.size() == written.size() && isCanonical(trimmed, *p))
            return sqlite3_result_value(ctx, v);
        const QByteArray utf8 = canonicalText(*p).toUtf8();
        return sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    case FieldType::Text:
    case FieldType::Memo: {
        // Bytes are no text, and neither is a text that is no UTF-8: others could not read it.
        if (sqlite3_value_type(v) == SQLITE_BLOB)
            return refuse(ctx, argc, argv, err::TypeMismatch);
        const int length = utf8Length(v);
        if (length < 0 || hasNul(v))
            return refuse(ctx, argc, argv, err::TypeMismatch);
        const int size = sqlite3_value_int(argv[2]);
        if (type == FieldType::Text && length > (size > 0 ? size : 255))
            return refuse(ctx, argc, argv, err::FieldTooSmall);
        return sqlite3_result_value(ctx, v);
    }
    }
    sqlite3_result_value(ctx, v);
}

} // namespace

void registerFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    check(db, sqlite3_create_function_v2(db, "year", 1, flags, nullptr, datePart<&QDate::year>, nullptr,
                                         nullptr, nullptr));
    check(db, sqlite3_create_function_v2(db, "month", 1, flags, nullptr, datePart<&QDate::month>, nullptr,
                                         nullptr, nullptr));
    check(db, sqlite3_create_function_v2(db, "day", 1, flags, nullptr, datePart<&QDate::day>, nullptr,
                                         nullptr, nullptr));
    for (const int arguments : {3, 4})
        check(db, sqlite3_create_function_v2(db, "lumeno_fix", arguments, flags, nullptr, fixFunction,
                                             nullptr, nullptr, nullptr));
}

} // namespace db::detail
