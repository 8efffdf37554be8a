#pragma once

#include "platform/errors/AppError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// The data file engine: SQLite under the table, field, recordset and transaction services that the
// program's windows expect. Values are QVariant: an invalid QVariant is Null; BIT reads as bool,
// BYTE/SHORT/LONG/COUNTER as int, SINGLE as float, DOUBLE as double, TEXT/MEMO as QString,
// DATETIME as QDate (stored without time) or QDateTime. Failures throw err::AppError.
namespace db {

// Field type codes, as the schema and its upgrade pass them.
enum class FieldType : int {
    Boolean = 1,
    Byte = 2,
    Integer = 3,
    Long = 4,
    Single = 6,
    Double = 7,
    Date = 8,
    Text = 10,
    Memo = 12,
};
constexpr int AutoIncrField = 16; // field attribute: auto-increment Long

struct FieldDef {
    QString name;
    FieldType type = FieldType::Long;
    int size = 0;       // Text: maximum length (0 = 255)
    int attributes = 0; // AutoIncrField
};

struct IndexDef {
    QString name;
    QStringList fields;
    bool primary = false;
    bool unique = false; // a primary index is unique too
};

class Recordset;
namespace detail {
class RowSpool;
}

// A table that typed SQL may not drop or rename, with the fields and the indexes (by the names the
// table definition services give them) that it may not drop or rename either.
struct KeptTable {
    QString name;
    QStringList fields;
    QStringList indexes;
};

enum class OpenKind {
    Auto,     // a plain table name opens a table recordset, anything else is SQL
    Table,    // rows of one table in stored order; Seek after setIndex()
    Dynaset,  // rows of an SQL query (or a table), editable where columns come from a table
    Snapshot, // read-only rows of an SQL query
    // As Dynaset, for rows that may be a whole table: only each row's key (the rowids of its tables) is
    // held, in the query's order, and values are read by key a page of rows at a time, the pages read
    // lately kept. Rows whose values do not all come from the keyed tables (computed columns, groups,
    // views, sub-selects, tables without rowid) are copied once, keys and values, into a temporary
    // store on disk that a connection of their own holds, and read back from there by position a page
    // at a time; what is editable stays so, an edit going to the base table's row and to the copy. On
    // a read-only connection or inside a transaction (whose changes another connection would not see)
    // they are read as Dynaset reads them.
    Keyset,
};

// Asked now and then while a Keyset's rows are copied to their temporary store; answering false stops
// the reading with error 18 (the recordset is not opened).
using ReadProgress = std::function<bool()>;

class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens an existing data file. Missing file: error 3024; not an SQLite database: error 3343,
    // and the file is left as it was. A connection for writing puts the file in the program's journal
    // mode (a rollback journal, never WAL); a read-only one leaves the mode as it is.
    static std::shared_ptr<Database> open(const QString& path, bool readOnly = false);
    // Opens a file that is not yet accepted as a data file, read-only, so that looking at it changes
    // nothing: not its bytes, its journal mode, or the WAL, shared-memory or journal files beside it.
    // Where reading in place would have to change something (a journal that a crash left, a WAL file
    // without its shared memory), the file and that companion are read from a private copy.
    // Errors as open().
    static std::shared_ptr<Database> inspect(const QString& path);
    // Creates a new, empty data file (error when the file exists).
    static std::shared_ptr<Database> create(const QString& path);
    // Opens a damaged file read-only for a repair to read what it still can: also a file cut short,
    // whose header counts more pages than it holds and which open() refuses at once. Its tables are
    // read until a missing or damaged page; nothing is ever written through it.
    static std::shared_ptr<Database> salvage(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void close();
    QString path() const;
    sqlite3* handle() const;

    // Runs a statement that returns no rows; user text goes in params, bound as ? placeholders.
    // A SELECT gives error 3065.
    void execute(const QString& sql, const QVariantList& params = {});
    // Runs SQL text as a user typed it (no parameters): every statement of it or none, under the column
    // rules. Refused with error 3251: pragmas, attaching or detaching files, transaction control and
    // VACUUM, so typed text cannot change the journal mode, reach another file or leave a transaction
    // open, load_extension, so no code from outside comes into the engine, dropping the column guards
    // ("lumeno_...") and making any trigger, so the rules stay on every table and act on every write; a
    // SELECT gives error 3065. A column default that the column's rules refuse gives the error of that rule,
    // as a value written to it would. Every alias of a table's integer key (rowid, _rowid_, oid) is refused
    // as a column to set: the key is set by its name, under its rules. The tables kept (a program's own),
    // their fields and indexes cannot be dropped or renamed; fields may be added to them. Returns the rows
    // that its INSERT, UPDATE and DELETE statements wrote, -1 when it had none of them; where replaced is
    // given, it gets the rows that a REPLACE deleted because a row written held their key or unique value.
    qint64 executeTyped(const QString& sql, const QList<KeptTable>& kept = {}, qint64* replaced = nullptr);
    // Where the engine found the fault of the last statement or query that it could not prepare, in
    // characters from the start of the text given (to executeTyped or openRecordset); -1 when it gave
    // no place.
    int errorOffset() const;
    // The first column of the first row of a query, or Null when it gives no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // A query as source must only read: one that would write (UPDATE ... RETURNING), run a pragma,
    // attach a file or control transactions is refused with error 3251.
    std::unique_ptr<Recordset> openRecordset(const QString& source, OpenKind kind = OpenKind::Auto,
                                             const QVariantList& params = {},
                                             const ReadProgress& progress = {});

    // Gives every table the column guards of this version where it holds those of an earlier one (a
    // data file written by an older version); a file whose guards are current is not written. True
    // when guards were renewed.
    bool renewColumnGuards();

    // Table definitions.
    QStringList tableNames() const; // user tables, in creation order
    bool hasTable(const QString& table) const;
    QList<FieldDef> fields(const QString& table) const; // error 3078 when the table is missing
    bool hasField(const QString& table, const QString& field) const;
    QList<IndexDef> indexes(const QString& table) const;
    void createTable(const QString& table, const QList<FieldDef>& fields,
                     const QList<IndexDef>& indexes = {});
    // Appends a column; an auto-increment column on a table with rows rebuilds the table and numbers
    // the rows in their stored order.
    void appendField(const QString& table, const FieldDef& field);
    void dropField(const QString& table, const QString& field);
    void createIndex(const QString& table, const IndexDef& index);
    void deleteIndex(const QString& table, const QString& index);

    // Transactions on this connection; nesting is an error. A deferred transaction takes the engine's
    // locks as its statements need them; a writing one takes the write lock at once, waiting as long
    // as a connection waits for a busy file, so that a save never finds the file taken half-way.
    enum class Begin { Deferred, Writing };
    void beginTrans(Begin kind = Begin::Deferred);
    void commitTrans();
    void rollback();
    bool inTransaction() const;

    struct Impl; // the engine's own state, defined in DatabaseImpl.h

private:
    Database();
    static std::shared_ptr<Database> connect(const QString& path, const QByteArray& name, int flags,
                                             bool readOnly, bool salvaging = false);
    std::unique_ptr<Impl> d;
    friend class Recordset;
    friend class RowReader;
    friend class RowWriter;
    friend class detail::RowSpool;
};

// A writing transaction (taken at once as a writer) that rolls back unless commit() was called.
class TransactionGuard {
public:
    explicit TransactionGuard(Database& db);
    ~TransactionGuard();
    void commit();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

private:
    Database& m_db;
    bool m_done = false;
};

// A table or field name as it goes into SQL text: as written when it is a plain word that is not a
// keyword of SQL, else in double quotes ("My Table", "Order").
QString sqlName(const QString& name);

// What the program says when another connection holds a data file's write lock for longer than a
// connection waits: the text for the file at path, or an empty text for the engine's standard words.
// The program installs it once; the lock file beside a data file knows who is writing.
using LockedText = QString (*)(const QString& path);
void setLockedText(LockedText describe);

// Marks, for the other copies of the program, that this copy holds the data file at path for writing:
// called with writing true when a connection to the file starts a statement that writes (outside a
// transaction or as a transaction's first write), and with false once that write is committed, rolled
// back or refused before it held the file (or the connection closes), for each true that returned
// true; the false goes to the marker that returned the true. Must not throw: it runs inside the
// engine. Connections opened for reading only never call it; an empty marker marks nothing.
using WriteMarker = std::function<bool(const QString& path, bool writing)>;
void setWriteMarker(WriteMarker mark);

// True when the file starts with SQLite's header (reads only the first bytes).
bool isDatabaseFile(const QString& path);
// Why the file at path cannot be opened as a database, in a sentence that names it: missing or a
// folder (3024), unreadable with the system's reason (3051), no database or a header whose fields no
// engine of this kind wrote (3343). Nothing when it can be opened.
std::optional<err::AppError> databaseFileProblem(const QString& path);
// Compacts source into target: VACUUM INTO a temporary file beside target, quick_check, rename over
// target. The source is not changed (a journal that a crash left beside it is rolled back first, as
// any opening would). Error when either step fails; target is then untouched.
void compactDatabase(const QString& source, const QString& target);
// The first half of compactDatabase: source compacted and checked into a work file beside target,
// whose path it returns; the caller puts it in place (replaceDatabaseFile) or removes it.
QString compactBeside(const QString& source, const QString& target);
// Opens the file and runs a quick check of it: error 3049 naming the file when it fails, 3343 when it
// is no SQLite file.
void checkDatabase(const QString& path);
// Puts a finished data file in place of target (files::replaceFile). A rollback journal that a crash
// left beside target is settled first (rolled back into target, or removed when it restores nothing),
// so that SQLite never plays the old file's journal into the new one.
void replaceDatabaseFile(const QString& finished, const QString& target);
// The same, the new file taking the rights of the file at rightsOf (files::replaceFile).
void replaceDatabaseFile(const QString& finished, const QString& target, const QString& rightsOf);
// Copies a data file over another through a work copy beside target; the copy must open and pass a
// quick check before it replaces anything. Error when source is missing, unusable or damaged; target
// is then untouched.
void copyDatabaseOver(const QString& source, const QString& target);
// Copies a data file that may be in use (by another connection, or another copy of the program) over
// target through the engine's online backup, under the engine's read lock, so that the copy holds one
// committed state of the file; the copy must pass a quick check before it replaces target. The copy
// takes the source's rights (its mode, and its owner where the user may hand the copy over), whatever
// the umask and whatever an earlier target had. Error when source is missing, unusable or damaged, or
// the copy cannot be made; target is then untouched.
void backupDatabase(const QString& source, const QString& target);
// What a repair made of one table.
struct TableLoss {
    QString table;
    qint64 rows = 0;      // rows lost
    bool counted = true;  // false: the damaged table could not be counted, and rows is the most it can
                          // have lost (from the highest number its counter gave), or -1 when unknown
    qint64 recovered = 0; // rows the rebuilt table holds
    qint64 inPart = 0;    // of those, rows whose values on pages that could not be read are left Null
};
struct RepairResult {
    bool healthy = false;     // the file passed its check and was left as it was
    bool nothingRead = false; // not one row could be read: the file was left exactly as it was
    bool fromPages = false;   // the file's table list could not be read: the tables were made from the
                              // definitions and their rows read from the file's pages
    qint64 unreadRows = 0;    // rows of the damaged file's tables that could not be read; -1 when unknown
    qint64 unplacedRows = 0;  // rows found on pages that could not be read whole, or told to which table
                              // they belong
    QList<TableLoss> tables;  // every table of the rebuilt file, in the file's order
    QString kept;             // where the damaged original was kept
};
// Called on the rebuilt file of a repair before it takes the damaged file's place, to put in what the
// program needs of it (a row the damage took); it may write the file, and add to the result. A failure
// fails the repair.
using RepairFinish = std::function<void(Database& rebuilt, RepairResult& result)>;
// Checks the file; a damaged file is rebuilt from what can be read into a new file that takes its
// place, the original kept beside it as "<name>.damaged" (or .damaged2 ... where that name is taken).
// Each table is read both ways: page by page always, and through SQLite where SQLite reads the file's
// table list; the rows of both are kept, one row per rowid. Where SQLite cannot read the table list
// whole, the tables are made as the file at definitions defines them, and each page's rows go to the
// table its tree belongs to as far as the pages still tell, else to the one table they fit. Every row
// is checked against its table before it is stored (number of columns, storage types, the column
// guards' rules, unique indexes), and each table's loss is counted against what the damaged file
// showed of it: the records on its pages and the pages that could not be read. Every statement and
// row write of the rebuild is checked and the rebuilt file's row counts are compared with what was
// stored: a rebuild that fails leaves the original in place and raises the error. A file of which no
// row can be read is left as it was (nothingRead). Every loop over the damaged file's rowids, pages,
// cells and chains ends within a bound set by the file's size.
RepairResult repairDatabase(const QString& path, const QString& definitions, const RepairFinish& finish = {});
// A repair broken off (the program killed) while the rebuilt file was put in place leaves the damaged
// file under a name of its own beside the data file at path: before the rebuilt file took the place,
// that name is a second name of the data file and goes; after, it names the damaged original, which
// takes its kept name. Nothing when no repair was broken off. repairDatabase settles first.
void settleInterruptedRepair(const QString& path);
// Test seam: the largest number of pages a rebuilt file may grow to (0: no limit), as a full disk.
void setRepairPageLimit(int pages);

} // namespace db
