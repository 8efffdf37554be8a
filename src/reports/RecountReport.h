#pragma once

#include "reports/ReportDocument.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace db {
class Recordset;
}

// The record sheet of the recount register: landscape, its own heading, one row per recount the
// register shows (all, or those of a date range), the recount's cells light red when it lies outside
// its confidence limits.
namespace reports {

struct RecountSheetRequest {
    const db::Recordset* rows = nullptr; // the register's recounts; read through a clone
    bool selectedDates = false;
    QDate from; // the range covers From at 00:00 to To at 23:59, both included
    QDate to;
    QVariant company;        // G1
    QString rulesName;       // the rules the register shows
    bool allCounters = true; // the register's counter list at "(All)"
    QString counterName;     // the counter the register shows otherwise
};

Build PrintRecountRegister(doc::Document& tx1, const RecountSheetRequest& request, BuildMonitor& monitor);

// Turns the page to A4 landscape and writes the register's heading. False on Abort.
bool WriteRecountHeading(doc::Document& tx1, const RecountSheetRequest& request);

// The recount sheet's column header; returns its lower table.
int WriteRecountTableHeader(doc::Document& tx1);

} // namespace reports
