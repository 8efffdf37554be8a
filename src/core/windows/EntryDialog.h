#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <functional>

class QLabel;
class QPushButton;

namespace core {

// The add dialogs and the previews they show of the values a new count will store: a fixed-size
// dialog with its help topic on F1, an OK and a Cancel that gives up (as Esc and the close box do).
// The answer is the one exec() gives.
class EntryDialog : public QDialog {
    Q_OBJECT
public:
    // Colours a value label: its background and text, or leaves it as it is with an invalid background.
    static void colourLabel(QLabel* label, const QColor& background, const QColor& text = Qt::black);
    // Shortens the figures too wide for their labels; PreviewAccepted does it before it shows the
    // preview, before a text too wide would widen its label beyond its frame.
    void fitFigures();

protected:
    EntryDialog(const QString& name, const QString& title, int helpContext, QWidget* parent);

    // The labels of a preview's figures. A number too wide for its label (a density of 3E+38 written
    // with all its digits) is shown with as many digits as the label holds (fitFigures).
    void setFigureLabels(const QList<QLabel*>& labels);

    // The OK button (the default) and the Cancel button, named as given, Cancel after OK in the tab
    // order; the derived dialog places them. OK runs ok, or confirms the dialog without one.
    std::pair<QPushButton*, QPushButton*> makeOkCancel(const char* okName, const char* cancelName,
                                                       std::function<void()> ok = {});

private:
    QList<QLabel*> m_figureLabels;
};

// Shows the preview modally, its figures fitted to their labels; true when the user confirmed it with OK.
bool PreviewAccepted(QDialog* preview);

} // namespace core
