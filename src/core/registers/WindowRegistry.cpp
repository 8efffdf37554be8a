#include "core/registers/WindowRegistry.h"

#include <QHash>

namespace core {

namespace {
QHash<QString, WindowOpener>& openers() {
    static QHash<QString, WindowOpener> registry;
    return registry;
}
} // namespace

void registerWindow(const QString& command, WindowOpener opener) {
    if (opener)
        openers().insert(command, std::move(opener));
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
    const auto it = openers().constFind(command);
    if (it == openers().constEnd())
        return false;
    // A copy: the opened window may register or withdraw commands while it is open.
    const WindowOpener opener = *it;
    try {
        opener(parent);
    } catch (...) {
        // The opened window reports its own failures; the opener goes on as before.
    }
    return true;
}

} // namespace core
