#pragma once

#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
#include "core/rules/RuleSettings.h"
#include "platform/text/Text.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace db {
class Database;
class Recordset;
} // namespace db

// The work of the add-count dialog that needs no window: the slide labels, the period proposal and
// checks, the values of a new count, its row, the recount pairing, and the completion of the slide's
// set. None of them asks the user anything: the dialog asks on what it read, then runs them again in
// the save's transaction on what the data file holds at that moment.
namespace counters {

// The name of a slide in slide lists and reports: its SlideID under USESLIDEID ("(slide 12)" when it
// has none), otherwise its number.
QString FormatSlideLabel(const QVariant& slideNo, const QVariant& slideId, bool useSlideId);

// --- Period number ---

struct PeriodProposal {
    qint32 lastPeriodNo = 1;         // WeekNo of the register's last count that is no recount
    QDate lastCountDate = text::EarliestDate; // DateCounted of the register's last count
    qint32 proposed = 1;             // lastPeriodNo + 1, or 1 for an empty register
    bool newYear = false;            // that count lies in another year than today
};
// From the register's rows (count-number order; not moved). A register of recounts only proposes 1.
PeriodProposal ProposePeriod(const db::Recordset& rows, const QDate& today);

// The period number is a whole number from 1 to 32767.
bool IsPeriodNumber(const QString& entry);

// The date of a typed entry with a two-digit year expanded; nothing when it is no date.
std::optional<QDate> EntryDate(const QString& entry);

// What the order and duplicate rules say of a new count against the counter's counts (count-number
// order): dated before the last count; within the last count's year, with ORDER off, numbered below
// the last plain count; or a duplicate of a count (ORDER off: the last one when the number equals the
// last plain count's; ORDER on: the last count with that number in that year).
struct PeriodCheck {
    enum class Verdict { Accepted, DateBeforeLast, NumberBelowLast, Duplicate };
    PeriodProposal period;
    Verdict verdict = Verdict::Accepted;
    QVariant duplicateCountNo; // CountNo of the count duplicated
    qint32 duplicateSlideNo = 0;
    // The counts read, so that a save sees whether another copy changed them since the check.
    qint32 counts = 0;
    QVariant lastCountNo;
    bool operator==(const PeriodCheck& other) const;
};
PeriodCheck CheckPeriod(const db::Recordset& rows, qint32 weekNo, const QDate& date, bool allowOutOfOrder,
                        const QDate& today);

// PROMPTPERIOD: a date more than that many weeks after the last count is questioned (0: never). An
// empty register (last count on the earliest date the program takes) is never questioned.
bool IsBeyondPromptPeriod(const QDate& lastCountDate, const QDate& date, int weeks);
QString PromptPeriodQuestion(int weeks);

// --- Values of the new count ---

struct CountEntry {
    QString counter;
    QString weekNo;
    qint32 slideNo = 0;
    QDate date;
    QString area, fields, fibres;
    int status = 0;          // 0, or 2 for a confirmed recount (the trainee bit is added on saving)
    bool trainee = false;    // g_CounterIsTrainee
    QVariant recountedSetNo; // SetNo of the recounted count; Null unless a recount was confirmed
};

struct CountValues {
    QString density, refN, refEsd, pv, total6, mean6;
    float pvPercent = 0;
    // The chosen slide when the values were worked out.
    qint16 nextSet = 0;
    qint32 nextCount = 0;
    QVariant slideType;
    qint16 referenceSetNo = 0;
    // The recounted count was judged against other reference values than this count will be.
    bool recountWarning = false;
    bool operator==(const CountValues& other) const = default;
};

// Works out the values of the new count: density, the reference set's n and ESD, PV, total6/Mean6
// over countRows (the counter's counts) and the four-month PV percentage. Reads the slide's row and
// its reference set's row by their keys. Throws on a failure (no slide, no reference set, an ESD
// of 0).
CountValues CalcCountValues(db::Database& database, const db::Recordset& countRows, const CountEntry& entry,
                            const core::RuleSettings& settings, const core::PvWarningLimits& limits);

// Whether the slide has the reference set its counts are judged against, with its Mean and ESD: a
// slide marked usable by hand (in the data grid) may have none. A slide that is not there at all is
// left to CalcCountValues, which throws.
bool HasReferenceSet(db::Database& database, qint32 slideNo, const core::RuleSettings& settings);
QString NoReferenceSetText(const QString& slideLabel);
// Why Add Count offers no slide: no reference slide of the rules is usable yet.
QString NoUsableSlideText(const QString& rulesName);

// Whether every value worked out for a count fits the Single column it is stored in: large counts can
// give a PV, or a rolling total of six PVs, beyond a Single.
bool AreCountValuesHeld(const CountValues& values);
QString ValuesTooLargeText();

// The texts of the recount warning (the program beeps and shows them, then goes on).
QString RecountWarningText();

// Adds the count to countRows (the counter's counts), with its set number when it takes
// one (core::IsLabReferenceCount). Returns the Status written (with the trainee bit).
int SaveCount(db::Recordset& countRows, const CountEntry& entry, const CountValues& values,
              const core::RuleSettings& settings);

// --- Duplicate counts and recount pairs ---

// The row of the register the new count duplicates: ORDER off the last row; ORDER on the last row
// with this period number in the year of the new date (the typed number is bound, never spliced).
// Empty when there is none.
QByteArray FindDuplicateCandidate(const db::Recordset& countRows, bool allowOutOfOrder, qint32 weekNo,
                                  int year);

// Marks the count with CountNo candidate as recounted (its Status, and under ECVALUE 2 its total6 and
// Mean6 emptied) and works the rolling values of every later row out again. Returns the candidate's
// SetNo. Written at once: the caller runs it inside the save's transaction, whose rollback undoes it.
QVariant PairRecount(db::Recordset& countRows, const QVariant& candidate, int counterRecountMode);

// --- Completion of the slide's set ---

enum class CompletionCase { A, B, C, D, E };

struct SetCompletion {
    bool completes = false;        // the count completes set values.nextSet
    bool computed = false;         // the set's statistics could be worked out (a density of the set
                                   // that is no number leaves the set to complete at the next count)
    core::SlideStatistics figures; // of the set's counts
    qint16 suitability = 0;        // 2 OK, 0 unsuitable
    int countsUsed = 0;
    float esdVariation = 0;
    CompletionCase completionCase = CompletionCase::A;
};

// What the count does to its slide's set: nothing but a step of NextCount while the set fills;
// otherwise the new set's values from the slide's latest counts (BuildCountQuery and the statistics
// of CalcSlideStatistics) and the case of the message. Runs after the count is stored, in the same
// transaction.
SetCompletion PrepareSetCompletion(db::Database& database, qint32 slideNo, const CountValues& values,
                                   const core::RuleSettings& settings);

CompletionCase ChooseCompletionCase(bool useLatestLRV, bool suitable, qint16 setNo, float esdVariation);
// The message of a completed set (lines joined by CR).
QString CompletionText(const SetCompletion& completion, const core::RuleSettings& settings);

// Writes the completion: the new SlideSets row, then the Slides row's NextCount, NextSet and Useable.
void WriteSetCompletion(db::Database& database, qint32 slideNo, const CountValues& values,
                        const SetCompletion& completion, int newCountStatus,
                        const core::RuleSettings& settings);

// The user's answer to case E: the completed set becomes unsuitable, with the comment that says why,
// and the slide is no longer offered.
void WithdrawSlide(db::Database& database, qint32 slideNo, qint16 setNo, float esdVariation);

// The sentence of the preview's PV percentage: "87.5% PV values within ±1.25 over 4 months".
QString PvPercentSentence(float percent, const QString& upvwl, const QString& lpvwl);

} // namespace counters
