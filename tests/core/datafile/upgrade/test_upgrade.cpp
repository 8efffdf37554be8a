/*
 * Exercises core::CheckDataFileVersion against real SQLite files: files of versions 10 to 31 that
 * must be brought to 32, files already current, and files that have to be refused. A test writes a
 * file into a temporary folder, from the current schema cut back to an older layout or from the
 * shipped prototype, and queues the answers the message boxes will get. It then runs the check and
 * inspects the recorded messages, the files left in the folder and the contents of the database.
 * The check learns which file to use from global variables, so these are set before each test.
 * Where a file must stay untouched, its bytes are read before and after and compared.
 */
#include "core/datafile/DataFileVersion.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "platform/db/Recordset.h"
#include "platform/ui/TestDriver.h"

#include "support/OtherUser.h"
#include "support/Prototype.h"
#include "support/WorkFiles.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

namespace {

using core::schema::TableDef;

// Compared as a whole with the recorded message, so wording and line breaks both have to match the
// program's text.
const QString UpgradeQuestion = QStringLiteral(
    "The current data file is out of date and must be updated before it can be used with this "
    "version of Lumeno\nDo you want to update it now?\n\n(Make sure you have a recent backup of "
    "your data file before proceeding)");
// Only the end of a failure message. The test for refused files also requires the message to be
// longer than this, so that a cause stands before it.
const QString FailureTail = QStringLiteral(
    "\nThe data file could not be updated.\nUsing this file may produce errors while running the program.");

// Gives an empty array when the file cannot be opened.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Matches the name exactly, including case. A name the table does not have leaves it unchanged.
void removeField(TableDef& t, const QString& name) {
    t.fields.removeIf([&](const db::FieldDef& f) { return f.name == name; });
}

// Changes the field in place, so its size, attributes and position among the columns stay as they
// are.
void setFieldType(TableDef& t, const QString& name, db::FieldType type) {
    for (db::FieldDef& f : t.fields) {
        if (f.name == name)
            f.type = type;
    }
}

// The layout of an older file version: the current tables without what later versions added.
QList<TableDef> layoutOf(int version) {
    QList<TableDef> out;
    // Takes each table by value, so the cuts below change a copy and not the schema's own
    // definition, which verifyCurrentLayout later uses as the yardstick.
    for (TableDef t : core::schema::tables()) {
        // The upgrade has to create these three tables for versions 10, 11 and 12. verifySeedRows
        // then checks that Rules and Schemes also got their rows.
        if (version < 30 && (t.name == tbl::Rules || t.name == tbl::Schemes || t.name == tbl::TrendData))
            continue;
        if (version < 12 && t.name == tbl::Recounts)
            continue;
        if (t.name == tbl::CountData) {
            // Files of every version were made without the counter-order index.
            t.indexes.removeIf([](const db::IndexDef& index) {
                return index.name == core::schema::counterOrderIndex().name;
            });
            if (version < 12)
                removeField(t, "CountNo");
            // The column has three histories: version 31 lacks it, version 12 has it with its
            // current type, and the other versions built here have it as Long. The upgrade must
            // therefore add it, keep it or change its type, depending on where it starts.
            if (version == 31)
                removeField(t, "pvpercent");
            else if (version != 12)
                setFieldType(t, "pvpercent", db::FieldType::Long);
        } else if (t.name == tbl::Slides) {
            // An upgraded file gets these two columns back with the values 1 and 10, which
            // olderFilesAreUpgraded checks.
            if (version < 30) {
                removeField(t, "Rules");
                removeField(t, "InitialCounts");
            }
            // Versions 10 and 11 index the slides under another name. The current layout has a
            // primary index called SlideNo instead, so the upgrade must replace this one and not
            // merely add to it.
            if (version < 12)
                t.indexes = {{"SlideKey", {"SlideNo"}}};
        } else if (t.name == tbl::Counters && version < 11) {
            // Together with TestSlideNo in Vals, this column is what sets the version 10 layout
            // apart from version 11.
            removeField(t, "Trainee");
        } else if (t.name == tbl::Vals && version < 30) {
            // Below version 30 the settings row carries no version number, and the password sits
            // in a plain text column, Password, where later files hold a digest in Pwd.
            removeField(t, "NextScheme");
            removeField(t, "FileVersion");
            removeField(t, "Pwd");
            if (version < 11)
                removeField(t, "TestSlideNo");
            t.fields.append({"Password", db::FieldType::Text, 20});
        } else if (t.name == tbl::Recounts && version < 30) {
            // In practice this concerns version 12, because below that the whole table has been
            // skipped above.
            removeField(t, "Rules");
        }
        out.append(t);
    }
    return out;
}

void addRow(db::Database& database, const QString& table, const QVariantMap& values) {
    auto rs = database.openRecordset(table, db::OpenKind::Table);
    rs->addNew();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Values for columns the table lacks are dropped. This lets writeFixture pass one set of
        // values for all versions: Password lands only in files below 30, and Pwd only in those
        // from 30 on.
        if (rs->hasField(it.key()))
            rs->setValue(it.key(), it.value());
    }
    rs->update();
}

// A small data file of an older version: three slides, four counts (below version 12 two of them
// kept out of the sets with SetNo -1), one counter, one recount and the system values.
void writeFixture(const QString& path, int version, bool duplicateSlide = false,
                  const QVariant& password = QStringLiteral("secret"), bool slidesIndexed = true) {
    auto database = db::Database::create(path);
    // Tables are built from the older layout. With slidesIndexed false the slides also lose their
    // index, which gives a file the upgrade is expected to refuse.
    for (TableDef t : layoutOf(version)) {
        if (t.name == tbl::Slides && !slidesIndexed)
            t.indexes.clear();
        database->createTable(t.name, t.fields, t.indexes);
    }
    // The Rules and Schemes tables exist in the fixture only from version 30 on, so seeding them
    // earlier would fail.
    if (version >= 30) {
        core::schema::addRulesSeedRows(*database);
        core::schema::addSchemesSeedRows(*database);
    }
    // Each entry is SlideNo, SlideID, SlideType and Rules. Slide 2 has a blank reference and rule
    // 2, and slide -1 has a negative number, so sorting by SlideNo descending gives 2, 1, -1.
    const QList<QVariantList> slides{{1, "A1", 0, 1}, {2, "", 1, 2}, {-1, "T1", 2, 1}};
    for (const QVariantList& s : slides) {
        addRow(*database, tbl::Slides,
               {{"SlideNo", s[0]},
                {"SlideID", s[1]},
                {"SlideType", s[2]},
                {"Useable", true},
                {"NextSet", 1},
                {"NextCount", 0},
                {"Rules", s[3]},
                {"InitialCounts", 6}});
    }
    // A second slide numbered 1. The old index lets it in, but the primary index of the current
    // layout cannot hold both.
    if (duplicateSlide)
        addRow(*database, tbl::Slides, {{"SlideNo", 1}, {"SlideID", "A1 again"}});
    // Below version 12 a count kept out of the sets is marked with -1; from 12 on it has no set
    // number at all. The upgrade has to turn the first form into the second.
    const QVariant excluded = version < 12 ? QVariant(-1) : QVariant();
    // Each entry is SlideNo, SetNo, Fibres and Status. Fibres runs from 10 to 13 in order of
    // entry, so a test can tell which count ended up under which CountNo. One excluded count has
    // no status and the other has 1, because the upgrade converts the two differently.
    const QList<QVariantList> counts{
        {1, 0, 10, QVariant()}, {1, excluded, 11, QVariant()}, {2, 0, 12, QVariant()}, {2, excluded, 13, 1}};
    for (const QVariantList& c : counts) {
        addRow(*database, tbl::CountData,
               {{"SlideNo", c[0]},
                {"SetNo", c[1]},
                {"Counter", "AB"},
                {"Fibres", c[2]},
                {"Status", c[3]},
                {"DateCounted", QDate(2020, 3, 2)},
                {"pvpercent", 12}});
    }
    addRow(*database, tbl::Counters,
           {{"id", "AB"}, {"Name", "Ann Bell"}, {"Trainee", false}, {"Current", true}});
    // The Recounts table is part of the fixture only from version 12 on.
    if (version >= 12) {
        addRow(*database, tbl::Recounts,
               {{"Date", QDate(2020, 3, 4)},
                {"SampleID", "S1"},
                {"Analyst1", "AB"},
                {"Analyst2", "AB"},
                {"Rules", 2}});
    }
    addRow(*database, tbl::Vals,
           {{"NextSlide", 3},
            {"TestSlideNo", -2},
            {"Password", password},
            {"NextScheme", 2},
            {"FileVersion", version},
            {"Pwd", core::ComputeMd5Hex("SECRET")}});
    // Closed before returning, so that the tests read the finished file from disk and can change
    // its permissions.
    database->close();
}

// Returns the first column of each row in the order of the query. A query without "order by"
// should be used only where the order cannot matter, as with three equal values.
QVariantList column(db::Database& database, const QString& sql) {
    QVariantList out;
    auto rs = database.openRecordset(sql, db::OpenKind::Snapshot);
    for (; !rs->eof(); rs->moveNext())
        out.append(rs->value(0));
    return out;
}

// Builds an expected list to set against asInts. Nulls stay null, because toInt would turn them
// into 0 and a count without a set would look like one in set 0.
QVariantList ints(std::initializer_list<QVariant> values) {
    QVariantList out;
    for (const QVariant& v : values)
        out.append(v.isNull() ? QVariant() : QVariant(v.toInt()));
    return out;
}

// Brings query results to the same form as ints, whatever integer type the database layer
// returned, and keeps nulls apart from 0.
QVariantList asInts(const QVariantList& values) {
    QVariantList out;
    for (const QVariant& v : values)
        out.append(v.isNull() ? QVariant() : QVariant(v.toInt()));
    return out;
}

// Writes an index as one line of text, so that a failed comparison shows what differs. The primary
// index of Slides reads "SlideNo(SlideNo) primary"; "unique" is added only to an index that is not
// primary, since primary already says it.
QString indexText(const db::IndexDef& index) {
    return index.name + "(" + index.fields.join(", ") + ")" + (index.primary ? " primary" : "") +
           (index.unique && !index.primary ? " unique" : "");
}

// Every table of the current layout with exactly its columns, of its types, and its indexes.
void verifyCurrentLayout(db::Database& database) {
    // Equal numbers of tables and columns, together with finding each wanted one, rule out
    // leftovers from an older layout. A failed check returns from this helper only: the calling
    // test goes on but still counts as failed.
    QCOMPARE(database.tableNames().size(), core::schema::tables().size());
    for (const TableDef& t : core::schema::tables()) {
        const QList<db::FieldDef> actual = database.fields(t.name);
        QCOMPARE(actual.size(), t.fields.size());
        for (const db::FieldDef& want : t.fields) {
            const auto it = std::find_if(actual.cbegin(), actual.cend(), [&](const db::FieldDef& f) {
                return f.name.compare(want.name, Qt::CaseInsensitive) == 0;
            });
            QVERIFY2(it != actual.cend(), qPrintable(t.name + "." + want.name));
            QVERIFY2(it->type == want.type, qPrintable(t.name + "." + want.name));
            // Compares only the auto-increment bit, so other differences in the attributes do not
            // fail the test.
            QVERIFY2((it->attributes & db::AutoIncrField) == (want.attributes & db::AutoIncrField),
                     qPrintable(t.name + "." + want.name));
            // The size is compared for text columns only.
            if (want.type == db::FieldType::Text)
                QCOMPARE(it->size, want.size);
        }
    }
    // Every table keeps or gains exactly its indexes, also where a step rebuilt the table.
    for (const TableDef& t : core::schema::tables()) {
        // The lists are compared in order, so an upgraded table must also list its indexes in the
        // sequence the schema gives.
        QStringList want;
        for (const db::IndexDef& i : t.indexes)
            want << indexText(i);
        QStringList actual;
        for (const db::IndexDef& i : database.indexes(t.name))
            actual << indexText(i);
        QCOMPARE(actual, want);
    }
    // These two are spelled out instead of taken from the schema, so a change to the schema's own
    // definition is noticed too.
    QCOMPARE(indexText(database.indexes(tbl::Slides).value(0)), QStringLiteral("SlideNo(SlideNo) primary"));
    QCOMPARE(indexText(database.indexes(tbl::Recounts).value(0)), QStringLiteral("Analyst(Analyst2)"));
}

void verifySeedRows(db::Database& database) {
    // Compares complete lists, so a seed row added twice fails just as a lost one does.
    QCOMPARE(column(database, "select Name || '/' || Description || '/' || Ref from Rules order by Ref"),
             (QVariantList{"ERM/European Reference Method/1", "WHO/WHO/2"}));
    QCOMPARE(column(database, "select Name || '/' || Description || '/' || Ref from Schemes"),
             (QVariantList{"RICE/Regular Inter-laboratory Counting Exchanges/1"}));
}

// A group the data file can be handed to other than the user's own, where there is one: any group
// for the superuser, else one the user is a member of besides the primary one.
gid_t sharedGroup() {
    // The superuser can hand a file to any group, so group 1 will do, or 2 when 1 is already the
    // user's own.
    if (::geteuid() == 0)
        return ::getegid() == 1 ? 2 : 1;
    gid_t groups[64];
    // On failure this returns -1 and the loop does not run, so the user's own group is returned.
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i) {
        if (groups[i] != ::getegid())
            return groups[i];
    }
    // With no other group to be had, the change of group in the test has no effect and the group
    // check still holds.
    return ::getegid();
}

// Only the data file itself (and what the test put there) is left in the data folder.
void verifyOnlyFiles(const QString& folder, const QStringList& names) {
    // Hidden files are listed as well, so a working file cannot escape by its name. The listing is
    // sorted by name, and the expected names must be given in that order.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
}

} // namespace

// Qt Test runs each private slot as a test, once for each row of its "_data" slot where it has
// one. The tests share one temporary folder, which init empties, so none depends on what another
// left behind.
class TestUpgrade : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString dataPath() const { return m_dir.filePath("data.zdb"); }

    // CheckDataFileVersion takes no arguments and finds its file through these globals. The folder
    // needs its closing slash, which QTemporaryDir does not supply.
    void useDataFile() {
        resetGlobals();
        g_DataFolder = m_dir.path() + "/";
        g_DataFileName = "data.zdb";
        g_DatabasePath = dataPath();
    }

private slots:
    // Runs before each test and each data row. The globals are reset here too, so settings from
    // one row do not reach the next.
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(m_dir.filePath(name)));
        useDataFile();
    }

    void olderFilesAreUpgraded_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("staleWorkFiles");
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<QString>("digest");
        // The fixture stores "secret" in small letters while the expected digest is that of
        // "SECRET", which shows that the upgrade converts the case before hashing.
        const QString upper = core::ComputeMd5Hex("SECRET");
        for (int v : {10, 11, 12, 30, 31})
            QTest::addRow("version %d", v) << v << false << QVariant("secret") << upper;
        QTest::addRow("version 11, working files of an earlier run left over")
            << 11 << true << QVariant("secret") << upper;
        QTest::addRow("version 10 without a password")
            << 10 << false << QVariant() << core::ComputeMd5Hex(QString());
    }

    void olderFilesAreUpgraded() {
        QFETCH(int, version);
        QFETCH(bool, staleWorkFiles);
        QFETCH(QVariant, password);
        QFETCH(QString, digest);
        writeFixture(dataPath(), version, false, password);
        // A data file that a group shares stays the group's, writable for it, after the upgrade.
        const QFile::Permissions shared =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup;
        QVERIFY(QFile::setPermissions(dataPath(), shared));
        const gid_t group = sharedGroup();
        // An owner of -1 leaves the owner as it is and changes only the group, which an ordinary
        // user may do for a group they belong to.
        QCOMPARE(::chown(QFile::encodeName(dataPath()).constData(), uid_t(-1), group), 0);
        if (staleWorkFiles) {
            // The leftovers carry this computer's name and the id of a process that has ended, as
            // a run that was broken off would leave them. The upgrade must clear them away,
            // because only data.zdb may remain at the end.
            const QString ended = workfiles::endedProcessId();
            for (const QString& name :
                 {workfiles::workName("data.zdb", "copy", files::thisComputer(), ended),
                  workfiles::workName("data.zdb", "copy", files::thisComputer(), ended) + "-journal",
                  workfiles::workName("data.zdb", "compact", files::thisComputer(), ended)}) {
                QFile f(m_dir.filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("left over");
            }
        }

        ui::TestDriver driver;
        // Answers are queued before the call, in the order the boxes appear: Yes to the question,
        // then OK to the report of success.
        driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::OK);
        core::CheckDataFileVersion();

        QCOMPARE(driver.messages.size(), 2);
        QCOMPARE(driver.messages[0].text, UpgradeQuestion);
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
        QVERIFY(driver.messages[0].icon == ui::Icon::Exclamation);
        QVERIFY(driver.messages[0].buttons == ui::Buttons::YesNo);
        QCOMPARE(driver.messages[1].text, QStringLiteral("Data file updated successfully"));
        QCOMPARE(driver.messages[1].title, QStringLiteral("Update"));
        QVERIFY(driver.messages[1].icon == ui::Icon::Information);
        QVERIFY(driver.messages[1].buttons == ui::Buttons::OK);
        QCOMPARE(driver.beeps, 1);
        verifyOnlyFiles(m_dir.path(), {"data.zdb"});
        // Qt reports the rights of the current user next to those of the owner. These extra bits
        // are masked out, because only owner and group rights were set.
        QCOMPARE(QFile::permissions(dataPath()) & ~(QFile::ReadUser | QFile::WriteUser), shared);
        QCOMPARE(QFileInfo(dataPath()).groupId(), uint(group));

        auto database = db::Database::open(dataPath());
        verifyCurrentLayout(*database);
        verifySeedRows(*database);

        const bool fromBelow30 = version < 30;
        // In the order 2, 1, -1, files from version 30 on keep their rules 2, 1, 1. Older files
        // had no such column and get rule 1 for each slide.
        QCOMPARE(asInts(column(*database, "select Rules from Slides order by SlideNo desc")),
                 fromBelow30 ? ints({1, 1, 1}) : ints({2, 1, 1}));
        QCOMPARE(asInts(column(*database, "select InitialCounts from Slides")),
                 fromBelow30 ? ints({10, 10, 10}) : ints({6, 6, 6}));
        QCOMPARE(column(*database, "select SlideID from Slides order by SlideNo desc"),
                 (QVariantList{"", "A1", "T1"}));
        // Three cases: versions 10 and 11 had no Recounts table and end with an empty one, version
        // 12 has a recount that gets rule 1, and later files keep the 2 they were written with.
        QCOMPARE(asInts(column(*database, "select Rules from Recounts")), version < 12  ? QVariantList{}
                                                                          : fromBelow30 ? ints({1})
                                                                                        : ints({2}));

        auto vals = database->openRecordset(tbl::Vals, db::OpenKind::Table);
        QCOMPARE(vals->recordCount(), 1);
        QCOMPARE(vals->value("FileVersion").toInt(), 32);
        QCOMPARE(vals->value("NextScheme").toInt(), 2);
        QCOMPARE(vals->value("NextSlide").toInt(), 3);
        // The gate upper-cases what is typed, so the converted password must be the upper-cased one.
        QCOMPARE(vals->value("Pwd").toString(), digest);
        vals->close();

        // Counts keep their order of entry; those kept out of the sets become trainee counts in none.
        QCOMPARE(asInts(column(*database, "select CountNo from CountData order by rowid")),
                 ints({1, 2, 3, 4}));
        QCOMPARE(asInts(column(*database, "select Fibres from CountData order by CountNo")),
                 ints({10, 11, 12, 13}));
        // Below version 12 the second and fourth count had -1 here, and from 12 on they were
        // already null. Both kinds of file must end up the same.
        QCOMPARE(asInts(column(*database, "select SetNo from CountData order by CountNo")),
                 ints({0, QVariant(), 0, QVariant()}));
        // Below version 12 the status of an excluded count changes: none becomes 4 and 1 becomes
        // 5. From version 12 on nothing is converted, so the fourth count keeps its 1.
        QCOMPARE(asInts(column(*database, "select Status from CountData order by CountNo")),
                 version < 12 ? ints({QVariant(), 4, QVariant(), 5})
                              : ints({QVariant(), QVariant(), QVariant(), 1}));
        // The fixture wrote 12 into this column wherever it existed, so the upgrade must clear old
        // values as well as put the column right.
        QCOMPARE(column(*database, "select count(*) from CountData where pvpercent is not null"),
                 (QVariantList{0}));
        database->close();

        // Once upgraded, the file is current: no second question.
        const QByteArray upgraded = readAll(dataPath());
        // No further answers are queued. The message count stays at 2 and the bytes stay equal, so
        // a second run neither asks nor writes.
        core::CheckDataFileVersion();
        QCOMPARE(driver.messages.size(), 2);
        QCOMPARE(readAll(dataPath()), upgraded);
    }

    void currentFilesAreLeftAlone_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("version 32") << 32;
        QTest::newRow("a later version") << 33;
    }

    void currentFilesAreLeftAlone() {
        QFETCH(int, version);
        // Starts from the prototype, which already has the counter-order index. A fixture would
        // lack it and be changed on opening, which would spoil the byte comparison.
        QVERIFY(QFile::copy(prototypePath(), dataPath()));
        if (version != 32) {
            auto database = db::Database::open(dataPath());
            // A file from a later version must be left alone as well: 33 is above the current 32
            // and raises no question.
            database->execute("update Vals set FileVersion=?", {version});
            database->close();
        }
        const QByteArray before = readAll(dataPath());

        ui::TestDriver driver;
        core::CheckDataFileVersion();

        QVERIFY(driver.messages.isEmpty());
        QVERIFY(driver.unexpected.isEmpty());
        QCOMPARE(readAll(dataPath()), before);
        verifyOnlyFiles(m_dir.path(), {"data.zdb"});
    }

    // A current file made before the counter-order index was part of the layout gets it when it is
    // opened, once, and keeps its version; a file that cannot take it (read-only, or written by
    // another program just then) opens without it, unchanged.
    void counterOrderIndexIsAdded_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("writable") << "writable";
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("written by another program") << "busy";
    }

    void counterOrderIndexIsAdded() {
        QFETCH(QString, kind);
        if (kind == "read-only" && ::geteuid() == 0) // the superuser writes to read-only files
            return verifyAsNobody();
        // A fixture of version 32 has the current version number but not the index, because
        // layoutOf takes it out for each version.
        writeFixture(dataPath(), 32);
        if (kind == "read-only")
            QFile::setPermissions(dataPath(), QFile::ReadOwner);
        sqlite3* other = nullptr;
        if (kind == "busy") {
            QCOMPARE(sqlite3_open(dataPath().toUtf8().constData(), &other), SQLITE_OK);
            // Takes SQLite's write lock at once instead of at the first write. Others can still
            // read the file, so hasIndex works, but they cannot add an index while the lock is
            // held.
            QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // For the other kinds the handle is still null, which sqlite3_close accepts as nothing to
        // do.
        const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
        const QByteArray before = readAll(dataPath());
        const auto hasIndex = [&] {
            auto database = db::Database::open(dataPath(), true);
            for (const db::IndexDef& index : database->indexes(tbl::CountData)) {
                if (index.name == core::schema::counterOrderIndex().name)
                    return index.fields == core::schema::counterOrderIndex().fields;
            }
            return false;
        };
        // Makes sure the index is really absent at the start; otherwise finding it afterwards
        // would prove nothing.
        QVERIFY(!hasIndex());

        ui::TestDriver driver;
        // The check must report success for each kind: a file that cannot take the index is still
        // usable, and the user sees no message about it.
        QVERIFY(core::CheckDataFileVersion());
        QVERIFY(driver.messages.isEmpty());
        if (kind != "writable") {
            QVERIFY(!hasIndex());
            QCOMPARE(readAll(dataPath()), before);
            QFile::setPermissions(dataPath(), QFile::ReadOwner | QFile::WriteOwner);
            return;
        }
        QVERIFY(hasIndex());
        auto database = db::Database::open(dataPath(), true);
        QCOMPARE(database->scalar("select FileVersion from Vals").toInt(), 32);
        database->close();
        const QByteArray indexed = readAll(dataPath());
        // Opening the file again must leave the bytes as they are, so the index is added once and
        // not rebuilt each time.
        QVERIFY(core::CheckDataFileVersion());
        QCOMPARE(readAll(dataPath()), indexed);
        verifyOnlyFiles(m_dir.path(), {"data.zdb"});
    }

    // A current file whose column guards an earlier version made (they call the guard function
    // without the column's name) gets this version's guards when it is opened, once: a refused value
    // then names its column.
    void olderColumnGuardsAreRenewed() {
        writeFixture(dataPath(), 32);
        {
            // Uses SQLite directly, because the guards are triggers and the test has to rewrite
            // their SQL text. The block closes this connection before the file is opened again
            // below.
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(dataPath().toUtf8().constData(), &raw), SQLITE_OK);
            const auto closeRaw = qScopeGuard([&] { sqlite3_close(raw); });
            // The triggers are read in full and the statement finalized before one is dropped, so
            // the loop does not alter the schema it is still reading.
            QList<QPair<QString, QString>> guards;
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(raw, "SELECT name, sql FROM sqlite_master WHERE type='trigger'", -1, &s,
                               nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                guards << qMakePair(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))));
            sqlite3_finalize(s);
            QVERIFY(!guards.isEmpty());
            // The name a guard passes after the size, and the text after the number of a refusal.
            static const QRegularExpression named(
                QStringLiteral("(lumeno_fix\\(NEW\\.\"[^\"]*\", \\d+, \\d+), '(?:[^']|'')*'\\)"));
            // Keeps the number and drops the text behind it: 'lumeno:5:some text' would become
            // 'lumeno:5'. The pattern lets a doubled quote pass as part of the text, since that is
            // how SQL writes a quote inside a string.
            static const QRegularExpression raised(
                QStringLiteral("RAISE\\(ABORT, '(lumeno:\\d+):(?:[^']|'')*'\\)"));
            for (auto [name, sql] : guards) {
                // Puts each guard back into the older form: the call of lumeno_fix loses its last
                // argument, the name, and keeps the value and the two numbers.
                sql.replace(named, QStringLiteral("\\1)"))
                    .replace(raised, QStringLiteral("RAISE(ABORT, '\\1')"));
                const QByteArray drop = QStringLiteral("DROP TRIGGER \"%1\"").arg(name).toUtf8();
                QCOMPARE(sqlite3_exec(raw, drop.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
                // The stored text of a trigger is its complete CREATE statement, so running the
                // shortened text recreates the guard under the same name.
                QCOMPARE(sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            }
        }
        // Tries to store a number too large for the column and returns the text of the refusal, or
        // an empty string if the value was accepted.
        const auto refusal = [&] {
            auto database = db::Database::open(dataPath());
            try {
                database->executeTyped("UPDATE Slides SET NextSet=99999");
            } catch (const err::AppError& e) {
                return e.description();
            }
            return QString();
        };
        // Confirms that the older guards are in force before the check runs: they refuse the value
        // but cannot say which column it was meant for.
        QCOMPARE(refusal(), QStringLiteral("Overflow"));

        ui::TestDriver driver;
        QVERIFY(core::CheckDataFileVersion());
        QVERIFY(driver.messages.isEmpty());
        QCOMPARE(refusal(), QStringLiteral("Overflow: Slides.NextSet cannot hold 99999"));
        const QByteArray renewed = readAll(dataPath());
        QVERIFY(core::CheckDataFileVersion());
        QCOMPARE(readAll(dataPath()), renewed);
        verifyOnlyFiles(m_dir.path(), {"data.zdb"});
    }

    void unreadableFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty Vals") << "empty Vals";
        QTest::newRow("Null FileVersion") << "Null FileVersion";
        QTest::newRow("not a data file") << "not a data file";
        QTest::newRow("version 11 with two slides of one number") << "duplicate slide";
        QTest::newRow("version 10 whose slides have no index") << "no slide index";
        QTest::newRow("an empty file") << "empty file";
    }

    void unreadableFilesAreRefused() {
        QFETCH(QString, kind);
        if (kind == "not a data file") {
            QFile f(dataPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Slide counts, typed in a text editor\r\n");
        } else if (kind == "duplicate slide") {
            writeFixture(dataPath(), 11, true);
        } else if (kind == "no slide index") {
            // The arguments before the last repeat the defaults, because only slidesIndexed is to
            // differ.
            writeFixture(dataPath(), 10, false, QStringLiteral("secret"), false);
        } else if (kind == "empty file") {
            // Opening for writing creates the file, and nothing is written, so it stays at zero
            // bytes.
            QFile f(dataPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(copyPrototype(dataPath()));
            auto database = db::Database::open(dataPath());
            // Two ways to lose the version number: no settings row at all, or a row whose
            // FileVersion is null. The first is refused without a question; the second is asked
            // about and then fails.
            database->execute(kind == "empty Vals" ? "delete from Vals" : "update Vals set FileVersion=null");
            database->close();
        }
        const QByteArray before = readAll(dataPath());

        ui::TestDriver driver;
        // A file that is no database at all is refused before any question, and so is one that lost its
        // settings row (it says so); the others fail the upgrade. Every message names the user's file,
        // never a working file.
        const bool noDatabase = kind == "not a data file" || kind == "empty file";
        // True for three kinds: the null version, the duplicate slide and the missing slide index.
        // These get the question first and therefore two messages.
        const bool asked = !noDatabase && kind != "empty Vals";
        if (asked)
            driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::OK);
        QVERIFY(!core::CheckDataFileVersion());

        QCOMPARE(driver.messages.size(), asked ? 2 : 1);
        if (asked)
            QCOMPARE(driver.messages[0].text, UpgradeQuestion);
        if (kind == "empty Vals")
            QVERIFY2(driver.messages[0].text.startsWith("The data file '" + dataPath() +
                                                        "' has lost its settings row"),
                     qPrintable(driver.messages[0].text));
        // Without a question the only message is also the last. For "empty Vals" both ends of the
        // same text are thus checked: how it starts above, and the usual tail below.
        const ui::RecordedMessage& failure = driver.messages.last();
        if (noDatabase)
            QVERIFY2(failure.text.startsWith("'" + dataPath() + "' cannot be used as a data file."),
                     qPrintable(failure.text));
        else
            QVERIFY2(failure.text.endsWith(FailureTail), qPrintable(failure.text));
        // This is the mark in the names of working files, which mean nothing to the user.
        QVERIFY(!failure.text.contains("~lumeno3-"));
        QVERIFY(failure.text.size() > FailureTail.size());
        QCOMPARE(failure.title, QStringLiteral("Error"));
        QVERIFY(failure.icon == ui::Icon::Critical);
        QVERIFY(failure.buttons == ui::Buttons::OK);
        QCOMPARE(driver.beeps, 1);
        // A failed upgrade must leave the user's file byte for byte as it was, and the next check
        // shows that no working file stays behind either.
        QCOMPARE(readAll(dataPath()), before);
        verifyOnlyFiles(m_dir.path(), {"data.zdb"});
    }

    void answeringNoKeepsTheFile() {
        writeFixture(dataPath(), 31);
        const QByteArray before = readAll(dataPath());

        ui::TestDriver driver;
        // One answer for each of the two calls below.
        driver.answer(ui::Result::No);
        driver.answer(ui::Result::No);
        core::CheckDataFileVersion();
        core::CheckDataFileVersion();

        // The question comes again each time the file becomes current.
        QCOMPARE(driver.messages.size(), 2);
        QCOMPARE(driver.messages[1].text, UpgradeQuestion);
        // Declining is no error, so there is no beep, unlike after a success or a failure.
        QCOMPARE(driver.beeps, 0);
        QCOMPARE(readAll(dataPath()), before);
        verifyOnlyFiles(m_dir.path(), {"data.zdb"});
    }

    void prototypeHasTheCurrentLayout() {
        QVERIFY2(QFile::exists(prototypePath()), qPrintable(prototypePath()));
        QVERIFY(copyPrototype(dataPath()));
        auto database = db::Database::open(dataPath());
        verifyCurrentLayout(*database);
        verifySeedRows(*database);
        // Checked against literal column lists, since verifyCurrentLayout compares only with the
        // schema and would follow a change made there.
        QCOMPARE(database->indexes(tbl::CountData).first().fields, (QStringList{"SlideNo", "SetNo"}));
        QCOMPARE(database->indexes(tbl::SlideSets).first().fields, (QStringList{"SlideNo", "SetNo"}));
        QCOMPARE(database->indexes(tbl::Counters).first().fields, QStringList{"id"});

        auto vals = database->openRecordset(tbl::Vals, db::OpenKind::Table);
        QCOMPARE(vals->recordCount(), 1);
        QCOMPARE(vals->value("FileVersion").toInt(), 32);
        QCOMPARE(vals->value("NextScheme").toInt(), 2);
        // A new file starts with these settings unset: they must be null, not 0. The column name
        // serves as the failure message.
        for (const char* unset :
             {"NextSlide", "TestSlideNo", "Pwd", "UPVL", "LPVL", "UPVWL", "LPVWL", "MML", "MMWL"})
            QVERIFY2(vals->value(unset).isNull(), unset);
        vals->close();
        // Rules, Schemes and Vals are not in this list because a new file already has rows in
        // them.
        for (const QString& empty :
             {tbl::CountData, tbl::Slides, tbl::SlideSets, tbl::Counters, tbl::Recounts, tbl::TrendData}) {
            QCOMPARE(database->scalar("select count(*) from " + empty).toInt(), 0);
        }

        // A blank slide reference and a count without a counter are stored as the empty text.
        database->execute("insert into Slides (SlideNo, SlideID) values (1, ?)", {QString("")});
        database->execute("insert into CountData (SlideNo, Counter) values (1, ?)", {QString("")});
        QCOMPARE(database->scalar("select SlideID from Slides").toString(), QString(""));
        QCOMPARE(database->scalar("select Counter from CountData").toString(), QString(""));
        database->close();
    }
};

// Supplies main with a Qt application. The .moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUpgrade)
#include "test_upgrade.moc"
