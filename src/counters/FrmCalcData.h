#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// The preview of a new count: its density, the slide's reference values, the PV, Mean6 and the
// four-month PV percentage, coloured against the limits, filled in by the add-count dialog before it
// shows the preview. Cancel (also Esc and the close box) sets g_ModalFlag, and the count is not saved.
class FrmCalcData : public QDialog {
    Q_OBJECT
public:
    explicit FrmCalcData(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QGroupBox* Frame1 = nullptr; // "Density"
    QLabel* LblDensity = nullptr;
    QGroupBox* Frame2 = nullptr; // "Reference Values"
    QLabel* LblN = nullptr;
    QLabel* LblESD = nullptr;
    QGroupBox* Frame3 = nullptr; // "Performance Values"
    QLabel* LblPV = nullptr;
    QLabel* LblMean6 = nullptr;
    QLabel* lblPvPercent = nullptr;
    QLabel* shpRed = nullptr;
    QLabel* shpYellow = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();
    void reject() override;

private:
    void buildControls();
};
