#pragma once

#include "core/registers/GraphRequest.h"
#include "core/registers/SheetRequest.h"
#include "platform/ui/Ui.h"

#include <QDialog>
#include <QString>
#include <functional>

class QWidget;

// The one registry of the commands that open windows. A command is either a main-window menu item,
// named by its objectName ("MnuDataCounter"), or a window that a register opens, named by the window's
// class (the names below). The program's entry (src/app/main.cpp, registerWindows) wires every window
// a subsystem brings with one line each:
//
//     core::registerWindow(QStringLiteral("MnuSystemCounters"), core::showWindow<FrmCounters>);
//     core::registerWindow(core::window::Graph, core::showWindow<FrmGraph>);
//
// A menu item or register button whose command has no opener stays disabled, so a window that does
// not exist yet is simply not offered.
namespace core {

// Shows a window modally over parent and returns when it has closed. What the window reads of the
// opener (g_Mode, the register's data control) is set by the opener's caller before the call.
using WindowOpener = std::function<void(QWidget* parent)>;
// The same for a window that is handed its opener's request for a sheet (the print window and the
// print range dialogs).
using SheetWindowOpener = std::function<void(QWidget* parent, const SheetRequest& request)>;
// The same for the graph window, handed what to draw.
using GraphWindowOpener = std::function<void(QWidget* parent, const GraphRequest& request)>;

void registerWindow(const QString& command, WindowOpener opener);
void registerWindow(const QString& command, SheetWindowOpener opener);
void registerWindow(const QString& command, GraphWindowOpener opener);
// The opener of a window class built as Window(parent): shows it modally and releases it when it
// closes, so that each opening starts afresh.
template <class Window> void showWindow(QWidget* parent) {
    Window window(parent);
    ui::showModal(&window);
}
// The same for a window class built as Window(parent, request).
template <class Window> void showSheetWindow(QWidget* parent, const SheetRequest& request) {
    Window window(parent, request);
    ui::showModal(&window);
}
// Removes one command's opener (tests, and a window that withdraws itself).
void unregisterWindow(const QString& command);
void clearRegisteredWindows();
bool isRegistered(const QString& command);
// Runs the command's opener over parent; false when the command has none. A failure that escapes the
// opened window is shown with the error prompt (Retry opens it again) and does not reach the caller.
bool openWindow(const QString& command, QWidget* parent);
// The same, handing the window the request; a window without requests ignores it, and one opened
// without a request gets the empty one (kind None).
bool openWindow(const QString& command, QWidget* parent, const SheetRequest& request);
// The same, handing the window what to draw; a window without a graph request is opened without it.
bool openWindow(const QString& command, QWidget* parent, const GraphRequest& request);

// The windows the registers open.
namespace window {
inline const QString Print = QStringLiteral("FrmPrint");         // print window (with a sheet request)
inline const QString DataPrint = QStringLiteral("FrmDataPrint"); // print range dialog (with a sheet request)
inline const QString Graph = QStringLiteral("FrmGraph");         // graph window (with a graph request)
inline const QString AddCount = QStringLiteral("FrmAddCount");   // add-count dialog of the counter register
} // namespace window

} // namespace core
