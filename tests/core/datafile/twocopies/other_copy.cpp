// Another copy of the program on the test's data file: it uses the file as the program does from the
// moment the file is current, and holds a connection open as an open register does. It answers "ready",
// then does what the test writes on its standard input, one command a line:
//   save <id>          adds a counter through the open connection: "saved", or "error <number> <text>"
//   commit <stop file> commits batches of CommitRows rows (TrendData, Scheme = the batch's number),
//                      one after another, until the stop file exists: "committed <batches>"
//   quit               ends the program
#include "core/datafile/DataFileUse.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = app.arguments().value(1);
    QTextStream in(stdin);
    QTextStream out(stdout);
    core::useDataFile(path);
    auto database = db::Database::open(path);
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
