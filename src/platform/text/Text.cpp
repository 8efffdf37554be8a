#include "Text.h"

#include <QLocale>
#include <array>

namespace text {

namespace {

// Windows-1252 0x80-0x9F. The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the C1 control of the same number, so every byte survives a decode and encode.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char cp1252Byte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return char(u);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == u)
            return char(0x80 + i);
    }
    return '?';
}

bool hasCp1252Byte(char32_t c) {
    return c < 0x10000 && (c == '?' || cp1252Byte(char16_t(c)) != '?');
}

// A character of the code page keeps its case partner only when the partner is in the code page too
// ('µ' has no capital there), so a changed case never turns a stored text into '?' bytes.
char32_t withinCodePage(char32_t original, char32_t mapped) {
    return hasCp1252Byte(original) && !hasCp1252Byte(mapped) ? original : mapped;
}

template <typename Map> QString mapCodePoints(const QString& s, Map map) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        const char32_t mapped = map(c);
        out += QString::fromUcs4(&mapped, 1);
    }
    return out;
}

} // namespace

void pinLocale() {
    QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);
}

QString ltrim(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    return s.mid(i);
}

QString rtrim(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QString trim(const QString& s) {
    return ltrim(rtrim(s));
}

// Per character, so a text keeps its length and 'ß' stays 'ß'.
QString ucase(const QString& s) {
    return mapCodePoints(s, [](char32_t c) { return withinCodePage(c, QChar::toUpper(c)); });
}

QString lcase(const QString& s) {
    return mapCodePoints(s, [](char32_t c) { return withinCodePage(c, QChar::toLower(c)); });
}

void appendCp1252(QByteArray& out, const QString& s) {
    const qsizetype start = out.size();
    out.resize(start + s.size());
    char* to = out.data() + start;
    const char16_t* from = QStringView(s).utf16();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Runs of plain ASCII, the bulk of every log line, eight characters at a time.
        while (n - i >= 8) {
            char16_t any = 0;
            for (int k = 0; k < 8; ++k)
                any |= from[i + k];
            if (any >= 0x80)
                break;
            for (int k = 0; k < 8; ++k)
                *to++ = char(from[i + k]);
            i += 8;
        }
        if (i == n)
            break;
        *to++ = cp1252Byte(from[i]);
        // A character outside the Basic Multilingual Plane is one '?', not two.
        if (QChar::isHighSurrogate(from[i]) && i + 1 < n && QChar::isLowSurrogate(from[i + 1]))
            ++i;
    }
    out.truncate(to - out.constData());
}

QByteArray toCp1252(const QString& s) {
    QByteArray out;
    appendCp1252(out, s);
    return out;
}

QString fromCp1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out += QChar(u >= 0x80 && u <= 0x9F ? kCp1252High[u - 0x80] : char16_t(u));
    }
    return out;
}

QString withCrLf(const QString& s) {
    QString out = s;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

QStringList splitLines(const QString& s) {
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            line += c;
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n'))
            ++i;
        lines.append(line);
        line.clear();
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace text
