#pragma once

#include "core/rules/RuleSettings.h"
#include "reports/ReportDocument.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace db {
class Database;
}

// The record sheet of one slide ("REF" a reference slide, "TEST" a test slide): its sets one after
// another, each as its oldest counts up to the set's size, the set's reference values on the row of
// the count that completes it.
namespace reports {

struct SlideSheetRequest {
    QString kind; // "REF" or "TEST"
    std::shared_ptr<db::Database> database;
    qint32 slideNo = 0;
    // The slide's own size of its initial set (Slides.InitialCounts, "REF" only); Null or 0 stands for
    // the setting.
    QVariant initialCounts;
    // INITIALCOUNTS (the initial set's size), RECOUNTPERIOD (every later set's size) and the
    // lab-reference exclusions of the counts.
    core::RuleSettings rules;
    HeadingDetails heading;
};

// Builds the sheet into tx1.
Build PrintSlideReport(doc::Document& tx1, const SlideSheetRequest& request, BuildMonitor& monitor);

// The column header of the slide sheet; returns its lower table.
int WriteSlideTableHeader(doc::Document& tx1);

// The suitability cell of a set's limit row: "8.5% OK", "23.1% XXXX", "Incomplete", or empty.
QString SlideSuitabilityText(const QVariant& suitability, const QVariant& suitPC);

} // namespace reports
