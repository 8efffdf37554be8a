#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace grid {

class DataControl;

// The navigation bar of a data control: buttons to the first, previous, next and last record around
// the control's caption. A move stops at the first and the last record; grids bound to the control
// follow it.
class DataNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DataNavigator(QWidget* parent = nullptr);

    void setDataSource(DataControl* data);
    // Asked before every move; false keeps the current record (a grid whose cell entry was refused).
    std::function<bool()> BeforeMove;

    QToolButton* cmdFirst = nullptr;
    QToolButton* cmdPrevious = nullptr;
    QToolButton* cmdNext = nullptr;
    QToolButton* cmdLast = nullptr;
    QLabel* lblCaption = nullptr;

    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();

private:
    void go(const std::function<void()>& step);
    void showState();

    DataControl* m_data = nullptr;
};

} // namespace grid
