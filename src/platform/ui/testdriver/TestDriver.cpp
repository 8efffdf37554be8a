/*
 * Plays the user and the desktop during a test. Answers queued beforehand are handed out one per
 * box, in the order they were queued, with separate queues for message boxes, file boxes and the
 * printer set-up; a modal window is answered by a handler looked up by its object name. What the
 * program showed or started goes into the driver's public fields for the test to read. A request
 * with nothing prepared for it is noted as unexpected and gets the reply of a user backing out, so
 * the code under test still runs on.
 */
#include "platform/ui/TestDriver.h"

#include "platform/ui/Seam.h"

#include <QDialog>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <memory>

namespace ui {
namespace {

TestDriver* g_current = nullptr;

// What a user leaving the box without choosing gets: Esc where it works, else Abort.
Result wayOut(Buttons buttons) {
    return detail::escapeResult(buttons).value_or(Result::Abort);
}

} // namespace

// Holds the prepared answers only; the record is kept in the driver itself, reached through rec,
// which stays valid because the driver owns this object.
struct TestDriver::Impl : detail::Seam {
    TestDriver& rec;
    QQueue<Result> answers;
    QQueue<QString> files;
    QQueue<bool> printerSetups;
    QHash<QString, std::function<void(QDialog*)>> modalHandlers;

    explicit Impl(TestDriver& driver) : rec(driver) {}

    void fail(const QString& what) {
        rec.unexpected << what;
        qCritical("ui::TestDriver: %s", qPrintable(what));
        // Without a running test function there is nothing to mark as failed, so only the list and
        // the log receive the text.
        if (QTest::currentTestFunction())
            QTest::qFail(qPrintable(QStringLiteral("Unexpected: ") + what), __FILE__, __LINE__);
    }

    Result message(const QString& text, Buttons buttons, Icon icon, const QString& title,
                   DefaultButton def) override {
        rec.messages << RecordedMessage{text, title, icon, buttons, def};
        // The hook runs before the queue is looked at, so a test may queue the answer to this very
        // box from inside it.
        if (rec.whileMessageShown)
            rec.whileMessageShown(rec.messages.last());
        const QString shown = QStringLiteral("message \"%1\" (%2)").arg(text, detail::buttonsName(buttons));
        if (answers.isEmpty()) {
            fail(shown + QStringLiteral(" without a queued answer"));
            return wayOut(buttons);
        }
        // An answer that the box has no button for is used up all the same; the next box takes the
        // one after it.
        const Result r = answers.dequeue();
        if (!detail::buttonResults(buttons).contains(r)) {
            fail(shown +
                 QStringLiteral(" answered with %1, not one of its buttons").arg(detail::resultName(r)));
            return wayOut(buttons);
        }
        return r;
    }

    QString fileBox(const FileBox& box, bool save) override {
        rec.fileBoxes << box;
        if (files.isEmpty()) {
            fail(QStringLiteral("%1 box \"%2\" without a queued answer")
                     .arg(save ? "save" : "open", box.title));
            return QString();
        }
        // A queued empty path plays a cancelled box and stays empty. On a save with the suffix
        // "csv", "out" becomes "out.csv", while "out.v2" already has a dot in its name and is left
        // alone.
        QString path = files.dequeue();
        // As the real save box: a name typed without an extension gets the box's own.
        if (save && !path.isEmpty() && !box.defaultSuffix.isEmpty() &&
            !QFileInfo(path).fileName().contains(QLatin1Char('.')))
            path += QLatin1Char('.') + box.defaultSuffix;
        return path;
    }

    bool printerSetup() override {
        if (printerSetups.isEmpty()) {
            fail(QStringLiteral("printer set-up without a queued answer"));
            return false;
        }
        return printerSetups.dequeue();
    }

    bool printerInstalled() override { return rec.printerInstalled; }

    void beep() override { ++rec.beeps; }

    void helpShown(int contextId, const QString& topic) override {
        rec.helpShown << contextId;
        if (!topic.isEmpty())
            rec.helpTopicsShown << topic;
    }

    void helpTopicShown(const QString& topic) override { rec.helpTopicsShown << topic; }

    bool startProgram(const QString& program, const QStringList& args) override {
        // Program and arguments make one entry, as in "viewer|-r|log.txt".
        rec.programsStarted << (QStringList{program} + args).join(QLatin1Char('|'));
        return true;
    }

    bool openWithViewer(const QString& path) override {
        rec.filesOpened << path;
        return rec.viewerInstalled;
    }

    int showModal(QDialog* window) override {
        const QString name = window->objectName();
        rec.modalShown << name;
        const auto handler = modalHandlers.constFind(name);
        // The handler stays registered, so it serves every later showing of the same name too.
        if (handler == modalHandlers.constEnd()) {
            fail(QStringLiteral("window \"%1\" shown modally without a handler").arg(name));
            return QDialog::Rejected;
        }
        // The handler runs once the window's own event loop has shown it; `ended` keeps a late timer
        // from answering a later showing of the same window.
        auto ended = std::make_shared<bool>(false);
        // The handler is copied into the timer's call, so it may register another one for the same
        // name while it runs. With the window as context, the call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(0, window, [this, window, name, run = *handler, ended] {
            if (*ended || !window->isVisible())
                return;
            run(window);
            // A window left open would keep exec() from returning and hang the test.
            if (!*ended && window->isVisible()) {
                fail(QStringLiteral("window \"%1\" still open after its handler").arg(name));
                window->reject();
            }
        });
        // The window may be deleted while it is shown; its result then counts as a rejection.
        const QPointer<QDialog> alive(window);
        const int result = window->exec();
        *ended = true;
        return alive ? result : QDialog::Rejected;
    }
};

TestDriver::TestDriver() : d(std::make_unique<Impl>(*this)) {
    if (g_current)
        qFatal("ui::TestDriver: a second driver while one is installed");
    g_current = this;
    detail::installSeam(d.get());
}

TestDriver::~TestDriver() {
    // The seam is taken out before Impl is destroyed, so no later call reaches a dead object.
    detail::installSeam(nullptr);
    detail::clearTestClock();
    g_current = nullptr;
}

void TestDriver::answer(Result r) {
    d->answers.enqueue(r);
}

void TestDriver::answerFile(const QString& path) {
    d->files.enqueue(path);
}

void TestDriver::answerPrinterSetup(bool ok) {
    d->printerSetups.enqueue(ok);
}

void TestDriver::onModal(const QString& objectName, std::function<void(QDialog*)> handler) {
    // A second handler for the same name replaces the first.
    d->modalHandlers.insert(objectName, std::move(handler));
}

void TestDriver::setNow(const QDateTime& t) {
    detail::setTestNow(t);
}

void TestDriver::advanceMs(qint64 ms) {
    detail::advanceTestClock(ms);
}

bool TestDriver::sawMessage(const QString& textPart) const {
    return std::any_of(messages.cbegin(), messages.cend(),
                       [&](const RecordedMessage& m) { return m.text.contains(textPart); });
}

// Empties the record only: queued answers, modal handlers and a clock set by the test stay as they
// are.
void TestDriver::clearRecord() {
    messages.clear();
    beeps = 0;
    programsStarted.clear();
    helpShown.clear();
    helpTopicsShown.clear();
    modalShown.clear();
    unexpected.clear();
    fileBoxes.clear();
    filesOpened.clear();
}

int TestDriver::pendingAnswers() const {
    // Handlers are not counted. A number above 0 at the end of a test means that an expected box
    // never came up.
    return static_cast<int>(d->answers.size() + d->files.size() + d->printerSetups.size());
}

TestDriver* TestDriver::current() {
    return g_current;
}

} // namespace ui
