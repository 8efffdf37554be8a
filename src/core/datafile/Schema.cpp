/*
 * Holds the table layout as data and applies it to database files. Small helpers build the field
 * definitions, one function per layout builds a table, and tables() gathers the results once for
 * creation, lookup and the list of protected names. The upgrade steps take tables, single fields
 * and indexes from the same definitions, some by position, so the order of entries matters as well
 * as their content. Creating a file runs from tables to seed rows to the settings row.
 */
#include "core/datafile/Schema.h"

#include "core/globals.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"

namespace core::schema {

namespace {

using db::FieldDef;
using db::FieldType;
using db::IndexDef;

FieldDef boolean(const QString& name) {
    return {name, FieldType::Boolean};
}
FieldDef byteField(const QString& name) {
    return {name, FieldType::Byte};
}
FieldDef integer(const QString& name) {
    return {name, FieldType::Integer};
}
FieldDef longField(const QString& name) {
    return {name, FieldType::Long};
}
// The engine assigns the value of such a column, so code that adds rows leaves it unset.
FieldDef counter(const QString& name) {
    return {name, FieldType::Long, 0, db::AutoIncrField};
}
FieldDef single(const QString& name) {
    return {name, FieldType::Single};
}
FieldDef date(const QString& name) {
    return {name, FieldType::Date};
}
FieldDef textField(const QString& name, int size) {
    return {name, FieldType::Text, size};
}
FieldDef memo(const QString& name) {
    return {name, FieldType::Memo};
}

// CountNo must stay first: AddCountNoField appends whatever field heads this list to older files.
TableDef countData() {
    return {tbl::CountData,
            {counter("CountNo"), integer("SlideNo"), integer("SetNo"), textField("Counter", 4),
             integer("WeekNo"), date("DateCounted"), single("Area"), single("NoOfFields"), single("Fibres"),
             single("Density"), single("n"), single("ESD"), single("PV"), single("total6"), single("Mean6"),
             single("pvpercent"), integer("Status"), textField("MicNo", 30), memo("Comment")},
            {{"ref", {"SlideNo", "SetNo"}}, counterOrderIndex()}};
}

// SetSlidesPrimaryKey replaces the first index of an older file with the first one listed here, so
// the key on SlideNo must keep that place.
TableDef slides() {
    return {tbl::Slides,
            {integer("SlideNo"), textField("SlideID", 30), integer("SlideType"), longField("Rules"),
             longField("InitialCounts"), boolean("Useable"), integer("NextSet"), integer("NextCount"),
             memo("Comment")},
            {{"SlideNo", {"SlideNo"}, true, true}}};
}

TableDef slideSets() {
    return {tbl::SlideSets,
            {integer("SlideNo"), integer("SetNo"), single("Mean"), single("ESD"), single("SD"),
             single("SuitPC"), integer("Suitability"), memo("Comment")},
            {{"ref", {"SlideNo", "SetNo"}}}};
}

TableDef counters() {
    return {tbl::Counters,
            {textField("id", 4), textField("Name", 50), textField("MicNo", 30), boolean("Trainee"),
             boolean("Current")},
            {{"id", {"id"}}}};
}

// Version detection depends on these columns: a file without FileVersion is dated by whether
// TestSlideNo exists, and otherwise the stored number decides.
TableDef vals() {
    return {tbl::Vals,
            {single("UPVL"), single("LPVL"), single("UPVWL"), single("LPVWL"), single("MML"), single("MMWL"),
             integer("NextSlide"), integer("TestSlideNo"), longField("NextScheme"), longField("FileVersion"),
             textField("Pwd", 32)},
            {}};
}

// Rules must stay last. CreateRecountsTable builds only the 13 columns before it, and
// CreateRulesTable adds Rules afterwards; a column placed behind it would be missing from upgraded
// files.
TableDef recounts() {
    return {tbl::Recounts,
            {date("Date"), textField("SampleID", 30), textField("Analyst1", 4), single("Fibres1"),
             integer("Fields1"), textField("Analyst2", 4), single("Fibres2"), integer("Fields2"),
             single("NormFibres"), single("LowerCL"), single("UpperCL"), boolean("Status"), memo("Comment"),
             longField("Rules")},
            {{"Analyst", {"Analyst2"}}}};
}

// Rules and Schemes share their layout: a name, a description, the key and a comment.
TableDef namedList(const QString& name) {
    return {name, {textField("Name", 20), textField("Description", 50), counter("Ref"), memo("Comment")}, {}};
}

// The upgrade creates this table whole, Rules included, so no later step adds columns to it.
TableDef trendData() {
    return {tbl::TrendData,
            {counter("CountNo"), date("DateCounted"), textField("SlideID", 20), textField("Counter", 4),
             single("Fibres"), single("NoOfFields"), single("Area"), single("Density"), single("RefDensity"),
             single("ESD"), single("PV"), byteField("Status"), integer("Scheme"), single("Mean6"),
             memo("Comment"), integer("WeekNo"), longField("Rules")},
            {}};
}

// Ref is left to the engine, so the order of the calls decides which number a row gets.
void addNamedRow(db::Recordset& rs, const QString& name, const QString& description) {
    rs.addNew();
    rs.setValue("Name", name);
    rs.setValue("Description", description);
    rs.update();
}

// NextScheme starts at 2 because the seeded scheme already holds number 1. Fields not set here
// keep what the engine gives a new row.
void addValsRow(db::Database& database) {
    auto rs = database.openRecordset(tbl::Vals, db::OpenKind::Table);
    rs->addNew();
    rs->setValue("NextScheme", 2);
    rs->setValue("FileVersion", CurrentFileVersion);
    rs->update();
}

} // namespace

// Shared by the CountData layout and by addCounterOrderIndex, so new and older files get the same
// definition. Counter comes before CountNo, which keeps the rows of one counter together and in
// count order.
const db::IndexDef& counterOrderIndex() {
    static const db::IndexDef index{QStringLiteral("CounterOrder"),
                                    {QStringLiteral("Counter"), QStringLiteral("CountNo")}};
    return index;
}

// CheckDataFileVersion calls this for a file that is already current and again after an upgrade,
// so it has to be repeatable: an index already present leaves the file unchanged.
void addCounterOrderIndex(const QString& path) {
    try {
        auto database = db::Database::open(path);
        const QList<db::IndexDef> existing = database->indexes(tbl::CountData);
        // Only the name is compared, ignoring case; the columns of an index found this way are not
        // examined.
        const bool present = std::any_of(existing.cbegin(), existing.cend(), [](const db::IndexDef& index) {
            return index.name.compare(counterOrderIndex().name, Qt::CaseInsensitive) == 0;
        });
        if (!present)
            database->createIndex(tbl::CountData, counterOrderIndex());
        database->close();
    } catch (const err::AppError&) {
        // A file that cannot take the index (read-only, or in use elsewhere) works without it, slower.
    }
}

// Opens the file separately from addCounterOrderIndex, so a database error in one does not keep
// the other from running.
void renewColumnGuards(const QString& path) {
    try {
        auto database = db::Database::open(path);
        database->renewColumnGuards();
        database->close();
    } catch (const err::AppError&) {
        // The guards of the earlier version go on refusing what they refused.
    }
}

// Built on the first call and kept until the program ends, which lets table() hand out references
// into the list.
const QList<TableDef>& tables() {
    static const QList<TableDef> all{countData(), slides(),   slideSets(),           counters(),
                                     vals(),      recounts(), namedList(tbl::Rules), namedList(tbl::Schemes),
                                     trendData()};
    return all;
}

// Only names are copied, into a new list for each call, so column types and index details play no
// part in the protection.
QList<db::KeptTable> keptTables() {
    QList<db::KeptTable> kept;
    for (const TableDef& t : tables()) {
        db::KeptTable table{t.name, {}, {}};
        for (const db::FieldDef& f : t.fields)
            table.fields << f.name;
        for (const db::IndexDef& i : t.indexes)
            table.indexes << i.name;
        kept << table;
    }
    return kept;
}

// The upgrade's SQL writes table names in varying case; here too "slides" finds Slides. An unknown
// name throws, so callers can use the reference without a check.
const TableDef& table(const QString& name) {
    for (const TableDef& t : tables()) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    }
    throw err::AppError(err::TableNotFound);
}

// ERM must be added first: CreateRulesTable sets Rules=1 on all existing slides and recounts,
// which ties them to this row. Swapping the two calls would assign them to WHO.
void addRulesSeedRows(db::Database& database) {
    auto rs = database.openRecordset(tbl::Rules, db::OpenKind::Table);
    addNamedRow(*rs, "ERM", "European Reference Method");
    addNamedRow(*rs, "WHO", "WHO");
}

// A further scheme seeded here would take number 2, which addValsRow and
// AddNextSchemeAndFileVersion both store as the next one to use.
void addSchemesSeedRows(db::Database& database) {
    auto rs = database.openRecordset(tbl::Schemes, db::OpenKind::Table);
    addNamedRow(*rs, "RICE", "Regular Inter-laboratory Counting Exchanges");
}

// The error number matters as much as the text: missingSettingsRow looks for NoCurrentRecord to
// tell a lost row from other failures, and then reports this message instead of offering an
// upgrade.
std::unique_ptr<db::Recordset> openValsRow(db::Database& database) {
    auto vals = database.openRecordset(tbl::Vals, db::OpenKind::Table);
    if (vals->eof())
        throw err::AppError(
            err::NoCurrentRecord,
            QStringLiteral(
                "The data file '%1' has lost its settings row (its table Vals holds no row), so the "
                "limit values, the system password and the slide numbering can be neither read "
                "nor stored.\n\nRestore the data file from an archive (File > Restore) or from a "
                "backup copy.")
                .arg(database.path()));
    return vals;
}

// Tables come first because the rows need them. The settings row with the version number goes in
// last, so a creation that stops earlier leaves no file that passes for current.
void createDataFile(const QString& path) {
    auto database = db::Database::create(path);
    for (const TableDef& t : tables())
        database->createTable(t.name, t.fields, t.indexes);
    addRulesSeedRows(*database);
    addSchemesSeedRows(*database);
    addValsRow(*database);
    database->close();
}

} // namespace core::schema
