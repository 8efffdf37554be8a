#pragma once

#include <QColor>
#include <QDialog>

class QLabel;
class QPushButton;

namespace core {

// The preview an add dialog shows of the values a new count will store: a fixed-size dialog with its
// help topic on F1 and an OK that confirms and a Cancel that gives up (as Esc and the close box do).
// The answer is the one exec() gives.
class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Colours a value label: its background and text, or leaves it as it is with an invalid background.
    static void colourLabel(QLabel* label, const QColor& background, const QColor& text = Qt::black);

protected:
    PreviewDialog(const QString& name, const QString& title, int helpContext, QWidget* parent);

    // The OK button (the default) and the Cancel button, named as given, Cancel after OK in the tab
    // order; the derived dialog places them.
    std::pair<QPushButton*, QPushButton*> makeOkCancel(const char* okName, const char* cancelName);
};

// Shows the preview modally; true when the user confirmed it with OK.
bool PreviewAccepted(QDialog* preview);

} // namespace core
