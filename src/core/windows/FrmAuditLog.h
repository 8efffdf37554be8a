#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The audit log in a read-only window of the program's own, for a computer where no desktop program
// opens it: the newest lines in view when it opens, Ctrl+F to the Find box, Enter or F3 to the next
// place that holds the text (from the top again after the last), F1 to its help topic.
class FrmAuditLog : public QDialog {
    Q_OBJECT
public:
    // The text of the log file, its line ends read as the program reads them.
    FrmAuditLog(const QString& logPath, const QString& text, QWidget* parent = nullptr);

    QPlainTextEdit* txtLog = nullptr;
    QLabel* lblFind = nullptr;
    QLineEdit* txtFind = nullptr;
    QPushButton* cmdFindNext = nullptr;
    QPushButton* cmdClose = nullptr;
    QLabel* lblFound = nullptr;

    void cmdFindNext_Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
};

// Shows the audit log at logPath in FrmAuditLog, modally. False, with the reason, when the file cannot
// be read.
bool ShowAuditLog(const QString& logPath, QWidget* parent, QString* reason);
