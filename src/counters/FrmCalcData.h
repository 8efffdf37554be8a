#pragma once

#include "core/windows/EntryDialog.h"

class QGroupBox;
class QLabel;
class QPushButton;

// The preview of a new count: its density, the slide's reference values, the PV, Mean6 and the
// four-month PV percentage, coloured against the limits, filled in by the add-count dialog before it
// shows the preview. After Cancel (also Esc and the close box) the count is not saved.
class FrmCalcData : public core::EntryDialog {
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

private:
    void buildControls();
};
