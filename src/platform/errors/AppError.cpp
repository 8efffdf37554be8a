/*
 * Turns error numbers into texts and builds the exceptions that carry them. A number given alone
 * is looked up in a table, and its text goes on to the two-argument constructor, so both ways of
 * making an error end in the same place. A caller with a fuller message passes it there directly
 * and the table is not consulted.
 */
#include "AppError.h"

#include <QHash>

namespace err {

namespace {
// The one table of error numbers the program tests or shows, with their texts.
const QHash<int, QString>& table() {
    // Built on the first call and kept until the program ends, so an error raised while other
    // static objects are still being set up finds it ready. A number may stand here once: of two
    // entries with the same key only one would be kept.
    static const QHash<int, QString> t = {
        {InvalidProcedureCall, QStringLiteral("Invalid procedure call or argument")},
        {Overflow, QStringLiteral("Overflow")},
        {TypeMismatch, QStringLiteral("Type mismatch")},
        {UserInterrupt, QStringLiteral("User interrupt occurred")},
        {InvalidUseOfNull, QStringLiteral("Invalid use of Null")},
        {FileAccess, QStringLiteral("Path/File access error")},
        {DeviceUnavailable, QStringLiteral("Device unavailable")},
        {PathNotFound, QStringLiteral("Path not found")},
        {DatabaseError, QStringLiteral("Reserved error")},
        {NoCurrentRecord, QStringLiteral("No current record.")},
        {DuplicateValue,
         QStringLiteral("The changes you requested to the table were not successful because they would "
                        "create duplicate values in the index, primary key, or relationship.")},
        {FileNotFound, QStringLiteral("Couldn't find file.")},
        {CannotExecuteSelect, QStringLiteral("Cannot execute a select query.")},
        {CharactersAfterEnd, QStringLiteral("Characters found after end of SQL statement.")},
        {TableNotFound, QStringLiteral("The database engine cannot find the input table or query.")},
        {FieldTooSmall,
         QStringLiteral("The field is too small to accept the amount of data you attempted to add.")},
        {ItemNotFound, QStringLiteral("Item not found in this collection.")},
        {UnrecognisedFormat, QStringLiteral("Unrecognized database format.")},
        {InvalidArgument, QStringLiteral("Invalid argument.")},
        {IndexNotSet, QStringLiteral("Operation invalid without a current index.")},
        {UpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit.")},
        {ReadOnlyDatabase, QStringLiteral("Can't update.  Database or object is read-only.")},
        {FileLocked, QStringLiteral("Couldn't update; currently locked by another session on this machine.")},
        {DiskFull, QStringLiteral("Not enough space on disk.")},
        {NoTransaction,
         QStringLiteral(
             "You tried to commit or rollback a transaction without first beginning a transaction.")},
        {InvalidBookmark, QStringLiteral("Not a valid bookmark.")},
        {FieldNotUpdatable, QStringLiteral("Field can't be updated.")},
        {RecordDeleted, QStringLiteral("Record is deleted.")},
        {DatabaseExists, QStringLiteral("Database already exists.")},
        {NotSupported, QStringLiteral("Operation is not supported for this type of object.")},
        {FieldInIndex,
         QStringLiteral("Can't delete a field that is part of an index or is needed by the system.")},
        {ObjectInvalid, QStringLiteral("Object invalid or no longer set.")},
        {DivisionByZero, QStringLiteral("Division by zero")},
        {PrinterError, QStringLiteral("Printer error")},
    };
    return t;
}
} // namespace

// The lookup does not fail: 11 gives "Division by zero", while 7, which has no entry, gives the
// general text.
QString description(int number) {
    return table().value(number, QStringLiteral("Application-defined or object-defined error"));
}

// The namespace must be spelled out, since inside the class the plain name finds the member that
// takes no arguments.
AppError::AppError(int number) : AppError(number, err::description(number)) {}

// The UTF-8 bytes are made here and kept, because what() is noexcept and returns a pointer into
// them; that pointer lasts only as long as this object. The system error, file and engine flag
// start at their defaults and are set afterwards.
AppError::AppError(int number, const QString& desc)
    : m_number(number), m_description(desc), m_what(desc.toUtf8()) {}

} // namespace err
