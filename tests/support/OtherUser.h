#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

// The uid and gid of the user "nobody", as whom a test runs a copy of another user (the test runs as
// root then).
constexpr int Nobody = 65534;

// Readies process to run program with arguments as the user nobody, in none of this user's groups.
inline void setProgramAsNobody(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setProgram(QStringLiteral("setpriv"));
    process.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(Nobody),
                                     QStringLiteral("--regid=%1").arg(Nobody),
                                     QStringLiteral("--clear-groups"), program} +
                         arguments);
}

// A test of what a user may not do where the superuser may do anything (read a file without read
// permission, write a read-only one): run by root, the test function, at the current row, runs again
// as the user nobody in a child of this test program, and passes where the child passed it, else fails
// with what the child printed. Call it from the test function and return.
inline void verifyAsNobody() {
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    setProgramAsNobody(child, QCoreApplication::applicationFilePath(), {function});
    child.start();
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    // The function passed there, and nothing failed or was skipped around it.
    const QRegularExpression functionPassed(
        QStringLiteral("^PASS   : \\w+::%1\\(")
            .arg(QRegularExpression::escape(QString::fromLatin1(QTest::currentTestFunction()))),
        QRegularExpression::MultilineOption);
    const bool passedThere = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                             output.contains(functionPassed) &&
                             output.contains(QLatin1String(" passed, 0 failed, 0 skipped"));
    if (!passedThere)
        qWarning().noquote() << QStringLiteral("As the user nobody:\n") + output;
    QVERIFY2(passedThere, "The test did not pass as the user nobody: what it printed is above.");
}
