#pragma once

#include "platform/text/Text.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace db {
class Recordset;
}

// One count on a slide of an external proficiency scheme (a trend count): its values, the order and
// duplicate rules of its count number, and how it is stored. The rows are those of the trend
// register: one counter's counts of one scheme under one set of counting rules, in entry order.
namespace recount_trend {

// The trend register's rows: one counter's counts of one scheme under one set of rules, in entry
// order. The counter id and both keys are bound.
struct TrendQuery {
    QString sql;
    QVariantList params;
};
TrendQuery TrendListQuery(const QString& counter, const QVariant& schemeRef, const QVariant& rulesRef);

// What the user typed for a trend count, as typed.
struct TrendEntry {
    QString countNo;
    QString slideId;
    QString dateCounted;
    QString area;
    QString fields;
    QString fibres;
    QString refDensity;
};

// The values of a trend count as they are shown and stored: density, ESD, total6 and Mean6 with two
// decimals ("0.00"), the PV signed ("+0.00;-0.00"). total6 and Mean6 are empty without a full window.
struct TrendValues {
    QString density;
    QString esd;
    QString pv;
    QString total6;
    QString mean6;
};

// All values of a new trend count: the ESD of its own density (core::TrendEsdText) and the PV
// (D − R) / E of its two-decimal density D and ESD E against the reference density R exactly as typed
// (core::PerformanceValueOf). rows are the register's earlier rows (not moved; null or empty for
// the first count); the rolling mean takes this count and the five nearest earlier rows that ECVALUE
// (counterRecountMode) lets in. A field count or area of 0, or 0 fibres (an ESD of 0), throws error 11.
TrendValues CalcTrendValues(const TrendEntry& entry, const db::Recordset* rows, int counterRecountMode);

// The register's last count, against which a new one is checked: count number 1 and the earliest date the
// program takes without rows. A last row without a date (edited away) checks no date.
struct LastTrendCount {
    bool any = false;
    int countNo = 1;
    QDate date = text::EarliestDate;
};
LastTrendCount LastTrendCountOf(const db::Recordset* rows);

// The count number proposed for a new count: 1 for the first count or for a new year, else the last
// number + 1.
QString ProposedCountNo(const LastTrendCount& last, bool newYear);

// Whether the dialog asks to start the numbers again at 1: the last count is dated in another year.
bool AsksForNewYear(const LastTrendCount& last, const QDate& today);

// How a new count's date and number stand against the register's rows.
enum class TrendOrder {
    Accepted,
    DateBeforeLast,  // dated before the last count
    NumberBelowLast, // ORDER off, same year: below the last count number
    DuplicateNumber, // the number is already taken in that year
};

// The date may equal the last count's date. The count number is tested only when the date lies in
// the year of the last count: with ORDER off it must be above the last number (gaps allowed); with
// ORDER on (allowOutOfOrder) it must not be the number of a row dated in the same year. The search
// binds the number and the year.
TrendOrder CheckTrendOrder(const LastTrendCount& last, const QDate& date, int countNo, bool allowOutOfOrder,
                           const db::Recordset* rows);

// The date of a typed date text, its two-digit year expanded; nullopt when it is not a date.
std::optional<QDate> TypedDate(const QString& text);

// Adds the count as a new row through rows (a cursor over TrendData: the register's clone). Mean6 is
// written only when it was worked out; CountNo, Status and Comment are left to the data file. A
// failure leaves no half-written row and is thrown.
void SaveTrendCount(db::Recordset& rows, const TrendEntry& entry, const TrendValues& values,
                    const QString& counter, const QVariant& schemeRef, const QVariant& rulesRef);

} // namespace recount_trend
