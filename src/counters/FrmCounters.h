#pragma once

#include "core/registers/Register.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace grid {
class BoundField;
class DataControl;
class DataGrid;
} // namespace grid

// The counters list "Counter Details": adds counters by their id, keeps their name, microscope number
// and trainee flag (bound to the list's current row) and retires them. A retired counter keeps its
// row with Current off, so its counts still name it.
class FrmCounters : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit FrmCounters(QWidget* parent = nullptr);

    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* TxtID = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* TxtName = nullptr;
    QCheckBox* chkTrainee = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* TxtMicNo = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdDelete = nullptr;
    QPushButton* CmdClose = nullptr;
    QCheckBox* chkShowDeleted = nullptr;

    void CmdAdd_Click();
    void CmdDelete_Click();
    // The question before a counter is retired, naming the row.
    static QString deleteQuestion(const db::Recordset& counter);

protected:
    void done(int result) override;

private:
    void buildControls();
    void Form_Load();
    void RefreshCounterList();
    void chkShowDeleted_Click();
    bool selectCounter(const QString& id);

    QList<grid::BoundField*> m_bound;
};
