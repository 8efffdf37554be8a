/*
 * Asks the user a question in a modal box and returns the chosen button as a Result, or hands the
 * request to the seam when one is set. buttonResults fixes which buttons a box has and their
 * order, which also gives the default button's number its meaning. escapeResult gives the answer
 * for Esc and the close box, or none when the user must press a button. showMessageBox builds a
 * new box from both for each question and maps the clicked button back to its Result.
 */
#include "platform/ui/Seam.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace ui {
namespace {

// A message box whose Esc key and close box can be switched off: with Abort/Retry/Ignore the user
// has to choose, as the program's error prompt expects.
class ProgramMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Call this before the box is shown: changing a window flag hides a widget that is already on
    // screen.
    void setEscapeAllowed(bool allowed) {
        m_escapeAllowed = allowed;
        setWindowFlag(Qt::WindowCloseButtonHint, allowed);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // The key is dropped here because the base class would otherwise handle it as a request to
        // close.
        if (!m_escapeAllowed && e->matches(QKeySequence::Cancel))
            return;
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!m_escapeAllowed) {
            // A close request can still come from the keyboard or the window system when the title
            // bar has no close button; ignoring it keeps the box open.
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    bool m_escapeAllowed = true;
};

// The captions of the buttons, with their access keys.
QString buttonText(Result r) {
    switch (r) {
    case Result::OK:
        return QStringLiteral("OK");
    case Result::Cancel:
        return QStringLiteral("Cancel");
    case Result::Abort:
        return QStringLiteral("&Abort");
    case Result::Retry:
        return QStringLiteral("&Retry");
    case Result::Ignore:
        return QStringLiteral("&Ignore");
    case Result::Yes:
        return QStringLiteral("&Yes");
    case Result::No:
        return QStringLiteral("&No");
    }
    return QString();
}

QMessageBox::Icon messageIcon(Icon icon) {
    switch (icon) {
    case Icon::None:
        return QMessageBox::NoIcon;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// A default button beyond the box's buttons falls back to the first one.
Result defaultResult(const QList<Result>& results, DefaultButton def) {
    // The enum's number is used as a zero-based place in the list: 2 is Ignore in
    // Abort/Retry/Ignore, but lies past the end of Yes/No and gives Yes. The list must not be
    // empty, since first() needs an entry.
    const int index = static_cast<int>(def);
    return index < results.size() ? results[index] : results.first();
}

Result showMessageBox(const QString& text, Buttons buttons, Icon icon, const QString& title,
                      DefaultButton def) {
    ProgramMessageBox box(messageIcon(icon),
                          title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text,
                          QMessageBox::NoButton, QApplication::activeWindow());
    // Messages carry names the user typed (a slide ID "<A1>", a file name): never read them as HTML.
    box.setTextFormat(Qt::PlainText);
    // One role for every button keeps them in the program's order (Abort, Retry, Ignore; Yes, No,
    // Cancel; ...) whatever order the desktop's button layout would give their standard roles.
    const QList<Result> results = detail::buttonResults(buttons);
    // Two maps, one for each direction: buttonOf finds the button to make default or escape,
    // resultOf turns the clicked button into the answer.
    QHash<QAbstractButton*, Result> resultOf;
    QHash<Result, QPushButton*> buttonOf;
    for (Result r : results) {
        QPushButton* b = box.addButton(buttonText(r), QMessageBox::ActionRole);
        resultOf.insert(b, r);
        buttonOf.insert(r, b);
    }
    box.setDefaultButton(buttonOf.value(defaultResult(results, def)));
    const std::optional<Result> escape = detail::escapeResult(buttons);
    box.setEscapeAllowed(escape.has_value());
    // With every button in the same role, QMessageBox cannot work out the escape button of a box
    // with several, so it is named here.
    if (escape)
        box.setEscapeButton(buttonOf.value(*escape));
    // A local, so that it lasts through exec and ends when the answer is returned.
    const AskingPointer arrow;
    box.exec();
    // If the box ends with no known button clicked, the escape result is the answer, or the first
    // button's where there is none.
    return resultOf.value(box.clickedButton(), escape.value_or(results.first()));
}

} // namespace

namespace detail {

QList<Result> buttonResults(Buttons buttons) {
    switch (buttons) {
    case Buttons::OK:
        return {Result::OK};
    case Buttons::OKCancel:
        return {Result::OK, Result::Cancel};
    case Buttons::AbortRetryIgnore:
        return {Result::Abort, Result::Retry, Result::Ignore};
    case Buttons::YesNoCancel:
        return {Result::Yes, Result::No, Result::Cancel};
    case Buttons::YesNo:
        return {Result::Yes, Result::No};
    case Buttons::RetryCancel:
        return {Result::Retry, Result::Cancel};
    }
    // A value outside the enum still gets one button, which keeps the list non-empty for first()
    // in defaultResult and showMessageBox.
    return {Result::OK};
}

std::optional<Result> escapeResult(Buttons buttons) {
    switch (buttons) {
    case Buttons::OK:
        return Result::OK;
    // Yes/No has no Cancel, so leaving the box counts as No.
    case Buttons::YesNo:
        return Result::No;
    case Buttons::AbortRetryIgnore:
        // No value means that leaving without a choice is not allowed; showMessageBox then
        // switches off Esc and closing.
        return std::nullopt;
    case Buttons::OKCancel:
    case Buttons::YesNoCancel:
    case Buttons::RetryCancel:
        return Result::Cancel;
    }
    return std::nullopt;
}

// Plain names without the access key marks of buttonText: "Abort" here, "&Abort" on the button.
QString resultName(Result r) {
    switch (r) {
    case Result::OK:
        return QStringLiteral("OK");
    case Result::Cancel:
        return QStringLiteral("Cancel");
    case Result::Abort:
        return QStringLiteral("Abort");
    case Result::Retry:
        return QStringLiteral("Retry");
    case Result::Ignore:
        return QStringLiteral("Ignore");
    case Result::Yes:
        return QStringLiteral("Yes");
    case Result::No:
        return QStringLiteral("No");
    }
    return QString();
}

// Names come in button order, so YesNoCancel gives "Yes/No/Cancel".
QString buttonsName(Buttons buttons) {
    QStringList names;
    for (Result r : buttonResults(buttons))
        names << resultName(r);
    return names.join(QLatin1Char('/'));
}

} // namespace detail

Result msgBox(const QString& text, Buttons buttons, Icon icon, const QString& title, DefaultButton def) {
    // The seam gets the arguments as the caller gave them: an empty title is not yet replaced by
    // the program's name, nor a default beyond the last button by the first.
    if (detail::Seam* s = detail::seam())
        return s->message(text, buttons, icon, title, def);
    return showMessageBox(text, buttons, icon, title, def);
}

} // namespace ui
