#pragma once

#include <QDialog>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace grid {
class DataControl;
class DataGrid;
class DataNavigator;
} // namespace grid

namespace admin {
// Opens the data grid modally over parent (behind the password, which the caller asked for) and
// releases it when it closes. Throws when the data file cannot be opened.
void showDataGrid(QWidget* parent);
} // namespace admin

// The raw view of the data file: any table, or the rows of a query, in a grid whose cells are edited
// in place; a typed statement can be run against the file and the rows shown exported as CSV. None of
// it passes through the counting rules, so closing the window advises the audit.
class Frmdatagrid : public QDialog {
    Q_OBJECT
public:
    explicit Frmdatagrid(QWidget* parent = nullptr);
    ~Frmdatagrid() override;

    QMenuBar* menuBar = nullptr;
    QMenu* MnuFile = nullptr;
    QAction* MnuFileExit = nullptr;
    QAction* MnuTable = nullptr;
    QMenu* mnuData = nullptr;
    QAction* MnuSql = nullptr;
    QAction* MnuExecute = nullptr;
    QAction* mnuDataExport = nullptr;
    QWidget* client = nullptr; // the window's inner area, below the menu bar
    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;
    grid::DataNavigator* Data1Bar = nullptr;

    void MnuFileExit_Click();
    void MnuTable_Click();
    void MnuSql_Click();
    void MnuExecute_Click();
    void mnuDataExport_Click();
    // Fits the grid and the navigation bar to the inner height.
    void Form_Resize();

    // Every closing, by Exit, the close box or Esc, passes the audit advice.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void fitColumns();
    void openStatement(const QString& mode);
};
