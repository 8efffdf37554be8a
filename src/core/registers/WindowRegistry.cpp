#include "core/registers/WindowRegistry.h"

#include "core/datafile/DataFileDamage.h"
#include "core/procedures/ErrorPrompt.h"

#include <QHash>

namespace core {

namespace {
// A window's opener, with the request it takes: a sheet request (or none), or a graph request.
struct Opener {
    SheetWindowOpener sheet;
    GraphWindowOpener graph;
};
QHash<QString, Opener>& openers() {
    static QHash<QString, Opener> registry;
    return registry;
}

bool run(const QString& command, const std::function<void(const Opener&)>& call) {
    const auto it = openers().constFind(command);
    if (it == openers().constEnd())
        return false;
    // A copy: the opened window may register or withdraw commands while it is open.
    const Opener opener = *it;
    // A failure that escapes the window (while it loads, say) reaches the error prompt: Retry opens
    // it again, Abort and Ignore go back to the caller, which stays as it was. Damage of the data file
    // met in the window closes it and the windows it opened.
    const OpenWindowScope open;
    runSteps(place::NoCode, [&](Steps& step) { step([&] { call(opener); }); });
    return true;
}
} // namespace

void registerWindow(const QString& command, WindowOpener opener) {
    if (opener)
        registerWindow(
            command, [opener = std::move(opener)](QWidget* parent, const SheetRequest&) { opener(parent); });
    else
        openers().remove(command);
}

void registerWindow(const QString& command, SheetWindowOpener opener) {
    if (opener)
        openers().insert(command, {std::move(opener), {}});
    else
        openers().remove(command);
}

void registerWindow(const QString& command, GraphWindowOpener opener) {
    if (opener)
        openers().insert(command, {{}, std::move(opener)});
    else
        openers().remove(command);
}

void unregisterWindow(const QString& command) {
    openers().remove(command);
}

void clearRegisteredWindows() {
    openers().clear();
}

bool isRegistered(const QString& command) {
    return openers().contains(command);
}

bool openWindow(const QString& command, QWidget* parent) {
    return openWindow(command, parent, SheetRequest());
}

bool openWindow(const QString& command, QWidget* parent, const SheetRequest& request) {
    return run(command, [&](const Opener& opener) {
        if (opener.sheet)
            opener.sheet(parent, request);
        else
            opener.graph(parent, GraphRequest());
    });
}

bool openWindow(const QString& command, QWidget* parent, const GraphRequest& request) {
    return run(command, [&](const Opener& opener) {
        if (opener.graph)
            opener.graph(parent, request);
        else
            opener.sheet(parent, SheetRequest());
    });
}

} // namespace core
