/*
 * Opens a program's windows over a small data file and measures what they show. A test fills the
 * file, registers a handler in ui::TestDriver for each window it expects, then triggers the menu
 * action that brings the window up; the handler runs while the window is open, inspects it, works
 * it and closes it. LayoutCheck does the measuring and adds lines to a list that TestLayout
 * gathers in m_problems, and the test fails if that list is not empty. Handlers have to be
 * registered before the command that opens their window.
 */
#include "app/ProgramWindows.h"
#include "core/datafile/DataFileOps.h"
#include "core/globals.h"
#include "core/registers/Register.h"
#include "core/startup/FrmMain.h"
#include "core/settings/Settings.h"
#include "platform/db/Database.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"

#include "support/Prototype.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <functional>
#include <memory>

// Every window of the program, opened through its command over a small data file, at the default
// font and at a 12-point application font: each label, button, check box, option, tab, frame caption
// and column heading shows its whole text, no control lies over another, and none is cut by the
// edge of what holds it. LUMENO_LAYOUT_SHOTS=<folder> keeps a picture of each window looked at.
namespace {

// A caption as shown: "&&" is one '&', a single '&' marks the access letter and is not drawn.
QString shown(const QString& caption) {
    // Skips a '&' and copies the character after it unseen, so "&File" gives "File" and "A && B"
    // gives "A & B". A '&' at the very end has nothing after it and is kept as it stands.
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

// Captions may hold line breaks, and horizontalAdvance would measure such a text as one long line.
// Each line is measured alone and the widest counts; an empty text gives 0.
int widestLine(const QFontMetrics& fm, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Looks only at ancestors, so the tool bar itself gives false. checkOverlaps therefore tests for a
// QToolBar separately.
bool insideToolBar(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QToolBar*>(p))
            return true;
    }
    return false;
}

// Widgets drawn by a compound control itself (a combo box's line edit, a table's scroll bars).
bool partOfCompound(const QWidget* w) {
    // The walk begins at the parent, so a combo box or table is not part of itself and is still
    // checked. It stops at the window, which is never tested.
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractItemView*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QTabBar*>(p))
            return true;
    }
    return false;
}

// A control the user reads or works; plain frames and panels only hold them.
bool isControl(const QWidget* w) {
    // A label with neither text nor frame draws nothing that could be covered, so it does not
    // count as a control. An empty label with a frame does, since its box is visible.
    if (qobject_cast<const QLabel*>(w))
        return !static_cast<const QLabel*>(w)->text().isEmpty() ||
               static_cast<const QLabel*>(w)->frameWidth() > 0;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTabBar*>(w);
}

// Measures one window as it stands now and appends a line per problem to the caller's list. It
// keeps references only, so the window and the list must outlive it. Nothing in the window is
// changed, so it can be run again after a tab or a state has changed.
class LayoutCheck {
public:
    LayoutCheck(QWidget* window, QStringList& problems) : m_window(window), m_problems(problems) {}

    void run() {
        // isVisibleTo asks whether a widget would show if the window did, which leaves out the
        // controls of tab pages not in front. To have those checked, the caller must switch the
        // page and look again.
        for (QWidget* w : m_window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(m_window) || partOfCompound(w) || insideToolBar(w))
                continue;
            checkText(w);
            checkInsideParent(w);
        }
        for (QWidget* parent : m_window->findChildren<QWidget*>())
            checkOverlaps(parent);
        // findChildren returns descendants only, so controls placed straight on the window need
        // this extra call.
        checkOverlaps(m_window);
        for (auto* table : m_window->findChildren<QTableView*>()) {
            if (table->isVisibleTo(m_window)) {
                checkTable(table);
                checkColumnsShown(table);
            }
        }
    }

private:
    // Gives a problem line its place, such as "FrmCounters.TxtName", or "FrmCounters.QLabel" when
    // the widget has no object name. Two unnamed labels of a window therefore share one name.
    QString name(const QWidget* w) const {
        return m_window->objectName() + QLatin1Char('.') +
               (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                          : w->objectName());
    }
    // The one way into the problem list. look() drops equal lines, so the text should carry enough
    // detail to tell two problems apart.
    void fail(const QWidget* w, const QString& what) { m_problems << name(w) + QStringLiteral(": ") + what; }
    void tooNarrow(const QWidget* w, const QString& text, int needed, int has) {
        fail(w, QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(has));
    }

    // Works out the width each kind of control needs for its text and compares it with the width
    // it has. Each kind is handled in a block of its own that returns, and a widget of no listed
    // kind passes without a check. Margins and indicator sizes come from the widget's own style,
    // so the sums follow the style in use.
    void checkText(QWidget* w) {
        const QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Rich text would be measured with its tags, and a label showing a picture has no text
            // to fit, so both are left out.
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText ||
                (label->pixmap().cacheKey() != 0 && !label->pixmap().isNull()))
                return;
            const QString text = shown(label->text());
            const QRect box = label->contentsRect();
            // contentsRect already excludes the frame, so only margin and indent are added. A
            // negative indent means Qt picks one itself, and it is counted as 0 here.
            const int margins = 2 * label->margin() + (label->indent() >= 0 ? label->indent() : 0);
            // A wrapping label cannot be too narrow in the same sense: it grows downwards instead.
            // The height it wants at its present width is compared with the height it has, so a
            // text wrapping to three lines in a box two lines high is reported.
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    fail(w, QStringLiteral("\"%1\" wraps to %2 px high, has %3")
                                .arg(text)
                                .arg(needed)
                                .arg(label->height()));
                return;
            }
            const int needed = widestLine(label->fontMetrics(), text) + margins;
            if (needed > box.width())
                tooNarrow(w, text, needed, box.width());
            return;
        }
        // Indicator, gap and text are added up. With a 13 px indicator, a 6 px gap and a text of
        // 80 px, the box must be at least 99 px wide.
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            const int needed = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
                               box->fontMetrics().horizontalAdvance(shown(box->text()));
            if (needed > box->width())
                tooNarrow(w, shown(box->text()), needed, box->width());
            return;
        }
        // The same sum as for a check box, but with the style's own metrics for exclusive
        // indicators, which may differ.
        if (auto* option = qobject_cast<QRadioButton*>(w)) {
            const int needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
                               option->fontMetrics().horizontalAdvance(shown(option->text()));
            if (needed > option->width())
                tooNarrow(w, shown(option->text()), needed, option->width());
            return;
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            if (button->text().isEmpty())
                return;
            // The frame counts on both sides, and an icon adds its width and a 4 px gap. Buttons
            // with an icon alone have left already, as there is no text to cut.
            const int needed = button->fontMetrics().horizontalAdvance(shown(button->text())) +
                               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) +
                               (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            if (needed > button->width())
                tooNarrow(w, shown(button->text()), needed, button->width());
            return;
        }
        if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            if (frame->title().isEmpty())
                return;
            const int needed = frame->fontMetrics().horizontalAdvance(shown(frame->title())) + 16;
            if (needed > frame->width())
                tooNarrow(w, shown(frame->title()), needed, frame->width());
            return;
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            const int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, w);
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect at = tabs->tabRect(i);
                const int needed = tabs->fontMetrics().horizontalAdvance(shown(tabs->tabText(i))) + space;
                // QRect::right() is left + width - 1, so a tab ending on the bar's last pixel
                // passes and one reaching a pixel further is reported as cut off. Both cases use
                // the same message, so for a cut tab the width needed can be smaller than the
                // width it has.
                if (needed > at.width() || at.right() >= tabs->width())
                    tooNarrow(w, shown(tabs->tabText(i)), needed, at.width());
            }
            return;
        }
        if (auto* box = qobject_cast<QLineEdit*>(w)) {
            // A box the program fills (a date, a year, a number) shows what it holds.
            if (box->text().isEmpty() || box->text().size() > 12)
                return;
            const QMargins m = box->textMargins();
            const int needed = box->fontMetrics().horizontalAdvance(box->text()) + 2 * 2 + m.left() +
                               m.right() + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
            if (needed > box->width())
                tooNarrow(w, box->text(), needed, box->width());
        }
    }

    // Controls are cut by the edge of the frame or window that holds them.
    void checkInsideParent(QWidget* w) {
        // geometry() is in the parent's coordinates and rect() starts at 0,0, so the two compare
        // directly. In a parent 200 px wide, a control at x 150 with width 60 ends at pixel 209,
        // beyond 199, and is reported. Tab bars are exempt here; checkText looks at their tabs one
        // by one.
        QWidget* parent = w->parentWidget();
        if (!parent || !isControl(w) || qobject_cast<QTabBar*>(w))
            return;
        if (!parent->rect().contains(w->geometry()))
            fail(w, QStringLiteral("lies outside %1 (%2,%3 %4x%5 in %6x%7)")
                        .arg(parent->objectName())
                        .arg(w->x())
                        .arg(w->y())
                        .arg(w->width())
                        .arg(w->height())
                        .arg(parent->width())
                        .arg(parent->height()));
    }

    void checkOverlaps(QWidget* parent) {
        // Looks at one parent's direct children, because only siblings share a coordinate system.
        // Overlaps between controls held by different panels are not found. The window itself is
        // let through without the visibility test.
        if (partOfCompound(parent) || insideToolBar(parent) || qobject_cast<QToolBar*>(parent) ||
            (parent != m_window && !parent->isVisibleTo(m_window)))
            return;
        QList<QWidget*> controls;
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Child dialogs are windows with positions on the screen, so comparing them with
            // controls would mean nothing.
            if (w && !w->isWindow() && w->isVisibleTo(m_window) && isControl(w))
                controls << w;
        }
        for (int i = 0; i < controls.size(); ++i) {
            // Starting at i + 1 takes each pair once and never a control with itself. Controls
            // that only touch do not intersect: one covering x 0 to 49 and one starting at 50 are
            // fine.
            for (int j = i + 1; j < controls.size(); ++j) {
                if (controls[i]->geometry().intersects(controls[j]->geometry()))
                    fail(controls[i], QStringLiteral("overlaps %1").arg(name(controls[j])));
            }
        }
    }

    // Compares each visible column's width with its heading and with the cells of the first 20
    // rows. A problem further down is not seen, so test data with wide values must stand near the
    // top.
    void checkTable(QTableView* table) {
        QHeaderView* header = table->horizontalHeader();
        QAbstractItemModel* model = table->model();
        if (!model)
            return;
        const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // A heading is drawn bold while the current row highlights its section.
        QFont bold = header->font();
        // Measuring in bold takes the wider case, so a heading that fits here also fits when it is
        // not highlighted.
        bold.setBold(true);
        const QFontMetrics headingMetrics(bold);
        // One pixel is added to the style's focus margin and the result doubled for the two sides:
        // a margin of 2 gives (2 + 1) * 2 = 6 px.
        const int cellMargin =
            2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        for (int col = 0; col < model->columnCount(); ++col) {
            if (table->isColumnHidden(col))
                continue;
            const int width = table->columnWidth(col);
            // With the header hidden, no heading can be cut, but the cells below are still
            // measured.
            if (header->isVisibleTo(m_window)) {
                const QString caption = model->headerData(col, Qt::Horizontal).toString();
                const int needed = widestLine(headingMetrics, caption) + margin;
                if (!caption.isEmpty() && needed > width)
                    fail(table, QStringLiteral("heading \"%1\" needs %2 px, column has %3")
                                    .arg(caption)
                                    .arg(needed)
                                    .arg(width));
            }
            for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
                const QString text = model->index(row, col).data().toString();
                const int needed = table->fontMetrics().horizontalAdvance(text) + cellMargin;
                // Cells with line breaks or more than 50 characters are free text and need not fit
                // their column.
                if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) && text.size() <= 50 &&
                    needed > width)
                    fail(table, QStringLiteral("cell \"%1\" of \"%2\" needs %3 px, column has %4")
                                    .arg(text, model->headerData(col, Qt::Horizontal).toString())
                                    .arg(needed)
                                    .arg(width));
            }
        }
    }

    // A register opens wide enough to show all its columns side by side, unless it would then be
    // wider than the screen.
    void checkColumnsShown(QTableView* table) {
        // The check holds for these windows alone, matched by object name. A window renamed or
        // added without an entry here is passed over without a message.
        static const QStringList registers = {QStringLiteral("FrmCountData"), QStringLiteral("FrmRecountData"),
                                              QStringLiteral("frmTrendAnalysis"), QStringLiteral("FrmRefSlides"),
                                              QStringLiteral("FrmTestSlides")};
        if (!registers.contains(m_window->objectName()))
            return;
        // length() is the sum of the column widths and the viewport is the room left beside row
        // headings and scroll bar. With columns of 1300 px in a 1000 px viewport, a 1050 px window
        // on a 1920 px screen is reported; a window already as wide as the screen is not.
        const int columns = table->horizontalHeader()->length();
        const int shown = table->viewport()->width();
        const QRect screen = m_window->screen()->availableGeometry();
        if (columns > shown && m_window->frameGeometry().width() < screen.width())
            fail(table, QStringLiteral("columns need %1 px, the grid shows %2 (window %3 px, screen %4)")
                            .arg(columns)
                            .arg(shown)
                            .arg(m_window->width())
                            .arg(screen.width()));
    }

    QWidget* m_window;
    QStringList& m_problems;
};

// Gives a slide name of exactly 30 characters: 1 becomes "REF-01-ASBESTOS-CHRYSOTILE-LAB". With a
// two-digit number left(30) cuts nothing; from 100 on it would drop the last letter.
QString slideId(int n) {
    return QStringLiteral("REF-%1-ASBESTOS-CHRYSOTILE-LAB").arg(n, 2, 10, QLatin1Char('0')).left(30);
}

} // namespace

// Holds the state of one test run: the temporary folder, the test driver and the problems found so
// far. init() builds these anew before every test function and data row, and cleanup() takes
// folder and driver down again, so no row sees another's files, settings or messages.
class TestLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Answers for the user: it runs the handler registered for a modal window and records the
    // messages, the windows and the help calls. Code that asks it must run between init() and
    // cleanup().
    std::unique_ptr<ui::TestDriver> m_ui;
    // Lines from look() and pressHelpEverywhere(), kept until the end of the run so that one
    // failure does not hide the others.
    QStringList m_problems;
    // Starts each layout line and each picture name, so results from the two fonts stay apart.
    QString m_fontName;
    QFont m_defaultFont;
    // Number of pictures taken so far per window name. It numbers the files, so a window looked at
    // twice gives "default-frmOptions-0.png" and then "-1.png".
    QHash<QString, int> m_shots;
    // Chooses what onWindow does with an open window: F1 in its controls when true, the layout
    // check when false.
    bool m_pressHelp = false;

    // Looks at the window once per font: each problem once, a picture when asked for.
    void look(QWidget* window) {
        // Pending layout and resize events have to be handled first, or the controls would be
        // measured at sizes they are about to lose.
        QCoreApplication::processEvents();
        const QString shots = qEnvironmentVariable("LUMENO_LAYOUT_SHOTS");
        if (!shots.isEmpty())
            window->grab().save(QStringLiteral("%1/%2-%3-%4.png")
                                    .arg(shots, m_fontName, window->objectName())
                                    .arg(m_shots[window->objectName()]++));
        QStringList found;
        LayoutCheck(window, found).run();
        for (const QString& p : std::as_const(found)) {
            const QString line = m_fontName + QStringLiteral(": ") + p;
            if (!m_problems.contains(line))
                m_problems << line;
        }
    }

    // F1 with the focus in each kind of control the window has: the help opens every time. The
    // splash, about, print and audit windows have no help.
    void pressHelpEverywhere(QDialog* window) {
        static const QStringList withoutHelp = {QStringLiteral("frmTitle"), QStringLiteral("frmAbout"),
                                                QStringLiteral("FrmPrint"), QStringLiteral("frmAudit")};
        if (withoutHelp.contains(window->objectName()))
            return;
        // Without an active window setFocus gives no keyboard focus and F1 would go nowhere. This
        // is entered as a problem, so the test cannot pass by having tried nothing.
        if (!QTest::qWaitForWindowActive(window)) {
            m_problems << window->objectName() + QStringLiteral(": not active, F1 not tried");
            return;
        }
        // One test per kind of control. The line edit inside a combo box is kept out of the first
        // kind, since the combo box has an entry of its own.
        const QList<std::function<bool(QWidget*)>> kinds = {
            [](QWidget* w) { return qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()); },
            [](QWidget* w) { return qobject_cast<QComboBox*>(w) != nullptr; },
            [](QWidget* w) { return qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w); },
            [](QWidget* w) { return qobject_cast<QAbstractItemView*>(w) != nullptr; },
            [](QWidget* w) { return qobject_cast<QPushButton*>(w) != nullptr; },
        };
        for (const auto& isKind : kinds) {
            for (QWidget* control : window->findChildren<QWidget*>()) {
                if (!isKind(control) || !control->isVisibleTo(window) || !control->isEnabled() ||
                    control->focusPolicy() == Qt::NoFocus)
                    continue;
                control->setFocus();
                QCoreApplication::processEvents();
                // The widget that really has the focus gets the key, as it would from the
                // keyboard; this may be an inner part of the control. If the focus did not land in
                // this window, the next control of the kind is tried.
                QWidget* focused = QApplication::focusWidget();
                if (!focused || focused->window() != window)
                    continue;
                // Only the growth of the list counts, so opening the same help page twice is seen
                // as two successes.
                const qsizetype before = m_ui->helpShown.size();
                QTest::keyClick(focused, Qt::Key_F1);
                if (m_ui->helpShown.size() == before)
                    m_problems << QStringLiteral("%1.%2: F1 opened no help")
                                      .arg(window->objectName(), control->objectName().isEmpty()
                                                                     ? QString::fromLatin1(control->metaObject()->className())
                                                                     : control->objectName());
                // One control per kind is enough. A kind with no visible, enabled, focusable
                // control in the window is passed over without a problem.
                break;
            }
        }
    }

    // The handler of a window: look at it, work it, close it.
    void onWindow(const QString& name, std::function<void(QDialog*)> work = {}) {
        // The inspection comes before the work, so a window is seen as it opens. The work may
        // register and open further windows, whose handlers run inside this one. Work is captured
        // by value because the handler runs long after onWindow has returned.
        m_ui->onModal(name, [this, work](QDialog* window) {
            if (m_pressHelp)
                pressHelpEverywhere(window);
            else
                look(window);
            if (work)
                work(window);
            // The work may have closed the window already, for instance by pressing its OK button.
            // One still open must be rejected, or the command that opened it would not return.
            if (window->isVisible())
                window->reject();
        });
    }

    // Returns null when there is no such child of type T, after a warning that names it. Callers
    // that use the result directly count on the name being right.
    template <class T> static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QLatin1String(name));
        if (!c)
            qWarning("no %s in %s", name, qPrintable(w->objectName()));
        return c;
    }
    // Tries a line edit first and then an editable combo box, so a call need not know which of
    // them the window uses. Only when both fail does child() print its warning.
    static void setText(QWidget* w, const char* name, const QString& text) {
        if (auto* box = w->findChild<QLineEdit*>(QLatin1String(name)))
            box->setText(text);
        else if (auto* list = child<QComboBox>(w, name))
            list->setEditText(text);
    }
    static void click(QWidget* w, const char* name) {
        if (auto* b = child<QAbstractButton>(w, name))
            b->click();
    }
    static void command(QDialog* window, const QString& key) {
        // The cast is not checked at run time, so this may be called only for windows derived from
        // core::RegisterWindow.
        static_cast<core::RegisterWindow*>(window)->runCommand(key);
    }

    void buildDataFile(const QString& path) {
        // Starts from a copy of the prototype data file and adds rows chosen for the width of
        // their values rather than for their meaning. Shortening a text or a number here makes the
        // layout test weaker without making it fail.
        copyPrototypeOrStop(path);
        auto database = db::Database::open(path);
        const auto run = [&](const char* sql, const QVariantList& params) {
            database->execute(QString::fromLatin1(sql), params);
        };
        run("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES (?, ?, ?, 0, 1)",
            {QStringLiteral("ABCD"), QStringLiteral("Alexandra Bartholomew-Carrington"),
             QStringLiteral("MIC-0042")});
        // Three slides, with SlideType 0, 1 and 2, each with a first set whose mean is a multiple
        // of 123.456, so 246.912 for slide 2.
        for (int slide = 1; slide <= 3; ++slide) {
            run("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable, NextSet, "
                "NextCount) VALUES (?, ?, ?, 1, 30, 1, 2, 1)",
                {slide, slideId(slide), slide - 1});
            run("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability) "
                "VALUES (?, 1, ?, 12.345, 4.567, 8.8, 2)",
                {slide, 123.456 * slide});
        }
        // The longest texts of the set list: a wide unsuitable set, an incomplete one.
        run("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability) "
            "VALUES (1, 2, 2345.68, 469.36, 2345.68, 100, 0)",
            {});
        run("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability) "
            "VALUES (1, 3, 2345.68, 469.36, 2345.68, -1, 1)",
            {});
        run("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable, NextSet, "
            "NextCount) VALUES (-1, 'TEST-SLIDE-WITH-A-LONG-NAME-01', 3, 1, 30, 1, 1, 1)",
            {});
        // Every other count holds the longest values its columns show: a PV of -10.00, a rolling mean
        // of 10.56, a four-month percentage of 100.0, four-figure densities.
        for (int week = 1; week <= 8; ++week) {
            // Even weeks get the wide values and odd weeks ordinary ones. Slides take turns
            // through (week % 3) + 1, so weeks 1, 2 and 3 use slides 2, 3 and 1, and the dates run
            // from 8 January to 26 February 2024. Both value lists must keep the order of the
            // question marks.
            const bool widest = week % 2 == 0;
            run("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, Area, NoOfFields, "
                "Fibres, Density, n, ESD, PV, total6, Mean6, pvpercent, Status, MicNo) VALUES "
                "(?, 1, 'ABCD', ?, ?, 0.00785, 100, ?, ?, ?, ?, ?, ?, ?, ?, 1, 'MIC-0042')",
                widest ? QVariantList{(week % 3) + 1, week, QDate(2024, 1, 1).addDays(7 * week), 1841.5,
                                      2345.6789, 2345.68, 469.36, -10.0, 63.33, 10.56, 100.0}
                       : QVariantList{(week % 3) + 1, week, QDate(2024, 1, 1).addDays(7 * week), 212.5,
                                      270.7006, 265.4321, 25.4321, -1.23, -3.45, -0.5678, 87.5});
        }
        for (int i = 1; i <= 3; ++i)
            run("INSERT INTO Recounts (Date, SampleID, Analyst1, Fibres1, Fields1, Analyst2, Fibres2, "
                "Fields2, NormFibres, LowerCL, UpperCL, Status, Rules) VALUES (?, ?, 'XYZQ', 1000.5, 1000, "
                "'ABCD', 1092.5, 1000, 1092.5, 936.88, 1067.89, 1, 1)",
                {QDate(2024, 2, i), QStringLiteral("SAMPLE-2024-000%1-LONG-ID").arg(i)});
        for (int i = 1; i <= 3; ++i)
            run("INSERT INTO TrendData (DateCounted, SlideID, Counter, Fibres, NoOfFields, Area, Density, "
                "RefDensity, ESD, PV, Status, Scheme, Mean6, WeekNo, Rules) VALUES (?, 'RICE-2024-01', "
                "'ABCD', 1841.5, 1000, 0.00785, 2345.68, 2345.68, 469.36, -10, 0, 1, 10.56, ?, 1)",
                {QDate(2024, 3, i), i});
        run("UPDATE Schemes SET Description = ? WHERE Ref = 1",
            {QStringLiteral("Regular Inter-laboratory Counting Exchanges, UK")});
        // Closed here, so the main window opens a finished file that no other connection holds.
        database->close();
    }

    void openMenu(FrmMain& main, const char* name) {
        // A missing or disabled item fails the test and names the item. QVERIFY2 returns from this
        // helper only, so the caller goes on to the next command. trigger() runs the command at
        // once and comes back when it is done, so handlers must be in place before the call.
        QAction* item = main.findChild<QAction*>(QLatin1String(name));
        QVERIFY2(item && item->isEnabled(), name);
        item->trigger();
    }

private slots:
    void initTestCase() {
        // Taken before any test sets a larger font, as cleanup() and openEveryWindow() both go
        // back to it.
        m_defaultFont = QApplication::font();
        app::registerProgramWindows();
    }

    void init() {
        resetGlobals();
        m_problems.clear();
        m_shots.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        // Settings go to the temporary folder, so a run neither reads nor alters those of the user
        // and each test begins without any.
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(build::binFolder());
        ui::setHelpFolder(build::binFolder() + QStringLiteral("/help"));
        m_ui = std::make_unique<ui::TestDriver>();
        // A fixed clock keeps dates shown in the windows the same on every run. It lies after all
        // the counts that buildDataFile writes.
        m_ui->setNow(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
    }

    void cleanup() {
        // Runs after a failed test too, so the 12-point font never reaches the next one.
        m_ui.reset();
        m_dir.reset();
        QApplication::setFont(m_defaultFont);
    }

    void everyTextFitsItsControl_data() {
        QTest::addColumn<int>("points");
        // 0 stands for the default font: openEveryWindow then sets no font at all.
        QTest::newRow("default font") << 0;
        QTest::newRow("12 pt") << 12;
    }

    void everyTextFitsItsControl() {
        QFETCH(int, points);
        // The single problems have been printed by the time this returns; the check below only
        // gives the verdict.
        openEveryWindow(points);
        QVERIFY2(m_problems.isEmpty(), "texts that do not fit their controls, or controls over others");
    }

    // F1 opens the help wherever the focus is: in an entry box, a list, a check box or option, a grid
    // and on a button, in every window that has one.
    void f1OpensHelpFromEveryKindOfControl() {
        // The same tour of windows as the layout test, with F1 in place of the measuring inside
        // onWindow.
        m_pressHelp = true;
        openEveryWindow(0);
        m_pressHelp = false;
        QVERIFY2(m_problems.isEmpty(), "windows where F1 opened no help");
    }

private:
    void openEveryWindow(int points) {
        m_fontName = points == 0 ? QStringLiteral("default") : QStringLiteral("%1pt").arg(points);
        if (points > 0) {
            // Set before any window is created, so they are all laid out with it. Copying the
            // default font keeps its family and changes the size alone.
            QFont font = m_defaultFont;
            font.setPointSize(points);
            QApplication::setFont(font);
        }
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        // The order counts: the file must be filled before the main window opens it, and the
        // limits are loaded once it is in use.
        buildDataFile(path);
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        main.show();
        look(&main);

        // Password gate, comment editor, print window: wherever they come up.
        onWindow(QStringLiteral("FrmPassword"), [](QDialog* w) { click(w, "cmdOK"); });
        onWindow(QStringLiteral("FrmComments"));
        m_ui->printerInstalled = false;
        onWindow(QStringLiteral("FrmPrint"));
        onWindow(QStringLiteral("FrmGraph"), [this](QDialog* graph) {
            // Registered from within the graph's handler, just before the action that asks for it.
            onWindow(QStringLiteral("FrmSetPoints"));
            graph->findChild<QAction*>(QStringLiteral("MnuGraphPoints"))->trigger();
        });
        onWindow(QStringLiteral("FrmDataPrint"), [](QDialog* w) { click(w, "OptSelected"); });
        onWindow(QStringLiteral("FrmRecDataPrint"), [](QDialog* w) { click(w, "OptSelected"); });

        // Reference slides: a slide's sets, a new slide, the printout.
        onWindow(QStringLiteral("FrmRefSlides"), [this](QDialog* w) {
            onWindow(QStringLiteral("FrmSlideData"));
            command(w, QStringLiteral("Add"));
            command(w, QStringLiteral("View"));
            command(w, QStringLiteral("Comments"));
        });
        openMenu(main, "MnuDataSlides");

        onWindow(QStringLiteral("FrmTestSlides"), [this](QDialog* w) {
            onWindow(QStringLiteral("FrmTestSlideData"));
            command(w, QStringLiteral("Add"));
            command(w, QStringLiteral("View"));
        });
        openMenu(main, "MnuDataTestSlides");

        // Counter performance: add a count as far as its preview, the graph, the print range.
        onWindow(QStringLiteral("FrmCountData"), [this](QDialog* w) {
            onWindow(QStringLiteral("FrmCalcData"));
            onWindow(QStringLiteral("FrmAddCount"), [](QDialog* add) {
                // Weeks 1 to 8 are in the data file, so 9 is the next free one. FrmCalcData,
                // registered above without work, is looked at and then rejected.
                setText(add, "TxtWeekNo", QStringLiteral("9"));
                child<QComboBox>(add, "CmbSlideNo")->setCurrentIndex(1);
                setText(add, "TxtArea", QStringLiteral("0.00785"));
                setText(add, "TxtFields", QStringLiteral("100"));
                setText(add, "TxtFibres", QStringLiteral("215"));
                click(add, "cmdOK");
            });
            command(w, QStringLiteral("Add"));
            command(w, QStringLiteral("Graph"));
            command(w, QStringLiteral("Print"));
            command(w, QStringLiteral("Comments"));
        });
        openMenu(main, "MnuDataCounter");

        onWindow(QStringLiteral("FrmRecountData"), [this](QDialog* w) {
            onWindow(QStringLiteral("FrmCalcRecountData"));
            onWindow(QStringLiteral("FrmAddRecount"), [](QDialog* add) {
                setText(add, "TxtDate", QStringLiteral("01/05/2024"));
                setText(add, "txtSampleID", QStringLiteral("S-1"));
                setText(add, "cmbAnalyst1", QStringLiteral("XYZ"));
                setText(add, "txtFibres1", QStringLiteral("80"));
                setText(add, "txtFields1", QStringLiteral("100"));
                setText(add, "txtFibres2", QStringLiteral("85"));
                setText(add, "txtFields2", QStringLiteral("100"));
                child<QComboBox>(add, "cmbAnalyst2")->setCurrentIndex(0);
                // Object names are matched with their case: this window's button is "CmdOK", while
                // the other entry windows here use "cmdOK".
                click(add, "CmdOK");
            });
            auto* counters = child<QComboBox>(w, "CmbCounter");
            // findText gives -1 for a missing entry, and setCurrentIndex(-1) would leave nothing
            // selected. ABCD is the counter that buildDataFile adds.
            counters->setCurrentIndex(counters->findText(QStringLiteral("ABCD")));
            auto* rules = child<QComboBox>(w, "cmbRules");
            rules->setCurrentIndex(rules->findText(QStringLiteral("ERM")));
            command(w, QStringLiteral("Add"));
            command(w, QStringLiteral("Print"));
        });
        openMenu(main, "mnuDataRecounts");

        onWindow(QStringLiteral("frmTrendAnalysis"), [this](QDialog* w) {
            onWindow(QStringLiteral("FrmCalcTrendData"));
            onWindow(QStringLiteral("FrmAddTrendCount"), [](QDialog* add) {
                setText(add, "txtSlideID", QStringLiteral("RICE-2024-02"));
                setText(add, "TxtArea", QStringLiteral("0.00785"));
                setText(add, "TxtFields", QStringLiteral("100"));
                setText(add, "TxtFibres", QStringLiteral("150"));
                setText(add, "txtRefDensity", QStringLiteral("200"));
                click(add, "cmdOK");
            });
            command(w, QStringLiteral("Add"));
            command(w, QStringLiteral("Graph"));
            command(w, QStringLiteral("Print"));
        });
        openMenu(main, "mnuDataTrend");

        onWindow(QStringLiteral("FrmCounters"));
        openMenu(main, "MnuSystemCounters");
        onWindow(QStringLiteral("FrmLimits"));
        openMenu(main, "MnuSystemLimits");
        onWindow(QStringLiteral("frmSchemes"), [this](QDialog* w) {
            onWindow(QStringLiteral("frmAddScheme"));
            command(w, QStringLiteral("Add"));
        });
        openMenu(main, "mnuSystemSchemes");
        onWindow(QStringLiteral("frmOptions"), [this](QDialog* w) {
            auto* tabs = child<QTabBar>(w, "tabOpt");
            // Tab 0 was in front when onWindow inspected the window, so the loop starts at 1.
            // look() is called directly here and so runs whatever m_pressHelp says.
            for (int i = 1; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                look(w);
            }
            click(w, "cmdPassword");
            // Looked at once more because the button may bring controls into view that were hidden
            // before.
            look(w);
        });
        openMenu(main, "mnuSystemOptions");
        onWindow(QStringLiteral("Frmdatagrid"), [this](QDialog* w) {
            onWindow(QStringLiteral("FrmGridStatement"));
            onWindow(QStringLiteral("FrmSelectTable"));
            w->findChild<QAction*>(QStringLiteral("MnuTable"))->trigger();
            w->findChild<QAction*>(QStringLiteral("MnuSql"))->trigger();
        });
        // Picks the first table in the list and accepts it. The Frmdatagrid handler above
        // registers the same name again without work, for use once the grid is open.
        onWindow(QStringLiteral("FrmSelectTable"), [](QDialog* w) {
            auto* list = w->findChildren<QAbstractItemView*>().value(0);
            list->setCurrentIndex(list->model()->index(0, 0));
            click(w, "cmdOK");
        });
        m_ui->answer(ui::Result::OK);
        openMenu(main, "MnuSystemData");
        onWindow(QStringLiteral("FrmArchive"));
        openMenu(main, "mnuFileArchive");
        openMenu(main, "mnuFileRestore");
        m_ui->answer(ui::Result::No);
        onWindow(QStringLiteral("frmAudit"));
        openMenu(main, "mnuDataAudit");
        onWindow(QStringLiteral("frmAbout"));
        openMenu(main, "mnuHelpAbout");
        // The audit log in the program's own window, where no desktop program opens it.
        QFile log(g_AuditLogPath);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("\r\nDatabase audit - 06/05/2024 10:00:00\r\n=====================================\r\n"
                  "Count no. 1 density changed from  1  to 2\r\n");
        log.close();
        // openMenu fails on a disabled item, so the commands are brought up to date after the log
        // has been written.
        main.updateCommands();
        m_ui->viewerInstalled = false;
        onWindow(QStringLiteral("FrmAuditLog"));
        openMenu(main, "mnuDataAuditLog");

        for (const ui::RecordedMessage& m : std::as_const(m_ui->messages))
            qInfo("message: %s", qPrintable(m.text));
        // Printed so that a reader can see which windows came up; a window that never opened
        // leaves no problem line of its own.
        QStringList looked = m_ui->modalShown;
        looked.removeDuplicates();
        qInfo("windows looked at: %s", qPrintable(looked.join(QStringLiteral(", "))));
        for (const QString& p : std::as_const(m_problems))
            qInfo("%s", qPrintable(p));
    }

private slots:

    // Boxes that belong together start (and end) at one x, and check marks stand in one column.
    void relatedControlsLineUp() {
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        // Positions are taken relative to the window, so boxes inside different frames can be
        // compared. right is the first pixel after the widget.
        const auto left = [](QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).x(); };
        const auto right = [&](QWidget* w) { return left(w) + w->width(); };

        QList<int> limitBoxes;
        // These handlers go straight to the driver and not through onWindow, as they only collect
        // positions. They fill local variables by reference, which works because openMenu returns
        // after the window has closed.
        m_ui->onModal(QStringLiteral("FrmLimits"), [&](QDialog* w) {
            for (auto* box : w->findChildren<QLineEdit*>())
                limitBoxes << left(box);
            w->reject();
        });
        openMenu(main, "MnuSystemLimits");
        QCOMPARE(limitBoxes.size(), 6);
        // Six equal left edges leave a set of one value. The count is checked first, so a missing
        // box cannot pass unseen.
        QCOMPARE(QSet<int>(limitBoxes.begin(), limitBoxes.end()).size(), 1);

        QList<int> counterEdges;
        m_ui->onModal(QStringLiteral("FrmCounters"), [&](QDialog* w) {
            for (const char* name : {"TxtID", "TxtName", "TxtMicNo"}) {
                auto* box = child<QLineEdit>(w, name);
                // Three boxes give six numbers, left and right in turn. They line up when the
                // first pair repeats, as in 90, 290, 90, 290, 90, 290.
                counterEdges << left(box) << right(box);
            }
            w->reject();
        });
        openMenu(main, "MnuSystemCounters");
        QCOMPARE(counterEdges, (QList<int>{counterEdges[0], counterEdges[1], counterEdges[0], counterEdges[1],
                                           counterEdges[0], counterEdges[1]}));

        QStringList ragged;
        m_ui->onModal(QStringLiteral("frmOptions"), [&](QDialog* w) {
            auto* tabs = child<QTabBar>(w, "tabOpt");
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                // The page just brought to the front must be laid out before its boxes are
                // measured.
                QCoreApplication::processEvents();
                // The key is the parent widget alone, and the set holds the right edges of its
                // check boxes. Edges 210 and 210 leave one value and pass; 210 and 214 leave two,
                // and the tab's caption goes into ragged.
                QMap<QObject*, QSet<int>> marks; // by the layout's parent widget and column
                for (auto* box : w->findChildren<QCheckBox*>()) {
                    if (box->isVisibleTo(w) && box->objectName() != QLatin1String("chkOrder") &&
                        box->objectName() != QLatin1String("chkPlotRecount"))
                        marks[box->parentWidget()] << right(box);
                }
                for (const QSet<int>& edges : std::as_const(marks)) {
                    if (edges.size() > 1)
                        ragged << tabs->tabText(i);
                }
            }
            w->reject();
        });
        openMenu(main, "mnuSystemOptions");
        QCOMPARE(ragged, QStringList());
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
