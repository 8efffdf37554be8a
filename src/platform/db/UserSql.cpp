// SQL that a user typed, and the queries of recordsets, run under the check of what such text may do to
// the data file (TypedCheck.h); names as they go into such text.
#include "platform/db/DatabaseImpl.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlText.h"
#include "platform/db/TypedCheck.h"

#include <QRegularExpression>

namespace db {

QString sqlName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QByteArray utf8 = name.toUtf8();
    // A name that fits the pattern may still be a keyword: Total stays bare, while Order goes on
    // to be quoted, as does a name with a space.
    if (plain.match(name).hasMatch() && !sqlite3_keyword_check(utf8.constData(), int(utf8.size())))
        return name;
    return detail::quoteIdent(name);
}

namespace detail {

void refuseNul(const QByteArray& utf8) {
    const qsizetype at = utf8.indexOf('\0');
    if (at < 0)
        return;
    // The bytes before the NUL are decoded first, so the place counts characters: after a lone "é"
    // (two bytes) it is 2, not 3.
    throw err::AppError(err::SyntaxError,
                        QStringLiteral("The statement holds a NUL character (character %1): nothing after it "
                                       "would be read. Nothing was run.")
                            .arg(QString::fromUtf8(utf8.left(at)).size() + 1));
}

} // namespace detail

int Database::Impl::prepareChecked(const char* sql, int bytes, sqlite3_stmt** s, const char** tail) {
    // A negative length means that sql ends at its first NUL, so refuseNul can find one only where
    // the caller gave a length.
    const QByteArray utf8 = bytes >= 0 ? QByteArray(sql, bytes) : QByteArray(sql);
    detail::refuseNul(utf8);
    detail::TypedCheck check(*this, detail::TypedCheck::Source::Query, utf8);
    const char* rest = nullptr;
    // A caller that takes no tail gets a text of more than one statement refused.
    const int rc = check.prepare(check.utf8().constData(), s, tail ? &rest : nullptr);
    // rest points into the check's own copy, which dies on return; its offset is carried over to
    // the caller's buffer.
    if (tail)
        *tail = rest ? sql + (rest - check.utf8().constData()) : nullptr;
    return rc;
}

qint64 Database::executeTyped(const QString& sql, const QList<KeptTable>& kept, qint64* replaced) {
    d->requireWritable();
    detail::TypedCheck check(*d, detail::TypedCheck::Source::Typed, sql, kept);
    detail::Savepoint sp(*d);
    d->run(sql, {}, true, true, &check);
    // Reached only when every statement ran: an exception from run skips the release and leaves
    // *replaced untouched.
    sp.release();
    if (replaced)
        *replaced = check.rowsReplaced();
    return check.rowsWritten();
}

int Database::errorOffset() const {
    return d->errorOffset;
}

} // namespace db
