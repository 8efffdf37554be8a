#pragma once

#include <QString>
#include <exception>

// The program's error: a number (as the program tests and shows it) and a description.
// Every layer throws AppError; HandleError shows number and description to the user.
namespace err {

enum Number : int {
    InvalidProcedureCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    UserInterrupt = 18, // the user stopped long work with Cancel
    TypeMismatch = 13,
    InvalidUseOfNull = 94,
    NoCurrentRecord = 3021,
    DuplicateValue = 3022,
    FileNotFound = 3024,
    CannotExecuteSelect = 3065,
    TableNotFound = 3078,
    FieldTooSmall = 3163,
    ItemNotFound = 3265,
    UnrecognisedFormat = 3343,
    DatabaseError = 3000, // any other engine failure without a number of its own
    FileAccess = 75,      // path/file access error
    DeviceUnavailable = 68,
    PathNotFound = 76,
    InvalidArgument = 3001,
    IndexNotSet = 3019,
    UpdateWithoutEdit = 3020,
    ReadOnlyDatabase = 3027,
    NoTransaction = 3034,
    InvalidBookmark = 3159,
    FieldNotUpdatable = 3164,
    RecordDeleted = 3167,
    DatabaseExists = 3204,
    NotSupported = 3251,
    FieldInIndex = 3280,
    ObjectInvalid = 3420,
    TableExists = 3010,
    DiskError = 3043,
    DamagedFile = 3049,
    CannotOpenFile = 3051,
    SyntaxError = 3075,
    CharactersAfterEnd = 3142,
    UnknownName = 3061,
    CannotUseIndex = 3800,
    DuplicateColumn = 3191,
    IndexExists = 3375,
    PrimaryKeyExists = 3283,
    FileLocked = 3260,
    DiskFull = 3026,
    NullNotAllowed = 3314,
    RuleViolated = 3317,
    DivisionByZero = 11,
    PrinterError = 482,
};

// The standard description of a number, from the one table of the program.
QString description(int number);

class AppError : public std::exception {
public:
    explicit AppError(int number); // standard description
    AppError(int number, const QString& description);
    int number() const { return m_number; }
    const QString& description() const { return m_description; }
    // The system's error number (errno) behind a failed file or disk operation; 0 when none is known.
    int systemError() const { return m_systemError; }
    AppError& setSystemError(int systemError) {
        m_systemError = systemError;
        return *this;
    }
    // The file whose use failed, as the system or the data file engine named it (perhaps a work file or
    // a journal beside the user's file), while the description does not yet say the failure in the
    // user's words; empty when no file is known or the description names it already.
    const QString& file() const { return m_file; }
    AppError& setFile(const QString& file) {
        m_file = file;
        return *this;
    }
    // Whether the description is the data file engine's own message (in its words, not the program's).
    bool enginesWords() const { return m_enginesWords; }
    AppError& setEnginesWords() {
        m_enginesWords = true;
        return *this;
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    int m_systemError = 0;
    QString m_file;
    bool m_enginesWords = false;
    QString m_description;
    QByteArray m_what;
};

} // namespace err
