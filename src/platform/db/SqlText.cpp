/*
 * Turns SQL text into tokens and answers questions from them, and translates between field
 * definitions and the column types declared in the data file. The tokenizer makes one pass, with
 * small helpers that measure the run starting at an index, so quoted text and comments can't be
 * mistaken for keywords or parentheses. Everything here works from its arguments alone and keeps
 * no state between calls. Declaring a field and reading its declared type back are two halves of
 * one mapping, so a type word changed in one must still be understood by the other.
 */
#include "platform/db/SqlText.h"

#include <QHash>

namespace db::detail {

// Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b".
QString quoteIdent(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool Token::is(const char* word) const {
    return kind == Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

QString Token::name() const {
    // Words, and also strings and numbers, come back as written, so a string keeps its
    // apostrophes.
    if (kind != Quoted)
        return text;
    QString inner = text.mid(1, text.size() - 2);
    // Only the quote that opened the name was doubled inside it; a bracketed name has no such
    // escape and is left alone.
    if (text[0] == QLatin1Char('"'))
        inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    else if (text[0] == QLatin1Char('`'))
        inner.replace(QLatin1String("``"), QLatin1String("`"));
    return inner;
}

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Length of a quoted run starting at i (the closing quote doubled inside means a quote).
int quotedLength(const QString& s, int i, QChar close) {
    int j = i + 1;
    while (j < s.size()) {
        if (s[j] == close) {
            // A doubled closing quote is content, so 'it''s' measures 7 as one run. A bracketed
            // name ends at its first ].
            if (close != QLatin1Char(']') && j + 1 < s.size() && s[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1 - i;
        }
        ++j;
    }
    // With no closing quote the run takes the rest of the text.
    return s.size() - i;
}

int numberLength(const QString& s, int i) {
    int j = i;
    while (j < s.size() && (s[j].isDigit() || s[j] == QLatin1Char('.')))
        ++j;
    if (j < s.size() && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E'))) {
        int k = j + 1;
        if (k < s.size() && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
            ++k;
        // The exponent counts only if a digit follows it: 1e-5 measures 4, while 2e measures 1 and
        // leaves the e to become a word.
        if (k < s.size() && s[k].isDigit()) {
            j = k;
            while (j < s.size() && s[j].isDigit())
                ++j;
        }
    }
    return j - i;
}

// Length of a comment at i, 0 when there is none.
int commentLength(const QString& s, int i) {
    // The newline belongs to the comment. Without one, the comment reaches the end of the text.
    if (s.mid(i, 2) == QLatin1String("--")) {
        const int end = s.indexOf(QLatin1Char('\n'), i);
        return (end < 0 ? s.size() : end + 1) - i;
    }
    if (s.mid(i, 2) == QLatin1String("/*")) {
        const int end = s.indexOf(QLatin1String("*/"), i + 2);
        return (end < 0 ? s.size() : end + 2) - i;
    }
    return 0;
}

} // namespace

// Positions are QString indexes, not UTF-8 byte offsets, and they ascend, which lets callers
// search the tokens by position. Each branch yields a length of at least 1, so the loop always
// advances.
QList<Token> tokenize(const QString& s) {
    QList<Token> out;
    int depth = 0;
    int i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Must come before the punctuation branch, which would otherwise split -- into two minus
        // signs.
        if (const int n = commentLength(s, i)) {
            i += n;
            continue;
        }
        Token t;
        t.pos = i;
        t.depth = depth;
        if (c == QLatin1Char('\'')) {
            t.kind = Token::String;
            t.len = quotedLength(s, i, c);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            t.kind = Token::Quoted;
            t.len = quotedLength(s, i, c);
        } else if (c == QLatin1Char('[')) {
            t.kind = Token::Quoted;
            t.len = quotedLength(s, i, QLatin1Char(']'));
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < s.size() && s[i + 1].isDigit())) {
            t.kind = Token::Number;
            t.len = numberLength(s, i);
        } else if (isWordChar(c)) {
            t.kind = Token::Word;
            int j = i;
            while (j < s.size() && isWordChar(s[j]))
                ++j;
            t.len = j - i;
        } else if (c == QLatin1Char('?') || c == QLatin1Char(':') || c == QLatin1Char('@')) {
            t.kind = Token::Param;
            int j = i + 1;
            while (j < s.size() && isWordChar(s[j]))
                ++j;
            t.len = j - i;
        } else {
            t.kind = Token::Punct;
            const QString two = s.mid(i, 2);
            static const QStringList pairs = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};
            // At the last character the two-character slice holds just one, matches no pair, and
            // the length is 1.
            t.len = pairs.contains(two) ? 2 : 1;
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')')) {
                // Both parentheses carry the outer depth: in a(b) the depths are 0, 0, 1, 0. The
                // floor of 0 keeps a stray closing parenthesis from pushing later tokens below the
                // top level.
                depth = qMax(0, depth - 1);
                t.depth = depth;
            }
        }
        t.text = s.mid(i, t.len);
        out.append(t);
        i += t.len;
    }
    return out;
}

bool writesRows(const QString& statement) {
    return writesRows(tokenize(statement));
}

// The first deciding keyword outside parentheses settles it. In WITH t AS (SELECT 1) INSERT INTO x
// SELECT 2 the inner SELECT has depth 1 and is skipped, so INSERT answers true before the last
// SELECT is reached. Quoted names never count, and a statement with none of these words gives
// false.
bool writesRows(const QList<Token>& statement) {
    for (const Token& t : statement) {
        if (t.depth > 0 || t.kind != Token::Word)
            continue;
        if (t.is("INSERT") || t.is("REPLACE") || t.is("UPDATE") || t.is("DELETE"))
            return true;
        if (t.is("SELECT") || t.is("VALUES") || t.is("CREATE") || t.is("DROP") || t.is("ALTER"))
            return false;
    }
    return false;
}

QString declaration(const FieldDef& f) {
    // Comes before the type, which is ignored here: SQLite accepts AUTOINCREMENT only on a column
    // declared exactly INTEGER PRIMARY KEY.
    if (f.attributes & AutoIncrField)
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    switch (f.type) {
    case FieldType::Boolean:
        return QStringLiteral("BIT");
    case FieldType::Byte:
        return QStringLiteral("BYTE");
    case FieldType::Integer:
        return QStringLiteral("SHORT");
    case FieldType::Long:
        return QStringLiteral("LONG");
    case FieldType::Single:
        return QStringLiteral("SINGLE REAL");
    case FieldType::Double:
        return QStringLiteral("DOUBLE");
    case FieldType::Date:
        return QStringLiteral("DATETIME");
    case FieldType::Text:
        // A size of zero or less becomes 255, the same default fieldFromDeclaration uses.
        return QStringLiteral("TEXT(%1) COLLATE NOCASE").arg(f.size > 0 ? f.size : 255);
    case FieldType::Memo:
        return QStringLiteral("MEMO TEXT COLLATE NOCASE");
    }
    return QStringLiteral("MEMO TEXT COLLATE NOCASE");
}

namespace {

// Zero means the type has no fixed width; fieldFromDeclaration then works out a Text field's size
// itself, and a Memo stays at 0.
int naturalSize(FieldType t) {
    switch (t) {
    case FieldType::Boolean:
    case FieldType::Byte:
        return 1;
    case FieldType::Integer:
        return 2;
    case FieldType::Long:
    case FieldType::Single:
        return 4;
    case FieldType::Double:
    case FieldType::Date:
        return 8;
    case FieldType::Text:
    case FieldType::Memo:
        return 0;
    }
    return 0;
}

} // namespace

FieldDef fieldFromDeclaration(const QString& name, const QString& declType, bool autoIncrement) {
    static const QHash<QString, FieldType> words = {
        {"BIT", FieldType::Boolean},        {"BOOLEAN", FieldType::Boolean},  {"YESNO", FieldType::Boolean},
        {"LOGICAL", FieldType::Boolean},    {"BYTE", FieldType::Byte},        {"TINYINT", FieldType::Byte},
        {"SHORT", FieldType::Integer},      {"SMALLINT", FieldType::Integer}, {"LONG", FieldType::Long},
        {"INT", FieldType::Long},           {"INTEGER", FieldType::Long},     {"COUNTER", FieldType::Long},
        {"AUTOINCREMENT", FieldType::Long}, {"SINGLE", FieldType::Single},    {"REAL", FieldType::Single},
        {"FLOAT4", FieldType::Single},      {"DOUBLE", FieldType::Double},    {"FLOAT", FieldType::Double},
        {"NUMERIC", FieldType::Double},     {"CURRENCY", FieldType::Double},  {"DATETIME", FieldType::Date},
        {"DATE", FieldType::Date},          {"TIME", FieldType::Date},        {"TEXT", FieldType::Text},
        {"VARCHAR", FieldType::Text},       {"CHAR", FieldType::Text},        {"MEMO", FieldType::Memo},
        {"LONGTEXT", FieldType::Memo},      {"CLOB", FieldType::Memo},
    };
    const QString decl = declType.trimmed().toUpper();
    int end = 0;
    // Stops at the first space or parenthesis, so SINGLE REAL is looked up as SINGLE and
    // VARCHAR(40) as VARCHAR.
    while (end < decl.size() && (decl[end].isLetterOrNumber() || decl[end] == QLatin1Char('_')))
        ++end;
    const QString word = decl.left(end);
    FieldDef f;
    f.name = name;
    // An unknown or empty type word falls back to Memo.
    f.type = words.value(word, FieldType::Memo);
    // The two counter words set the attribute by themselves. A plain INTEGER needs the caller's
    // flag, which has no effect on types other than Long.
    if (word == QLatin1String("COUNTER") || word == QLatin1String("AUTOINCREMENT") ||
        (autoIncrement && f.type == FieldType::Long))
        f.attributes = AutoIncrField;
    f.size = naturalSize(f.type);
    if (f.type == FieldType::Text) {
        const int open = decl.indexOf(QLatin1Char('('), end);
        const int close = decl.indexOf(QLatin1Char(')'), open + 1);
        bool ok = false;
        // For TEXT(40) this reads 40. A missing parenthesis, a length that isn't one whole number
        // such as 10,2, or one too large for an int leaves ok false or n at 0, and the size
        // becomes 255.
        const int n =
            open >= 0 && close > open ? decl.mid(open + 1, close - open - 1).trimmed().toInt(&ok) : 0;
        f.size = ok && n > 0 ? n : 255;
    }
    return f;
}

} // namespace db::detail
