#pragma once

#include "platform/db/Recordset.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

namespace slides {
// Opens the test slide list modally over parent and releases it when it closes.
void showTestSlides(QWidget* parent);
} // namespace slides

// The list of test slides of one counting rules. Data1 (the list, standing on the selected test
// slide) is what the test slide set window, the comment editor and the printing window work on while
// the list stays open underneath them.
class FrmTestSlides : public QDialog {
    Q_OBJECT
public:
    explicit FrmTestSlides(QWidget* parent = nullptr);
    ~FrmTestSlides() override;

    QLabel* Label6 = nullptr;
    QComboBox* cmbRules = nullptr;
    QLabel* Label1 = nullptr;
    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdView = nullptr;
    QPushButton* CmdPrint = nullptr;
    QPushButton* CmdDelete = nullptr;
    QPushButton* CmdComment = nullptr;
    QPushButton* CmdClose = nullptr;

    void CmdAdd_Click();
    void CmdView_Click();
    void CmdComment_Click();
    void CmdDelete_Click();
    void CmdPrint_Click();
    void cmdClose_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void buildGrid();
    void Form_Load();
    void cmbRules_Click();
    void Table1_RowColChange();
    void Table1_UnboundColumnFetch(const db::Bookmark& bookmark, int col, QVariant& value);
    void Table1_DblClick();
    void openSetWindow(const QString& mode);
    QVariant currentValue(const QString& field) const;

    bool m_loading = false;
};
