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

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void updateTitle();
    // Makes the help window a member of the owner's family, so that a modal owner does not block it.
    void joinFamilyOf(QWidget* owner);

    QTextBrowser* txtTopic;
    QPushButton* cmdBack;
    QPushButton* cmdForward;
    QPushButton* cmdContents;
    QPushButton* cmdClose;
};

} // namespace ui
