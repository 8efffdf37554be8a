#pragma once

#include "platform/ui/Ui.h"

#include <QList>
#include <optional>

// The seam between the real platform/ui and a scripted test driver. Only TestDriver uses it; windows
// call the functions of Ui.h.
namespace ui::detail {

// What a message box offers: its buttons in the program's order (the default button counts in it).
QList<Result> buttonResults(Buttons buttons);
// The answer of Esc and the close box; none for Abort/Retry/Ignore, whose only way out is a button.
std::optional<Result> escapeResult(Buttons buttons);
// A readable name of a result or a button set, for records and failure messages.
QString resultName(Result r);
QString buttonsName(Buttons buttons);

// While installed, every call of Ui.h that would ask the user or start something goes here instead.
class Seam {
public:
    virtual ~Seam() = default;
    virtual Result message(const QString& text, Buttons buttons, Icon icon, const QString& title,
                           DefaultButton def) = 0;
    // An empty path is the user's Cancel.
    virtual QString fileBox(const FileBox& box, bool save) = 0;
    virtual bool printerSetup() = 0;
    // Whether print jobs find a printer; without one they print to PDF files.
    virtual bool printerInstalled() = 0;
    virtual void beep() = 0;
    virtual void helpShown(int contextId, const QString& topic) = 0; // topic empty when missing
    virtual void helpTopicShown(const QString& topic) = 0;
    virtual bool startProgram(const QString& program, const QStringList& args) = 0;
    virtual bool openWithViewer(const QString& path) = 0;
    virtual int showModal(QDialog* window) = 0;
};

void installSeam(Seam* seam); // nullptr uninstalls
Seam* seam();

// The test clock: while set, now() and monotonicMs() read it and waitUntil() moves it.
void setTestNow(const QDateTime& t);
void advanceTestClock(qint64 ms);
void clearTestClock();

// The file of a help topic or of a context id; empty when there is none.
QString helpTopicFile(const QString& topic);
QString helpContextTopic(int contextId);

} // namespace ui::detail
