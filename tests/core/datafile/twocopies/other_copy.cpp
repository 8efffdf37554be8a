// Another copy of the program on the test's data file: it uses the file as the program does from the
// moment the file is current, and holds a connection open as an open register does. It answers "ready",
// then does what the test writes on its standard input, one command a line:
//   save <id>          adds a counter through the open connection: "saved", or "error <number> <text>"
//   commit <stop file> commits batches of CommitRows rows (TrendData, Scheme = the batch's number),
//                      one after another, until the stop file exists: "committed <batches>"
//   add <week> <slide> <date> <fibres> <answers> [hold]
//                      adds a count of AB through Add Count over its open counter register (opened at
//                      the first add and kept open), answering the messages with answers (a comma list
//                      of OK, Yes, No, Abort; "-" for none): "added" or "kept", then the messages shown,
//                      each after " | ". With hold, the preview says "preview <PV> <Mean6>" and stays
//                      open until the next line comes.
//   proposal           "proposal <number>": what a new Add Count proposes
//   saving <ms>        saves a counter in a save's transaction held open for ms: "saving" once it is
//                      open, "saved" when committed
//   compact            File > Compact: "compacted" or "refused", then the messages shown as above
//   auditing <ms>      audits the validity of the counts; once the audit's first batch is open it is
//                      held open for ms: "auditing" then, "audited" when the audit is over
//   compact-killed <step> <name>
//                      File > Compact, killed (SIGKILL, as kill -9) when it comes to the file step
//                      (Lock, Write, Sync, Rights, Rename, SyncFolder) on the file named name, or on a
//                      work file whose name holds name when it begins with '~'
//   writing <file>     one statement outside a transaction (an UPDATE of the counters, of which there is
//                      one at least) that holds the file until the file named exists: "writing" once it
//                      holds the file, "written" when done
//   upgrade-killed <step> <name>
//                      brings the data file up to date (the user answers Yes), killed as compact-killed
//                      is: "upgraded" or "not upgraded", then the messages shown, when it lives
//   restore-killed <step> <name> <folder>
//                      File > Restore of the data file from the archive folder, overwriting it, killed
//                      as compact-killed is: "restored", then the messages shown, when it lives
//   audit-percent      audits the four-month PV percentages at once: "audited", or "error <number> <text>"
//   baseline           takes the baseline, as the start does: "taken", or "error <number> <text>"
//   ignore <answers>   File > Ignore Changes, its messages answered as add's: "rolled back" or "kept",
//                      then the messages shown, as compact's
//   quit               ends the program
#include "CountingCopy.h"

#include "admin/AuditRun.h"
#include "admin/FrmArchive.h"
#include "core/datafile/DataFileOps.h"
#include "core/datafile/DataFileUse.h"
#include "core/datafile/DataFileVersion.h"
#include "core/datafile/SaveTransaction.h"
#include "core/settings/DataFileLocation.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int CommitRows = 20;
constexpr int PauseMs = 10;

int commitUntil(db::Database& database, const QString& stopFile) {
    const QString comment(8000, QLatin1Char('c'));
    int batch = 0;
    while (!QFileInfo::exists(stopFile)) {
        ++batch;
        db::TransactionGuard transaction(database);
        for (int row = 0; row < CommitRows; ++row)
            database.execute(
                QStringLiteral("INSERT INTO TrendData (Scheme, WeekNo, Comment) VALUES (?, ?, ?)"),
                {batch, row, comment});
        transaction.commit();
        // A user's saves come apart: the copy that takes a baseline gets its turn at the file.
        QThread::msleep(PauseMs);
    }
    return batch;
}

// Kills this process, as kill -9 would, when the compaction comes to the step on the file named.
void killAt(const QString& stepName, const QString& name) {
    const QStringList steps{QStringLiteral("Write"),      QStringLiteral("Sync"),   QStringLiteral("Rename"),
                            QStringLiteral("SyncFolder"), QStringLiteral("Rights"), QStringLiteral("Lock")};
    const files::Step kinds[] = {files::Step::Write,      files::Step::Sync,   files::Step::Rename,
                                 files::Step::SyncFolder, files::Step::Rights, files::Step::Lock};
    const files::Step at = kinds[qMax(0, steps.indexOf(stepName))];
    files::setFaultHook([at, name](files::Step step, const QString& path) {
        const QString file = QFileInfo(path).fileName();
        const bool named = name.startsWith(QLatin1Char('~')) ? file.contains(name) : file == name;
        if (step == at && named)
            ::kill(::getpid(), SIGKILL);
        return 0;
    });
}

QList<ui::Result> answersOf(const QString& list) {
    QList<ui::Result> answers;
    for (const QString& word : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("OK"))
            answers << ui::Result::OK;
        else if (word == QLatin1String("Yes"))
            answers << ui::Result::Yes;
        else if (word == QLatin1String("No"))
            answers << ui::Result::No;
        else if (word == QLatin1String("Abort"))
            answers << ui::Result::Abort;
    }
    return answers;
}

QString shown(const QStringList& messages) {
    QString line;
    for (const QString& m : messages)
        line += QStringLiteral(" | ") + QString(m)
                                            .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = app.arguments().value(1);
    QTextStream in(stdin);
    QTextStream out(stdout);
    resetGlobals();
    twocopies::settingsOfALab();
    core::setCurrentDataFile(core::DataFileLocation::ofPath(path));
    core::useDataFile(path);
    auto database = db::Database::open(path);
    ui::TestDriver driver;
    driver.setNow(twocopies::CountingDay);
    std::unique_ptr<twocopies::CountingCopy> counting;
    out << "ready" << Qt::endl;
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.split(QLatin1Char(' '));
        try {
            if (words[0] == QLatin1String("save")) {
                database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES (?, 'Copy A')"),
                                  {words.value(1)});
                out << "saved" << Qt::endl;
            } else if (words[0] == QLatin1String("commit")) {
                out << "committed " << commitUntil(*database, words.value(1)) << Qt::endl;
            } else if (words[0] == QLatin1String("add") || words[0] == QLatin1String("proposal")) {
                if (!counting)
                    counting = std::make_unique<twocopies::CountingCopy>(path, driver);
                if (words[0] == QLatin1String("proposal")) {
                    out << "proposal " << counting->proposal() << Qt::endl;
                    continue;
                }
                const bool hold = words.value(6) == QLatin1String("hold");
                const twocopies::Added added =
                    counting->add(words.value(1), words.value(2), words.value(3), words.value(4),
                                  answersOf(words.value(5)), [&](FrmCalcData* preview) {
                                      if (!hold)
                                          return;
                                      out << "preview " << preview->LblPV->text() << ' '
                                          << preview->LblMean6->text() << Qt::endl;
                                      in.readLine();
                                  });
                out << (added.added ? "added" : "kept") << shown(added.messages) << Qt::endl;
            } else if (words[0] == QLatin1String("saving")) {
                core::SaveTransaction save(*database);
                database->execute(QStringLiteral("INSERT INTO Counters (id, Name) VALUES ('SV', 'Saver')"));
                out << "saving" << Qt::endl;
                QThread::msleep(words.value(1).toULong());
                save.commit();
                out << "saved" << Qt::endl;
            } else if (words[0] == QLatin1String("auditing")) {
                auto auditing = db::Database::open(path);
                bool held = false;
                admin::AuditRun run(auditing, {[](const QString&) {}, [&] {
                                        if (!held && auditing->inTransaction()) {
                                            held = true;
                                            out << "auditing" << Qt::endl;
                                            QThread::msleep(words.value(1).toULong());
                                        }
                                        return false;
                                    }});
                run.AuditCountValidity();
                out << "audited" << Qt::endl;
            } else if (words[0] == QLatin1String("compact") || words[0] == QLatin1String("compact-killed")) {
                if (words[0] == QLatin1String("compact-killed"))
                    killAt(words.value(1), words.value(2));
                const qsizetype before = driver.messages.size();
                driver.answer(ui::Result::Abort);
                const bool compacted = core::CompactDataFile();
                QStringList messages;
                for (qsizetype i = before; i < driver.messages.size(); ++i)
                    messages << driver.messages[i].text;
                out << (compacted ? "compacted" : "refused") << shown(messages) << Qt::endl;
            } else if (words[0] == QLatin1String("writing")) {
                // hold() keeps the statement at its first row, the file held for writing, until the
                // file named in the command exists; it answers "writing" there, once.
                struct Hold {
                    QString release;
                    QTextStream& out;
                    bool told = false;
                } hold{words.value(1), out};
                sqlite3_create_function(
                    database->handle(), "hold", 0, SQLITE_UTF8, &hold,
                    [](sqlite3_context* context, int, sqlite3_value**) {
                        auto* hold = static_cast<Hold*>(sqlite3_user_data(context));
                        if (!hold->told) {
                            hold->told = true;
                            hold->out << "writing" << Qt::endl;
                        }
                        for (int waited = 0; waited < 120000 && !QFile::exists(hold->release); waited += 20)
                            QThread::msleep(20);
                        sqlite3_result_int(context, 1);
                    },
                    nullptr, nullptr);
                database->execute(QStringLiteral("UPDATE Counters SET Name = Name WHERE hold() > 0"));
                sqlite3_create_function(database->handle(), "hold", 0, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                        nullptr);
                out << "written" << Qt::endl;
            } else if (words[0] == QLatin1String("upgrade-killed") ||
                       words[0] == QLatin1String("restore-killed")) {
                killAt(words.value(1), words.value(2));
                const qsizetype before = driver.messages.size();
                QString done;
                if (words[0] == QLatin1String("upgrade-killed")) {
                    driver.answer(ui::Result::Yes);
                    driver.answer(ui::Result::OK);
                    done = core::CheckDataFileVersion() ? QStringLiteral("upgraded")
                                                        : QStringLiteral("not upgraded");
                } else {
                    driver.answer(ui::Result::OK);
                    g_ArchivePath = words.value(3);
                    g_Mode = Mode::Restore;
                    FrmArchive restore;
                    restore.ChkOverwrite->setChecked(true);
                    restore.CmdOk->click();
                    done = QStringLiteral("restored");
                }
                QStringList messages;
                for (qsizetype i = before; i < driver.messages.size(); ++i)
                    messages << driver.messages[i].text;
                out << done << shown(messages) << Qt::endl;
            } else if (words[0] == QLatin1String("audit-percent")) {
                admin::AuditRun run(db::Database::open(path), {[](const QString&) {}, [] { return false; }});
                run.AuditPVPercentages();
                out << "audited" << Qt::endl;
            } else if (words[0] == QLatin1String("baseline")) {
                core::BackupDataFile();
                out << "taken" << Qt::endl;
            } else if (words[0] == QLatin1String("ignore")) {
                const qsizetype before = driver.messages.size();
                for (ui::Result answer : answersOf(words.value(1)))
                    driver.answer(answer);
                const bool rolledBack = core::IgnoreChanges();
                QStringList messages;
                for (qsizetype i = before; i < driver.messages.size(); ++i)
                    messages << driver.messages[i].text;
                out << (rolledBack ? "rolled back" : "kept") << shown(messages) << Qt::endl;
            } else if (words[0] == QLatin1String("quit")) {
                break;
            }
        } catch (const err::AppError& e) {
            out << "error " << e.number() << ' '
                << QString(e.description()).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
        }
    }
    return 0;
}
