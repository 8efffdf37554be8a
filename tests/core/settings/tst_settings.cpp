/*
 * Checks how the kvx.ini settings file is read into global variables and written back. The reading
 * tests put raw bytes in the file, call core::ReadSettings and compare the globals; the writing
 * tests call core::WriteSetting and compare the bytes of the file. A ui::TestDriver made inside
 * the test records message boxes and answers them, so answers have to be queued before the call
 * that prompts. The globals and the settings folder outlive a test, and init puts both back before
 * the next one.
 */
#include "core/Settings.h"
#include "core/globals.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// One temporary folder serves the whole run, so a file left in it reaches the next test unless
// init removes it.
class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The closing slash matches the form of g_DataFolder, which missingFileGivesDefaults compares
    // with this value.
    QString folder() const { return m_dir.path() + "/"; }
    void writeIni(const QByteArray& bytes) {
        // Without the Text flag Qt writes the bytes untouched, so CR, LF and CRLF endings reach
        // the reader exactly as a row gives them.
        QFile f(core::settingsFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty, which differs from the contents the writing
    // tests expect.
    QByteArray readIni() const {
        QFile f(core::settingsFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

private slots:
    void init() {
        resetGlobals();
        QFile::remove(folder() + "kvx.ini");
        // The folder is set again before each test because writeFailureIsReported leaves it
        // pointing to one that does not exist.
        core::setSettingsFolder(m_dir.path());
    }

    void missingFileGivesDefaults() {
        ui::TestDriver driver;
        // The clock is fixed because the default start year follows it: 2026 below.
        driver.setNow(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        core::ReadSettings();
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
        QVERIFY(g_EndYear.isNull());
        QCOMPARE(g_StartWeek.toInt(), 1);
        QCOMPARE(g_EndWeek.toInt(), 26);
        QCOMPARE(g_DataFolder, folder());
        // A limit that was never set is invalid, which differs from the 0 that HS=abc gives in the
        // lines test.
        QVERIFY(!g_HighSuitLimit.isValid());
    }

    void lines_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key trimmed, value kept") << QByteArray("  label =  Month\r\n") << "label" << "  Month";
        QTest::newRow("last line wins") << QByteArray("LABEL=A\nLABEL=B\n") << "label" << "B";
        // Spaces before a key are dropped but a tab is not, so this key goes unrecognised and the
        // default Week stays.
        QTest::newRow("tab before key") << QByteArray("\tLABEL=A\r\n") << "label" << "Week";
        QTest::newRow("cr only") << QByteArray("LABEL=A\rCOUNTSPERSET=4\r") << "countsperset" << "4";
        QTest::newRow("no equals, empty key") << QByteArray("LABEL\r\n=X\r\n\r\n") << "label" << "Week";
        QTest::newRow("version then counts") << QByteArray("VERSION=3\r\nCOUNTSPERSET=5\r\n") << "countsperset"
                                             << "5";
        // Order matters: VERSION=3 read after the count sets it to 0, while in the row above
        // COUNTSPERSET=5 comes later and stands.
        QTest::newRow("counts then version") << QByteArray("COUNTSPERSET=5\r\nVERSION=3\r\n") << "countsperset"
                                             << "0";
        QTest::newRow("version 2") << QByteArray("VERSION=2\r\n") << "countsperset" << "10";
        // Here -1 gives mode 2; in the next row 1 gives mode 1, and ECVALUE, read later, prevails
        // over EXCLUDE.
        QTest::newRow("ecvalue -1") << QByteArray("ECVALUE=-1\r\n") << "ecmode" << "2";
        QTest::newRow("exclude then ecvalue") << QByteArray("EXCLUDE=-1\r\nECVALUE=1\r\n") << "ecmode" << "1";
        QTest::newRow("elvalue follows") << QByteArray("ECVALUE=1\r\n") << "elmode" << "1";
        QTest::newRow("hs number") << QByteArray("HS=12.5\r\n") << "hs" << "12.5";
        QTest::newRow("hs leading number") << QByteArray("HS=15abc\r\n") << "hs" << "15";
        QTest::newRow("hs letters") << QByteArray("HS=abc\r\n") << "hs" << "0";
        QTest::newRow("tc -1") << QByteArray("TC=-1\r\n") << "tc" << "1";
        QTest::newRow("tc 1") << QByteArray("TC=1\r\n") << "tc" << "1";
        QTest::newRow("tc true") << QByteArray("TC=tRUE\r\n") << "tc" << "1";
        QTest::newRow("tc false") << QByteArray("TC=False\r\n") << "tc" << "0";
        // 12.5 lies halfway between two whole numbers and goes to the even one, 12; rounding
        // halves up would give 13. The spaces around the number do no harm.
        QTest::newRow("whole number half even") << QByteArray("INITIALCOUNTS= 12.5 \r\n") << "initial" << "12";
        // Byte 0x80 is the euro sign in Windows-1252. The escape ends before the u, which is no
        // hexadecimal digit.
        QTest::newRow("cp1252 value") << QByteArray("LABEL=\x80uro\r\n") << "label" << QString::fromUtf8("€uro");
    }

    void lines() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, variable);
        QFETCH(QString, expected);
        writeIni(ini);
        ui::TestDriver driver;
        core::ReadSettings();
        QVERIFY(driver.messages.isEmpty());
        const QMap<QString, QString> values = {
            {"label", g_CountLabel},
            {"countsperset", QString::number(g_CountsPerSet)},
            {"ecmode", QString::number(g_CounterRecountMode)},
            {"elmode", QString::number(g_LabRecountMode)},
            {"hs", text::general(g_HighSuitLimit)},
            {"tc", QString::number(g_ShowDateHeading)},
            {"initial", QString::number(g_InitialCounts)},
        };
        // A variable name that is not in the map yields an empty string, so a mistyped row fails
        // instead of passing.
        QCOMPARE(values.value(variable), expected);
    }

    void pathsAreDerived() {
        writeIni("PATH=/data/lab\r\nDATABASE=Lab\r\n");
        ui::TestDriver driver;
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
        QTest::addColumn<int>("answer");
        QTest::newRow("abort") << int(ui::Result::Abort);
        QTest::newRow("ignore") << int(ui::Result::Ignore);
    }
    void badValueKeepsDefaultAndDerivesPaths() {
        QFETCH(int, answer);
        writeIni("PROMPTPERIOD=abc\r\nTC=\r\nDATABASE=Lab\r\n");
        ui::TestDriver driver;
        driver.answer(ui::Result(answer));
        // Ignore goes on to the empty TC value, which prompts again and needs a second answer.
        // Abort stops at PROMPTPERIOD, so the DATABASE line is not taken in and the file name
        // stays empty.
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
            QCOMPARE(driver.messages.size(), 2);  // the empty TC value too
            QCOMPARE(g_DataFileName, QString("Lab.zdb"));
        } else {
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(g_DataFileName, QString());
        }
    }

    void writeReplacesOrAppends_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The last line comes without an ending and is written back with CRLF.
        QTest::newRow("replace in place") << QByteArray("A=1\r\nPath=C:\\Old\\\r\nB=2") << QByteArray("A=1\r\nPath=D:\\New\\\r\nB=2\r\n");
        QTest::newRow("upper case kept, appended") << QByteArray("PATH=C:\\Old\\\r\n")
                                                   << QByteArray("PATH=C:\\Old\\\r\nPath=D:\\New\\\r\n");
        // A line is matched by how it starts, and case and leading spaces count: "Path =x" and
        // "PathX=y" both become the new setting, while " Path=z" is kept. LF endings turn into
        // CRLF.
        QTest::newRow("prefix lines replaced") << QByteArray("Path =x\nPathX=y\n Path=z\n\nother\n")
                                               << QByteArray("Path=D:\\New\\\r\nPath=D:\\New\\\r\n Path=z\r\n\r\nother\r\n");
        // The first line matches, so nothing is appended, and the upper-case one is left alone.
        QTest::newRow("first of two keys") << QByteArray("Path=A\r\nPATH=B\r\n")
                                           << QByteArray("Path=D:\\New\\\r\nPATH=B\r\n");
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
        QCOMPARE(readIni(), QByteArray("DefaultRules=2\r\nEPVvalue=1.5\r\nTC=-1\r\n"));
        QVERIFY(driver.messages.isEmpty());
        // Reading the file back shows that the numbers written suit the reader: TC=-1 comes back
        // as true.
        core::ReadSettings();
        QCOMPARE(g_DefaultRules, 2);
        QCOMPARE(g_RecountPvLimit, 1.5f);
        QVERIFY(g_ShowDateHeading);
    }

    void writeFailureIsReported() {
        // This folder does not exist, so the file cannot be opened for writing; the last check
        // shows that the failed call left no file there.
        core::setSettingsFolder(m_dir.path() + "/missing-folder");
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        QVERIFY(!core::WriteSetting("Path", QString("x")));
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages.first().text, QString("Error Accessing ini file"));
        QCOMPARE(driver.messages.first().title, QString("Error"));
        QVERIFY(!QFile::exists(m_dir.path() + "/missing-folder/kvx.ini"));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
