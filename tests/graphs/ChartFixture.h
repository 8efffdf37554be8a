#pragma once

#include "core/globals.h"
#include "platform/canvas/Surface.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"

#include "support/Prototype.h"
#include <QDate>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

// A data file with one counter's counts and trend counts, and the registers' data controls over it
// with the registers' own queries, as the graph window finds them.
class ChartData {
public:
    ChartData() {
        path = dir.filePath(QStringLiteral("chart.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        g_DataFolder = dir.path() + QLatin1Char('/');
        for (int type = 0; type < 3; ++type)
            database->execute(QStringLiteral("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules) "
                                             "VALUES (?, ?, ?, 1)"),
                              {type + 1, QStringLiteral("S%1").arg(type + 1), type});
    }

    // A count of counter "AB" on slide 2 (medium density) unless told otherwise.
    void count(int week, const QDate& date, const QVariant& pv, const QVariant& mean6 = {},
               const QVariant& status = {}, int slide = 2, const QString& counter = QStringLiteral("AB")) {
        database->execute(
            QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, "
                           "PV, Mean6, Status) VALUES (?, 1, ?, ?, ?, ?, ?, ?)"),
            {slide, counter, week, date, pv, mean6, status});
    }
    // A trend count of counter "AB" in scheme 1 under rules 1.
    void trend(int countNo, const QDate& date, const QVariant& pv, const QVariant& mean6 = {}) {
        database->execute(
            QStringLiteral("INSERT INTO TrendData (Counter, Scheme, Rules, WeekNo, DateCounted, PV, "
                           "Mean6) VALUES ('AB', 1, 1, ?, ?, ?, ?)"),
            {countNo, date, pv, mean6});
    }

    // The counter register's rows of counter "AB" under rules 1, in count order.
    grid::DataControl& counterRegister() {
        counts.setDatabaseName(path);
        counts.setRecordSource(
            QStringLiteral(
                "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides on "
                "countdata.slideno=Slides.slideno where (setno is null or setno>0) and counter=? "
                "and rules=1 order by countno"),
            {QStringLiteral("AB")});
        counts.refresh();
        return counts;
    }
    // The trend register's rows of counter "AB" in scheme 1 under rules 1.
    grid::DataControl& trendRegister() {
        trends.setDatabaseName(path);
        trends.setRecordSource(
            QStringLiteral("Select * from TrendData where counter=? and scheme=1 and Rules=1 "
                           "order by countno"),
            {QStringLiteral("AB")});
        trends.refresh();
        return trends;
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
    grid::DataControl counts;
    grid::DataControl trends;
};

// The calls of a recording that match.
inline canvas::Recording callsWhere(const canvas::Recording& rec,
                                    const std::function<bool(const canvas::Call&)>& keep) {
    canvas::Recording out;
    std::copy_if(rec.begin(), rec.end(), std::back_inserter(out), keep);
    return out;
}

inline canvas::Recording ofOp(const canvas::Recording& rec, canvas::Call::Op op) {
    return callsWhere(rec, [op](const canvas::Call& c) { return c.op == op; });
}

// The first text call of that text; a default call (empty text) when there is none.
inline canvas::Call textCall(const canvas::Recording& rec, const QString& text) {
    for (const canvas::Call& c : rec) {
        if (c.op == canvas::Call::Op::Text && c.text == text)
            return c;
    }
    return {};
}

inline QStringList texts(const canvas::Recording& rec) {
    QStringList out;
    for (const canvas::Call& c : rec) {
        if (c.op == canvas::Call::Op::Text)
            out.append(c.text);
    }
    return out;
}
