/*
 * Checks how the settings file kvx.ini is turned into global variables and how single settings are
 * written back to it. A typical test puts raw bytes in the file, creates a ui::TestDriver with the
 * answers its prompts will need, calls core::ReadSettings or core::WriteSetting, and then compares
 * globals, file bytes and recorded messages. The globals, the settings folder and one temporary
 * directory are shared by the tests, so init() puts them back to a known state before each one.
 * The driver has to exist before the call under test, because it supplies the answers and collects
 * the messages.
 */
#include "core/globals.h"
#include "core/settings/Settings.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row. The single
// object, and with it m_dir, lasts for the whole run, so a file left by one row would be seen by
// the next unless init() removed it.
class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The slash is added because QTemporaryDir gives its path without one, while g_DataFolder is
    // expected to end in one.
    QString folder() const { return m_dir.path() + "/"; }
    // Opening with WriteOnly empties an existing file first. Without the Text flag the bytes reach
    // the disk unchanged, so a row can choose CR, LF or CRLF itself. The QFile closes when the
    // function returns, which flushes the bytes before the settings code opens the same path.
    void writeIni(const QByteArray& bytes) {
        QFile f(core::settingsFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Reads without line-ending conversion, so comparisons see the exact CR and LF bytes. A file
    // that cannot be opened gives an empty array, the same result as an empty file.
    QByteArray readIni() const {
        QFile f(core::settingsFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // The text of a settings variable, by a short name, as the key tables below give it.
    static QString variableText(const QString& name) {
        // The position in this list is the index into g_Headings, so the order matters: G1 is 0,
        // G9 is 8, and GA goes on at 9.
        static const QStringList headingKeys = {"G1", "G2", "G3", "G4", "G5", "G6",
                                                "G7", "G8", "G9", "GA", "GB", "GC"};
        if (headingKeys.contains(name))
            return g_Headings[headingKeys.indexOf(name)].toString();
        // The map holds functions, not values, so only the variable asked for is read, and it is
        // read at the time of the call. Optional values are tested with isValid() first and shown
        // as "(empty)", which keeps an unset limit distinct from a limit of 0.
        const QMap<QString, std::function<QString()>> variables = {
            {"VERSION", [] { return QString::number(g_SettingsVersion); }},
            {"PATH", [] { return g_DataFolder; }},
            {"GRATICULE", [] { return g_GraticuleArea.toString(); }},
            {"DATABASE", [] { return g_DataFileName; }},
            {"SYEAR", [] { return g_StartYear.toString(); }},
            {"EYEAR", [] { return g_EndYear.isValid() ? g_EndYear.toString() : "(empty)"; }},
            {"SWEEK", [] { return g_StartWeek.toString(); }},
            {"EWEEK", [] { return g_EndWeek.toString(); }},
            {"TC", [] { return QString::number(g_ShowDateHeading); }},
            {"FILL", [] { return QString::number(g_UseFill); }},
            {"HS", [] { return g_HighSuitLimit.isValid() ? text::general(g_HighSuitLimit) : "(empty)"; }},
            {"MS", [] { return g_MediumSuitLimit.isValid() ? text::general(g_MediumSuitLimit) : "(empty)"; }},
            {"LS", [] { return g_LowSuitLimit.isValid() ? text::general(g_LowSuitLimit) : "(empty)"; }},
            {"LABEL", [] { return g_CountLabel; }},
            {"ARCHIVE", [] { return g_ArchivePath.toString(); }},
            {"ECMODE", [] { return QString::number(g_CounterRecountMode); }},
            {"ELMODE", [] { return QString::number(g_LabRecountMode); }},
            {"PLOTRECOUNT", [] { return QString::number(g_PlotRecount); }},
            {"SHOWSTATUSCOL", [] { return QString::number(g_ShowStatusCol); }},
            {"PROMPTPERIOD", [] { return QString::number(g_PromptPeriod); }},
            {"COLOUR", [] { return QString::number(g_PrintInColour); }},
            {"ORDER", [] { return QString::number(g_AllowOutOfOrder); }},
            {"JOINPOINTS", [] { return QString::number(g_JoinPoints); }},
            {"HMLGRAPH", [] { return QString::number(g_ShowHML); }},
            {"EPVVALUE", [] { return text::general(g_RecountPvLimit); }},
            {"USESLIDEID", [] { return QString::number(g_UseSlideID); }},
            {"COUNTSPERSET", [] { return QString::number(g_CountsPerSet); }},
            {"INITIALCOUNTS", [] { return QString::number(g_InitialCounts); }},
            {"RECOUNTPERIOD", [] { return QString::number(g_RecountPeriod); }},
            {"DEFAULTRULES", [] { return QString::number(g_DefaultRules); }},
            {"SHOWCOUNTMONTH", [] { return QString::number(g_ShowCountMonth); }},
            {"USELATESTLRV", [] { return QString::number(g_UseLatestLRV); }},
            {"CHARTDRAWWIDTH", [] { return QString::number(g_ChartDrawWidth); }},
            {"CHARTPRINTWIDTH", [] { return QString::number(g_ChartPrintWidth); }},
        };
        // A name missing from the map yields a text that no row expects, so a misspelt name in a
        // table fails its row instead of passing unnoticed.
        return variables.value(name, [] { return QStringLiteral("(no such variable)"); })();
    }

private slots:
    // Qt Test calls this before each test and before each data row. The old file is removed
    // through folder() and not through core::settingsFilePath(), since an earlier test may have
    // pointed the settings at another folder. Setting the folder again here undoes such a change.
    void init() {
        resetGlobals();
        QFile::remove(folder() + "kvx.ini");
        core::setSettingsFolder(m_dir.path());
    }

    void missingFileGivesDefaults() {
        ui::TestDriver driver;
        // The default start year is the current year, so the clock is fixed to make the 2026 below
        // independent of the day the test runs.
        driver.setNow(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        core::ReadSettings();
        // A missing file is a normal start and must not raise a prompt.
        QVERIFY(driver.messages.isEmpty());
        QCOMPARE(g_CountsPerSet, 10);
        QCOMPARE(g_InitialCounts, 10);
        QCOMPARE(g_RecountPeriod, 10);
        QCOMPARE(g_DefaultRules, 1);
        QCOMPARE(g_JoinPoints, -1);
        QVERIFY(g_PrintInColour);
        QVERIFY(g_UseLatestLRV);
        QCOMPARE(g_CounterRecountMode, 3);
        QCOMPARE(g_LabRecountMode, 3);
        QCOMPARE(g_CountLabel, QString("Week"));
        QCOMPARE(g_StartYear.toInt(), 2026);
        // The end year has no default and stays null, unlike the start year and the two weeks.
        QVERIFY(g_EndYear.isNull());
        QCOMPARE(g_StartWeek.toInt(), 1);
        QCOMPARE(g_EndWeek.toInt(), 26);
        QCOMPARE(g_DataFolder, folder());
        QVERIFY(!g_HighSuitLimit.isValid());
    }

    void lines_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected");
        // Spaces around the key are dropped and its case is ignored, but everything after the
        // equals sign belongs to the value, including the two leading spaces.
        QTest::newRow("key trimmed, value kept") << QByteArray("  label =  Month\r\n") << "label"
                                                 << "  Month";
        QTest::newRow("last line wins") << QByteArray("LABEL=A\nLABEL=B\n") << "label"
                                        << "B";
        // Only spaces are trimmed from a key. With a tab in front the key is not recognised, so
        // the label keeps its default, and no prompt appears.
        QTest::newRow("tab before key") << QByteArray("\tLABEL=A\r\n") << "label"
                                        << "Week";
        // A lone CR ends a line. If it did not, the whole file would be one LABEL line and the
        // count would stay at 10.
        QTest::newRow("cr only") << QByteArray("LABEL=A\rCOUNTSPERSET=4\r") << "countsperset"
                                 << "4";
        QTest::newRow("no equals, empty key") << QByteArray("LABEL\r\n=X\r\n\r\n") << "label"
                                              << "Week";
        QTest::newRow("version then counts")
            << QByteArray("VERSION=3\r\nCOUNTSPERSET=5\r\n") << "countsperset"
            << "5";
        // Lines take effect in file order. Reading VERSION=3 sets the count to 0, so the 5 before
        // it is lost, while in the row above the 5 comes later and stays. VERSION=2 leaves the
        // default of 10.
        QTest::newRow("counts then version")
            << QByteArray("COUNTSPERSET=5\r\nVERSION=3\r\n") << "countsperset"
            << "0";
        QTest::newRow("version 2") << QByteArray("VERSION=2\r\n") << "countsperset"
                                   << "10";
        QTest::newRow("ecvalue -1") << QByteArray("ECVALUE=-1\r\n") << "ecmode"
                                    << "2";
        // Both keys set the same mode, and the later line decides the result.
        QTest::newRow("exclude then ecvalue") << QByteArray("EXCLUDE=-1\r\nECVALUE=1\r\n") << "ecmode"
                                              << "1";
        // With no ELVALUE line, the lab mode takes the value given by ECVALUE instead of its
        // default of 3.
        QTest::newRow("elvalue follows") << QByteArray("ECVALUE=1\r\n") << "elmode"
                                         << "1";
        QTest::newRow("hs number") << QByteArray("HS=12.5\r\n") << "hs"
                                   << "12.5";
        QTest::newRow("hs leading number") << QByteArray("HS=15abc\r\n") << "hs"
                                           << "15";
        // Suit limits are read leniently: the leading number counts, so 15abc gives 15 and plain
        // letters give 0, with no prompt. EPVVALUE=x, in the conversion errors below, is refused
        // instead.
        QTest::newRow("hs letters") << QByteArray("HS=abc\r\n") << "hs"
                                    << "0";
        QTest::newRow("tc -1") << QByteArray("TC=-1\r\n") << "tc"
                               << "1";
        QTest::newRow("tc 1") << QByteArray("TC=1\r\n") << "tc"
                              << "1";
        QTest::newRow("tc true") << QByteArray("TC=tRUE\r\n") << "tc"
                                 << "1";
        QTest::newRow("tc false") << QByteArray("TC=False\r\n") << "tc"
                                  << "0";
        // Surrounding spaces are ignored and a half goes to the even neighbour: 12.5 becomes 12,
        // where rounding halves up would give 13.
        QTest::newRow("whole number half even") << QByteArray("INITIALCOUNTS= 12.5 \r\n") << "initial"
                                                << "12";
        // Byte 0x80 is the euro sign in Windows-1252 and is not valid UTF-8 on its own, so this
        // row fixes the file's encoding. The hex escape ends at the "u" because that is not a hex
        // digit; a letter from a to f there would be taken into the escape.
        QTest::newRow("cp1252 value")
            << QByteArray("LABEL=\x80uro\r\n") << "label" << QString::fromUtf8("€uro");
    }

    void lines() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        writeIni(ini);
        ui::TestDriver driver;
        core::ReadSettings();
        QVERIFY(driver.messages.isEmpty());
        // The map is built in full for each row, so text::general is also called on a limit that
        // is unset.
        const QMap<QString, QString> values = {
            {"label", g_CountLabel},
            {"countsperset", QString::number(g_CountsPerSet)},
            {"ecmode", QString::number(g_CounterRecountMode)},
            {"elmode", QString::number(g_LabRecountMode)},
            {"hs", text::general(g_HighSuitLimit)},
            {"tc", QString::number(g_ShowDateHeading)},
            {"initial", QString::number(g_InitialCounts)},
        };
        QCOMPARE(values.value(variable), expected);
    }

    // Each of the 47 keys fills its own variable with its conversion, and without its line the
    // variable takes its default.
    void everyKey_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected");
        // The two pointers do not own their text. String literals live for the whole run, but text
        // built at run time needs storage that outlasts the loop that adds the rows.
        struct Key {
            const char* line;     // the key's line in the file
            const char* variable; // short name of the variable (variableText)
            QString whenSet;
            QString whenAbsent;
        };
        const QString folder = this->folder();
        // everyKey() does not set the driver's clock, so the expected default comes from the
        // system date.
        const QString year = QString::number(QDate::currentDate().year());
        // Some expected texts differ from the text in the line. PATH gains a slash and DATABASE an
        // extension, FILL=-1 reads back as 1, while ORDER=-1 stays -1. EXCLUDE and ECVALUE both
        // appear with ECMODE because they fill the same variable.
        QList<Key> keys = {
            {"VERSION=2", "VERSION", "2", "0"},
            {"PATH=/lab/data", "PATH", "/lab/data/", folder},
            {"GRATICULE=0.00785", "GRATICULE", "0.00785", ""},
            {"DATABASE=Lab", "DATABASE", "Lab.zdb", ""},
            {"SYEAR=2019", "SYEAR", "2019", year},
            {"EYEAR=2021", "EYEAR", "2021", "(empty)"},
            {"SWEEK=3", "SWEEK", "3", "1"},
            {"EWEEK=40", "EWEEK", "40", "26"},
            {"TC=True", "TC", "1", "0"},
            {"FILL=-1", "FILL", "1", "0"},
            {"HS=12.5", "HS", "12.5", "(empty)"},
            {"MS=20", "MS", "20", "(empty)"},
            {"LS=30 percent", "LS", "30", "(empty)"},
            {"LABEL=Month", "LABEL", "Month", "Week"},
            {"ARCHIVE=/backup/", "ARCHIVE", "/backup/", QDir::homePath() + "/"},
            {"EXCLUDE=1", "ECMODE", "1", "3"},
            {"ECVALUE=2", "ECMODE", "2", "3"},
            {"ELVALUE=1", "ELMODE", "1", "3"},
            {"PLOTRECOUNT=1", "PLOTRECOUNT", "1", "0"},
            {"SHOWSTATUSCOL=true", "SHOWSTATUSCOL", "1", "0"},
            {"PROMPTPERIOD=8", "PROMPTPERIOD", "8", "0"},
            {"COLOUR=0", "COLOUR", "0", "1"},
            {"ORDER=-1", "ORDER", "-1", "0"},
            {"JOINPOINTS=0", "JOINPOINTS", "0", "-1"},
            {"HMLGRAPH=-1", "HMLGRAPH", "-1", "0"},
            {"EPVVALUE=2.5", "EPVVALUE", "2.5", "0"},
            {"USESLIDEID=-1", "USESLIDEID", "1", "0"},
            {"COUNTSPERSET=6", "COUNTSPERSET", "6", "10"},
            {"INITIALCOUNTS=12", "INITIALCOUNTS", "12", "10"},
            {"RECOUNTPERIOD=5", "RECOUNTPERIOD", "5", "10"},
            {"DEFAULTRULES=3", "DEFAULTRULES", "3", "1"},
            {"SHOWCOUNTMONTH=1", "SHOWCOUNTMONTH", "1", "0"},
            {"USELATESTLRV=False", "USELATESTLRV", "0", "1"},
            {"CHARTDRAWWIDTH=2", "CHARTDRAWWIDTH", "2", "1"},
            {"CHARTPRINTWIDTH=3", "CHARTPRINTWIDTH", "3", "1"},
        };
        const QStringList headingKeys = {"G1", "G2", "G3", "G4", "G5", "G6",
                                         "G7", "G8", "G9", "GA", "GB", "GC"};
        // Keeps the heading lines alive for the pointers stored in keys. The list is filled
        // completely before any constData() is taken and is not changed afterwards.
        QList<QByteArray> headingLines;
        for (const QString& g : headingKeys)
            headingLines << (g + "=heading " + g).toLatin1();
        for (int i = 0; i < headingKeys.size(); ++i)
            keys.append({headingLines[i].constData(), nullptr, "heading " + headingKeys[i], ""});
        // 35 keys listed above plus 12 headings. A key added to the table must be counted here
        // too.
        QCOMPARE(keys.size(), 47);
        for (int i = 0; i < keys.size(); ++i) {
            const Key& k = keys[i];
            // Headings carry no variable name and occupy the last 12 places. With 47 keys the
            // first heading is at 35, so 35 maps to index 0, G1, and 44 maps to index 9, GA.
            const QString variable = k.variable ? QString(k.variable) : headingKeys[i - (keys.size() - 12)];
            const QByteArray line(k.line);
            // Each key gives two rows, one with its line and one without. The empty bytes of the
            // second tell everyKey() to write no file, so it reads the defaults after init() has
            // removed the old one.
            QTest::addRow("%s", line.constData()) << line + "\r\n" << variable << k.whenSet;
            QTest::addRow("%s absent", line.left(line.indexOf('=')).constData())
                << QByteArray() << variable << k.whenAbsent;
        }
    }

    void everyKey() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        if (!ini.isEmpty())
            writeIni(ini);
        ui::TestDriver driver;
        core::ReadSettings();
        QVERIFY(driver.messages.isEmpty());
        QCOMPARE(variableText(variable), expected);
    }

    // A value its conversion refuses: the prompt "Error <n>/33", and the variable keeps its default.
    void conversionErrors_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected");
        // Number 6 appears for numbers beyond the range of the variable: 40000 is above 32767,
        // 3000000000 is above 2147483647, and 1e400 is too large even for a double. Number 13
        // appears for text that is no number or truth value, the empty text included.
        QTest::newRow("16-bit out of range") << QByteArray("PROMPTPERIOD=40000\r\n") << "Error 6/33"
                                             << "PROMPTPERIOD"
                                             << "0";
        QTest::newRow("32-bit out of range") << QByteArray("COUNTSPERSET=3000000000\r\n") << "Error 6/33"
                                             << "COUNTSPERSET"
                                             << "10";
        QTest::newRow("too large for any number") << QByteArray("PROMPTPERIOD=1e400\r\n") << "Error 6/33"
                                                  << "PROMPTPERIOD"
                                                  << "0";
        QTest::newRow("whole number of letters") << QByteArray("INITIALCOUNTS=ten\r\n") << "Error 13/33"
                                                 << "INITIALCOUNTS"
                                                 << "10";
        QTest::newRow("empty whole number") << QByteArray("DEFAULTRULES=\r\n") << "Error 13/33"
                                            << "DEFAULTRULES"
                                            << "1";
        QTest::newRow("single of letters") << QByteArray("EPVVALUE=x\r\n") << "Error 13/33"
                                           << "EPVVALUE"
                                           << "0";
        QTest::newRow("truth value yes") << QByteArray("COLOUR=yes\r\n") << "Error 13/33"
                                         << "COLOUR"
                                         << "1";
        QTest::newRow("empty truth value") << QByteArray("USELATESTLRV=\r\n") << "Error 13/33"
                                           << "USELATESTLRV"
                                           << "1";
    }

    void conversionErrors() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, title);
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        writeIni(ini);
        ui::TestDriver driver;
        // One answer is enough because each row has one bad line; the size check below proves that
        // the prompt came once.
        driver.answer(ui::Result::Ignore);
        core::ReadSettings();
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages.first().title, title);
        QCOMPARE(driver.messages.first().icon, ui::Icon::Exclamation);
        QCOMPARE(variableText(variable), expected);
    }

    // Retry reads the failing line again; the prompt comes back until another answer.
    void retryRepeatsTheFailingLine() {
        writeIni("LABEL=Month\r\nTC=maybe\r\nSWEEK=4\r\n");
        ui::TestDriver driver;
        driver.answer(ui::Result::Retry);
        driver.answer(ui::Result::Retry);
        driver.answer(ui::Result::Ignore);
        core::ReadSettings();
        // Two Retry answers and the final Ignore make three prompts for the one TC line. The label
        // before it and the week after it are both still read.
        QCOMPARE(driver.messages.size(), 3);
        QCOMPARE(g_CountLabel, QString("Month"));
        QCOMPARE(g_StartWeek.toString(), QString("4"));
    }

    void pathsAreDerived() {
        writeIni("PATH=/data/lab\r\nDATABASE=Lab\r\n");
        ui::TestDriver driver;
        // The test takes the returned flag as telling whether the log exists, so it relies on
        // there being no /data/lab/Lab.log on the machine.
        const bool logExists = core::ReadSettings();
        QVERIFY(!logExists);
        QCOMPARE(g_DataFolder, QString("/data/lab/"));
        QCOMPARE(g_DataFileName, QString("Lab.zdb"));
        QCOMPARE(g_DatabasePath, QString("/data/lab/Lab.zdb"));
        QCOMPARE(g_AuditLogPath, QString("/data/lab/Lab.log"));
    }

    // A value that cannot be converted raises the prompt with place code 33; the variable keeps its
    // default and, even after Abort, the derived paths are set.
    void badValueKeepsDefaultAndDerivesPaths_data() {
        // The answer travels as an int, which QFETCH handles without registering the enum as a
        // meta type.
        QTest::addColumn<int>("answer");
        QTest::newRow("abort") << int(ui::Result::Abort);
        QTest::newRow("ignore") << int(ui::Result::Ignore);
    }
    void badValueKeepsDefaultAndDerivesPaths() {
        QFETCH(int, answer);
        writeIni("PROMPTPERIOD=abc\r\nTC=\r\nDATABASE=Lab\r\n");
        ui::TestDriver driver;
        driver.answer(ui::Result(answer));
        // PROMPTPERIOD=abc and the empty TC each raise a prompt. Ignore goes on to the second, so
        // it needs a second answer, while Abort ends the reading at the first.
        if (answer == int(ui::Result::Ignore))
            driver.answer(ui::Result::Ignore);
        core::ReadSettings();
        QVERIFY(!driver.messages.isEmpty());
        QCOMPARE(driver.messages.first().title, QString("Error 13/33"));
        QCOMPARE(driver.messages.first().buttons, ui::Buttons::AbortRetryIgnore);
        QCOMPARE(g_PromptPeriod, 0);
        QVERIFY(g_DatabasePath.startsWith(folder()));
        QCOMPARE(g_CountLabel, QString("Week"));
        if (answer == int(ui::Result::Ignore)) {
            QCOMPARE(driver.messages.size(), 2); // the empty TC value too
            QCOMPARE(g_DataFileName, QString("Lab.zdb"));
        } else {
            QCOMPARE(driver.messages.size(), 1);
            // After Abort the DATABASE line is never reached, so the file name stays empty
            // although the path was still built from the folder.
            QCOMPARE(g_DataFileName, QString());
        }
    }

    void writeReplacesOrAppends_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("replace in place")
            << QByteArray("A=1\r\nPath=C:\\Old\\\r\nB=2") << QByteArray("A=1\r\nPath=D:\\New\\\r\nB=2\r\n");
        // Writing matches the key with its case, so PATH is not replaced and a new line is added
        // at the end. Reading ignores case and lets the last line win, so the new value is the one
        // that takes effect.
        QTest::newRow("upper case kept, appended")
            << QByteArray("PATH=C:\\Old\\\r\n") << QByteArray("PATH=C:\\Old\\\r\nPath=D:\\New\\\r\n");
        // A line matches when it starts with the key's text, so "Path =x" and "PathX=y" are both
        // replaced, while the leading space protects " Path=z". Lines ending in a bare LF come out
        // with CRLF, and blank lines stay.
        QTest::newRow("prefix lines replaced")
            << QByteArray("Path =x\nPathX=y\n Path=z\n\nother\n")
            << QByteArray("Path=D:\\New\\\r\nPath=D:\\New\\\r\n Path=z\r\n\r\nother\r\n");
        QTest::newRow("first of two keys")
            << QByteArray("Path=A\r\nPATH=B\r\n") << QByteArray("Path=D:\\New\\\r\nPATH=B\r\n");
    }
    void writeReplacesOrAppends() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeIni(before);
        ui::TestDriver driver;
        QVERIFY(core::WriteSetting("Path", QString("D:\\New\\")));
        QCOMPARE(readIni(), after);
    }

    void writeCreatesMissingFileAndNumbers() {
        ui::TestDriver driver;
        QVERIFY(core::WriteSetting("DefaultRules", 2));
        QVERIFY(core::WriteSetting("EPVvalue", 1.5));
        QVERIFY(core::WriteSetting("TC", -1));
        // Each call adds its line after the earlier ones and keeps the spelling of the key. The
        // file is then read back to show that the written number forms suit the reader: -1 counts
        // as true for TC, and 1.5 has an exact float form, so it can be compared directly.
        QCOMPARE(readIni(), QByteArray("DefaultRules=2\r\nEPVvalue=1.5\r\nTC=-1\r\n"));
        QVERIFY(driver.messages.isEmpty());
        core::ReadSettings();
        QCOMPARE(g_DefaultRules, 2);
        QCOMPARE(g_RecountPvLimit, 1.5f);
        QVERIFY(g_ShowDateHeading);
    }

    void writeFailureIsReported() {
        // WriteSetting does not create the folder, so opening the file must fail. The next init()
        // restores the usual folder.
        core::setSettingsFolder(m_dir.path() + "/missing-folder");
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        QVERIFY(!core::WriteSetting("Path", QString("x")));
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(driver.messages.first().text.startsWith("Error Accessing ini file\n\n"));
        QVERIFY(driver.messages.first().text.contains("missing-folder/kvx.ini"));
        QCOMPARE(driver.messages.first().title, QString("Error"));
        QVERIFY(!QFile::exists(m_dir.path() + "/missing-folder/kvx.ini"));
    }

    // A read-only settings file is refused and keeps its bytes and its read-only mark, whoever runs
    // the program.
    void writeToReadOnlyFileIsRefused() {
        const QByteArray before("Path=C:\\Old\\\r\nDefaultRules=1\r\n");
        writeIni(before);
        // Both owner flags are given and every write flag is left out, so the mark holds for
        // owner, group and others alike.
        const QFile::Permissions readOnly =
            QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(core::settingsFilePath(), readOnly));
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        QVERIFY(!core::WriteSetting("DefaultRules", 2));
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY(driver.messages.first().text.startsWith("Error Accessing ini file"));
        QCOMPARE(readIni(), before);
        // Checking the bytes alone would miss a file that was replaced by a writable copy with the
        // same content.
        QVERIFY(!(QFile::permissions(core::settingsFilePath()) &
                  (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)));
        // Gives the write permission back so that init() can delete the file on systems that
        // refuse to delete a read-only one.
        QFile::setPermissions(core::settingsFilePath(), readOnly | QFile::WriteOwner | QFile::WriteUser);
    }

    void failedWriteKeepsTheFileWhole_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("write") << int(files::Step::Write);
        QTest::newRow("sync") << int(files::Step::Sync);
        QTest::newRow("rename") << int(files::Step::Rename);
    }

    // A full disk at any step of the write: the old file stays whole, the failure is reported with
    // the system's reason, and no work file is left.
    void failedWriteKeepsTheFileWhole() {
        QFETCH(int, step);
        const QByteArray before("Path=/old/\r\nDefaultRules=1\r\n");
        writeIni(before);
        // The hook is asked at each step of the write. It returns the disk-full code for the step
        // under test and 0, meaning no fault, for the others, so the steps before it really run.
        files::setFaultHook([step](files::Step s, const QString&) { return int(s) == step ? ENOSPC : 0; });
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        const bool written = core::WriteSetting("DefaultRules", 2);
        // Cleared before the first check, because a failing QVERIFY leaves the function at once
        // and the hook would then disturb later tests.
        files::setFaultHook({});
        QVERIFY(!written);
        QVERIFY(driver.messages.first().text.contains("No space left on device"));
        QCOMPARE(readIni(), before);
        // Hidden files are listed too, so a work file whose name starts with a dot would also be
        // found. The directory is shared, so this holds only while no other test leaves a file in
        // it.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kvx.ini"});
    }

    void valueWithLineBreakIsRefused() {
        const QByteArray before("Label=Week\r\n");
        writeIni(before);
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        // Written as given, this value would become two lines, and the second would be read as a
        // Path setting of its own. The unchanged bytes below show that it is refused before the
        // file is touched.
        QVERIFY(!core::WriteSetting("Label", QString("Week\r\nPath=/elsewhere/")));
        QVERIFY(driver.messages.first().text.contains("line break"));
        QCOMPARE(readIni(), before);
    }
};

// Supplies main() with an application object and runs the class. The moc output is included after
// it because a Q_OBJECT class defined in a .cpp file needs its meta-object code in the same
// translation unit.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
