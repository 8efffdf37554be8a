// The database audit: what it repairs, the lines it logs, a second run that finds nothing, and
// stopping it from the question about counts of deleted slides.

#include "admin/AuditLines.h"
#include "admin/AuditRun.h"
#include "admin/frmAudit.h"
#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileUse.h"
#include "core/globals.h"
#include "core/procedures/RuleWalks.h"
#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
#include "core/settings/CurrentRules.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/db/RowReader.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "support/FaultVfs.h"
#include "support/FileState.h"
#include "support/OtherUser.h"
#include "support/Prototype.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList logLines() {
    QFile file(g_AuditLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return text::fromCp1252(bytes).split(QStringLiteral("\r\n"));
}

// Shows the audit window, which runs the audit and closes itself.
void runAudit() {
    ui::TestDriver::current()->onModal(
        QStringLiteral("frmAudit"), [](QDialog* window) { static_cast<frmAudit*>(window)->Form_Activate(); });
    frmAudit window;
    ui::showModal(&window);
}

QVariant scalar(const QString& sql) {
    auto database = db::Database::open(g_DatabasePath, true);
    return database->scalar(sql);
}

// A laboratory's counts as the dialogs leave them, with every derived value empty: slides of the three
// density classes, counters whose ids differ only in case, recounts and their originals, trainees'
// counts, counts without a date and counts without counting data. Shuffled: dates out of count order,
// and two more counters whose ids differ only in the case of a letter beyond A to Z.
void fillRealistic(quint32 seed, int counts = 400, bool shuffled = false) {
    auto database = db::Database::open(g_DatabasePath);
    QRandomGenerator random(seed);
    database->beginTrans();
    for (int slide = 2; slide <= 7; ++slide)
        database->execute(QStringLiteral("INSERT INTO Slides (SlideNo, SlideType, Useable) VALUES (?, ?, 0)"),
                          {slide, slide % 3});
    const QString counters[] = {QStringLiteral("AB"), QStringLiteral("Ab"),      QStringLiteral("CD"),
                                QStringLiteral("EF"), QStringLiteral("\u00C9F"), QStringLiteral("\u00E9F")};
    const QVariant statuses[] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, QVariant()};
    const QDate first(2019, 11, 20);
    const int shift[] = {0, -150, 0, 40, 0, 0, -60};
    for (int i = 1; i <= counts; ++i) {
        const int slide = 2 + int(random.bounded(6));
        const double fields = 20 + random.bounded(80);
        const QVariant fibres =
            i % 53 == 0 ? QVariant()
                        : QVariant(std::floor((slide * 7 + 5) * fields * 0.1 * (0.6 + random.bounded(0.8))));
        database->execute(
            QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Counter, DateCounted, Area, NoOfFields, "
                           "Fibres, Status) VALUES (?, ?, ?, ?, 0.1, ?, ?, ?)"),
            {i, slide, counters[random.bounded(shuffled ? 6 : 4)],
             i % 41 == 0 ? QVariant() : QVariant(first.addDays(i * 3 + (shuffled ? shift[i % 7] : 0))),
             fields, fibres, statuses[random.bounded(11)]});
    }
    database->commitTrans();
}

// The audit's checks run one after another on the data file at g_DatabasePath, as the window runs
// them, with no one to answer a question or press Cancel.
void runChecks() {
    admin::AuditRun run(db::Database::open(g_DatabasePath), {[](const QString&) {}, [] { return false; }});
    run.AuditDeletedSlideCounts();
    run.AuditCountValidity();
    run.AuditCountDensities();
    run.AuditSlideSets();
    run.AuditRollingMeans();
    run.AuditPVPercentages();
}

// The settings of the kill test, in the test and in the audit it kills.
void useKillSettings(const QString& dataFile) {
    g_DatabasePath = dataFile;
    g_AuditLogPath = dataFile.left(dataFile.size() - 4) + QStringLiteral(".log");
    g_CounterRecountMode = 1;
    g_LabRecountMode = 1;
    g_InitialCounts = 5;
    g_RecountPeriod = 4;
    g_CountsPerSet = 8;
    g_LowSuitLimit = 30;
    g_LPVWL = QStringLiteral("-1.5");
    g_UPVWL = QStringLiteral("1.5");
}

// The last value the log gives each changed column of each count, Null for a value cleared.
QHash<QPair<int, QString>, QVariant> loggedValues(const QStringList& lines) {
    struct Form {
        QRegularExpression pattern;
        QString column;
    };
    const QString number = QStringLiteral("(-?[0-9.]+)");
    const Form forms[] = {
        {QRegularExpression(QStringLiteral("^Count no\\. (\\d+) density changed from .* to ") + number + '$'),
         QStringLiteral("Density")},
        {QRegularExpression(QStringLiteral("^Count no (\\d+) setno changed from .* to ") + number + '$'),
         QStringLiteral("SetNo")},
        {QRegularExpression(
             QStringLiteral("^Count  ?(\\d+)  ?(?:change of recount status, )?set no\\. changed from "
                            ".* to (null)$")),
         QStringLiteral("SetNo")},
        {QRegularExpression(QStringLiteral("^Count no (\\d+) n changed from .* to ") + number + '$'),
         QStringLiteral("n")},
        {QRegularExpression(QStringLiteral("^Count no (\\d+) esd changed from .* to ") + number + '$'),
         QStringLiteral("ESD")},
        {QRegularExpression(QStringLiteral("^Count no (\\d+) PV changed from .* to ([+-][0-9.]+)$")),
         QStringLiteral("PV")},
        {QRegularExpression(QStringLiteral("^Count (\\d+) total6 changed from .* - ") + number + '$'),
         QStringLiteral("total6")},
        {QRegularExpression(QStringLiteral("^Count (\\d+) mean6 changed from .* - ") + number + '$'),
         QStringLiteral("Mean6")},
        {QRegularExpression(QStringLiteral("^Count  (\\d+)  total6 changed from .* to (null)$")),
         QStringLiteral("total6")},
        {QRegularExpression(QStringLiteral("^Count  (\\d+)  mean6 changed from .* to (null)$")),
         QStringLiteral("Mean6")},
        {QRegularExpression(QStringLiteral("^Count no\\. (\\d+) 4 month PV% changed from .* to  ") + number +
                            ' ' + '$'),
         QStringLiteral("pvpercent")},
    };
    QHash<QPair<int, QString>, QVariant> values;
    for (const QString& line : lines) {
        for (const Form& form : forms) {
            const QRegularExpressionMatch match = form.pattern.match(line);
            if (!match.hasMatch())
                continue;
            const QString value = match.captured(2);
            values.insert({match.captured(1).toInt(), form.column},
                          value == QLatin1String("null") ? QVariant() : QVariant(text::val(value)));
            break;
        }
    }
    return values;
}

// The rows of a query by their first column(s), with the other columns' values.
// A journal that a failed write left beside the file is played back first, as the program's next
// opening of the file does.
QHash<QString, QVariantList> rowsOf(const QString& path, const QString& sql, int keyColumns, int columns) {
    auto database = db::Database::open(path);
    db::RowReader rows(*database, sql);
    QHash<QString, QVariantList> out;
    while (rows.next()) {
        QStringList key;
        QVariantList values;
        for (int i = 0; i < keyColumns; ++i)
            key << rows.value(i).toString();
        for (int i = keyColumns; i < columns; ++i)
            values << rows.value(i);
        out.insert(key.join(QLatin1Char('/')), values);
    }
    return out;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    return text::isNull(a) ? text::isNull(b) : !text::isNull(b) && a == b;
}

// Compares the data file with what it was before an audit against the audit's log and closing
// message: every change the log names is in the file, and every row the audit changed is named in
// the log or counted among the changes the message says have no line. Returns that count.
qint64 checkLogAgainstFile(const QString& before, const QString& closingMessage) {
    const QStringList lines = logLines();
    qint64 unlogged = 0;
    const QRegularExpression counted(
        QStringLiteral("(\\d+) changes? could not be recorded in the Audit Log"));
    if (const QRegularExpressionMatch m = counted.match(closingMessage); m.hasMatch())
        unlogged = m.captured(1).toLongLong();
    const QRegularExpression countLine(
        QStringLiteral("^(\\d+) changes? were made to the data without a line in this log$"));
    for (const QString& line : lines) {
        if (const QRegularExpressionMatch m = countLine.match(line); m.hasMatch())
            [&] { QCOMPARE(m.captured(1).toLongLong(), unlogged); }();
    }

    qint64 unexplained = 0;
    QHash<QPair<int, QString>, QVariant> logged = loggedValues(lines);
    // A count marked invalid or valid again: the invalid bit of its Status, in the log as 1 or 0.
    const QRegularExpression validity(
        QStringLiteral("^Count  ?(\\d+)  ?invalid (status reset|entry, count excluded)"));
    for (const QString& line : lines) {
        if (const QRegularExpressionMatch m = validity.match(line); m.hasMatch())
            logged.insert({m.captured(1).toInt(), QStringLiteral("Status")},
                          m.captured(2) == QLatin1String("status reset") ? 0 : 1);
    }
    const QStringList columns = {
        QStringLiteral("Density"), QStringLiteral("SetNo"),     QStringLiteral("n"),
        QStringLiteral("ESD"),     QStringLiteral("PV"),        QStringLiteral("total6"),
        QStringLiteral("Mean6"),   QStringLiteral("pvpercent"), QStringLiteral("Status")};
    const QString countSql = QStringLiteral("SELECT CountNo, ") + columns.join(QStringLiteral(", ")) +
                             QStringLiteral(" FROM CountData");
    const QHash<QString, QVariantList> oldCounts = rowsOf(before, countSql, 1, 10);
    const QHash<QString, QVariantList> newCounts = rowsOf(g_DatabasePath, countSql, 1, 10);
    for (auto row = newCounts.cbegin(); row != newCounts.cend(); ++row) {
        bool explained = true;
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant now = row.value().at(c);
            const auto entry = logged.constFind({row.key().toInt(), columns[c]});
            if (entry != logged.cend()) {
                const QString where = QStringLiteral("count %1 %2").arg(row.key(), columns[c]);
                [&] {
                    if (columns[c] == QLatin1String("Status")) {
                        QVERIFY2(int(core::StatusBits(now) >= core::StatusInvalid) == entry->toInt(),
                                 qPrintable(where));
                        return;
                    }
                    QVERIFY2(text::isNull(now) == text::isNull(*entry), qPrintable(where));
                    if (!text::isNull(now))
                        QVERIFY2(text::cSng(now) == text::cSng(*entry), qPrintable(where));
                }();
            } else if (!sameValue(now, oldCounts.value(row.key()).value(c))) {
                explained = false;
            }
        }
        unexplained += explained ? 0 : 1;
    }

    // Set rows and slides are named by the lines that begin with their slide (and set).
    const auto named = [&](const QString& start) {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString& line) { return line.startsWith(start); });
    };
    const QString setSql =
        QStringLiteral("SELECT SlideNo, SetNo, Mean, ESD, SD, Suitability, SuitPC FROM SlideSets");
    const QHash<QString, QVariantList> oldSets = rowsOf(before, setSql, 2, 7);
    const QHash<QString, QVariantList> newSets = rowsOf(g_DatabasePath, setSql, 2, 7);
    QSet<QString> setKeys(oldSets.keyBegin(), oldSets.keyEnd());
    setKeys.unite(QSet<QString>(newSets.keyBegin(), newSets.keyEnd()));
    for (const QString& key : std::as_const(setKeys)) {
        const QVariantList was = oldSets.value(key);
        const QVariantList now = newSets.value(key);
        const QStringList slideAndSet = key.split(QLatin1Char('/'));
        bool same = was.size() == now.size();
        for (int c = 0; same && c < now.size(); ++c)
            same = sameValue(was[c], now[c]);
        if (same)
            continue;
        const QString start =
            now.isEmpty() ? QStringLiteral("Slide %1, completed data sets changed").arg(slideAndSet[0])
                          : QStringLiteral("Slide %1, set %2 changed").arg(slideAndSet[0], slideAndSet[1]);
        unexplained += named(start) ? 0 : 1;
    }
    const int setLine =
        int(lines.lastIndexOf(QRegularExpression(QStringLiteral("^Slide \\d+, set \\d+ changed$"))));
    if (setLine >= 0) {
        // The last set the log changed holds the mean the log gives it.
        const QStringList words = lines[setLine].split(QRegularExpression(QStringLiteral("[ ,]+")));
        const QVariant mean = newSets.value(words[1] + QLatin1Char('/') + words[3]).value(0);
        [&] {
            QVERIFY2(!text::isNull(mean), qPrintable(lines[setLine]));
            QCOMPARE(text::cSng(mean), text::cSng(lines[setLine + 1].section(QStringLiteral(" to "), 1)));
        }();
    }
    const QString slideSql =
        QStringLiteral("SELECT SlideNo, NextSet, NextCount, Useable, InitialCounts FROM Slides");
    const QHash<QString, QVariantList> oldSlides = rowsOf(before, slideSql, 1, 5);
    const QHash<QString, QVariantList> newSlides = rowsOf(g_DatabasePath, slideSql, 1, 5);
    for (auto row = newSlides.cbegin(); row != newSlides.cend(); ++row) {
        const QVariantList was = oldSlides.value(row.key());
        for (int c = 0; c < row.value().size(); ++c) {
            if (sameValue(was.value(c), row.value()[c]))
                continue;
            unexplained += named(QStringLiteral("Slide %1,").arg(row.key())) ||
                                   named(QStringLiteral("Slide %1 ").arg(row.key()))
                               ? 0
                               : 1;
            break;
        }
    }
    [&] {
        QVERIFY2(unexplained <= unlogged,
                 qPrintable(
                     QStringLiteral("%1 changes without a line, %2 counted").arg(unexplained).arg(unlogged)));
    }();
    return unlogged;
}

// No change line of the log is there twice, and none has a piece of another before it.
void checkLinesWhole() {
    QSet<QString> seen;
    for (const QString& line : logLines()) {
        QVERIFY2(line.indexOf(QLatin1String("Count "), 1) < 0, qPrintable(QStringLiteral("joined: ") + line));
        if (!line.startsWith(QLatin1String("Count")))
            continue;
        QVERIFY2(!seen.contains(line), qPrintable(QStringLiteral("twice: ") + line));
        seen.insert(line);
    }
}

// Every change the log names is in the data file: the log is never ahead of it.
void checkLoggedInFile(const QString& where) {
    const QHash<QPair<int, QString>, QVariant> logged = loggedValues(logLines());
    auto database = db::Database::open(g_DatabasePath);
    for (auto change = logged.cbegin(); change != logged.cend(); ++change) {
        const QVariant stored = database->scalar(QStringLiteral("SELECT ") + change.key().second +
                                                     QStringLiteral(" FROM CountData WHERE CountNo = ?"),
                                                 {change.key().first});
        const QString what =
            QStringLiteral("%1: count %2 %3").arg(where).arg(change.key().first).arg(change.key().second);
        QVERIFY2(text::isNull(stored) == text::isNull(change.value()), qPrintable(what));
        if (!text::isNull(stored))
            QVERIFY2(text::cSng(stored) == text::cSng(change.value()), qPrintable(what));
    }
}

// Runs the audit's checks in a child process that kills itself (SIGKILL) at the n-th step of the
// given kind where the disk is touched: "log" an append's write, sync or close of the audit log,
// "data" a write, sync or truncation of the data file or its journal. Gives the child's exit status
// and the calls of each kind it made ("log data" on its output when it was not killed).
// With a umask given, the child makes its files under it.
QProcess::ExitStatus runKilledChild(const QString& dataFile, const QString& kind, int n, QString* calls = nullptr,
                                    int umask = -1) {
    QProcess child;
    if (umask >= 0)
        child.setChildProcessModifier([umask] { ::umask(mode_t(umask)); });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--audit-kill"), dataFile, kind, QString::number(n)});
    child.waitForFinished(120000);
    if (calls)
        *calls = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
    return child.exitStatus();
}

// Runs this test program as the user nobody, with the umask 077, in one of its child modes below;
// gives what it wrote.
QString runAsNobody(const QStringList& arguments) {
    QProcess child;
    child.setChildProcessModifier([] { ::umask(077); });
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    setProgramAsNobody(child, QCoreApplication::applicationFilePath(), arguments);
    child.start();
    if (!child.waitForFinished(120000))
        child.kill();
    return QString::fromUtf8(child.readAllStandardOutput());
}

// What a child mode's copy of the program showed: each message on a line of its own.
void printMessages(const ui::TestDriver& driver) {
    for (const ui::RecordedMessage& message : driver.messages)
        std::printf("message %s\n", qPrintable(QString(message.text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

// A user who answers every message: Abort at an error prompt, else OK.
void answerEveryMessage(ui::TestDriver& driver) {
    driver.whileMessageShown = [&driver](const ui::RecordedMessage& message) {
        driver.answer(message.buttons == ui::Buttons::AbortRetryIgnore ? ui::Result::Abort : ui::Result::OK);
    };
}

// The child modes of another user's copy: Data > Audit Database on the data file, or the start of the
// program with the settings of a folder.
int userAuditChild(const QString& dataFile) {
    text::pinLocale();
    useKillSettings(dataFile);
    ui::TestDriver driver;
    answerEveryMessage(driver);
    runAudit();
    printMessages(driver);
    return 0;
}

int userStartChild(const QString& settingsFolder) {
    text::pinLocale();
    core::setSettingsFolder(settingsFolder);
    ui::TestDriver driver;
    driver.setNow(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
    answerEveryMessage(driver);
    FrmMain main;
    main.Form_Load();
    printMessages(driver);
    std::printf("title %s\n", qPrintable(main.windowTitle()));
    return 0;
}

QStringList shownMessages(const QString& childOutput) {
    QStringList messages;
    for (const QString& line : childOutput.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("message ")))
            messages << line.mid(8);
    return messages;
}

struct FileMode {
    int mode = -1;
    int owner = -1;
};

FileMode modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {int(st.st_mode & 0777), int(st.st_uid)};
}

int killedChild(const QString& dataFile, const QString& kind, int n) {
    text::pinLocale();
    useKillSettings(dataFile);
    int logCalls = 0;
    int dataCalls = 0;
    files::setFaultHook([&](files::Step, const QString& path) {
        if (path == g_AuditLogPath && ++logCalls == n && kind == QLatin1String("log"))
            ::raise(SIGKILL);
        return 0;
    });
    FaultVfs vfs([&] {
        if (++dataCalls == n && kind == QLatin1String("data"))
            ::raise(SIGKILL);
        return SQLITE_OK;
    });
    runChecks();
    std::printf("%d %d\n", logCalls, dataCalls);
    return 0;
}
} // namespace

class TestAudit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() {
        g_DatabasePath = m_dir.filePath(QStringLiteral("Lab.zdb"));
        g_AuditLogPath = m_dir.filePath(QStringLiteral("Lab.log"));
        QFile::remove(g_DatabasePath);
        QFile::remove(g_AuditLogPath);
        copyPrototypeOrStop(g_DatabasePath);
        auto database = db::Database::open(g_DatabasePath);
        database->execute(QStringLiteral("DELETE FROM CountData"));
        database->execute(QStringLiteral("DELETE FROM SlideSets"));
        database->execute(QStringLiteral("DELETE FROM Slides"));
        database->execute(QStringLiteral("INSERT INTO Slides (SlideNo) VALUES (1)"));
        g_CounterRecountMode = 3;
        g_LabRecountMode = 3;
        g_RecountPvLimit = 0;
        g_CountsPerSet = 0;
        g_InitialCounts = 10;
        g_RecountPeriod = 10;
        g_UseLatestLRV = false;
        g_LPVWL.clear();
        g_UPVWL.clear();
    }

    void listForm() {
        QCOMPARE(admin::listValue(57), QStringLiteral(" 57 "));
        QCOMPARE(admin::listValue(-3), QStringLiteral("-3 "));
        QCOMPARE(admin::listValue(QVariant(0.5f)), QStringLiteral(" .5 "));
        QCOMPARE(admin::listValue(QVariant(12.3f)), QStringLiteral(" 12.3 "));
        QCOMPARE(admin::listValue(QVariant()), QStringLiteral("Null"));
        QCOMPARE(admin::plainValue(QVariant()), QString());
    }

    // Counts of two deleted slides and one without a slide number: Yes deletes them all with their
    // set rows and logs a line for each; validity marks and resets; densities are repaired; the
    // second run changes nothing.
    void repairsThenFindsNothing() {
        {
            auto database = db::Database::open(g_DatabasePath);
            const QString insert = QStringLiteral(
                "INSERT INTO CountData (CountNo, SlideNo, Fibres, NoOfFields, Area, Density, Status) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)");
            const QVariant null;
            database->execute(insert, {1, 9, 10, 10, 0.1, 10.0, 0});
            database->execute(insert, {2, 7, 10, 10, 0.1, 10.0, 0});
            database->execute(insert, {3, null, 10, 10, 0.1, 10.0, 0});
            database->execute(insert, {10, 1, 10, 10, 0.1, null, 129});     // valid again, no density
            database->execute(insert, {11, 1, null, 10, 0.1, null, null});  // invalid, Null status
            database->execute(insert, {12, 1, null, null, null, 0.0, 0});   // a density of 0 is valid
            database->execute(insert, {13, 1, 37, 3, 1, 12.33, 0});         // 12.333 -> 12.33: kept
            database->execute(insert, {14, 1, 37, 3, 0.5, 24.64, 0});       // 24.67: rewritten
            database->execute(insert, {15, -2, null, null, null, null, 0}); // test slide: untouched
            database->execute(QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo) VALUES (7, 0)"));
            database->execute(QStringLiteral("INSERT INTO Slides (SlideNo) VALUES (-2)"));
        }
        ui::TestDriver driver;
        driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::OK);
        runAudit();
        QStringList lines = logLines();
        const int start = lines.indexOf(QString(37, QLatin1Char('=')));
        QVERIFY(start > 0);
        QVERIFY(lines.at(start - 1).startsWith(QLatin1String("Database audit - ")));
        QCOMPARE(lines.mid(start + 1, 6),
                 (QStringList{QStringLiteral("Count data destroyed for deleted slide no. "),
                              QStringLiteral("Count data destroyed for deleted slide no. 7"),
                              QStringLiteral("Count data destroyed for deleted slide no. 9"),
                              QStringLiteral("Count  10  invalid status reset"),
                              QStringLiteral("Count  11  invalid entry, count excluded from audit"),
                              QStringLiteral("Count no. 10 density changed from Null to 10.00")}));
        QCOMPARE(lines.at(start + 7), QStringLiteral("Count no. 14 density changed from  24.64  to 24.67"));
        QCOMPARE(lines.at(lines.size() - 2).left(6),
                 QStringLiteral("Slide ")); // no closing line after changes
        QCOMPARE(scalar(QStringLiteral(
                            "SELECT COUNT(*) FROM CountData WHERE SlideNo IS NULL OR SlideNo IN (7, 9)"))
                     .toInt(),
                 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM SlideSets")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT Status FROM CountData WHERE CountNo = 10")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT Status FROM CountData WHERE CountNo = 11")).toInt(), 128);
        QCOMPARE(scalar(QStringLiteral("SELECT Status FROM CountData WHERE CountNo = 15")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT Density FROM CountData WHERE CountNo = 13")).toFloat(),
                 12.33f);
        QCOMPARE(driver.messages.last().text.left(38),
                 QStringLiteral("Database audit completed successfully."));
        QVERIFY(driver.sawMessage(QStringLiteral("Some changes were made to the data.")));

        driver.answer(ui::Result::OK);
        runAudit();
        lines = logLines();
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Data correct - no changes made"));
        QVERIFY(driver.sawMessage(QStringLiteral("All data correct - no changes were made")));
    }

    // No at the question lists the slides and deletes nothing; Cancel stops the audit after the first
    // check with nothing changed.
    void deletedSlidesNoAndCancel() {
        {
            auto database = db::Database::open(g_DatabasePath);
            database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Density, Status) "
                                             "VALUES (1, 9, 1, 0), (2, 7, 1, 0), (3, 1, NULL, 0)"));
        }
        ui::TestDriver driver;
        driver.answer(ui::Result::Cancel);
        driver.answer(ui::Result::OK);
        runAudit();
        QStringList lines = logLines();
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Audit aborted by user"));
        QVERIFY(driver.sawMessage(
            QStringLiteral("Procedure aborted!\nThe audit was not completed but no changes")));
        QCOMPARE(scalar(QStringLiteral("SELECT Status FROM CountData WHERE CountNo = 3")).toInt(), 0);

        driver.answer(ui::Result::No);
        driver.answer(ui::Result::OK);
        runAudit();
        lines = logLines();
        const int start = lines.lastIndexOf(QString(37, QLatin1Char('=')));
        QCOMPARE(lines.mid(start + 1, 4),
                 (QStringList{QStringLiteral("Count data found for deleted slide no. 7"),
                              QStringLiteral("Count data found for deleted slide no. 9"),
                              QStringLiteral("Data not destroyed"),
                              QStringLiteral("Count  3  invalid entry, count excluded from audit")}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM CountData")).toInt(), 3);
    }

    // Rolling means and four-month PV%: one counter's windows never reach into another's, a count
    // without a Status takes part, initial-set and invalid counts are left alone.
    void rollingMeansAndPvPercent() {
        g_LPVWL = QStringLiteral("-1");
        g_UPVWL = QStringLiteral("1");
        {
            auto database = db::Database::open(g_DatabasePath);
            const QString insert =
                QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, SetNo, Counter, DateCounted, "
                               "Density, PV, Status, total6, "
                               "Mean6, pvpercent) VALUES (?, -1, ?, ?, '2020-05-15', 10, ?, ?, ?, ?, ?)");
            const QVariant null;
            database->execute(QStringLiteral("UPDATE Slides SET SlideNo = -1")); // a test slide only
            const double pvs[] = {1, -1, 1, -1, 1, -1, 1, 2};
            for (int i = 1; i <= 8; ++i)
                database->execute(insert,
                                  {i, null, QStringLiteral("A"), pvs[i - 1], i == 3 ? null : QVariant(0),
                                   i == 5 ? QVariant(9.99) : null, null, i == 1 ? QVariant(100) : null});
            database->execute(insert, {20, 0, QStringLiteral("A"), 5, 0, 1.5, 0.25, null});   // initial set
            database->execute(insert, {21, null, QStringLiteral("A"), 5, 128, 1.5, 0.25, 3}); // invalid
            database->execute(QStringLiteral("UPDATE CountData SET Density = NULL WHERE CountNo = 21"));
            database->execute(insert, {22, null, QStringLiteral("B"), 0.5, 0, null, 0.5, null});
        }
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        runAudit();
        const QStringList lines = logLines();
        const int start = lines.lastIndexOf(QString(37, QLatin1Char('=')));
        QCOMPARE(lines.mid(start + 1, 10),
                 (QStringList{QStringLiteral("Count  5  total6 changed from  9.99  to null"),
                              QStringLiteral("Count 6 total6 changed from  - 6.00"),
                              QStringLiteral("Count 6 mean6 changed from  - 1.00"),
                              QStringLiteral("Count 7 total6 changed from  - 6.00"),
                              QStringLiteral("Count 7 mean6 changed from  - 1.00"),
                              QStringLiteral("Count 8 total6 changed from  - 7.00"),
                              QStringLiteral("Count 8 mean6 changed from  - 1.17"),
                              QStringLiteral("Count  22  mean6 changed from  .5  to null"),
                              QStringLiteral("Count no. 2 4 month PV% changed from  to  100 "),
                              QStringLiteral("Count no. 3 4 month PV% changed from  to  100 ")}));
        QCOMPARE(lines.at(start + 15), QStringLiteral("Count no. 8 4 month PV% changed from  to  87.5 "));
        QCOMPARE(lines.at(start + 16), QStringLiteral("Count no. 22 4 month PV% changed from  to  100 "));
        QCOMPARE(scalar(QStringLiteral("SELECT Mean6 FROM CountData WHERE CountNo = 8")).toFloat(), 1.17f);
        QCOMPARE(scalar(QStringLiteral("SELECT total6 FROM CountData WHERE CountNo = 20")).toFloat(), 1.5f);
        QCOMPARE(scalar(QStringLiteral("SELECT pvpercent FROM CountData WHERE CountNo = 21")).toFloat(),
                 3.0f);
    }

    // The PV percentages take the counts the rolling means read before them; run on their own they
    // read them afresh, with the same outcome.
    void pvPercentOnItsOwn() {
        g_LPVWL = QStringLiteral("-1");
        g_UPVWL = QStringLiteral("1");
        fillRealistic(11);
        const admin::AuditRun::Hooks hooks{[](const QString&) {}, [] { return false; }};
        {
            admin::AuditRun run(db::Database::open(g_DatabasePath), hooks);
            run.AuditDeletedSlideCounts();
            run.AuditCountValidity();
            run.AuditCountDensities();
            run.AuditSlideSets();
        }
        const QString alone = m_dir.filePath(QStringLiteral("Alone.zdb"));
        QFile::remove(alone);
        QVERIFY(QFile::copy(g_DatabasePath, alone));
        const auto percents = [] {
            QStringList out;
            auto database = db::Database::open(g_DatabasePath, true);
            db::RowReader rows(*database,
                               QStringLiteral("SELECT CountNo, pvpercent FROM CountData ORDER BY CountNo"));
            while (rows.next())
                out << admin::listValue(rows.value(0)) + admin::listValue(rows.value(1));
            return out;
        };
        QFile::remove(g_AuditLogPath);
        {
            admin::AuditRun run(db::Database::open(g_DatabasePath), hooks);
            run.AuditRollingMeans();
            run.AuditPVPercentages();
        }
        const QStringList together = percents();
        const QStringList togetherLines = logLines().filter(QStringLiteral("PV%"));
        QVERIFY(togetherLines.size() > 100);
        g_DatabasePath = alone;
        QFile::remove(g_AuditLogPath);
        {
            admin::AuditRun run(db::Database::open(g_DatabasePath), hooks);
            run.AuditRollingMeans();
        }
        {
            admin::AuditRun run(db::Database::open(g_DatabasePath), hooks);
            run.AuditPVPercentages();
        }
        QCOMPARE(percents(), together);
        QCOMPARE(logLines().filter(QStringLiteral("PV%")), togetherLines);
    }

    // Set numbers, reference values, PVs and the slide's bookkeeping rebuilt from the counts; a second
    // run finds everything right.
    void slideSets() {
        g_InitialCounts = 3;
        g_RecountPeriod = 2;
        g_CountsPerSet = 0;
        g_LabRecountMode = 1;
        g_UseLatestLRV = true;
        g_LowSuitLimit = 50;
        {
            auto database = db::Database::open(g_DatabasePath);
            database->execute(
                QStringLiteral("INSERT INTO Slides (SlideNo, SlideType, Useable) VALUES (2, 0, -1)"));
            const QString insert = QStringLiteral(
                "INSERT INTO CountData (CountNo, SlideNo, SetNo, Counter, DateCounted, Density, Status) "
                "VALUES (?, 2, ?, 'A', '2020-05-15', ?, ?)");
            const QVariant null;
            database->execute(insert, {1, null, 10, 0});
            database->execute(insert, {2, 5, 12, 0});
            database->execute(insert, {3, 0, 11, null}); // no Status: a member like any other
            database->execute(insert, {4, 0, 10, 4});    // a trainee's count
            database->execute(insert, {5, null, 13, 0});
            database->execute(insert, {6, null, 9, 0});
            database->execute(insert, {7, null, 10, 0});
        }
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        runAudit();
        const QStringList lines = logLines();
        for (const QString& line :
             {QStringLiteral("Count no 1 setno changed from  to 0"),
              QStringLiteral("Count no 2 setno changed from 5 to 0"),
              QStringLiteral("Count  4  set no. changed from  0  to null"),
              QStringLiteral("No set information for slide 2, set 0"), QStringLiteral("Mean -  to 11"),
              QStringLiteral("Suitability - 2, 9.1%"), QStringLiteral("Count no 5 PV changed from  to +0.50"),
              QStringLiteral("Slide 2, completed data sets changed  to 1"),
              QStringLiteral("Slide 2, next count changed -  to 2"),
              QStringLiteral("Slide 2 Missing Initial Counts value set to 3")})
            QVERIFY2(lines.contains(line), qPrintable(line));
        QCOMPARE(scalar(QStringLiteral(
                            "SELECT group_concat(IFNULL(SetNo, 'x'), ',') FROM (SELECT SetNo FROM CountData "
                            "ORDER BY CountNo)"))
                     .toString(),
                 QStringLiteral("0,0,0,x,1,1,2"));
        QCOMPARE(scalar(QStringLiteral("SELECT PV FROM CountData WHERE CountNo = 7")).toFloat(), -0.25f);
        QCOMPARE(scalar(QStringLiteral("SELECT SD FROM SlideSets WHERE SlideNo = 2 AND SetNo = 1")).toFloat(),
                 1.58f);
        QCOMPARE(scalar(QStringLiteral("SELECT NextSet FROM Slides WHERE SlideNo = 2")).toInt(), 2);

        driver.answer(ui::Result::OK);
        runAudit();
        const QStringList again = logLines();
        QCOMPARE(again.at(again.size() - 2), QStringLiteral("Data correct - no changes made"));
        QCOMPARE(again.at(again.size() - 3), QString(37, QLatin1Char('=')));
    }

    // Over a realistic data file, every value the audit derives is what the counting rules give when
    // the dialogs work it out for one count: set statistics from the set's query, each count's
    // reference values and PV, rolling means over the counter's counts and the four-month PV%.
    void matchesTheCountingRules_data() {
        QTest::addColumn<int>("ecvalue");
        QTest::addColumn<int>("elvalue");
        QTest::addColumn<float>("pvLimit");
        QTest::addColumn<bool>("useLatest");
        QTest::addColumn<int>("countsPerSet");
        QTest::addColumn<bool>("shuffled");
        QTest::newRow("ECVALUE 1, ELVALUE 1") << 1 << 1 << 0.0f << false << 8 << false;
        QTest::newRow("ECVALUE 2, ELVALUE 2, latest set") << 2 << 2 << 0.0f << true << 0 << false;
        QTest::newRow("ECVALUE 3, ELVALUE 3 with a PV limit") << 3 << 3 << 1.5f << false << 6 << false;
        QTest::newRow("dates out of order, ids differing in an accented letter's case")
            << 3 << 3 << 0.0f << false << 8 << true;
    }

    void matchesTheCountingRules() {
        QFETCH(int, ecvalue);
        QFETCH(int, elvalue);
        QFETCH(float, pvLimit);
        QFETCH(bool, useLatest);
        QFETCH(int, countsPerSet);
        QFETCH(bool, shuffled);
        g_CounterRecountMode = ecvalue;
        g_LabRecountMode = elvalue;
        g_RecountPvLimit = pvLimit;
        g_UseLatestLRV = useLatest;
        g_CountsPerSet = countsPerSet;
        g_InitialCounts = 5;
        g_RecountPeriod = 4;
        g_LowSuitLimit = 30;
        g_MediumSuitLimit = 25;
        g_HighSuitLimit = 20;
        g_LPVWL = QStringLiteral("-1.5");
        g_UPVWL = QStringLiteral("1.5");
        fillRealistic(11 + quint32(ecvalue), 400, shuffled);
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        runAudit();

        const core::RuleSettings settings = core::currentRuleSettings();
        auto database = db::Database::open(g_DatabasePath, true);
        const auto setRow = [&](const QVariant& slide, qint32 set) {
            return database->openRecordset(
                QStringLiteral(
                    "SELECT Mean, ESD, SD, Suitability, SuitPC FROM SlideSets WHERE SlideNo = ? AND "
                    "SetNo = ?"),
                db::OpenKind::Snapshot, {slide, set});
        };

        int sets = 0;
        auto slideSets = database->openRecordset(QStringLiteral("SELECT SlideNo, SetNo FROM SlideSets"),
                                                 db::OpenKind::Snapshot);
        for (; !slideSets->eof(); slideSets->moveNext(), ++sets) {
            const QVariant slide = slideSets->value(0);
            const qint32 set = slideSets->value(1).toInt();
            auto rows = database->openRecordset(
                core::BuildCountQuery(settings, slide.toInt(), -1, set, QStringLiteral("Density"),
                                      set == 0 ? settings.initialCounts : settings.recountPeriod),
                db::OpenKind::Snapshot);
            const qint16 densityClass = qint16(slide.toInt() % 3);
            float mean = 0, esd = 0, sd = 0, cv = 0;
            qint16 suitability = 0;
            QVERIFY(core::CalcSlideStatistics(*rows, densityClass, settings, mean, esd, sd, cv, suitability));
            auto stored = setRow(slide, set);
            QCOMPARE(stored->value(0).toFloat(), mean);
            QCOMPARE(stored->value(1).toFloat(), esd);
            QCOMPARE(stored->value(2).toFloat(), sd);
            QCOMPARE(stored->value(3).toInt(), int(suitability));
            QCOMPARE(stored->value(4).toFloat(), cv);
        }
        QVERIFY(sets >= 12);

        int checked = 0;
        auto members = database->openRecordset(
            QStringLiteral(
                "SELECT CountNo, SlideNo, SetNo, Density, n, ESD, PV FROM CountData WHERE SetNo > 0 "
                "AND (Status IS NULL OR Status < 128)"),
            db::OpenKind::Snapshot);
        for (; !members->eof(); members->moveNext(), ++checked) {
            const qint32 set = members->value(2).toInt();
            auto reference = setRow(members->value(1), core::ReferenceSetNo(qint16(set - 1), settings));
            QVERIFY(!reference->eof());
            QCOMPARE(members->value(4).toFloat(), reference->value(0).toFloat());
            QCOMPARE(members->value(5).toFloat(), reference->value(1).toFloat());
            QCOMPARE(members->value(6).toFloat(),
                     float(text::val(core::CalcPerformanceValue(members->value(3), members->value(4),
                                                                members->value(5)))));
        }
        QVERIFY(checked >= 100);

        // Rolling means as the counter register works them out, one counter's counts at a time (the
        // data file takes "AB" and "Ab" for one counter).
        const QString performance = QStringLiteral(
            "FROM CountData WHERE (SetNo IS NULL OR SetNo > 0) AND (Status IS NULL OR Status < 128)");
        int means = 0;
        for (const char* counter : {"AB", "CD", "EF"}) {
            auto rows = database->openRecordset(
                QStringLiteral("SELECT CountNo, Counter, Status, PV, total6, Mean6 ") + performance +
                    QStringLiteral(" AND Counter = ? ORDER BY CountNo"),
                db::OpenKind::Snapshot, {QString::fromLatin1(counter)});
            for (; !rows->eof(); rows->moveNext()) {
                const QVariant pv = rows->value(3);
                core::RollingMean6 expected;
                if (!text::isNull(pv) && core::IsRollingMeanEligible(rows->value(2), ecvalue))
                    expected = core::CalcRollingMean6(*rows, rows->bookmark(), pv, ecvalue);
                const QString where = QStringLiteral("count ") + rows->value(0).toString();
                QVERIFY2(text::isNull(rows->value(4)) == expected.isEmpty(), qPrintable(where));
                QVERIFY2(text::isNull(rows->value(5)) == expected.isEmpty(), qPrintable(where));
                if (expected.isEmpty())
                    continue;
                ++means;
                QCOMPARE(rows->value(4).toFloat(), text::cSng(expected.total6));
                QCOMPARE(rows->value(5).toFloat(), text::cSng(expected.mean6));
            }
        }
        QVERIFY(means >= 100);

        // Four-month PV% on the selection of all counters, ordered by counter.
        auto selection =
            database->openRecordset(QStringLiteral("SELECT CountNo, Counter, DateCounted, PV, pvpercent ") +
                                        performance + QStringLiteral(" ORDER BY Counter, CountNo"),
                                    db::OpenKind::Snapshot);
        const core::PvWarningLimits limits = core::currentPvWarningLimits();
        for (; !selection->eof(); selection->moveNext()) {
            const std::optional<float> expected =
                core::CalcPvPercent(*selection, QVariant(), QDate(), limits);
            QVERIFY(expected);
            const QVariant stored = selection->value(4);
            QCOMPARE(text::isNull(stored) ? 0.0f : stored.toFloat(), *expected);
        }
        database->close();

        driver.answer(ui::Result::OK);
        runAudit();
        const QStringList lines = logLines();
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Data correct - no changes made"));
    }

    // The audit killed at any point leaves a sound data file, every change the log names is in it
    // (the log is never ahead of the data), and a later audit completes the work.
    void killedMidRun() {
        QTemporaryDir dir;
        const QString generated = dir.filePath(QStringLiteral("generated.zdb"));
        QVERIFY(QFile::copy(g_DatabasePath, generated));
        useKillSettings(generated);
        fillRealistic(5, 40000);
        QRandomGenerator random(23);
        for (int round = 0; round < 3; ++round) {
            const QString dataFile = dir.filePath(QStringLiteral("killed%1.zdb").arg(round));
            QVERIFY(QFile::copy(generated, dataFile));
            useKillSettings(dataFile);
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--audit-child"), dataFile});
            QVERIFY(child.waitForStarted());
            QTest::qWait(100 + int(random.bounded(700)));
            QCOMPARE(child.state(), QProcess::Running);
            child.kill();
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            db::checkDatabase(dataFile);
            const QHash<QPair<int, QString>, QVariant> logged = loggedValues(logLines());
            auto database = db::Database::open(dataFile, true);
            for (auto change = logged.cbegin(); change != logged.cend(); ++change) {
                const QVariant stored =
                    database->scalar(QStringLiteral("SELECT ") + change.key().second +
                                         QStringLiteral(" FROM CountData WHERE CountNo = ?"),
                                     {change.key().first});
                const QString where =
                    QStringLiteral("count %1 %2").arg(change.key().first).arg(change.key().second);
                QVERIFY2(text::isNull(stored) == text::isNull(change.value()), qPrintable(where));
                if (!text::isNull(stored))
                    QVERIFY2(text::cSng(stored) == text::cSng(change.value()), qPrintable(where));
            }
            database->close();

            ui::TestDriver driver;
            driver.answer(ui::Result::OK);
            runAudit();
            driver.answer(ui::Result::OK);
            runAudit();
            const QStringList lines = logLines();
            QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Data correct - no changes made"));
        }
    }

    // A batch whose log lines cannot be appended (a full disk) is an error of the run: the prompt
    // offers Abort, Retry and Ignore, and whatever the answer the log never names a change the data
    // file lacks.
    void errorPromptAnswers_data() {
        QTest::addColumn<ui::Result>("answer");
        QTest::newRow("Retry") << ui::Result::Retry;
        QTest::newRow("Ignore") << ui::Result::Ignore;
        QTest::newRow("Abort") << ui::Result::Abort;
    }

    void errorPromptAnswers() {
        QFETCH(ui::Result, answer);
        fillRealistic(3);
        int appends = 0;
        // The heading goes in; the first batch's lines meet a full disk; later appends go in again.
        files::setFaultHook([&](files::Step step, const QString& path) {
            if (step != files::Step::Write || path != g_AuditLogPath)
                return 0;
            return ++appends == 2 ? ENOSPC : 0;
        });
        ui::TestDriver driver;
        driver.answer(answer);
        driver.answer(ui::Result::OK);
        runAudit();
        files::setFaultHook({});

        QCOMPARE(driver.messages.size(), 2);
        QVERIFY(driver.messages[0].title.startsWith(QLatin1String("Error ")));
        QVERIFY(driver.messages[0].title.endsWith(QLatin1String("/103")));
        const QStringList lines = logLines();
        const int error =
            lines.indexOf(QRegularExpression(QStringLiteral("Error: .*No space left on device.*")));
        QVERIFY(error > 0);
        const QHash<QPair<int, QString>, QVariant> logged = loggedValues(lines);
        for (auto change = logged.cbegin(); change != logged.cend(); ++change) {
            const QVariant stored = scalar(QStringLiteral("SELECT %1 FROM CountData WHERE CountNo = %2")
                                               .arg(change.key().second)
                                               .arg(change.key().first));
            QCOMPARE(text::isNull(stored), text::isNull(change.value()));
            if (!text::isNull(stored))
                QCOMPARE(text::cSng(stored), text::cSng(change.value()));
        }
        if (answer == ui::Result::Abort) {
            QCOMPARE(driver.messages[1].text,
                     QStringLiteral(
                         "Audit aborted.\nSome changes were made to the data.  View Audit Log for details."));
            QCOMPARE(lines.at(lines.size() - 2), lines.at(error)); // no closing line
            QCOMPARE(
                scalar(QStringLiteral("SELECT COUNT(*) FROM CountData WHERE Density IS NOT NULL")).toInt(),
                0);
        } else {
            QVERIFY(driver.messages[1].text.startsWith(QLatin1String("Errors occured during the audit.\n")));
            QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Errors during audit"));
            QVERIFY(lines.size() - error > 100); // the later checks ran and logged their changes
        }
    }

    // A disk that fails under the audit: an I/O error or a full disk at each write, sync and
    // truncation of the data file and its journal and at each append to the log, the prompt answered
    // with Abort, Retry or Ignore. Whatever the point and the answer, every change the log names is
    // in the data file and every change in the data file has its line or is counted as made without
    // one, in the closing message and in the log where it can still be written. After Retry no
    // change lacks its line.
    void failingDisk_data() {
        QTest::addColumn<ui::Result>("answer");
        QTest::newRow("Retry") << ui::Result::Retry;
        QTest::newRow("Ignore") << ui::Result::Ignore;
        QTest::newRow("Abort") << ui::Result::Abort;
    }

    void failingDisk() {
        QFETCH(ui::Result, answer);
        g_InitialCounts = 5;
        g_RecountPeriod = 4;
        g_LPVWL = QStringLiteral("-1.5");
        g_UPVWL = QStringLiteral("1.5");
        // Enough counts for the changes of one batch to reach several pages of the file, so that the
        // journal is written in the middle of a batch; counts marked invalid though they are not.
        fillRealistic(9, 120);
        {
            auto database = db::Database::open(g_DatabasePath);
            database->execute(QStringLiteral("UPDATE CountData SET Status = IFNULL(Status, 0) + 128 WHERE "
                                             "CountNo IN (10, 50, 90, 115) AND Fibres IS NOT NULL"));
        }
        const QString before = m_dir.filePath(QStringLiteral("before.zdb"));
        QFile::remove(before);
        QVERIFY(QFile::copy(g_DatabasePath, before));

        // The calls where the disk can fail, counted on a run where it does not.
        int call = 0;
        int failAt = 0;
        enum class Kind { IoErrorOnce, FullUntilAnswered, FullToTheEnd } kind = Kind::IoErrorOnce;
        bool failing = false;
        const auto fails = [&] {
            ++call;
            if (kind == Kind::IoErrorOnce)
                return call == failAt;
            failing = failing || call == failAt;
            return failing;
        };
        FaultVfs vfs([&] {
            return fails() ? (kind == Kind::IoErrorOnce ? SQLITE_IOERR_WRITE : SQLITE_FULL) : SQLITE_OK;
        });
        QSet<int> logCalls;
        const auto unhook = qScopeGuard([] { files::setFaultHook({}); });
        files::setFaultHook([&](files::Step, const QString& path) {
            if (path != g_AuditLogPath)
                return 0;
            const bool failed = fails();
            logCalls.insert(call);
            return failed ? (kind == Kind::IoErrorOnce ? EIO : ENOSPC) : 0;
        });
        {
            ui::TestDriver driver;
            driver.answer(ui::Result::OK);
            runAudit();
        }
        const int calls = call;
        QVERIFY(calls > 50);

        int unloggedRuns = 0;
        for (failAt = 1; failAt <= calls; ++failAt) {
            for (const Kind k : {Kind::IoErrorOnce, Kind::FullUntilAnswered, Kind::FullToTheEnd}) {
                // The data file's calls meet an I/O error and a full disk by turns. A log that stays
                // unwritable is met at the log's calls, and is not tried again and again.
                if (logCalls.contains(failAt)
                        ? k == Kind::FullToTheEnd && answer == ui::Result::Retry
                        : (k == Kind::FullToTheEnd || (k == Kind::IoErrorOnce) != (failAt % 2 == 1)))
                    continue;
                kind = k;
                call = 0;
                failing = false;
                QFile::remove(g_DatabasePath);
                QFile::remove(g_DatabasePath + QStringLiteral("-journal"));
                QFile::remove(g_AuditLogPath);
                QVERIFY(QFile::copy(before, g_DatabasePath));
                ui::TestDriver driver;
                driver.whileMessageShown = [&](const ui::RecordedMessage& message) {
                    if (kind == Kind::FullUntilAnswered)
                        failing = false;
                    driver.answer(message.buttons == ui::Buttons::AbortRetryIgnore ? answer : ui::Result::OK);
                };
                runAudit();
                failing = false;
                const QString where =
                    QStringLiteral("call %1 of %2, kind %3").arg(failAt).arg(calls).arg(int(k));
                QVERIFY2(!driver.messages.isEmpty(), qPrintable(where));
                const qint64 unlogged = checkLogAgainstFile(before, driver.messages.last().text);
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(where));
                if (answer == ui::Result::Retry)
                    QVERIFY2(unlogged == 0, qPrintable(where));
                unloggedRuns += unlogged > 0 ? 1 : 0;
            }
        }
        // Lines given up after a failed append were met, and counted.
        if (answer != ui::Result::Retry)
            QVERIFY(unloggedRuns > 0);
    }

    // A batch's lines beyond what memory holds wait in a temporary file: a batch dropped after some
    // went there leaves no line of it, committed lines reach the log whole and in order, a failed
    // append leaves the log as it was and keeps them for the next, and dropped committed lines never
    // reach it.
    void pendingLinesOfLargeBatches() {
        const auto lines = [](const QString& tag, int count) {
            QStringList out;
            for (int i = 0; i < count; ++i)
                out << QStringLiteral("%1 line %2 of a batch large enough to go to the temporary file").arg(tag).arg(i);
            return out;
        };
        const auto logText = [](const QStringList& expected) {
            QByteArray text;
            for (const QString& line : expected)
                text += line.toLatin1() + "\r\n";
            return text;
        };
        const auto readLog = [] {
            QFile file(g_AuditLogPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        admin::PendingLines pending;
        const QStringList first = lines(QStringLiteral("first"), 100000);   // about 8 MB
        const QStringList dropped = lines(QStringLiteral("dropped"), 70000);
        const QStringList second = lines(QStringLiteral("second"), 90000);
        for (const QString& line : first)
            pending.add(line);
        pending.batchCommitted();
        for (const QString& line : dropped)
            pending.add(line);
        pending.dropBatch();
        for (const QString& line : second)
            pending.add(line);
        pending.batchCommitted();
        // The log cannot be written (a folder stands in its place): nothing of the lines is in it.
        const QString logPath = g_AuditLogPath;
        g_AuditLogPath = m_dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(g_AuditLogPath));
        QVERIFY_THROWS_EXCEPTION(err::AppError, pending.appendCommitted());
        g_AuditLogPath = logPath;
        QVERIFY(pending.hasCommitted());
        pending.appendCommitted();
        QVERIFY(!pending.hasCommitted());
        QCOMPARE(readLog(), logText(first + second));
        // Committed lines let go without an append, an open batch's lines kept after them.
        for (const QString& line : lines(QStringLiteral("unlogged"), 60000))
            pending.add(line);
        pending.batchCommitted();
        const QStringList open = lines(QStringLiteral("open"), 10);
        for (const QString& line : open)
            pending.add(line);
        pending.dropCommitted();
        pending.batchCommitted();
        pending.appendCommitted();
        QCOMPARE(readLog(), logText(first + second + open));
    }

    // The audit killed (SIGKILL) at each append to the log and at points all through the commits of
    // the data file: the log never names a change the file lacks, and the next audit first appends
    // the lines of the batches the file holds, so that every change has its line, none twice.
    void killedAroundCommits() {
        QTemporaryDir dir;
        const QString before = dir.filePath(QStringLiteral("before.zdb"));
        QVERIFY(QFile::copy(g_DatabasePath, before));
        useKillSettings(before);
        fillRealistic(17, 400);
        const QString dataFile = dir.filePath(QStringLiteral("killed.zdb"));
        QString calls;
        QVERIFY(QFile::copy(before, dataFile));
        QCOMPARE(runKilledChild(dataFile, QStringLiteral("log"), 0, &calls), QProcess::NormalExit);
        const int logCalls = calls.section(QLatin1Char(' '), 0, 0).toInt();
        const int dataCalls = calls.section(QLatin1Char(' '), 1, 1).toInt();
        QVERIFY2(logCalls >= 9 && dataCalls > 20, qPrintable(calls));
        QList<QPair<QString, int>> points;
        for (int n = 1; n <= logCalls; ++n)
            points << qMakePair(QStringLiteral("log"), n);
        for (int n = 1; n <= dataCalls; n += std::max(1, dataCalls / 20))
            points << qMakePair(QStringLiteral("data"), n);
        for (const auto& [kind, n] : points) {
            const QString where = QStringLiteral("%1 call %2").arg(kind).arg(n);
            QFile::remove(dataFile);
            QFile::remove(dataFile + QStringLiteral("-journal"));
            useKillSettings(dataFile);
            QFile::remove(g_AuditLogPath);
            QVERIFY(QFile::copy(before, dataFile));
            QVERIFY2(runKilledChild(dataFile, kind, n) == QProcess::CrashExit, qPrintable(where));
            checkLoggedInFile(where);
            ui::TestDriver driver;
            driver.answer(ui::Result::OK);
            runAudit();
            QVERIFY2(!QFile::exists(core::pendingLinesPath(g_AuditLogPath)), qPrintable(where));
            QVERIFY2(driver.messages.last().text.startsWith(QLatin1String("Database audit completed successfully.")),
                     qPrintable(where));
            QCOMPARE(checkLogAgainstFile(before, driver.messages.last().text), qint64(0));
            checkLinesWhole();
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(where));
        }
    }

    // Killed between a commit and its lines' append, the lines reach the log when the program next
    // starts on the data file.
    void killedRunSettledAtStart() {
        const QString before = m_dir.filePath(QStringLiteral("before.zdb"));
        QFile::remove(before);
        QVERIFY(QFile::copy(g_DatabasePath, before));
        useKillSettings(before);
        fillRealistic(19, 400);
        const QString dataFile = m_dir.filePath(QStringLiteral("Killed.zdb"));
        QFile::remove(dataFile);
        QVERIFY(QFile::copy(before, dataFile));
        useKillSettings(dataFile);
        QFile::remove(g_AuditLogPath);
        // The first append's write: the first batch is committed, its lines only in the pending file.
        QCOMPARE(runKilledChild(dataFile, QStringLiteral("log"), 1), QProcess::CrashExit);
        QVERIFY(logLines().join(QString()).isEmpty());
        QVERIFY(QFile::exists(core::pendingLinesPath(g_AuditLogPath)));

        QFile settings(m_dir.filePath(QStringLiteral("kvx.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("Path=%1/\r\nDatabase=Killed\r\n").arg(m_dir.path()).toLatin1());
        settings.close();
        core::setSettingsFolder(m_dir.path());
        ui::TestDriver driver;
        FrmMain main;
        main.Form_Load();
        QCOMPARE(driver.messages.size(), 0);
        QVERIFY(!QFile::exists(core::pendingLinesPath(g_AuditLogPath)));
        QVERIFY(!logLines().filter(QRegularExpression(QStringLiteral("^Count"))).isEmpty());
        QCOMPARE(checkLogAgainstFile(before, QString()), qint64(0));
        checkLinesWhole();
    }

    // Appends to the log that fail where the disk lets them fail half: a close that fails after the
    // sync (the lines are in), a sync that fails and a cut-back that fails after it (the lines stay
    // in the log unsynced), a write that fails part-way through a batch's lines and is not cut back.
    // Whatever the answer, no line is appended twice or joined to a fragment, every change has its
    // line or is counted, and after Retry none lacks its line.
    void appendFailingHalf_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<ui::Result>("answer");
        for (const char* fault : {"close", "sync, no cut-back"}) {
            QTest::addRow("%s, Retry", fault) << QString::fromLatin1(fault) << ui::Result::Retry;
            QTest::addRow("%s, Ignore", fault) << QString::fromLatin1(fault) << ui::Result::Ignore;
            QTest::addRow("%s, Abort", fault) << QString::fromLatin1(fault) << ui::Result::Abort;
        }
        QTest::addRow("write part-way, no cut-back, Retry") << QStringLiteral("write") << ui::Result::Retry;
    }

    void appendFailingHalf() {
        QFETCH(QString, fault);
        QFETCH(ui::Result, answer);
        useKillSettings(g_DatabasePath);
        // A batch's lines beyond a megabyte are appended in pieces.
        fillRealistic(21, fault == QLatin1String("write") ? 40000 : 400);
        const QString before = m_dir.filePath(QStringLiteral("before.zdb"));
        QFile::remove(before);
        QVERIFY(QFile::copy(g_DatabasePath, before));
        int syncs = 0;
        int writes = 0;
        int failedWrites = 0;
        bool cutBackFails = false;
        bool midAppend = false;
        const auto unhook = qScopeGuard([] { files::setFaultHook({}); });
        files::setFaultHook([&](files::Step step, const QString& path) {
            if (path != g_AuditLogPath)
                return 0;
            switch (step) {
            case files::Step::Close:
                return fault == QLatin1String("close") ? EIO : 0;
            case files::Step::Sync:
                midAppend = false;
                // The heading's append goes in; the first batch's sync fails.
                if (fault == QLatin1String("sync, no cut-back") && ++syncs == 2) {
                    cutBackFails = true;
                    return EIO;
                }
                return 0;
            case files::Step::Write:
                ++writes;
                // The second piece of the first append of many pieces, and the next write after it.
                if (fault == QLatin1String("write") && (midAppend || failedWrites == 1) && failedWrites < 2) {
                    ++failedWrites;
                    cutBackFails = true;
                    return EIO;
                }
                midAppend = true;
                return 0;
            case files::Step::Truncate:
                return std::exchange(cutBackFails, false) ? EIO : 0;
            default:
                return 0;
            }
        });
        ui::TestDriver driver;
        driver.whileMessageShown = [&](const ui::RecordedMessage& message) {
            driver.answer(message.buttons == ui::Buttons::AbortRetryIgnore ? answer : ui::Result::OK);
        };
        runAudit();
        files::setFaultHook({});
        const bool failed = fault != QLatin1String("close");
        QCOMPARE(driver.messages.size(), failed ? 2 : 1);
        if (fault == QLatin1String("write"))
            QCOMPARE(failedWrites, 2);
        const qint64 unlogged = checkLogAgainstFile(before, driver.messages.last().text);
        checkLinesWhole();
        QCOMPARE(unlogged, qint64(0));
        QVERIFY(!QFile::exists(core::pendingLinesPath(g_AuditLogPath)));
        if (!failed)
            QVERIFY(driver.messages.last().text.startsWith(QLatin1String("Database audit completed successfully.")));
    }

    // Committed lines given up after an append that failed: those that the log holds because its
    // cut-back failed too are found there and not counted; a line torn at the log's end counts as
    // missing.
    void droppedLinesCountWhatTheLogLacks_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("inLog");
        QTest::newRow("write refused") << QStringLiteral("write") << QStringLiteral("none");
        QTest::newRow("sync fails, cut back") << QStringLiteral("sync") << QStringLiteral("none");
        QTest::newRow("sync fails, not cut back") << QStringLiteral("sync, no cut-back") << QStringLiteral("all");
        QTest::newRow("second piece fails, not cut back") << QStringLiteral("piece, no cut-back")
                                                          << QStringLiteral("some");
    }

    void droppedLinesCountWhatTheLogLacks() {
        QFETCH(QString, fault);
        QFETCH(QString, inLog);
        const QByteArray heading = QByteArrayLiteral("\r\nDatabase audit - 06/05/2024 10:00:00\r\n");
        files::writeFile(g_AuditLogPath, heading);
        // More than a megabyte: appended in two pieces.
        QByteArray text;
        QStringList lines;
        admin::PendingLines pending;
        for (int i = 1; i <= 30000; ++i) {
            lines << QStringLiteral("Count no. %1 density changed from  12.5  to 13.25").arg(i);
            pending.add(lines.last());
            text += lines.last().toLatin1() + "\r\n";
        }
        pending.batchCommitted();
        int writes = 0;
        const auto unhook = qScopeGuard([] { files::setFaultHook({}); });
        files::setFaultHook([&](files::Step step, const QString& path) {
            if (path != g_AuditLogPath)
                return 0;
            const bool cutBackFails = fault.endsWith(QLatin1String("no cut-back"));
            switch (step) {
            case files::Step::Write:
                ++writes;
                return fault == QLatin1String("write") || (fault.startsWith(QLatin1String("piece")) && writes == 2)
                           ? ENOSPC
                           : 0;
            case files::Step::Sync:
                return fault.startsWith(QLatin1String("sync")) ? EIO : 0;
            case files::Step::Truncate:
                return cutBackFails ? EIO : 0;
            default:
                return 0;
            }
        });
        QVERIFY_THROWS_EXCEPTION(err::AppError, pending.appendCommitted());
        const QByteArray log = bytesOf(g_AuditLogPath);
        QVERIFY(log.startsWith(heading));
        const QByteArray appended = log.mid(heading.size());
        QVERIFY(text.startsWith(appended));
        const qint64 whole = appended.count('\n');
        if (inLog == QLatin1String("none"))
            QCOMPARE(appended.size(), 0);
        else if (inLog == QLatin1String("all"))
            QCOMPARE(appended, text);
        else
            QVERIFY(whole > 0 && whole < lines.size() && !appended.endsWith('\n'));
        QCOMPARE(pending.dropCommitted(), lines.size() - whole);
        QCOMPARE(bytesOf(g_AuditLogPath), log);
    }

    // Every append to the log fails at its sync and is not cut back, and the user answers Ignore at
    // every prompt: the lines are in the log all the same, so the audit counts none as missing, in
    // its message or in the log, and every change has its line, once.
    void cutBackFailsAtEveryAppend() {
        useKillSettings(g_DatabasePath);
        fillRealistic(23, 400);
        const QString before = m_dir.filePath(QStringLiteral("before.zdb"));
        QFile::remove(before);
        QVERIFY(QFile::copy(g_DatabasePath, before));
        const auto unhook = qScopeGuard([] { files::setFaultHook({}); });
        files::setFaultHook([](files::Step step, const QString& path) {
            return path == g_AuditLogPath && (step == files::Step::Sync || step == files::Step::Truncate) ? EIO : 0;
        });
        ui::TestDriver driver;
        int prompts = 0;
        driver.whileMessageShown = [&](const ui::RecordedMessage& message) {
            const bool prompt = message.buttons == ui::Buttons::AbortRetryIgnore;
            prompts += prompt ? 1 : 0;
            driver.answer(prompt ? ui::Result::Ignore : ui::Result::OK);
        };
        runAudit();
        files::setFaultHook({});
        QVERIFY(prompts > 0);
        const QString said = driver.messages.last().text;
        QVERIFY2(said.startsWith(QLatin1String("Errors occured during the audit.\nSome changes were made")),
                 qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("could not be recorded")), qPrintable(said));
        QCOMPARE(checkLogAgainstFile(before, said), qint64(0));
        checkLinesWhole();
        QVERIFY(logLines().filter(QRegularExpression(QStringLiteral("^Count"))).size() > 100);
        QVERIFY(logLines().filter(QRegularExpression(QStringLiteral("without a line in this log"))).isEmpty());
    }

    // Two users audit one data file in turn, each with a umask that would keep the other out: the
    // log takes the data file's permission bits whoever makes it, so each may append to it.
    void twoUsersAuditInTurn() {
        if (::geteuid() != 0)
            QSKIP("Running an audit as another user takes root; this test runs as another user.");
        const mode_t umaskBefore = ::umask(022);
        const auto restore = qScopeGuard([&] { ::umask(umaskBefore); });
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(g_DatabasePath).constData(), 0666) == 0);
        useKillSettings(g_DatabasePath);
        fillRealistic(29, 200);
        const QString clearDensities = QStringLiteral("UPDATE CountData SET Density = NULL");

        // This user makes the log under the umask 022; the other user appends to it under 077.
        {
            ui::TestDriver driver;
            driver.answer(ui::Result::OK);
            runAudit();
            QVERIFY(driver.messages.last().text.startsWith(QLatin1String("Database audit completed successfully.")));
        }
        QCOMPARE(modeOf(g_AuditLogPath).mode, 0666);
        db::Database::open(g_DatabasePath)->execute(clearDensities);
        const QString second = runAsNobody({QStringLiteral("--user-audit"), g_DatabasePath});
        QCOMPARE(shownMessages(second),
                 QStringList{QStringLiteral("Database audit completed successfully. Some changes were made to the "
                                            "data.  View Audit Log for details.")});
        QCOMPARE(logLines().filter(QRegularExpression(QStringLiteral("^Database audit - "))).size(), 2);
        QVERIFY(!QFile::exists(core::pendingLinesPath(g_AuditLogPath)));

        // The other user makes a new log under 077; this user's audit appends to it.
        QVERIFY(QFile::remove(g_AuditLogPath));
        db::Database::open(g_DatabasePath)->execute(clearDensities);
        const QString third = runAsNobody({QStringLiteral("--user-audit"), g_DatabasePath});
        QVERIFY2(shownMessages(third).value(0).startsWith(QLatin1String("Database audit completed successfully.")),
                 qPrintable(third));
        QCOMPARE(modeOf(g_AuditLogPath).mode, 0666);
        QCOMPARE(modeOf(g_AuditLogPath).owner, Nobody);
        QVERIFY(logLines().filter(QRegularExpression(QStringLiteral("^Count no\\. \\d+ density changed"))).size() > 50);
    }

    // An audit killed between a commit and the append of its lines leaves them in the pending file,
    // made with the data file's permission bits whatever the umask: the other user's start appends
    // them. A pending file that user may not write (made narrower, as an older version made it) is
    // named in one plain message; the start goes on, an audit is not run, and the lines wait for a
    // user who may write them.
    void killedAuditThenTheOtherUsersStart() {
        if (::geteuid() != 0)
            QSKIP("Running a copy as another user takes root; this test runs as another user.");
        const mode_t umaskBefore = ::umask(022);
        const auto restore = qScopeGuard([&] { ::umask(umaskBefore); });
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const QString before = dir.filePath(QStringLiteral("before.zdb"));
        QVERIFY(QFile::copy(g_DatabasePath, before));
        useKillSettings(before);
        fillRealistic(19, 400);
        const QString dataFile = dir.filePath(QStringLiteral("Killed.zdb"));
        QFile settings(dir.filePath(QStringLiteral("kvx.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("Path=%1/\r\nDatabase=Killed\r\n").arg(dir.path()).toLatin1());
        settings.close();
        QVERIFY(::chmod(QFile::encodeName(settings.fileName()).constData(), 0644) == 0);
        const QString pending = dir.filePath(QStringLiteral(".Killed.log.pending"));

        for (const bool narrowed : {false, true}) {
            QFile::remove(dataFile);
            QFile::remove(dir.filePath(QStringLiteral("Killed.log")));
            QVERIFY(QFile::copy(before, dataFile));
            QVERIFY(::chmod(QFile::encodeName(dataFile).constData(), 0666) == 0);
            useKillSettings(dataFile);
            QCOMPARE(runKilledChild(dataFile, QStringLiteral("log"), 1, nullptr, 077), QProcess::CrashExit);
            QCOMPARE(modeOf(pending).mode, 0666);
            if (narrowed)
                QVERIFY(::chmod(QFile::encodeName(pending).constData(), 0644) == 0);
            const QByteArray held = bytesOf(pending);
            const QString started = runAsNobody({QStringLiteral("--user-start"), dir.path()});
            QVERIFY2(started.contains(QLatin1String("title ")) && started.contains(QLatin1String("[Killed.zdb]")),
                     qPrintable(started));
            const QStringList said = shownMessages(started);
            if (!narrowed) {
                QCOMPARE(said, QStringList());
                QVERIFY(!QFile::exists(pending));
                QCOMPARE(modeOf(g_AuditLogPath).mode, 0666);
                QCOMPARE(checkLogAgainstFile(before, QString()), qint64(0));
                checkLinesWhole();
                continue;
            }
            QCOMPARE(said.size(), 1);
            QVERIFY2(said[0].startsWith(QStringLiteral("The lines of an audit that did not end wait in '%1'").arg(pending)),
                     qPrintable(said[0]));
            QVERIFY2(said[0].contains(QLatin1String("Permission denied")), qPrintable(said[0]));
            QCOMPARE(bytesOf(pending), held);

            const QByteArray data = bytesOf(dataFile);
            const QStringList audited = shownMessages(runAsNobody({QStringLiteral("--user-audit"), dataFile}));
            QCOMPARE(audited.size(), 1);
            QVERIFY2(audited[0].contains(pending) && audited[0].endsWith(QLatin1String(
                                                         "The audit was not run: no changes were made to the data.")),
                     qPrintable(audited[0]));
            QCOMPARE(bytesOf(dataFile), data);
            QCOMPARE(bytesOf(pending), held);

            // A user who may write it starts: the lines reach the log.
            core::setSettingsFolder(dir.path());
            ui::TestDriver driver;
            FrmMain main;
            main.Form_Load();
            QCOMPARE(driver.messages.size(), 0);
            core::useDataFile(QString());
            QVERIFY(!QFile::exists(pending));
            QCOMPARE(checkLogAgainstFile(before, QString()), qint64(0));
            checkLinesWhole();
        }
    }

    // Abort after the engine rolled back the run's only batch: the data file is as it was, and the
    // message says no changes were made.
    void abortAfterOnlyBatchRolledBack() {
        {
            auto database = db::Database::open(g_DatabasePath);
            for (int i = 1; i <= 20; ++i)
                database->execute(QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Fibres, NoOfFields, "
                                                 "Area, Status) VALUES (?, 1, 10, 10, 0.1, 0)"),
                                  {i});
        }
        const QStringList before = contentOf(g_DatabasePath);
        ui::TestDriver driver;
        driver.answer(ui::Result::Abort);
        driver.answer(ui::Result::OK);
        {
            FaultVfs vfs([] { return SQLITE_IOERR_WRITE; });
            runAudit();
        }
        QCOMPARE(driver.messages.size(), 2);
        QVERIFY(driver.messages[0].title.endsWith(QLatin1String("/103")));
        QCOMPARE(driver.messages[1].text, QStringLiteral("Audit aborted.\nNo changes were made to the data"));
        QCOMPARE(contentOf(g_DatabasePath), before);
        QVERIFY(logLines().filter(QRegularExpression(QStringLiteral("^Count"))).isEmpty());
    }

    // A disk that refuses the writes of the data file and its journal, or an append to the Audit Log
    // (its heading, or a batch's lines once the batch is in the data file): the box names the file,
    // says the cause in words and what became of the data file, which is unchanged byte for byte where
    // it says so.
    void failingDiskNamedInWords_data() {
        QTest::addColumn<int>("engineFault");
        QTest::addColumn<int>("logFault");
        QTest::addColumn<int>("failedAppend");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("state");
        const QString full = QStringLiteral("the disk that holds it is full.");
        const QString failed =
            QStringLiteral("the disk that holds it failed to read or write (Input/output error).");
        const QString without =
            QStringLiteral("The data file was left whole, without the change that was being written.");
        const QString unchanged = QStringLiteral("No change has been made to the data file.");
        QTest::newRow("data file, disk full") << SQLITE_FULL << 0 << 0 << full << without;
        QTest::newRow("data file, I/O error") << SQLITE_IOERR_WRITE << 0 << 0 << failed << without;
        QTest::newRow("log heading, disk full") << 0 << ENOSPC << 1 << full << unchanged;
        QTest::newRow("log heading, I/O error") << 0 << EIO << 1 << failed << unchanged;
        QTest::newRow("log lines of a stored batch, disk full")
            << 0 << ENOSPC << 2 << full
            << QStringLiteral("The data file holds the changes made so far; their lines that are not yet in "
                              "the log are added after Retry, or counted when the audit ends.");
    }
    void failingDiskNamedInWords() {
        QFETCH(int, engineFault);
        QFETCH(int, logFault);
        QFETCH(int, failedAppend);
        QFETCH(QString, cause);
        QFETCH(QString, state);
        fillRealistic(5, 60);
        const QByteArray before = [] {
            QFile f(g_DatabasePath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        int appends = 0;
        const auto unhook = qScopeGuard([] { files::setFaultHook({}); });
        files::setFaultHook([&](files::Step step, const QString& path) {
            if (step != files::Step::Write || path != g_AuditLogPath)
                return 0;
            return ++appends >= failedAppend ? logFault : 0;
        });
        ui::TestDriver driver;
        answerEveryMessage(driver);
        {
            FaultVfs vfs([engineFault] { return engineFault; });
            runAudit();
        }
        QVERIFY(!driver.messages.isEmpty());
        const QString file = QDir::toNativeSeparators(failedAppend ? g_AuditLogPath : g_DatabasePath);
        const QString advice =
            cause.endsWith(QLatin1String("full."))
                ? QStringLiteral("Make room on that disk, then try again.")
                : QStringLiteral("Check that disk, or ask whoever manages it, then try again.");
        QCOMPARE(driver.messages[0].text,
                 QStringLiteral("'%1' could not be written: %2 %3\n\n%4").arg(file, cause, state, advice));
        if (!state.startsWith(QLatin1String("The data file holds"))) {
            QFile f(g_DatabasePath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // Cancel pressed while a check walks its counts: the walk stops, and the log holds exactly the
    // changes the data file holds.
    void cancelDuringWalk() {
        {
            auto database = db::Database::open(g_DatabasePath);
            for (int i = 1; i <= 50; ++i)
                database->execute(
                    QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Fibres, NoOfFields, "
                                   "Area, Status) VALUES (?, 1, 10, 10, 0.1, 0)"),
                    {i});
        }
        ui::TestDriver driver;
        driver.answer(ui::Result::OK);
        int rows = 0;
        admin::AuditRun::Hooks hooks{[](const QString&) {}, [&] { return ++rows > 20; }};
        {
            admin::AuditRun run(db::Database::open(g_DatabasePath), hooks);
            run.AuditCountDensities();
        }
        const QStringList lines = logLines();
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Count no\\. \\d+ density changed"))).size(),
                 20);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM CountData WHERE Density IS NOT NULL")).toInt(),
                 20);
    }
};

// Started with --audit-child and a data file, the test program runs the audit's checks on that file,
// for the kill test to stop it where it likes.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--audit-kill") == 0)
        return killedChild(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && qstrcmp(argv[1], "--user-audit") == 0)
        return userAuditChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--user-start") == 0)
        return userStartChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--audit-child") == 0) {
        text::pinLocale();
        useKillSettings(QString::fromLocal8Bit(argv[2]));
        runChecks();
        return 0;
    }
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestAudit test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_audit.moc"
