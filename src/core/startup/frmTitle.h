#pragma once

#include <QPixmap>
#include <QWidget>

class QFrame;
class QLabel;

namespace core {
// The program's picture (splash, about box, window icon), drawn at the given side length in pixels.
QPixmap programPicture(int side);
} // namespace core

// The splash window: shown without waiting while the main window runs its start-up sequence, and
// closed by the main window's first activation.
class frmTitle : public QWidget {
    Q_OBJECT
public:
    explicit frmTitle(QWidget* parent = nullptr);

    QFrame* Shape1 = nullptr;
    QFrame* Shape2 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* LblCompany = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;

    void Form_Load();

private:
    void buildControls();
};
