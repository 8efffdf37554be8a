#pragma once

// What a user does to a window, done as the user does it: keys to the focused widget, clicks where the
// user sees a cell or a menu item. Shared by the tests that walk the program's windows.
#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QWidget>
#include <QtTest>

namespace user {

// The window comes to the front, as the one the user works in.
inline void activate(QWidget* window) {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Types into the window's focused widget, key by key, as the user does ("\r" is Enter): a key that opens
// an editor (a grid's cell) sends the next ones to that editor.
inline void typeKeys(QWidget* window, const QString& keys) {
    for (const QChar key : keys) {
        QWidget* focused = window->focusWidget() ? window->focusWidget() : window;
        if (key == QLatin1Char('\r'))
            QTest::keyClick(focused, Qt::Key_Return);
        else
            QTest::keyClicks(focused, QString(key));
        QCoreApplication::processEvents();
    }
}

// The index of the column of a grid whose caption is given; -1 when none has it.
inline int columnOf(QAbstractItemView* view, const QString& caption) {
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        if (view->model()->headerData(c, Qt::Horizontal).toString().simplified() == caption)
            return c;
    }
    return -1;
}

// Clicks a cell where the user sees it.
inline void clickCell(QAbstractItemView* view, int row, int column, Qt::MouseButton button = Qt::LeftButton) {
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), button, {}, view->visualRect(index).center());
    QCoreApplication::processEvents();
}

// Clicks an item of a window's pop-up menu once the menu is up; false when the menu did not come up or
// its item cannot be chosen.
inline bool clickPopupItem(QWidget* window, const char* menu, const char* item) {
    auto* popup = window->findChild<QMenu*>(QLatin1String(menu));
    if (!popup || !QTest::qWaitFor([popup] { return popup->isVisible(); }, 2000))
        return false;
    QAction* action = popup->findChild<QAction*>(QLatin1String(item));
    if (!action || !action->isEnabled() || !action->isVisible()) {
        popup->hide();
        return false;
    }
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
    QCoreApplication::processEvents();
    return true;
}

} // namespace user
