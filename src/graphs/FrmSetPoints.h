#pragma once

#include "core/registers/GraphRequest.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The point range dialog: the first and last period and year of the counts the chart plots. OK checks
// the range and stores each changed bound in its range value and in the settings file.
class FrmSetPoints : public QDialog {
    Q_OBJECT
public:
    // The periods are named as the chart of kind names them.
    explicit FrmSetPoints(QWidget* parent = nullptr, core::GraphKind kind = core::GraphKind::CounterPerformance);

    QFrame* Frame1 = nullptr;
    QLabel* lblStart = nullptr;
    QLineEdit* txtWeekStart = nullptr;
    QLineEdit* txtYearStart = nullptr;
    QLabel* lblEnd = nullptr;
    QLineEdit* txtWeekEnd = nullptr;
    QLineEdit* txtYearEnd = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void Form_Load();
    const core::GraphKind m_kind;
    QLineEdit* entryBox(const QString& name, int left, int top, int width);
    QLabel* label(const QString& caption, int left, int top, int width, QWidget* buddy, bool right);
};
