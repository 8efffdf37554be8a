// The options window: the settings it saves, the entries it refuses, and the password change.

#include "admin/frmOptions.h"
#include "core/globals.h"
#include "core/procedures/Md5.h"
#include "core/registers/WindowRegistry.h"
#include "core/rules/QcStatistics.h"
#include "core/settings/CurrentRules.h"
#include "core/settings/DataFileLocation.h"
#include "core/settings/Settings.h"
#include "core/windows/FrmPassword.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "support/Prototype.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The expected wording of the Yes/No question, compared character for character, line breaks
// included. The rows of optionHoldsNowAndAfterRestart that set warns expect it; the other rows
// expect the save to go through without it.
const QString warningText = QStringLiteral(
    "Saving these changes may alter the status of counts already in the system.\r\nYou should run the "
    "Database Audit function to check the database against the new options.\r\nDo you wish to save the "
    "changes?");

// Every setting the window edits, as the program holds it.
QStringList settingsInUse() {
    // Turns a setting into text, so that values of different types fit one list. The order of the
    // list is fixed, so two snapshots can be compared entry by entry. Only the text is compared:
    // two values of different type with the same text count as equal.
    const auto v = [](const QVariant& value) { return text::general(value); };
    QStringList s = {v(g_GraticuleArea),  g_CountLabel,         v(g_CounterRecountMode), v(g_LabRecountMode),
                     v(g_UseSlideID),     v(g_HighSuitLimit),   v(g_MediumSuitLimit),    v(g_LowSuitLimit),
                     g_DataPathSetting,   v(g_ArchivePath),     v(g_ShowDateHeading),    v(g_UseFill),
                     v(g_PrintInColour),  v(g_ShowStatusCol),   v(g_PlotRecount),        v(g_ShowCountMonth),
                     v(g_PromptPeriod),   v(g_AllowOutOfOrder), v(g_JoinPoints),         v(g_ShowHML),
                     v(g_RecountPvLimit), v(g_CountsPerSet),    v(g_InitialCounts),      v(g_RecountPeriod),
                     v(g_UseLatestLRV)};
    // The eight heading slots covered by the snapshot. They are spaced like the heading keys in
    // the save rows below, G1, G2, G4, G7, G8, G9, GA and GB, with the hex digit one above the
    // index. A newly editable heading has to be added here, or a change to it goes unnoticed by
    // every test that compares snapshots.
    for (int i : {0, 1, 3, 6, 7, 8, 9, 10})
        s << v(g_Headings[i]);
    return s;
}

// Types an entry into a field, or clicks a check box or an option button.
void enter(frmOptions& w, const QString& control, const QString& entry) {
    // Looks the control up by object name, so the data rows can name it as text. A misspelt name
    // fails the check below, but that check leaves only this helper: the calling test runs on
    // without the entry.
    QWidget* widget = w.findChild<QWidget*>(control);
    QVERIFY2(widget, qPrintable(control));
    // A line edit takes the entry as its whole text. For a button the entry is ignored and the
    // control is clicked once, so a check box is flipped from whatever state it had: what a row
    // expects depends on the settings file that init() writes.
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        box->setText(entry);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->click();
}

} // namespace

// Runs each test, and each data row of a test, against its own temporary folder with a settings
// file and a copy of the prototype database. init() builds these and loads the globals; the test
// then drives a real options window while TestDriver supplies the queued answers and records
// messages, beeps and help topics. Results are read from three places: the raw bytes of the file,
// the globals in use, and the globals after restart() has loaded the file again.
class TestOptions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString iniPath() const { return m_dir->filePath(QStringLiteral("kvx.ini")); }
    // Reads in binary mode, so line ends and encoding are part of what is compared. A file that
    // cannot be opened gives an empty array, the same as an empty file.
    QByteArray ini() const {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the whole file, since opening it write-only truncates it. The bytes reach the disk
    // when f goes out of scope, so a restart() after this call sees them.
    void writeIni(const QByteArray& bytes) {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Start-up over the settings file as it stands.
    void restart() {
        // The reset comes first so that a value still in memory from the window cannot pass for
        // one read from the file.
        resetGlobals();
        core::ReadSettings();
    }
    // Stores the digest as given; a null QVariant sets the column to NULL, which the tests use for
    // "no password yet". The connection is closed again before the window under test opens the
    // data file.
    void setPassword(const QVariant& digest) {
        auto database = db::Database::open(g_DatabasePath);
        database->execute(QStringLiteral("UPDATE Vals SET Pwd = ?"), {digest});
        database->close();
    }
    // Returns the raw column value rather than a string, so that a refused change can be compared
    // with what was stored before.
    QVariant storedPassword() {
        auto database = db::Database::open(g_DatabasePath);
        const QVariant digest = database->scalar(QStringLiteral("SELECT Pwd FROM Vals"));
        database->close();
        return digest;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Has to precede restart(), which reads the settings from this folder.
        core::setSettingsFolder(m_dir->path());
        // The forms the window writes itself, with the counter rule that lets PlotRecount stand.
        writeIni("Database=lab\r\nPath=" + m_dir->path().toUtf8() +
                 "/\r\nECvalue=3\r\nELvalue=3\r\nGraticule=0.00785\r\nHS=12.5\r\nMS=25\r\nLS=30\r\n"
                 "Label=Fortnight\r\n"
                 "PlotRecount=-1\r\nTC=-1\r\nPromptPeriod=8\r\nEPVvalue=1.5\r\nG1=Lab\r\nGB=Mean6\r\n");
        // Loads the file just written and so sets g_DatabasePath from its Database and Path lines.
        // The prototype is copied to that path, so the copy has to come after this call.
        restart();
        copyPrototypeOrStop(g_DatabasePath);
    }
    void cleanup() {
        // Deletes the folder with the settings file and the database in it. The settings folder
        // and the globals are then cleared as well, so that the next test does not start with
        // paths into a deleted folder.
        m_dir.reset();
        core::setSettingsFolder(QString());
        resetGlobals();
    }

    void okAtOnceWritesNothing() {
        // The comparison is on bytes, so rewriting the file with the same values in another order
        // or number format would fail the test too.
        const QByteArray before = ini();
        const QStringList inUse = settingsInUse();
        ui::TestDriver driver;
        frmOptions w;
        QCOMPARE(w.windowTitle(), QStringLiteral("System Options"));
        // The window is never shown here, so isVisible() would be false for both frames.
        // isVisibleTo() tells whether a frame would appear once its window does.
        QVERIFY(w.fraTab[1]->isVisibleTo(&w) && !w.fraTab[2]->isVisibleTo(&w));
        // Filling the controls from the settings must not count as editing them, or OK would write
        // settings that nobody touched.
        QVERIFY(!w.changed());
        w.cmdOK->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(driver.messages.isEmpty());
        QCOMPARE(ini(), before);
        QCOMPARE(settingsInUse(), inUse);
    }

    // A field takes so many characters as the user types, but a longer stored value is kept whole.
    void typingLimitKeepsStoredValues() {
        ui::TestDriver driver;
        frmOptions w;
        w.show();
        // Focus is given only in an active window; without this wait focusWidget() below could
        // still be null.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.txtLabel->text(), QStringLiteral("Fortnight"));
        QCOMPARE(w.txtHS->text(), QStringLiteral("12.5"));
        w.txtLabel->setFocus();
        // Puts the cursor at the end with nothing selected, so that Backspace removes one
        // character and not the whole text.
        w.txtLabel->end(false);
        QWidget* typedInto = QApplication::focusWidget();
        QCOMPARE(typedInto, w.txtLabel);
        QTest::keyClick(typedInto, Qt::Key_Backspace);
        // Eight characters remain, still more than typing allows: editing an overlong value does
        // not cut it down to the limit.
        QCOMPARE(w.txtLabel->text(), QStringLiteral("Fortnigh"));
        w.txtLabel->clear();
        QTest::keyClicks(typedInto, QStringLiteral("Monthly"));
        // Seven characters were typed and the seventh was dropped, which puts the typing limit of
        // this field at six. The stored "Fortnight" has nine.
        QCOMPARE(w.txtLabel->text(), QStringLiteral("Monthl"));
    }

    // Each option is written under its key in the writer's form, and holds at once the value that the
    // next start-up reads from the file.
    void optionHoldsNowAndAfterRestart_data() {
        // The columns give the object name of the control, the text for a field (left empty for
        // buttons), the exact line expected in the file, and whether OK first asks the warning
        // question. In these rows it is asked for the recount rules and the numbers that belong to
        // them, not for limits, labels or display options.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("warns");
        QTest::newRow("graticule") << "txtGraticule"
                                   << "0.0625"
                                   << "Graticule=0.0625" << false;
        QTest::newRow("count label") << "txtLabel"
                                     << "Month"
                                     << "Label=Month" << false;
        // An empty label is a valid entry: the key is written with nothing after the equals sign.
        QTest::newRow("empty count label") << "txtLabel"
                                           << ""
                                           << "Label=" << false;
        // The starting file has rule 3 for both counter and lab, so choosing rule 1 here and rule
        // 2 in the next row are real changes.
        QTest::newRow("counter rule") << "optRecountsCounter1"
                                      << ""
                                      << "ECvalue=1" << true;
        QTest::newRow("lab rule") << "optRecountsLab2"
                                  << ""
                                  << "ELvalue=2" << true;
        // A ticked box is written as -1 and an unticked one as 0. The starting file has no
        // UseSlideID line, and one click gives -1, so the box starts unticked.
        QTest::newRow("slide ids") << "chkUseSlideID"
                                   << ""
                                   << "UseSlideID=-1" << false;
        QTest::newRow("high limit") << "txtHS"
                                    << "7.5"
                                    << "HS=7.5" << false;
        QTest::newRow("medium limit") << "txtMS"
                                      << "12"
                                      << "MS=12" << false;
        QTest::newRow("low limit") << "txtLS"
                                   << "9"
                                   << "LS=9" << false;
        QTest::newRow("archive folder") << "txtArchivePath"
                                        << "/mnt/archive/"
                                        << "Archive=/mnt/archive/" << false;
        QTest::newRow("company") << "txtLtitle1"
                                 << "Fibre Lab"
                                 << "G1=Fibre Lab" << false;
        QTest::newRow("line 1") << "txtRtitle1"
                                << "Line one"
                                << "G2=Line one" << false;
        QTest::newRow("line 2") << "txtRTitle2"
                                << "Line two"
                                << "G4=Line two" << false;
        QTest::newRow("upper PV label") << "txtUPVlabel"
                                        << "UAL"
                                        << "G7=UAL" << false;
        QTest::newRow("lower PV label") << "txtLPVlabel"
                                        << "LAL"
                                        << "G8=LAL" << false;
        QTest::newRow("upper warning label") << "txtUPVWlabel"
                                             << "UWL"
                                             << "G9=UWL" << false;
        QTest::newRow("lower warning label") << "txtLPVWlabel"
                                             << "LWL"
                                             << "GA=LWL" << false;
        QTest::newRow("mean label") << "txtMMlabel"
                                    << "MM"
                                    << "GB=MM" << false;
        QTest::newRow("date heading off") << "chkCtitle"
                                          << ""
                                          << "TC=0" << false;
        QTest::newRow("fill") << "chkFill"
                              << ""
                              << "Fill=-1" << false;
        // The starting file has no Colour line, yet one click writes 0: without the key the option
        // is on. The same holds for JoinPoints and UseLatestLRV below.
        QTest::newRow("print in colour off") << "chkPrnColour"
                                             << ""
                                             << "Colour=0" << false;
        QTest::newRow("status column") << "chkShowStatusCol"
                                       << ""
                                       << "ShowStatusCol=-1" << false;
        // Works only because the starting file has counter rule 3. Under rules 1 and 2 this box is
        // disabled, and a click on a disabled button does nothing.
        QTest::newRow("plot recount off") << "chkPlotRecount"
                                          << ""
                                          << "PlotRecount=0" << false;
        QTest::newRow("month column") << "chkShowCountMonth"
                                      << ""
                                      << "ShowCountMonth=-1" << false;
        // The leading space is kept in the file as typed. The comparison after the restart then
        // shows that the value in use agrees with what is read back from " 4".
        QTest::newRow("prompt period") << "txtPromptPeriod"
                                       << " 4"
                                       << "PromptPeriod= 4" << false;
        QTest::newRow("out of order") << "chkOrder"
                                      << ""
                                      << "Order=-1" << false;
        QTest::newRow("join points off") << "chkJoin"
                                         << ""
                                         << "JoinPoints=0" << false;
        QTest::newRow("HML") << "chkHML"
                             << ""
                             << "HMLgraph=-1" << false;
        QTest::newRow("PV bound") << "txtRecountsExcludeVal"
                                  << "2.5"
                                  << "EPVvalue=2.5" << true;
        // An emptied bound is accepted and written as 0, as is an emptied counts per set below.
        // The limits, the graticule area, the initial counts and the prompt period are refused
        // when empty; see badEntryRefused.
        QTest::newRow("PV bound emptied") << "txtRecountsExcludeVal"
                                          << ""
                                          << "EPVvalue=0" << true;
        QTest::newRow("counts per set emptied") << "txtCountsPerSet"
                                                << ""
                                                << "CountsPerSet=0" << true;
        // A fraction is kept here, while the same "10.5" is refused as a number of initial counts.
        QTest::newRow("counts per set, fraction") << "txtCountsPerSet"
                                                  << "10.5"
                                                  << "CountsPerSet=10.5" << true;
        QTest::newRow("counts per set, all") << "txtCountsPerSet"
                                             << "0"
                                             << "CountsPerSet=0" << true;
        QTest::newRow("initial counts") << "txtInitialCounts"
                                        << "8"
                                        << "InitialCounts=8" << true;
        QTest::newRow("recount period") << "txtRecountPeriod"
                                        << "6"
                                        << "RecountPeriod=6" << true;
        QTest::newRow("latest LRV off") << "chkUseLatestLRV"
                                        << ""
                                        << "UseLatestLRV=0" << true;
    }
    void optionHoldsNowAndAfterRestart() {
        QFETCH(QString, control);
        QFETCH(QString, entry);
        QFETCH(QString, line);
        QFETCH(bool, warns);
        ui::TestDriver driver;
        // The answer is queued only where a question is expected. The check on pendingAnswers()
        // below then proves that it was used, that is, that the question was really asked.
        if (warns)
            driver.answer(ui::Result::Yes);
        {
            // The inner block destroys the window before the file and the globals are examined, so
            // the results do not depend on a window that is still open.
            frmOptions w;
            enter(w, control, entry);
            w.cmdOK_Click();
            QCOMPARE(w.result(), int(QDialog::Accepted));
        }
        QCOMPARE(driver.pendingAnswers(), 0);
        if (warns) {
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(driver.messages[0].text, warningText);
            QCOMPARE(driver.messages[0].title, QStringLiteral("Warning"));
            QCOMPARE(driver.messages[0].icon, ui::Icon::Exclamation);
        }
        // Splitting into lines makes the match exact: "HS=7.5" is not satisfied by "HS=7.55", nor
        // "Label=" by a label with text.
        const QStringList lines = text::splitLines(text::fromCp1252(ini()));
        QVERIFY2(lines.contains(line), qPrintable(lines.join(" | ")));

        // Taken before restart(), which overwrites the globals. Equal lists mean that the save
        // left the same values in memory as reading the file gives, for every listed setting and
        // not just the edited one.
        const QStringList now = settingsInUse();
        restart();
        QCOMPARE(now, settingsInUse());
    }

    // A new suitability limit decides the verdict of the next set of its density class at once.
    void suitabilityLimitJudgesNextSet_data() {
        // The class number passed to the verdict: 0 for low density, 1 for medium, 2 for high.
        // Each must be judged by the limit from its own field.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("densityClass");
        QTest::newRow("low") << "txtLS" << 0;
        QTest::newRow("medium") << "txtMS" << 1;
        QTest::newRow("high") << "txtHS" << 2;
    }
    void suitabilityLimitJudgesNextSet() {
        QFETCH(QString, control);
        QFETCH(int, densityClass);
        // Lies between the two limits tried: 11.5 passes under 12 and fails under 11. It is also
        // below all three starting limits (12.5, 25 and 30), so the pass with 11 is the one that
        // shows the new limit at work.
        const float cv = 11.5f;
        for (const auto& [limit, suitable] : {std::pair{"12", true}, std::pair{"11", false}}) {
            ui::TestDriver driver;
            frmOptions w;
            enter(w, control, limit);
            w.cmdOK_Click();
            // The rule settings are fetched anew after each save and without a restart, so a
            // verdict still based on old limits would fail here.
            QCOMPARE(core::IsSuitableCv(cv, densityClass, core::currentRuleSettings()), suitable);
        }
    }

    // A changed data folder is stored with its separator and used from the next start-up on; the open
    // data file keeps its own folder, baseline and audit log until then.
    void dataFolderChangeLeavesOpenFile() {
        // What the open data file uses, noted before the change so that each item can be compared
        // after it.
        const QString path = g_DatabasePath, folder = g_DataFolder,
                      baseline = core::currentDataFile().baseline(), log = g_AuditLogPath;
        // Given without a closing separator on purpose: the saved line and the setting are both
        // expected to end in "/".
        const QString other = m_dir->filePath(QStringLiteral("other"));
        ui::TestDriver driver;
        {
            frmOptions w;
            QCOMPARE(w.txtPath->text(), folder);
            w.txtPath->setText(other);
            w.cmdOK_Click();
        }
        QVERIFY(text::splitLines(text::fromCp1252(ini())).contains("Path=" + other + "/"));
        QCOMPARE(g_DatabasePath, path);
        QCOMPARE(g_DataFolder, folder);
        QCOMPARE(core::currentDataFile().baseline(), baseline);
        QCOMPARE(g_AuditLogPath, log);
        // Two values are kept apart: g_DataPathSetting is the folder as saved, g_DataFolder the
        // one in use. They differ from this save until the next start-up.
        QCOMPARE(g_DataPathSetting, other + "/");
        {
            // A second window before the restart must show the saved folder, not the one in use.
            // Otherwise the pending change would look lost, and the last check could fail after
            // another OK.
            frmOptions w;
            QCOMPARE(w.txtPath->text(), other + "/");
            w.cmdOK_Click();
        }
        restart();
        QCOMPARE(g_DataFolder, other + "/");
    }

    // Entries the program could not use are refused with the program's message on their own tab, and
    // nothing at all is written, not even the options that are right.
    void badEntryRefused_data() {
        // Each row is a single bad entry; the test adds a good one beside it.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("entry");
        QTest::newRow("no initial counts") << "txtInitialCounts"
                                           << "0";
        // Empty is not taken as 0 here, unlike for counts per set: at least one initial count is
        // needed, as the row above shows.
        QTest::newRow("initial counts empty") << "txtInitialCounts"
                                              << "";
        QTest::newRow("initial counts, letters") << "txtInitialCounts"
                                                 << "abc";
        // The entry is above 0 as typed but no longer so as a whole number, so testing the typed
        // value for being positive would not be enough.
        QTest::newRow("initial counts rounding to 0") << "txtInitialCounts"
                                                      << "0.5";
        QTest::newRow("negative recount period") << "txtRecountPeriod"
                                                 << "-3";
        QTest::newRow("negative counts per set") << "txtCountsPerSet"
                                                 << "-1";
        QTest::newRow("prompt period, letters") << "txtPromptPeriod"
                                                << "abc";
        QTest::newRow("prompt period, fraction") << "txtPromptPeriod"
                                                 << "1.5";
        QTest::newRow("prompt period empty") << "txtPromptPeriod"
                                             << "";
        QTest::newRow("prompt period too large") << "txtPromptPeriod"
                                                 << "40000";
        // The largest single-precision number is about 3.4e38, so 1e39 does not fit although it is
        // a well-formed number.
        QTest::newRow("PV bound too large") << "txtRecountsExcludeVal"
                                            << "1e39";
        QTest::newRow("PV bound, decimal comma") << "txtRecountsExcludeVal"
                                                 << "1,5";
        QTest::newRow("graticule, decimal comma") << "txtGraticule"
                                                  << "0,00785";
        QTest::newRow("graticule, letters") << "txtGraticule"
                                            << "small";
        QTest::newRow("graticule 0") << "txtGraticule"
                                     << "0";
        // The smallest single-precision number above 0 is about 1.4e-45. Stored as a Single, 1e-50
        // would become 0, which the row above refuses.
        QTest::newRow("graticule below a Single") << "txtGraticule"
                                                  << "1e-50";
        // A reader that stops at the first character it cannot use would take this as 7. The whole
        // entry has to be a number; "12abc" and "6x" below test the same.
        QTest::newRow("high limit, letter after") << "txtHS"
                                                  << "7a";
        QTest::newRow("medium limit, decimal comma") << "txtMS"
                                                     << "12,5";
        QTest::newRow("low limit negative") << "txtLS"
                                            << "-1";
        QTest::newRow("counts per set, letters after") << "txtCountsPerSet"
                                                       << "12abc";
        QTest::newRow("initial counts, decimal comma") << "txtInitialCounts"
                                                       << "1,5";
        QTest::newRow("recount period, letters after") << "txtRecountPeriod"
                                                       << "6x";
        // Left empty, an area has nothing to propose and a limit reads as 0: every set unsuitable.
        QTest::newRow("graticule emptied") << "txtGraticule"
                                           << "";
        QTest::newRow("high limit emptied") << "txtHS"
                                            << "";
        // A lone space counts as empty, not as a number.
        QTest::newRow("medium limit emptied") << "txtMS"
                                              << " ";
        QTest::newRow("low limit emptied") << "txtLS"
                                           << "";
        QTest::newRow("initial counts, fraction") << "txtInitialCounts"
                                                  << "10.5";
        QTest::newRow("initial counts negative") << "txtInitialCounts"
                                                 << "-1";
    }
    void badEntryRefused() {
        QFETCH(QString, control);
        QFETCH(QString, entry);
        const QByteArray before = ini();
        const QStringList inUse = settingsInUse();
        ui::TestDriver driver;
        // One answer for the one message expected. Several of these fields also lead to the
        // warning question when changed, so the count of one below shows that the entries are
        // checked before that question is asked.
        driver.answer(ui::Result::OK);
        frmOptions w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A valid edit on another field. With it, the unchanged file and globals at the end show
        // that the good option was held back along with the bad one.
        w.txtLabel->setText(QStringLiteral("Month"));
        // Starts from a fixed tab, so that for a field on another tab the window has to change
        // tabs itself to show it.
        w.tabOpt->setCurrentIndex(2);
        enter(w, control, entry);
        w.cmdOK->click();

        QCOMPARE(driver.beeps, 1);
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].text, QStringLiteral("Incomplete or invalid data entry"));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error"));
        QVERIFY(w.isVisible());
        auto* box = w.findChild<QLineEdit*>(control);
        QVERIFY(w.fraTab[w.currentTab()]->isAncestorOf(box));
        QCOMPARE(QApplication::focusWidget(), box);
        // The whole entry is selected, so typing replaces it. For an emptied field both sides are
        // empty.
        QCOMPARE(box->selectedText(), box->text());
        QCOMPARE(ini(), before);
        QCOMPARE(settingsInUse(), inUse);
    }

    // A setting is in force only once it is written. When a write fails the options before it hold,
    // it and the changed options after it keep their values in use and in the file, the window stays
    // open and names them; OK then saves them once the file can be written.
    void failedWriteKeepsOptionsUnsaved() {
        ui::TestDriver driver;
        frmOptions w;
        w.show();
        // Three changes, saved in this order: the graticule goes through, the label meets the
        // failure, and the high limit comes after it.
        w.txtGraticule->setText(QStringLiteral("0.0625"));
        w.txtLabel->setText(QStringLiteral("Month"));
        w.txtHS->setText(QStringLiteral("20"));
        int writes = 0;
        // Fails the second write only. A third would succeed, so the high limit keeping 12.5 shows
        // that saving stopped at the failure and did not just fail again.
        files::setFaultHook([&](files::Step step, const QString&) {
            return step == files::Step::Write && ++writes == 2 ? ENOSPC : 0;
        });
        // Two messages are expected: first the file error itself, then the list of options that
        // were not saved.
        driver.answer(ui::Result::OK);
        driver.answer(ui::Result::OK);
        w.cmdOK->click();
        // Removed before any check, because a failed check leaves the test at once and the hook
        // refers to the local counter. It must also be gone for the second OK to succeed.
        files::setFaultHook({});

        QCOMPARE(driver.messages.size(), 2);
        QVERIFY(driver.messages[0].text.startsWith(QStringLiteral("Error Accessing ini file")));
        QCOMPARE(driver.messages[1].text,
                 QStringLiteral("These settings were not saved and keep their previous values:\r\nCount "
                                "label\r\nHigh density limit"));
        QCOMPARE(driver.messages[1].icon, ui::Icon::Exclamation);
        QVERIFY(w.isVisible());
        QCOMPARE(g_GraticuleArea.toString(), QStringLiteral("0.0625"));
        QCOMPARE(g_CountLabel, QStringLiteral("Fortnight"));
        QCOMPARE(text::general(g_HighSuitLimit), QStringLiteral("12.5"));
        const QStringList lines = text::splitLines(text::fromCp1252(ini()));
        QVERIFY(lines.contains("Graticule=0.0625"));
        QVERIFY(lines.contains("Label=Fortnight"));
        QVERIFY(lines.contains("HS=12.5"));

        // No answer is queued for this click. The label and the high limit still count as changed
        // and are written now, and the message count at the end stays at two.
        w.cmdOK->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(g_CountLabel, QStringLiteral("Month"));
        QCOMPARE(text::general(g_HighSuitLimit), QStringLiteral("20"));
        QVERIFY(text::splitLines(text::fromCp1252(ini())).contains("HS=20"));
        QCOMPARE(driver.messages.size(), 2);
    }

    // A settings folder that cannot be synced after each write is told once for the whole save, however
    // many settings changed; every one of them is saved.
    void unsyncedFolderToldOncePerSave() {
        ui::TestDriver driver;
        frmOptions w;
        w.show();
        w.txtGraticule->setText(QStringLiteral("0.0625"));
        w.txtLabel->setText(QStringLiteral("Month"));
        w.txtHS->setText(QStringLiteral("20"));
        w.txtLtitle1->setText(QStringLiteral("Fibre Lab"));
        // Each folder sync fails, so the four changed settings could give four messages. A single
        // answer is queued, and exactly one message is accepted.
        files::setFaultHook(
            [](files::Step step, const QString&) { return step == files::Step::SyncFolder ? EIO : 0; });
        driver.answer(ui::Result::OK);
        w.cmdOK->click();
        files::setFaultHook({});

        QCOMPARE(driver.messages.size(), 1);
        QVERIFY2(driver.messages[0].text.contains(QStringLiteral("could not be synced")),
                 qPrintable(driver.messages[0].text));
        QVERIFY(driver.messages[0].text.contains(iniPath()));
        // Unlike a failed write, a failed sync does not hold the window open: the lines are in the
        // file, as the loop below checks.
        QVERIFY(!w.isVisible());
        const QStringList lines = text::splitLines(text::fromCp1252(ini()));
        for (const char* line : {"Graticule=0.0625", "Label=Month", "HS=20", "G1=Fibre Lab"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
    }

    // Typing the old value back still counts as a change; No keeps the window open with its edits and
    // writes nothing.
    void warningNoKeepsEdits() {
        const QByteArray before = ini();
        ui::TestDriver driver;
        driver.answer(ui::Result::No);
        frmOptions w;
        w.show();
        w.txtLabel->setText(QStringLiteral("Month"));
        // Sets another value and then puts the old one back. The field still counts as edited, so
        // OK asks the question though the number is the same.
        w.txtInitialCounts->setText(QStringLiteral("9"));
        w.txtInitialCounts->setText(QStringLiteral("10"));
        w.cmdOK->click();
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(w.isVisible());
        QCOMPARE(w.txtLabel->text(), QStringLiteral("Month"));
        QCOMPARE(ini(), before);

        // The edits are still pending after No, so the second OK asks again and needs its own
        // answer.
        driver.answer(ui::Result::Yes);
        w.cmdOK->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(g_CountLabel, QStringLiteral("Month"));
    }

    // Rules 1 and 2 of the counter take the recount plot away, and rule 3 of the lab alone takes a PV
    // bound; Cancel changes nothing.
    void ruleButtonsGovernTheirControls() {
        // Replaces the starting file: rule 1 for the counter, rule 2 for the lab, and a recount
        // plot that is switched on although rule 1 does not allow it.
        writeIni("ECvalue=1\r\nELvalue=2\r\nPlotRecount=True\r\nEPVvalue=0\r\n");
        restart();
        ui::TestDriver driver;
        frmOptions w;
        QVERIFY(w.optRecountsCounter[1]->isChecked());
        QVERIFY(!w.chkPlotRecount->isChecked() && !w.chkPlotRecount->isEnabled());
        QVERIFY(!w.txtRecountsExcludeVal->isEnabled() && !w.lblPVXval->isEnabled());
        QCOMPARE(w.txtRecountsExcludeVal->text(), QString());
        // Unticking and disabling controls while the window loads must not count as an edit, even
        // where the box now differs from the setting.
        QVERIFY(!w.changed());

        w.optRecountsCounter[3]->click();
        // Rule 3 makes the box available again but does not tick it: the user has to choose the
        // plot anew.
        QVERIFY(w.chkPlotRecount->isEnabled() && !w.chkPlotRecount->isChecked());
        w.optRecountsLab[3]->click();
        QVERIFY(w.txtRecountsExcludeVal->isEnabled() && w.lblPVXval->isEnabled());
        QVERIFY(w.changed());

        const QByteArray before = ini();
        w.cmdCancel->click();
        QCOMPARE(ini(), before);
        QCOMPARE(g_CounterRecountMode, 1);
        // The plot was unticked in the window only. After Cancel the setting is still on, as the
        // file has it.
        QVERIFY(g_PlotRecount);
    }

    // Opened through its command, the window opens its help with F1 wherever the focus is: in an
    // entry box, on a check box, an option button or a button.
    void f1OpensTheTopicFromEveryControl() {
        const QString shipped = ui::helpFolder();
        ui::setHelpFolder(build::sourceFolder() + "/resources/help");
        // openWindow() finds the window by this command name, so the name has to be registered
        // first. It is removed again before the checks, so that a failing check cannot leave it
        // behind.
        core::registerWindow(QStringLiteral("mnuSystemOptions"), core::showWindow<frmOptions>);
        ui::TestDriver driver;
        int pressed = 0;
        // openWindow() returns only when the modal window closes, so the key presses have to
        // happen in this callback, which ends by clicking Cancel.
        driver.onModal(QStringLiteral("frmOptions"), [&](QDialog* d) {
            auto* w = static_cast<frmOptions*>(d);
            QVERIFY(QTest::qWaitForWindowActive(w));
            w->tabOpt->setCurrentIndex(3);
            // The PV bound can take the focus only while it is enabled, which lab rule 3 in the
            // starting file provides.
            for (QWidget* control : std::initializer_list<QWidget*>{
                     w->txtRecountsExcludeVal, w->optRecountsLab[3], w->chkOrder, w->cmdOK}) {
                control->setFocus();
                QCOMPARE(QApplication::focusWidget(), control);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
                ++pressed;
            }
            w->cmdCancel->click();
        });
        core::openWindow(QStringLiteral("mnuSystemOptions"), nullptr);
        core::unregisterWindow(QStringLiteral("mnuSystemOptions"));
        ui::setHelpFolder(shipped);
        // A failed check inside the callback leaves only the callback. The count shows that all
        // four controls were reached.
        QCOMPARE(pressed, 4);
        QCOMPARE(driver.helpShown, QList<int>(4, 260));
    }

    void f1OpensTheTopic() {
        const QString shipped = ui::helpFolder();
        ui::setHelpFolder(build::sourceFolder() + "/resources/help");
        ui::TestDriver driver;
        frmOptions w;
        // Only the release is sent, and to the window itself without showing it: the topic opens
        // when F1 is let go.
        QTest::keyRelease(&w, Qt::Key_F1);
        ui::setHelpFolder(shipped);
        QCOMPARE(driver.helpShown, QList<int>{260});
    }

    // The password frame checks the current password and the retyped one in upper case, and stores the
    // new digest at once: the gate takes the new password, whatever the options window does after.
    void passwordChange_data() {
        // An empty refusal means that the change must succeed; otherwise it is the exact message
        // expected.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("retyped");
        QTest::addColumn<QString>("refusal");
        // The digest is made from the upper-case password, the form in which the window compares
        // it. That is why "secret" matches in the first row while "secrets" does not.
        const QVariant secret = core::ComputeMd5Hex(QStringLiteral("SECRET"));
        QTest::newRow("lower case") << secret << "secret"
                                    << "new one"
                                    << "NEW ONE" << QString();
        QTest::newRow("empty new password") << secret << "SECRET"
                                            << ""
                                            << "" << QString();
        // With NULL stored there is nothing to check against, and any current password is let
        // through.
        QTest::newRow("no password yet") << QVariant() << "anything"
                                         << "new"
                                         << "new" << QString();
        QTest::newRow("wrong current") << secret << "secrets"
                                       << "new"
                                       << "new"
                                       << "Current password incorrect, please re-enter";
        QTest::newRow("retype differs") << secret << "secret"
                                        << "new"
                                        << "newer"
                                        << "Retyped password does not match new password, please re-enter";
    }
    void passwordChange() {
        QFETCH(QVariant, stored);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, retyped);
        QFETCH(QString, refusal);
        setPassword(stored);
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        frmOptions w;
        w.show();
        w.tabOpt->setCurrentIndex(1);
        QVERIFY(!w.fraPassword->isVisible());
        w.cmdPassword->click();
        QVERIFY(w.fraPassword->isVisible() && !w.cmdPassword->isVisible());
        // Enter has to act on the password frame while it is open, so the default button moves
        // from cmdOK to cmdPassOK; it moves back once the password is stored.
        QVERIFY(w.cmdPassOK->isDefault() && !w.cmdOK->isDefault());
        QTest::keyClicks(w.txtCurrent, current);
        w.txtNew->setText(fresh);
        w.txtRetypeNew->setText(retyped);
        w.cmdPassOK->click();

        QCOMPARE(driver.messages.size(), 1);
        if (!refusal.isEmpty()) {
            QCOMPARE(driver.messages[0].text, refusal);
            QCOMPARE(driver.messages[0].icon, ui::Icon::Critical);
            QCOMPARE(driver.beeps, 1);
            QCOMPARE(storedPassword(), stored);
            QVERIFY(w.fraPassword->isVisible());
            QCOMPARE(w.txtCurrent->text(), text::ucase(current));
            // The two refusals leave the frame differently. A wrong current password keeps the
            // retyped text and returns to the current field; a retype that differs is cleared and
            // the focus goes to the new password.
            const bool retypeRefused = refusal.startsWith("Retyped");
            QCOMPARE(w.txtRetypeNew->text(), retypeRefused ? QString() : text::ucase(retyped));
            QCOMPARE(w.focusWidget(), retypeRefused ? w.txtNew : w.txtCurrent);
            return;
        }
        QCOMPARE(driver.messages[0].text, QStringLiteral("Password updated!"));
        QCOMPARE(driver.messages[0].title, QStringLiteral("Change Password"));
        QCOMPARE(driver.messages[0].icon, ui::Icon::Exclamation);
        QVERIFY(!w.fraPassword->isVisible() && w.cmdPassword->isVisible() && w.cmdOK->isDefault());
        // Cancel discards option edits, but the digest is already in the data file and must stay
        // there.
        w.cmdCancel->click();
        QCOMPARE(storedPassword().toString(), core::ComputeMd5Hex(text::ucase(fresh)));

        // The new password is given to the gate in lower case although the digest was made from
        // upper case, so the gate has to convert it too. The handler is set before askPassword(),
        // which waits for the dialog.
        driver.onModal(QStringLiteral("FrmPassword"), [&](QDialog* d) {
            auto* gate = static_cast<FrmPassword*>(d);
            gate->TxtPassword->setText(fresh.toLower());
            gate->cmdOK_Click();
        });
        QVERIFY(core::askPassword(nullptr));
    }

    // "Password updated!" comes only after the digest is in the data file.
    void passwordNotStoredIsNotReported_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("errorTitle");
        // The trigger makes the UPDATE itself fail with an SQL error. In the next row the UPDATE
        // would run without an error but match no row, so that case has to be noticed in another
        // way.
        QTest::newRow("update refused")
            << "CREATE TRIGGER keep BEFORE UPDATE ON Vals BEGIN SELECT RAISE(FAIL, "
               "'locked'); END"
            << "Error";
        QTest::newRow("no Vals row") << "DELETE FROM Vals"
                                     << "Error 3021/108";
    }
    void passwordNotStoredIsNotReported() {
        QFETCH(QString, fault);
        QFETCH(QString, errorTitle);
        // With no password stored, the current field can stay empty and the change gets as far as
        // the write. This has to precede the fault: once the trigger exists, this update would be
        // refused as well.
        setPassword(QVariant());
        {
            auto database = db::Database::open(g_DatabasePath);
            database->execute(fault);
            database->close();
        }
        ui::TestDriver driver;
        driver.answer(ui::Result::Ignore);
        frmOptions w;
        w.cmdPassword->click();
        w.txtNew->setText(QStringLiteral("new"));
        w.txtRetypeNew->setText(QStringLiteral("new"));
        w.cmdPassOK->click();
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY2(driver.messages[0].title.startsWith(errorTitle), qPrintable(driver.messages[0].title));
        QVERIFY(driver.messages[0].title.endsWith("/108"));
        QVERIFY(!driver.sawMessage(QStringLiteral("Password updated!")));
        // The window is never shown, so isVisible() would be false in any case. isHidden() tells
        // whether the frame itself was closed; it has to stay open after the failure.
        QVERIFY(!w.fraPassword->isHidden());
    }

    void escapeClosesPasswordFrameFirst() {
        ui::TestDriver driver;
        frmOptions w;
        w.show();
        w.tabOpt->setCurrentIndex(1);
        w.cmdPassword->click();
        // The same key has two meanings: with the frame open it closes only the frame, and the
        // next Escape closes the window.
        QTest::keyClick(w.txtCurrent, Qt::Key_Escape);
        QVERIFY(w.isVisible() && w.fraPassword->isHidden());
        QTest::keyClick(w.txtPath, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after the
// class because the class is declared in this source file and not in a header.
QTEST_MAIN(TestOptions)
#include "test_options.moc"
