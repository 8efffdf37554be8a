#pragma once

#include "slides/SlideSetLogic.h"

#include <QDialog>
#include <QVariant>
#include <memory>

enum class Mode;

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace db {
class Database;
class Recordset;
} // namespace db

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

// The set window of a slide: the initial set of counts of a new slide, or one stored set of a slide,
// with its reference, counting rules, density type, count grid, figures and comment.
//
// The reference variant ("Slide Set Data") works for the reference slide bank on its two data
// controls: slides (the bank's slide list, standing on the slide) and sets (the slide's sets,
// standing on the set). The test variant ("Test Slide Data", FrmTestSlideData) works on the test
// slide list's data control and reads the slide's set itself; it can move a suitable slide into the
// bank. g_Mode Add enters a new slide, any other mode opens the current one. The opener shows the
// window through ui::showModal; the window loads when it is made.
//
// The count grid's handlers are in FrmSlideDataGrid.cpp, the figures in FrmSlideDataStatistics.cpp,
// and OK, Cancel, closing and the move into the bank in FrmSlideDataSave.cpp.
class FrmSlideData : public QDialog {
    Q_OBJECT
public:
    FrmSlideData(slides::Variant variant, grid::DataControl* slides, grid::DataControl* sets,
                 QWidget* parent = nullptr);
    ~FrmSlideData() override;

    slides::Variant variant() const { return m_variant; }

    // Controls (absent ones of a variant stay null).
    QLabel* Label1 = nullptr;
    QLabel* lblSlideNo = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lblSetNo = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* TxtRef = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cmbRules = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* optLow = nullptr;
    QRadioButton* optMedium = nullptr;
    QRadioButton* optHigh = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    grid::DataGrid* Table1 = nullptr;
    QFrame* Panel3D2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* LblMean = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* LblESD = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* LblSD = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* LblSuitability = nullptr;
    QPushButton* CmdComment = nullptr;
    QPushButton* cmdCloseSet = nullptr;
    QPushButton* CmdAddToRef = nullptr;
    QPlainTextEdit* txtComment = nullptr;

    // Handlers. cmdOK_Click answers whether the window saved and closed.
    bool cmdOK_Click();
    void cmdCancel_Click();
    void cmdCloseSet_Click();
    void CmdComment_Click();
    void CmdAddToRef_Click();

    // The grid's cells (what the count grid reads and writes).
    QVariant ReadGridCell(int row, int column) const;
    bool WriteGridCell(int row, int column, const QVariant& value);
    int setRowCount() const { return static_cast<int>(m_rows.size()); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool isTest() const { return m_variant == slides::Variant::Test; }
    db::Recordset* slideRow() const;
    db::Recordset* setRow() const;
    std::shared_ptr<db::Database> database() const;

    void buildControls();
    void buildGrid();
    QWidget* buildStatisticsPanel();
    void connectHandlers();

    void Form_Load();
    void fillRules();
    void FillCounterList();
    void LoadSlideSet();
    void loadStoredSlide();
    void LoadSetCounts();
    void loadStoredFigures();
    void lockSet();
    void selectRules(const QVariant& rules);
    void setSlideTypeOption(const QVariant& slideType);
    void placeStatisticsPanel(int leftPixels);
    void showCommentWeight();

    void OptLow_Click(bool on);
    void OptMedium_Click(bool on);
    void OptHigh_Click(bool on);
    void OptionClicked(qint16 slideType, bool on);
    void cmbRules_Click();
    void TxtRef_Change();
    void txtComment_Change();
    void markChanged() { m_formChanged = true; }

    void Table1_BeforeColEdit(int column, bool& cancel);
    void Table1_BeforeColUpdate(int column, bool& cancel);
    void Table1_PostEvent(int number);
    void Table1_AfterColUpdate(int column);
    void Table1_RowColChange(int lastRow, int lastColumn);
    void setDensityLock();

    void CalcRowDensity();
    void CalcSetStatistics();
    void askDensityType(float mean);
    void ShowSetStatistics();

    bool settleOpenCell();
    void showSetAsStoredNow();
    bool rereadSlide();
    bool checkBeforeSave();
    bool isReferenceTaken();
    bool ValidateBankSlideId();
    bool saveSet();
    void refreshOpener(qint16 slideNo);
    void showReferenceMessage(const QString& message, bool selectText);
    bool Form_QueryUnload();
    void unloadSelf(int result);

    slides::Variant m_variant;
    grid::DataControl* m_slides;
    grid::DataControl* m_sets;
    std::unique_ptr<db::Recordset> m_testSet; // the test window reads its slide's set itself
    Mode m_mode;

    qint16 m_slideNoValue = 0;
    qint16 m_setNo = 0;
    QVariant m_slideType = 0;
    slides::SetFigures m_figures;
    bool m_figuresComputed = false; // computed in this opening (the test window shows their decimals)
    slides::CountRows m_rows;
    // What the window read of a stored slide, to tell at a save what another copy changed meanwhile,
    // and the rows and entries as read, to tell what the user typed since.
    slides::SetEntries entries() const;
    void showEntries(const slides::SetEntries& entries, const slides::SetEntries& now);
    slides::SetAsRead m_asRead;
    slides::CountRows m_rowsAsRead;
    slides::SetEntries m_entriesAsRead;
    qint32 m_initialCountsValue = 0;
    qint16 m_pendingBankSlideNo = 0;
    bool m_closeSetPending = false;
    bool m_storeUnfilledRows = true; // false once the set was read again after another copy's save
    bool m_densityTypeChecked = false;
    bool m_formChanged = false;
    bool m_commentChanged = false;
    bool m_refChanged = false;
    bool m_closingBySelf = false;
};

// The set window of a test slide.
class FrmTestSlideData : public FrmSlideData {
    Q_OBJECT
public:
    explicit FrmTestSlideData(grid::DataControl* testSlides, QWidget* parent = nullptr)
        : FrmSlideData(slides::Variant::Test, testSlides, nullptr, parent) {}
};
