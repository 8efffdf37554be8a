#pragma once

#include "platform/ui/Ui.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The scripted driver of platform/ui for tests (library lumeno_ui_testdriver). While installed,
// message boxes, file boxes and the printer set-up take their answers from queues, nothing
// is shown, started or opened, and everything asked for is recorded.
//
// Anything the test did not script - a message box, file box or printer set-up without a
// queued answer, a queued answer that is not one of the box's buttons, a window shown modally without
// a handler, a handler that leaves its window open - is added to `unexpected`, logged with qCritical
// and fails the running Qt Test function through QTest::qFail (a test that means to provoke it says
// so with QEXPECT_FAIL). The program then goes on as a user leaving the box would: Cancel where the
// box has it, No for Yes/No, OK for OK, Abort for Abort/Retry/Ignore, an empty file name, a refused
// printer set-up, a rejected window. Nothing waits for input, so a test never hangs on a dialog.
//
// Only one driver exists at a time. Its destructor also ends a test clock.
namespace ui {

struct RecordedMessage {
    QString text;
    QString title;
    Icon icon;
    Buttons buttons;
    DefaultButton def;
};

class TestDriver {
public:
    // Installs this driver; uninstalled by the destructor.
    TestDriver();
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    // Queues answers, used in order.
    void answer(Result r);
    void answerFile(const QString& path); // "" answers Cancel
    void answerPrinterSetup(bool ok);

    // When a window of this objectName is shown modally, calls the handler (fill controls, click a
    // button). The handler runs while the window is open; the window's own exec loop ends it. The
    // handler stays registered for later showings; a second registration replaces it. A handler must
    // close its window (accept, reject or a button that does); one that leaves it open fails the test
    // and the window is rejected.
    void onModal(const QString& objectName, std::function<void(QDialog*)> handler);

    // Test clock. While set, now()/today() read it and monotonicMs() reads a monotonic count that
    // starts at the real monotonic value when the clock is first set; advanceMs moves both, and
    // waitUntil moves them to its target at once. advanceMs without setNow starts the clock from the
    // real time.
    void setNow(const QDateTime& t);
    void advanceMs(qint64 ms);

    // Runs while a message box is up, as other windows' work does in a real box's event loop.
    std::function<void(const RecordedMessage&)> whileMessageShown;

    QList<RecordedMessage> messages;
    int beeps = 0;
    QStringList programsStarted; // program followed by its arguments, joined with '|'
    QList<int> helpShown;        // context ids asked for
    QStringList helpTopicsShown;
    QStringList modalShown;      // objectNames of windows shown modally
    QStringList unexpected;      // messages shown without a queued answer
    QList<FileBox> fileBoxes;    // open and save boxes asked for
    QStringList filesOpened;     // files given to openWithViewer
    bool viewerInstalled = true; // whether a desktop program opens the files given to openWithViewer
    // Print jobs see no printer unless a test says so, so they print to the PDF a save box names.
    bool printerInstalled = false;

    // True when a recorded message's text contains the part.
    bool sawMessage(const QString& textPart) const;

    // Clears the recorded messages (not the queued answers).
    void clearRecord();
    // Queued answers of every kind not used yet.
    int pendingAnswers() const;

    static TestDriver* current();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ui
