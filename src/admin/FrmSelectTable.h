#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace grid {
class DataControl;
}

// The table chooser of the data grid: in mode "T" it lists the tables of the data file, and OK
// (or a double click) shows the chosen table in the grid's data control.
class FrmSelectTable : public QDialog {
    Q_OBJECT
public:
    FrmSelectTable(grid::DataControl* data, QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();

    grid::DataControl* m_data;
    bool m_pressing = false; // a mouse press on the list is being handled
};
