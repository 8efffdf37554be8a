/*
 * Changes SQL as text, finding its places by token and copying what lies between them. planQuery
 * looks for the FROM outside all brackets, has fromTables list the tables named there, and puts a
 * rowid column for the stored ones in front of it. keyQueries takes that finished plan and selects
 * only those columns, so the two must name them alike. planCriteria stands apart: it swaps field
 * names for numbered parameters and uses no plan. Nothing is kept between calls.
 */
#include "platform/db/QueryPlan.h"

#include "platform/db/SqlText.h"

#include <QSet>

namespace db::detail {

namespace {

bool isOneOf(const Token& t, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return t.is(w); });
}

// Only words outside brackets count: an ORDER inside a bracketed sub-select does not end the outer
// FROM clause.
bool endsFromClause(const Token& t) {
    return t.depth == 0 && isOneOf(t, {"WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW", "UNION",
                                       "INTERSECT", "EXCEPT"});
}

// Goes by the name and the bracket alone, whatever the arguments: min(a, b) counts as well, and
// its query gets no rowids.
bool isAggregateCall(const QList<Token>& tokens, int i) {
    return i + 1 < tokens.size() && tokens[i + 1].isPunct('(') &&
           isOneOf(tokens[i], {"count", "sum", "avg", "min", "max", "total", "group_concat"});
}

struct TableRef {
    QString table;
    QString ref; // alias, or the table's own name
};

// The tables named in the FROM clause; false when it holds something other than tables and joins.
bool fromTables(const QList<Token>& tokens, int from, QList<TableRef>* refs) {
    bool expectTable = true;
    for (int i = from + 1; i < tokens.size() && !endsFromClause(tokens[i]); ++i) {
        const Token& t = tokens[i];
        if (t.depth > 0 || t.isPunct(')'))
            continue;
        // After a table, everything up to the next comma or JOIN is passed over: the join's kind,
        // an ON condition, USING.
        if (!expectTable) {
            expectTable = t.isPunct(',') || t.is("JOIN");
            continue;
        }
        if (t.isPunct('('))
            return false;
        if (!t.isName())
            continue; // LEFT, INNER, NATURAL ... before JOIN were read as the end of the last table
        TableRef r{t.name(), t.name()};
        int next = i + 1;
        // For main.A the schema's name is dropped: table and ref both become A, and an alias may
        // still follow.
        if (next + 1 < tokens.size() && tokens[next].isPunct('.') && tokens[next + 1].isName()) {
            r.table = r.ref = tokens[next + 1].name();
            next += 2;
        }
        if (next < tokens.size() && tokens[next].isPunct('('))
            return false; // a table-valued function
        if (next < tokens.size() && tokens[next].is("AS"))
            ++next;
        // A name right after the table is its alias, unless it is a bare word that carries the
        // clause on: in "A LEFT JOIN B", LEFT must not become A's alias.
        if (next < tokens.size() && tokens[next].depth == 0 &&
            (tokens[next].kind == Token::Quoted ||
             (tokens[next].kind == Token::Word && !endsFromClause(tokens[next]) &&
              !isOneOf(tokens[next], {"INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "NATURAL", "JOIN",
                                      "ON", "USING", "INDEXED", "NOT"})))) {
            r.ref = tokens[next].name();
            ++next;
        }
        refs->append(r);
        expectTable = false;
        // The loop's own step then lands on tokens[next], so a comma or JOIN straight after the
        // table is seen and the next table expected.
        i = next - 1;
    }
    return true;
}

} // namespace

// Each early return hands back the text unchanged, with no tables and keyed false.
QueryPlan planQuery(const QString& sql, const std::function<QString(const QString&)>& storedTableName) {
    QueryPlan plan{sql, {}};
    const QList<Token> tokens = tokenize(sql);
    if (tokens.isEmpty() || !tokens[0].is("SELECT") || (tokens.size() > 1 && tokens[1].is("DISTINCT")))
        return plan;
    int from = -1;
    for (int i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.depth == 0 && isOneOf(t, {"GROUP", "HAVING", "UNION", "INTERSECT", "EXCEPT", "WINDOW"}))
            return plan;
        if (from < 0 && t.depth == 0 && t.is("FROM"))
            from = i;
        // Aggregates are looked for at every depth, so round(sum(x), 2) is caught too, but only
        // ahead of the FROM: one in a WHERE sub-select does not matter.
        if (from < 0 && t.kind == Token::Word && isAggregateCall(tokens, i))
            return plan;
    }
    QList<TableRef> refs;
    if (from < 0 || !fromTables(tokens, from, &refs))
        return plan;
    plan.keyed = true;
    // A sub-select among the columns leaves the rowids in place and only clears keyed.
    for (int i = 1; i < from; ++i)
        plan.keyed = plan.keyed && !tokens[i].is("SELECT");
    for (int i = from + 1; i < tokens.size(); ++i)
        plan.ordered = plan.ordered || (tokens[i].depth == 0 && tokens[i].is("ORDER"));
    QString injected;
    QSet<QString> seen;
    for (const TableRef& r : std::as_const(refs)) {
        const QString stored = storedTableName(r.table);
        plan.keyed = plan.keyed && !stored.isEmpty();
        if (stored.isEmpty() || seen.contains(r.ref.toLower()))
            continue;
        seen.insert(r.ref.toLower());
        // The number is the table's index in plan.tables, taken before the table is added;
        // keyQueries builds the same names from it. The rowid is qualified by ref because a table
        // with an alias answers only to the alias.
        injected += QStringLiteral(", %1.rowid AS %2")
                        .arg(quoteIdent(r.ref),
                             quoteIdent(QStringLiteral("lumeno_rowid_%1").arg(plan.tables.size())));
        plan.tables << stored;
    }
    if (!plan.tables.isEmpty())
        plan.sql =
            sql.left(tokens[from].pos).trimmed() + injected + QLatin1Char(' ') + sql.mid(tokens[from].pos);
    return plan;
}

QStringList keyQueries(const QueryPlan& plan) {
    if (plan.tables.isEmpty())
        return {};
    QStringList keys;
    for (int t = 0; t < plan.tables.size(); ++t)
        keys << quoteIdent(QStringLiteral("lumeno_rowid_%1").arg(t));
    // A closing ";" would end the statement inside the brackets; a closing comment goes with its line.
    QString sql = plan.sql;
    // The positions have to come from the plan's own text, which the added columns made longer
    // than the query's.
    const QList<Token> tokens = tokenize(sql);
    for (int i = int(tokens.size()) - 1; i >= 0 && tokens[i].isPunct(';'); --i)
        sql.truncate(tokens[i].pos);
    const QString keyed =
        QStringLiteral("SELECT %1 FROM (\n%2\n)").arg(keys.join(QStringLiteral(", ")), sql);
    QStringList queries{keyed};
    if (!plan.ordered)
        queries << keyed + QStringLiteral(" ORDER BY ") + keys.first();
    return queries;
}

CriteriaPlan planCriteria(const QString& criteria, const std::function<int(const QString&)>& fieldIndex,
                          const std::function<bool(int)>& isText) {
    CriteriaPlan plan;
    const QList<Token> tokens = tokenize(criteria);
    struct Replacement {
        int pos;
        int len;
        int field; // -1: a caller's "?" made explicit
    };
    QList<Replacement> replacements;
    int subSelectDepth = -1; // names inside a sub-select belong to it
    for (int i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // A token less deep than the SELECT means that the sub-select's bracket has closed, so
        // names count as fields again.
        if (subSelectDepth >= 0 && t.depth < subSelectDepth)
            subSelectDepth = -1;
        if (subSelectDepth < 0 && t.is("SELECT"))
            subSelectDepth = t.depth;
        // Tested before the sub-select check, since a caller's ? inside a sub-select needs its
        // number too. A ?5 keeps its text and raises userParams to at least 5.
        if (t.kind == Token::Param) {
            if (t.text == QLatin1String("?"))
                replacements.append({t.pos, t.len, -1});
            else if (t.text.startsWith(QLatin1Char('?')))
                plan.userParams = qMax(plan.userParams, t.text.mid(1).toInt());
            continue;
        }
        if (subSelectDepth >= 0 || !t.isName() || (i > 0 && tokens[i - 1].isPunct('.')))
            continue;
        if (t.kind == Token::Word && i + 1 < tokens.size() && tokens[i + 1].isPunct('('))
            continue; // a function
        int end = i;
        QString name = t.name();
        if (i + 2 < tokens.size() && tokens[i + 1].isPunct('.') && tokens[i + 2].isName()) {
            name += QLatin1Char('.') + tokens[i + 2].name();
            end = i + 2;
        }
        const int field = fieldIndex(name);
        // Keywords such as AND, and names that are no field, stay in the text for the engine to
        // judge.
        if (field < 0)
            continue;
        replacements.append({t.pos, tokens[end].pos + tokens[end].len - t.pos, field});
        i = end;
    }
    int userCount = 0;
    for (const Replacement& r : std::as_const(replacements))
        userCount += r.field < 0;
    // Fields are numbered after the caller's parameters, so these must all be counted first. With
    // Name a text field, "Name = ? AND Age > 5" has one ?: it becomes ?1, Name becomes (?2 COLLATE
    // NOCASE) and Age ?3.
    plan.userParams = qMax(plan.userParams, userCount);
    QString out;
    int last = 0;
    int nextUser = 0;
    for (const Replacement& r : std::as_const(replacements)) {
        out += criteria.mid(last, r.pos - last);
        if (r.field < 0) {
            out += QStringLiteral("?%1").arg(++nextUser);
        } else {
            // A field named twice gets two parameters, each with its own entry here.
            plan.fieldOfParam.push_back(r.field);
            const QString param = QStringLiteral("?%1").arg(plan.userParams + int(plan.fieldOfParam.size()));
            out += isText(r.field) ? QStringLiteral("(%1 COLLATE NOCASE)").arg(param) : param;
        }
        last = r.pos + r.len;
    }
    out += criteria.mid(last);
    plan.sql = QStringLiteral("SELECT (%1)").arg(out);
    return plan;
}

} // namespace db::detail
