#pragma once

#include "graphs/PerformanceChart.h"

#include <QDialog>
#include <QTimer>
#include <memory>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace canvas {
class ImageSurface;
class PictureBox;
} // namespace canvas
namespace db {
class Recordset;
}
namespace grid {
class DataControl;
}

namespace graphs {

// The rows the chart plots, taken from the register's data control: a clone of its recordset, or for
// a counter chart with out-of-order counts allowed, its record source read afresh sorted by year,
// period and count number.
std::unique_ptr<db::Recordset> GraphDataSet(grid::DataControl& registerData, core::GraphKind kind,
                                            bool allowOutOfOrder);

// Registers the graph window as the window the registers' Graph command opens, with their request.
void registerWindows();

} // namespace graphs

// The graph window: the control chart of the register's counts, redrawn whenever the window changes
// size, with the commands to choose the points, print, copy and save the chart.
class FrmGraph : public QDialog {
    Q_OBJECT
public:
    // The chart of the request; request.data must be set.
    explicit FrmGraph(const core::GraphRequest& request, QWidget* parent = nullptr);
    ~FrmGraph() override;

    QMenuBar* menuBar = nullptr;
    QMenu* mnuGraph = nullptr;
    QAction* MnuGraphPoints = nullptr;
    QAction* MnuGraphRefresh = nullptr;
    QAction* mnuhyphen1 = nullptr;
    QAction* MnuGraphPrint = nullptr;
    QAction* mnuprnbitmap = nullptr;
    QAction* mnuPrintSetup = nullptr;
    QAction* mnuHyphen2 = nullptr;
    QAction* mnuGraphCopy = nullptr;
    QAction* mnuGraphSave = nullptr;
    QAction* MnuGraphsep = nullptr;
    QAction* MnuGraphClose = nullptr;
    canvas::PictureBox* pic1 = nullptr;

    void MnuGraphPoints_Click();
    void MnuGraphRefresh_Click();
    void MnuGraphPrint_Click();
    void mnuprnbitmap_Click();
    void mnuPrintSetup_Click();
    void mnuGraphCopy_Click();
    void mnuGraphSave_Click();
    void MnuGraphClose_Click();

    // The chart as drawn on screen is redrawn at once (tests; the window does it after resizing).
    void Form_Resize();
    // Prints the chart over the range drawn on screen, for the print window, whose progress it shows
    // and whose Cancel (stop) it heeds.
    void PrintChart(ui::PrintProgress& progress, const std::function<bool()>& stop);
    // The off-screen picture of copy, save and bitmap printing.
    canvas::ImageSurface& pic2() { return *m_pic2; }
    db::Recordset* dataSet() const { return m_data.get(); }

protected:
private:
    void buildMenu();
    void Form_Load();
    void SaveGraphImage();
    // The chart drawn into the off-screen picture; false when the drawing failed.
    bool drawPicture();
    graphs::ChartSettings chartSettings() const;

    const core::GraphRequest m_request;
    grid::DataControl& m_register;
    std::unique_ptr<db::Recordset> m_data;
    std::unique_ptr<canvas::ImageSurface> m_pic2;
    QTimer m_redraw;
    // A drawing is under way (its messages and prompts let events through): another waits for it.
    bool m_drawing = false;
    bool m_resizedWhileDrawing = false;
};
