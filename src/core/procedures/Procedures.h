#pragma once

#include <QString>
#include <QVariant>

class QLineEdit;
class QComboBox;
class QWidget;

// Small procedures that every window uses.
namespace core {

// Entry kinds of ValidateEntry.
enum EntryKind : int { Required = 0, Numeric = 1, Date = 2, EmptyOrNumeric = 3, EmptyOrDate = 4 };

// Gives the box the focus (when enabled) and selects its whole text.
void SelectAllText(QLineEdit* box);
// The box selects its whole text whenever it takes the focus, by Tab or by a click: after a click,
// once the click has placed the cursor, and only if the focus has not moved on by then.
void selectAllOnEntry(QLineEdit* box);

// Lets an entry box take digits only: a printable character other than 0-9, and Backspace, are
// dropped (text goes by selecting it and typing over it, or with Delete); Tab, Enter, Esc and
// shortcuts pass on as usual.
void AcceptDigitsOnly(QLineEdit* box);

// Expands a two-digit year at the end of a date text (0-79 -> 20xx, 80-99 -> 19xx). The text is
// trimmed of spaces in place; returns Null (invalid QVariant) when it has no recognisable year.
QVariant ExpandTwoDigitYear(QString& text);

// Entry checks of the count dialogs for the amounts stored in Single columns (area, fields, fibres):
// a number that such a column holds, above 0 or not below 0.
bool IsAboveZero(const QString& entry);
bool IsZeroOrMore(const QString& entry);
// The density fibres / fields / area of a count's amounts, already checked, is held by the Single it is
// stored in.
bool IsDensityHeld(const QString& fibres, const QString& fields, const QString& area);

// A count dated after today would stop every later count (none may be dated before it): a typed date
// after today is asked about, "Date entered is in the future. Is this correct?" with Yes and No. True
// for a date up to today (or a text that is no date) and on Yes.
bool FutureDateAccepted(const QString& typedDate);
// The same for the date in a box: on No the box gets the focus with its text selected.
bool DateEntryAccepted(QLineEdit* box);

// A date before the earliest the program takes (text::EarliestDate) is refused with that reason:
// "The earliest date the program takes is 01/01/1900". True for a date from then on (or a text that is
// no date, which ValidateEntry refuses); otherwise beeps, says so, and selects the box's text.
bool EarliestDateAccepted(QLineEdit* box);
// The reason itself, for a window that shows it its own way.
bool IsBeforeEarliestDate(const QString& typedDate);
QString EarliestDateMessage();

// Refuses a box's entry: beeps, shows "Incomplete or invalid data entry", focuses the box and selects
// its text.
void RefuseEntry(QLineEdit* box);
// Checks a box's entry by kind; on a wrong entry beeps, shows "Incomplete or invalid data entry",
// focuses the box and selects its text, and returns false.
bool ValidateEntry(QLineEdit* box, int kind);
// The same check for a list: an editable list by its typed text, a drop-down list by the text of its
// chosen entry (none chosen reads as empty). A refused list gets the focus.
bool ValidateEntry(QComboBox* list, int kind);

// The boxes of a range of count periods, from a period of a year to a period of a year.
struct PeriodRangeBoxes {
    QLineEdit* startPeriod;
    QLineEdit* endPeriod;
    QLineEdit* startYear;
    QLineEdit* endYear;
};
// Whether an empty end period leaves the range open (no end period to come after the start).
enum class EmptyEndPeriod { Checked, Open };
// Checks the typed range: the start period is at least 1 and, within one year, not after the end
// period; the start year is 1980 or later and not after the end year. A wrong range is refused with
// a beep and a message naming the start period or the start year, whose box then gets the focus
// with its whole text selected.
bool AcceptPeriodRange(const PeriodRangeBoxes& range, EmptyEndPeriod emptyEnd);

// Fills a counting-rules list with "(All)" (item data 0) and the rules by name (item data Ref) from
// the data file at g_DatabasePath, then selects the entry of g_DefaultRules (the list's own
// selection handler runs), or none when it is not listed.
void FillRulesCombo(QComboBox* list);

// Help context ids are kept on widgets in this dynamic property (int).
inline constexpr const char* HelpContextProperty = "helpContextId";
void setHelpContext(QWidget* w, int contextId);
// Gives a window the F1 key: F1, acted on at its release, opens the help (ShowContextHelp) wherever
// the focus is in the window, since an entry box, list or grid with the focus would otherwise keep
// the key to itself.
void AddHelpKey(QWidget* window);
// The window's help context and its F1 key.
void setWindowHelp(QWidget* window, int contextId);
// Opens the help topic of the window's focused control (when it has a context id above 0), else of
// the window; falls back to topic 100 when the topic is missing.
void ShowContextHelp(QWidget* window);

} // namespace core
