#pragma once

#include <QString>
#include <functional>

class QWidget;

// The installer's messages and beep. A test puts its own handlers in place to read what the user
// would see.
namespace sorvendel {

enum class Icon { None, Exclamation };

struct Message {
    QString text;
    QString title;
    Icon icon = Icon::None;
};

// A message box with an OK button.
void showMessage(QWidget* parent, const Message& message);
void beep();

struct PromptHandlers {
    std::function<void(const Message&)> message;
    std::function<void()> beep;
};
// Replaces the message box and the beep; empty handlers bring the real ones back.
void setPromptHandlers(PromptHandlers handlers);

} // namespace sorvendel
