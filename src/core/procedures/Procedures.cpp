/*
 * Supplies the entry checks, text box behaviour, rules list and F1 help that windows share. Date
 * checks pass the typed text through ExpandTwoDigitYear before parsing it, so they agree on what a
 * two-digit year means. A refused box gets its text selected, and the focus if it is enabled, so
 * that typing replaces the entry. The event filters are owned by the box or window they serve and
 * go away with it.
 */
#include "core/procedures/Procedures.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>
#include <limits>

namespace core {

namespace {
class EntrySelector : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            auto* box = static_cast<QLineEdit*>(watched);
            // The selection waits for the next turn of the event loop, because a mouse click that
            // gives the focus goes on to place the cursor and would undo it. Passing box as the
            // context drops the call if the box is destroyed first.
            QTimer::singleShot(0, box, [box] {
                // SelectAllText sets the focus, so without this test it would pull the focus back
                // from a box the user has already left.
                if (box->hasFocus())
                    SelectAllText(box);
            });
        }
        return false;
    }
};

class DigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString typed = key->text();
            // Backspace is named by its key because its text is a control character, which isPrint
            // does not count. Keys without printable text, such as the arrows and Tab, go through.
            const bool character =
                key->key() == Qt::Key_Backspace || (!typed.isEmpty() && typed[0].isPrint());
            const bool digit =
                typed.size() == 1 && typed[0] >= QLatin1Char('0') && typed[0] <= QLatin1Char('9');
            // Combinations with Ctrl or Alt pass, so that keyboard shortcuts still reach the box.
            if (character && !digit && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void AcceptDigitsOnly(QLineEdit* box) {
    box->installEventFilter(new DigitsOnly(box));
}

void SelectAllText(QLineEdit* box) {
    // A disabled box cannot take the focus, but its text is selected all the same.
    if (box->isEnabled())
        box->setFocus();
    box->setSelection(0, box->text().size());
}

void selectAllOnEntry(QLineEdit* box) {
    box->installEventFilter(new EntrySelector(box));
}

// Trims the caller's string in place and returns the date with its year written out, or an invalid
// QVariant when no year can be split off. p is the 1-based start of the year: "1/2/24" ends with p
// = 5, so "1/2/" is kept and 24 becomes 2024. Years 0 to 79 go to 2000 to 2079, and 80 to 99 to
// 1980 to 1999.
QVariant ExpandTwoDigitYear(QString& value) {
    value = text::trim(value);
    // The year is the run of digits before the last character, together with that character.
    qsizetype p = value.size();
    while (p >= 2 && value.at(p - 2).isDigit())
        --p;
    // The year must have something in front of it, so empty text and a bare "2024" are refused.
    if (p < 2)
        return {};
    const QString yearPart = value.mid(p - 1);
    if (yearPart.size() > 5)
        return {};
    // The scan above never looked at the last character, and isDigit also takes digits of other
    // scripts. Without this check "1/2/2x" would reach toInt, give 0 and come out as the year
    // 2000.
    for (const QChar c : yearPart)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    int year = yearPart.toInt();
    if (year > 32767)
        return {};
    if (year <= 79)
        year += 2000;
    else if (year <= 99)
        year += 1900;
    return value.left(p - 1) + text::general(double(year));
}

namespace {

bool isValidDateEntry(const QString& entry) {
    // A copy, because ExpandTwoDigitYear changes the string it is given.
    QString t = entry;
    const QVariant expanded = ExpandTwoDigitYear(t);
    return expanded.isValid() && text::isDate(expanded.toString());
}

bool isValidEntry(const QString& t, int kind) {
    switch (kind) {
    case Required:
        return !t.isEmpty();
    case Numeric:
        return text::isNumeric(t);
    case Date:
        return isValidDateEntry(t);
    case EmptyOrNumeric:
        return t.isEmpty() || text::isNumeric(t);
    case EmptyOrDate:
        return t.isEmpty() || isValidDateEntry(t);
    default:
        return true;
    }
}

void tellInvalidEntry() {
    ui::beep();
    ui::msgBox(QStringLiteral("Incomplete or invalid data entry"), ui::Buttons::OK, ui::Icon::Critical,
               QStringLiteral("Error"));
}

} // namespace

namespace {
bool isSingleAmount(const QString& entry, double least, bool leastIncluded) {
    if (!text::isNumeric(entry))
        return false;
    const double v = text::val(entry);
    return (leastIncluded ? v >= least : v > least) && text::isHeldBySingle(v);
}
} // namespace

bool IsDensityHeld(const QString& fibres, const QString& fields, const QString& area) {
    return text::isHeldBySingle(text::val(fibres) / text::val(fields) / text::val(area));
}

bool IsAboveZero(const QString& entry) {
    return isSingleAmount(entry, 0, false);
}

bool IsZeroOrMore(const QString& entry) {
    return isSingleAmount(entry, 0, true);
}

namespace {
std::optional<QDate> typedDate(const QString& typed) {
    QString t = typed;
    const QVariant expanded = ExpandTwoDigitYear(t);
    return expanded.isValid() ? text::parseDate(expanded.toString()) : std::optional<QDate>();
}
} // namespace

bool FutureDateAccepted(const QString& typed) {
    const std::optional<QDate> date = typedDate(typed);
    // Text that is no date passes without a question, as there is nothing to compare;
    // ValidateEntry is the check that refuses it. Today's date passes too.
    if (!date || *date <= ui::today())
        return true;
    ui::beep();
    // The second button, No, is the default, so a stray Enter does not accept the date.
    return ui::msgBox(QStringLiteral("Date entered is in the future. Is this correct?"), ui::Buttons::YesNo,
                      ui::Icon::Question, QStringLiteral("Warning"),
                      ui::DefaultButton::Second) == ui::Result::Yes;
}

bool IsBeforeEarliestDate(const QString& typed) {
    const std::optional<QDate> date = typedDate(typed);
    // The earliest date itself is still allowed, and text that is no date counts as not before it.
    return date && *date < text::EarliestDate;
}

QString EarliestDateMessage() {
    return QStringLiteral("The earliest date the program takes is ") + text::shortDate(text::EarliestDate);
}

bool EarliestDateAccepted(QLineEdit* box) {
    if (!IsBeforeEarliestDate(box->text()))
        return true;
    ui::beep();
    ui::msgBox(EarliestDateMessage() + QStringLiteral("  - data not saved.\rChange the date then try again."),
               ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    SelectAllText(box);
    return false;
}

bool DateEntryAccepted(QLineEdit* box) {
    if (FutureDateAccepted(box->text()))
        return true;
    SelectAllText(box);
    return false;
}

void RefuseEntry(QLineEdit* box) {
    tellInvalidEntry();
    SelectAllText(box);
}

bool ValidateEntry(QLineEdit* box, int kind) {
    if (isValidEntry(box->text(), kind))
        return true;
    RefuseEntry(box);
    return false;
}

bool AcceptPeriodRange(const PeriodRangeBoxes& range, EmptyEndPeriod emptyEnd) {
    // The box to correct gets the focus with its text selected, so that typing replaces it (the
    // focus may already be there, and then no focus event selects it).
    const auto refuse = [](const QString& message, QLineEdit* box) {
        ui::beep();
        ui::msgBox(message, ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Error"));
        SelectAllText(box);
        return false;
    };
    const double startPeriod = text::val(range.startPeriod->text());
    const double endPeriod = text::val(range.endPeriod->text());
    const double startYear = text::val(range.startYear->text());
    const double endYear = text::val(range.endYear->text());
    const bool endOpen = emptyEnd == EmptyEndPeriod::Open && text::trim(range.endPeriod->text()).isEmpty();
    // An end period below the start is wrong only within one year: 10 to 5 is refused for 2020 to
    // 2020 but accepted for 2020 to 2021.
    if (startPeriod < 1 || (!endOpen && endPeriod < startPeriod && startYear == endYear))
        return refuse(QStringLiteral("Invalid Start ") + g_CountLabel, range.startPeriod);
    // An end year before the start year is also reported against the start year, and that box gets
    // the focus.
    if (startYear < 1980 || endYear < startYear)
        return refuse(QStringLiteral("Invalid Start Year"), range.startYear);
    return true;
}

bool ValidateEntry(QComboBox* list, int kind) {
    // An editable list is checked by the text in its edit box, which need not match an item.
    // Otherwise having nothing selected counts as empty text.
    if (list->lineEdit())
        return ValidateEntry(list->lineEdit(), kind);
    if (isValidEntry(list->currentIndex() < 0 ? QString() : list->currentText(), kind))
        return true;
    tellInvalidEntry();
    if (list->isEnabled())
        list->setFocus();
    return false;
}

void FillRulesCombo(QComboBox* list) {
    {
        // Filling is not a choice of the user: the list's handler runs only for the selection below.
        const QSignalBlocker quiet(list);
        list->clear();
        const Outcome outcome = runSteps(place::FillRulesCombo, [&](Steps& step) {
            // Declared outside the steps so that the recordset is still open when the second step
            // reads it. If the first step is ignored, rules stays null and the list holds only
            // "(All)".
            std::shared_ptr<db::Database> database;
            std::unique_ptr<db::Recordset> rules;
            step([&] {
                database = db::Database::open(g_DatabasePath);
                rules = database->openRecordset(QStringLiteral("Select Name,Ref from Rules order by name"),
                                                db::OpenKind::Snapshot);
            });
            list->addItem(QStringLiteral("(All)"), 0);
            step([&] {
                for (; rules && !rules->eof(); rules->moveNext()) {
                    const QVariant name = rules->value(QStringLiteral("Name"));
                    if (!name.isNull())
                        list->addItem(name.toString(), rules->value(QStringLiteral("Ref")));
                }
            });
        });
        // Qt selects the first item added to an empty list. Clearing that here makes the selection
        // below a real change, so its signal is sent even for item 0.
        list->setCurrentIndex(-1);
        if (outcome.aborted)
            return;
    }
    // "(All)" carries 0 and comes first, so a default of 0 selects it. When no item matches, the
    // list stays without a selection.
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toInt() == g_DefaultRules) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

void setHelpContext(QWidget* w, int contextId) {
    w->setProperty(HelpContextProperty, contextId);
}

namespace {
// Watches the keys of every control of its window: the press of F1 is taken from the control (and
// from any shortcut), the release opens the window's help.
class HelpKey : public QObject {
public:
    // The filter sits on the application, so it sees keys whichever control has the focus,
    // including controls added later.
    explicit HelpKey(QWidget* window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Key events also pass through objects that are not widgets, such as the native window;
        // letting those go by keeps one key press from being handled twice.
        if (key->key() != Qt::Key_F1 || !widget || widget->window() != m_window)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver F1 as an ordinary key press instead of
            // running a shortcut bound to it.
            event->accept();
            return false;
        }
        // Holding the key down can send repeated releases; only the final one opens help.
        if (type == QEvent::KeyRelease && !key->isAutoRepeat())
            ShowContextHelp(m_window);
        return true;
    }

private:
    QWidget* m_window;
};
} // namespace

void AddHelpKey(QWidget* window) {
    new HelpKey(window);
}

void setWindowHelp(QWidget* window, int contextId) {
    setHelpContext(window, contextId);
    AddHelpKey(window);
}

void ShowContextHelp(QWidget* window) {
    try {
        // A missing property reads as 0. The focused control's own context wins over the window's
        // when it is above 0.
        int context = window->property(HelpContextProperty).toInt();
        if (QWidget* active = window->focusWidget()) {
            const int own = active->property(HelpContextProperty).toInt();
            if (own > 0)
                context = own;
        }
        if (!ui::showHelp(window, context))
            ui::showHelp(window, 100);
    } catch (...) {
        // Help never reports anything to the user.
    }
}

} // namespace core
