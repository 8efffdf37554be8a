#pragma once

#include <QDialog>

class QTextBrowser;
class QPushButton;

namespace ui {

// The program's help window: HTML topics from the help folder in a browser with Back, Forward and
// Contents. One window serves every request; it stays open beside the windows that asked for it.
class HelpViewer : public QDialog {
    Q_OBJECT
public:
    // Shows the topic file in the help window, creating the window when none is open.
    static void showTopic(QWidget* parent, const QString& file);

    explicit HelpViewer(QWidget* parent = nullptr);
    void setTopic(const QString& file);

private:
    void updateTitle();

    QTextBrowser* txtTopic;
    QPushButton* cmdBack;
    QPushButton* cmdForward;
    QPushButton* cmdContents;
    QPushButton* cmdClose;
};

} // namespace ui
