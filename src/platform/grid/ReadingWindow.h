#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace grid {

// Shown while a data control reads a large result into its temporary store: what it is doing and
// Cancel. Cancel, Esc and the close box only ask the reading to stop; the control closes the window
// when the reading is over.
class ReadingWindow : public QDialog {
    Q_OBJECT
public:
    explicit ReadingWindow(QWidget* parent);
    bool cancelled() const { return m_cancelled; }

    QLabel* lblInfo = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_cancelled = false;
};

} // namespace grid
