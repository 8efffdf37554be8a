#pragma once

#include "core/rules/RecountLimits.h"

#include "core/windows/EntryDialog.h"

#include <QString>
#include <QVariant>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace grid {
class DataControl;
}

// What the add-recount dialog takes from the recount register that opens it: the register's data
// control, the chosen counting rules (name and Rules.Ref) and the chosen counter's id.
struct AddRecountOpener {
    grid::DataControl* data = nullptr;
    QString rulesName;
    QVariant rulesRef;
    QString counterId;
};

// The add-recount dialog: one recount of a routine sample (date, sample, original count and recount),
// judged against the confidence limits of the original count in a preview, and added to the recount
// register's rows. It works on the register's data control; after a save the register shows the new
// row.
class FrmAddRecount : public core::EntryDialog {
    Q_OBJECT
public:
    explicit FrmAddRecount(const AddRecountOpener& opener, QWidget* parent = nullptr);

    QLabel* lblDate = nullptr;
    QLineEdit* TxtDate = nullptr;
    QLabel* lblSampleID = nullptr;
    QLineEdit* txtSampleID = nullptr;
    QGroupBox* fraOriginal = nullptr;
    QComboBox* cmbAnalyst1 = nullptr;
    QLineEdit* txtFibres1 = nullptr;
    QLineEdit* txtFields1 = nullptr;
    QGroupBox* fraRecount = nullptr;
    QComboBox* cmbAnalyst2 = nullptr;
    QLineEdit* txtFibres2 = nullptr;
    QLineEdit* txtFields2 = nullptr;
    QPushButton* CmdOK = nullptr;
    QPushButton* CmdCancel = nullptr;

    void cmdOK_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void LoadRecountAnalysts();
    // Typed characters of the original analyst: any printable, letters upper case, at most four.
    bool cmbAnalyst1_KeyPress(QKeyEvent* key);
    void settleOriginalAnalyst();
    bool checkEntries();
    bool valuesHeld();
    bool previewAccepted();
    bool SaveRecount();

    grid::DataControl* m_data;
    AddRecountOpener m_opener;
    core::RecountValues m_values;
};
