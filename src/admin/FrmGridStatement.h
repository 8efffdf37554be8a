#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace err {
class AppError;
}
namespace grid {
class DataControl;
}

// The statement window of the data grid. Mode RecordStatement: the typed query becomes the grid's record
// source. Mode ExecuteStatement: the typed statement runs against the data file and the grid reads its rows
// again; the statement is kept in g_SavedStatement and offered at the next Execute.
class FrmGridStatement : public QDialog {
    Q_OBJECT
public:
    FrmGridStatement(grid::DataControl* data, QWidget* parent = nullptr);

    QLabel* LblEnter = nullptr;
    QPlainTextEdit* TxtStatement = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    // Direction 0 loads the box from the statement's place of keeping, 1 keeps the box's text.
    void TransferGridStatement(QPlainTextEdit* box, int direction);
    // Mode RecordStatement and ExecuteStatement: true when the statement was taken.
    bool showRows(const QString& statement);
    bool execute(const QString& statement);
    void refuse(const err::AppError& error, int offset);

    grid::DataControl* m_data;
};
