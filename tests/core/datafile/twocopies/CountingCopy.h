#pragma once

// One copy of the program counting on a data file as a laboratory does: the counter register of AB
// under the rules ERM stays open, and each count goes through Add Count, its checks, its questions
// and its preview. The test and the other copy it starts both count through this.

#include "core/globals.h"
#include "counters/FrmAddCount.h"
#include "counters/FrmCalcData.h"
#include "platform/db/Database.h"
#include "platform/grid/DataControl.h"
#include "platform/ui/TestDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace twocopies {

inline const QString RegisterQuery = QStringLiteral(
    "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides on "
    "countdata.slideno=Slides.slideno where (setno is null or setno>0) and counter=? and rules=1 "
    "order by countno");

// Counter AB and slides 3 and 4 of the rules ERM, each with its reference set.
inline void addCounterAndSlides(db::Database& database) {
    database.execute(
        QStringLiteral("INSERT INTO Counters (id, Name, Current, Trainee) VALUES ('AB', 'Ann', 1, 0)"));
    database.execute(
        QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, Useable, NextSet, "
                       "NextCount) VALUES (3, 'A7', 1, 1, 1, 2, 1), (4, 'B2', 1, 1, 1, 2, 1)"));
    database.execute(
        QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, Suitability, SuitPC) "
                       "VALUES (3, 1, 120, 4.6, 1, 2, 10), (4, 1, 100, 4, 1, 2, 10)"));
}

// The day both copies count on (the counts of the tests lie in the days before).
inline const QDateTime CountingDay(QDate(2021, 3, 20), QTime(9, 0));

inline void settingsOfALab() {
    g_CountLabel = QStringLiteral("Week");
    g_CounterRecountMode = 2;
    g_LabRecountMode = 2;
    g_RecountPeriod = 3;
    g_CountsPerSet = 3;
    g_UseLatestLRV = true;
    g_UPVWL = QStringLiteral("1.25");
    g_LPVWL = QStringLiteral("-1.25");
    g_LowSuitLimit = g_MediumSuitLimit = g_HighSuitLimit = 50.0;
    g_Mode = Mode::Add;
}

struct Added {
    bool added = false;
    QStringList messages; // every message shown, in order
};

class CountingCopy {
public:
    CountingCopy(const QString& path, ui::TestDriver& driver) : m_driver(driver) {
        m_data.setDatabase(db::Database::open(path));
        m_data.setRecordSource(RegisterQuery, {QStringLiteral("AB")});
        m_data.refresh();
    }

    // What a new Add Count proposes.
    QString proposal() {
        FrmAddCount dialog(opener());
        return dialog.TxtWeekNo->text();
    }

    // Types a count into a new Add Count and presses OK. answers go to the messages in turn; each
    // preview runs onPreview (which may wait) and is accepted.
    Added add(const QString& week, const QString& slide, const QString& date, const QString& fibres,
              const QList<ui::Result>& answers, const std::function<void(FrmCalcData*)>& onPreview = {}) {
        const qsizetype before = m_driver.messages.size();
        for (ui::Result answer : answers)
            m_driver.answer(answer);
        m_driver.onModal(QStringLiteral("FrmCalcData"), [onPreview](QDialog* d) {
            auto* preview = static_cast<FrmCalcData*>(d);
            if (onPreview)
                onPreview(preview);
            preview->cmdOK->click();
        });
        FrmAddCount dialog(opener());
        // The week goes in as typed (an edit of the box, not the proposal): it stays whatever
        // another copy saves.
        dialog.TxtWeekNo->selectAll();
        dialog.TxtWeekNo->insert(week);
        dialog.CmbSlideNo->setCurrentIndex(dialog.CmbSlideNo->findText(slide));
        dialog.TxtDateCounted->setText(date);
        dialog.TxtArea->setText(QStringLiteral("0.00785"));
        dialog.TxtFields->setText(QStringLiteral("100"));
        dialog.TxtFibres->setText(fibres);
        dialog.cmdOK->click();
        Added result;
        result.added = dialog.result() == QDialog::Accepted;
        for (qsizetype i = before; i < m_driver.messages.size(); ++i)
            result.messages << m_driver.messages[i].text;
        return result;
    }

private:
    AddCountOpener opener() { return {&m_data, QStringLiteral("ERM"), 1, QStringLiteral("AB")}; }

    ui::TestDriver& m_driver;
    grid::DataControl m_data;
};

} // namespace twocopies
