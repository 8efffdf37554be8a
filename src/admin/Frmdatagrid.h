#pragma once

#include "core/registers/Register.h"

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
// System > Data Grid, after the password was accepted: opens the data grid modally over parent and
// releases it when it closes. A failure while it loads (the data file cannot be opened) goes to the
// command's error prompt; Retry loads it again.
void showDataGrid(QWidget* parent);
} // namespace admin

// The raw view of the data file: any table, or the rows of a query, in a grid whose cells are edited
// in place; a typed statement can be run against the file and the rows shown exported as CSV. None of
// it passes through the counting rules, so closing the window advises the audit.
class Frmdatagrid : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit Frmdatagrid(QWidget* parent = nullptr);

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void fitColumns();
    void openStatement(Mode mode);
};
