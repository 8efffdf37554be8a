#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class QDialog;
class QPrinter;

// Everything that talks to the user or to the machine outside the data file. Windows call these,
// never QMessageBox, QFileDialog, QProcess or the system clock directly, so that a test can install
// a scripted driver (TestDriver.h) in place of the real one.
namespace ui {

enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Buttons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// Values as the program tests them.
enum class Result : int { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
enum class DefaultButton { First, Second, Third };

// A message box: text, buttons, icon, title (empty: the program's name); returns the button pressed.
// The default button counts in the order of the button set; one beyond it falls back to the first.
// Esc or the close box give Cancel where the box has it, No for Yes/No and OK for OK alone; an
// Abort/Retry/Ignore box has no close box and ignores Esc, so the user has to choose (Abort is the
// way out).
Result msgBox(const QString& text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
              const QString& title = QString(), DefaultButton def = DefaultButton::First);

// Tells the user, one box each, what file work noted on its way without failing (files::takeNotices):
// a file put in place that may not survive a power cut. Called when an operation has ended.
void tellFileNotices();

// Input of a file name (open/save boxes). An empty result means the user cancelled.
struct FileBox {
    QString title;
    QString folder;                // start folder
    QString fileName;              // proposed name
    QString filter;                // "Data files (*.zdb);;All files (*)"
    bool mustExist = true;         // open box: the file must exist
    bool confirmOverwrite = false; // save box: ask before replacing
    QString defaultSuffix;         // save box: added to a name typed without an extension ("csv")
};
QString getOpenFileName(QWidget* parent, const FileBox& box);
QString getSaveFileName(QWidget* parent, const FileBox& box);
// The "Save As" box of an export: one file type (filter "Bitmap (*.bmp)"), no name proposed, the
// suffix ("bmp") added to a name typed without one, and a file that exists replaced only when the
// user confirms.
QString getSaveAsFileName(QWidget* parent, const QString& folder, const QString& filter,
                          const QString& suffix);
// The printer set-up dialog; false when cancelled.
bool printerSetup(QWidget* parent, QPrinter& printer);

// The hourglass pointer. HourglassGuard sets it and restores the normal pointer on every path.
void setHourglass(bool on);
bool hourglass();
class HourglassGuard {
public:
    HourglassGuard() { setHourglass(true); }
    ~HourglassGuard() { setHourglass(false); }
    HourglassGuard(const HourglassGuard&) = delete;
    HourglassGuard& operator=(const HourglassGuard&) = delete;
};

// While a message box or a file box waits for the user the pointer is the normal arrow, also in the
// middle of long work; the hourglass comes back when the box closes.
class AskingPointer {
public:
    AskingPointer();
    ~AskingPointer();
    AskingPointer(const AskingPointer&) = delete;
    AskingPointer& operator=(const AskingPointer&) = delete;

private:
    bool m_pushed = false;
};

void beep();
// Lets pending window events run (progress painting, Cancel buttons).
void doEvents();

// Context help: opens the topic of a context id from the help folder in the program's help viewer.
// Returns false (as a help system does) when no topic has that id.
bool showHelp(QWidget* parent, int contextId);
// Opens a named topic ("TechnicalSupport.htm"); false when missing.
bool showHelpTopic(QWidget* parent, const QString& topic);
// Folder of the help topics (set at start-up; tests may point it elsewhere).
void setHelpFolder(const QString& folder);
QString helpFolder();

// Starts another program with the arguments (never through a shell). False when it could not start.
bool startProgram(const QString& program, const QStringList& args);
// Opens a file with the desktop's viewer for its type (text viewer for the audit log).
bool openWithViewer(const QString& path);

// The clock. A test can set it; the real one reads the system clock.
QDateTime now();
QDate today();
// Milliseconds on a monotonic clock (start-up waits).
qint64 monotonicMs();
// Waits (processing events) until the monotonic clock reaches the given time.
void waitUntil(qint64 monotonicMsTarget);

// Shows a window modally and returns when it closes (QDialog::exec result). The scripted driver
// may answer the window instead. A window that the gate refuses is not shown: QDialog::Rejected.
int showModal(QDialog* window);
// What showModal asks before it shows a window (true: show it); none, the default, shows every window.
void setModalGate(std::function<bool(QDialog*)> gate);

// Centres a window on the screen (windows call it when they load).
void centreOnScreen(QWidget* window);

// The windows are laid out in pixels for a 12-pixel application font (9 points at 96 dots an inch).
// A larger font, as many desktops set, makes each of those pixels this many (never fewer than 1).
double fontScale();
// A design length in pixels at the application font.
int scaled(int designPixels);
// Scales the window's controls (those it places itself) and its size by fontScale(), once: where
// every text grows with the font, the boxes around it and the gaps between them grow alike. Then a
// label, button, check box or option still narrower than its text grows to it. showModal does it for
// every window it shows.
void fitWindowToFont(QWidget* window);

} // namespace ui
