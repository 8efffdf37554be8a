#pragma once

#include "platform/ui/TestDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QtTest>

// A date before the earliest the program takes, typed over what an entry dialog's date box held, and
// OK clicked: the program refuses the date for that reason in one critical message with a beep, opens
// no window (no preview), and puts the focus back on the date box with the date selected, to be typed
// over. Whether anything was stored is the caller's to check.
inline void verifyDateBeforeTheEarliestIsRefused(ui::TestDriver& driver, QLineEdit* dateBox,
                                                 QAbstractButton* ok, const QString& date) {
    const qsizetype messagesBefore = driver.messages.size();
    const int beepsBefore = driver.beeps;
    const QStringList windowsBefore = driver.modalShown;
    dateBox->setFocus();
    dateBox->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), date);
    driver.answer(ui::Result::OK);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(driver.messages.size(), messagesBefore + 1);
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("The earliest date the program takes is 01/01/1900  - data "
                            "not saved.\rChange the date then try again."));
    QCOMPARE(driver.messages.last().icon, ui::Icon::Critical);
    QCOMPARE(driver.beeps, beepsBefore + 1);
    QCOMPARE(QApplication::focusWidget(), dateBox);
    QCOMPARE(dateBox->selectedText(), date);
    QCOMPARE(driver.modalShown, windowsBefore);
}
