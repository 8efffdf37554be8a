/*
 * Sends the installer's messages and beep to the handlers held in the shared g_handlers, and falls
 * back to Qt's own box or beep for a handler that is empty.
 */
#include "Prompt.h"

#include <QApplication>
#include <QMessageBox>

namespace sorvendel {

namespace {

PromptHandlers g_handlers;

} // namespace

void showMessage(QWidget* parent, const Message& message) {
    if (g_handlers.message) {
        g_handlers.message(message);
        return;
    }
    // A handler gets the text with its CR LF breaks; here they become plain LF for the box.
    QMessageBox box(
        message.icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, message.title,
        QString(message.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), QMessageBox::Ok, parent);
    box.exec();
}

void beep() {
    if (g_handlers.beep)
        g_handlers.beep();
    else
        QApplication::beep();
}

void setPromptHandlers(PromptHandlers handlers) {
    g_handlers = std::move(handlers);
}

} // namespace sorvendel
