#include "platform/ui/Seam.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace ui {
namespace {

struct TestClock {
    bool set = false;
    QDateTime now;
    qint64 monotonic = 0;
};

TestClock g_testClock;

qint64 realMonotonicMs() {
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

namespace detail {

void setTestNow(const QDateTime& t) {
    if (!g_testClock.set)
        g_testClock.monotonic = realMonotonicMs();
    g_testClock.set = true;
    g_testClock.now = t;
}

// Advancing a clock that was never set starts it from the real time.
void advanceTestClock(qint64 ms) {
    if (!g_testClock.set)
        setTestNow(QDateTime::currentDateTime());
    g_testClock.now = g_testClock.now.addMSecs(ms);
    g_testClock.monotonic += ms;
}

void clearTestClock() {
    g_testClock = TestClock();
}

} // namespace detail

QDateTime now() {
    return g_testClock.set ? g_testClock.now : QDateTime::currentDateTime();
}

QDate today() {
    return now().date();
}

qint64 monotonicMs() {
    return g_testClock.set ? g_testClock.monotonic : realMonotonicMs();
}

// Windows keep painting and answering while the program waits.
void waitUntil(qint64 monotonicMsTarget) {
    if (g_testClock.set) {
        if (monotonicMsTarget > g_testClock.monotonic)
            detail::advanceTestClock(monotonicMsTarget - g_testClock.monotonic);
        return;
    }
    for (qint64 left = monotonicMsTarget - monotonicMs(); left > 0;
         left = monotonicMsTarget - monotonicMs()) {
        if (!QCoreApplication::instance()) {
            QThread::msleep(static_cast<unsigned long>(left));
            continue;
        }
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // The splash keeps painting, but nothing the user does is taken before the wait is over.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace ui
