#include "app/ProgramWindows.h"
#include "core/globals.h"
#include "core/registers/Register.h"
#include "core/settings/Settings.h"
#include "core/startup/FrmMain.h"
#include "platform/db/Database.h"
#include "platform/errors/AppError.h"
#include "platform/ui/TestDriver.h"

#include "support/Prototype.h"
#include "support/UserInput.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using user::activate;
using user::clickCell;
using user::clickPopupItem;
using user::columnOf;
using user::typeKeys;

// A user's walk through every window of the program over a small data file whose rows are of every
// kind a list meets (a trainee, a retired counter, a row of Null fields, the last row): each window is
// opened through its menu item or its opener's button, each row of each list and grid is clicked with
// the mouse, and the window is closed - by its Close (or Cancel) button, by Esc, or by its close box.
// A crash ends the run; a message box the walk did not expect, a box that shows an error number without
// a sentence that says what happened, a click that leaves its row unchosen and a window that stays open
// fail it.
namespace {

enum class CloseBy { Button, Escape, CloseBox };
enum class Damage { FirstPage, CountDataPage, WriteVersion };

// A caption as shown: a single '&' marks the access letter and is not drawn.
QString shown(QString caption) {
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return caption;
}

QString nameOf(const QObject* o) {
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
}

// A box that shows an error number ("Error 3021/66" as its title, or the number before its text) says
// what happened in a sentence of its own: not the engine's bare words for the number, nor a few words.
QString bareErrorBox(const ui::RecordedMessage& m) {
    static const QRegularExpression inTitle(QStringLiteral("^Error (\\d+)"));
    static const QRegularExpression beforeText(QStringLiteral("^\\s*(\\d+)\\s*"));
    QString text = m.text;
    int number = 0;
    if (const QRegularExpressionMatch title = inTitle.match(m.title); title.hasMatch()) {
        number = title.captured(1).toInt();
    } else if (const QRegularExpressionMatch lead = beforeText.match(text); lead.hasMatch()) {
        number = lead.captured(1).toInt();
        text = text.mid(lead.capturedLength());
    } else {
        return {};
    }
    const QString said = text.simplified();
    const QString bare = err::description(number).simplified();
    const bool sentence = said.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 5 && said != bare &&
                          said + QLatin1Char('.') != bare && said != bare + QLatin1Char('.');
    return sentence ? QString() : QStringLiteral("\"%1\": %2").arg(m.title, m.text);
}

} // namespace

Q_DECLARE_METATYPE(CloseBy)
Q_DECLARE_METATYPE(Damage)

class TestUserWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ui::TestDriver> m_ui;
    QStringList m_problems;
    CloseBy m_closeBy = CloseBy::Button;

    void problem(const QWidget* window, const QString& what) {
        const QString line = nameOf(window) + QStringLiteral(": ") + what;
        qWarning("%s", qPrintable(line));
        m_problems << line;
    }

    // A real click on the button of a command: the tool button of a register's toolbar command (by its
    // key), or a push button (by its caption).
    void clickCommand(QDialog* window, const QString& caption) {
        for (auto* toolbar : window->findChildren<QToolBar*>()) {
            for (QAction* action : toolbar->actions()) {
                if (action->objectName() != caption)
                    continue;
                QWidget* button = toolbar->widgetForAction(action);
                QVERIFY2(button && action->isEnabled(), qPrintable(nameOf(window) + QLatin1Char('.') + caption));
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(window) && shown(button->text()) == caption) {
                QVERIFY2(button->isEnabled(), qPrintable(nameOf(window) + QLatin1Char('.') + caption));
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button \"%1\" in %2").arg(caption, nameOf(window))));
    }

    // Chooses an entry of a list from the keyboard: the list takes the focus, Home goes to its first
    // entry and Down walks to the entry.
    void choose(QDialog* window, const char* list, const QString& entry) {
        auto* box = window->findChild<QComboBox*>(QLatin1String(list));
        QVERIFY2(box && box->findText(entry) >= 0, list);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < box->count() && box->currentText() != entry; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->currentText(), entry);
    }

    void clickBox(QDialog* window, const char* name) {
        auto* box = window->findChild<QAbstractButton*>(QLatin1String(name));
        QVERIFY2(box, name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Clicks the row with the mouse where the user sees it; the row must become the chosen one.
    void clickRow(QDialog* window, QAbstractItemView* view, int row) {
        QAbstractItemModel* model = view->model();
        int column = 0;
        auto* table = qobject_cast<QTableView*>(view);
        while (table && column < model->columnCount() - 1 && table->isColumnHidden(column))
            ++column;
        const QModelIndex index = model->index(row, column);
        view->scrollTo(index);
        QCoreApplication::processEvents();
        const QRect at = view->visualRect(index);
        if (at.isEmpty()) {
            problem(window, QStringLiteral("%1 row %2 cannot be seen").arg(nameOf(view)).arg(row));
            return;
        }
        const QPointer<QAbstractItemView> alive(view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
        QCoreApplication::processEvents();
        if (!alive)
            return;
        const bool current = view->currentIndex().row() == row;
        const bool chosen = view->selectionMode() == QAbstractItemView::NoSelection ||
                            view->selectionModel()->isRowSelected(row, QModelIndex()) ||
                            view->selectionModel()->isSelected(view->currentIndex());
        if (!current || !chosen)
            problem(window, QStringLiteral("a click on %1 row %2 chose nothing").arg(nameOf(view)).arg(row));
    }

    // Every row of every list and grid of the window (the first dozen and the last of a long one).
    void clickEveryRow(QDialog* window) {
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (qobject_cast<QHeaderView*>(view) || view->window() != window || !view->isVisible() || !view->isEnabled() || !view->model())
                continue;
            const int rows = view->model()->rowCount();
            for (int row = 0; row < rows; ++row) {
                if (row >= 12 && row != rows - 1)
                    continue;
                clickRow(window, view, row);
                if (!window->isVisible())
                    return;
            }
        }
    }

    // Closes the window the walk's way. Esc does not close a register; its close box does then.
    void closeWindow(QDialog* window) {
        const QPointer<QDialog> alive(window);
        switch (m_closeBy) {
        case CloseBy::Button: {
            for (const QString& caption : {QStringLiteral("Close"), QStringLiteral("Cancel"), QStringLiteral("OK")}) {
                for (auto* button : window->findChildren<QAbstractButton*>()) {
                    if (button->window() == window && button->isVisible() && button->isEnabled() &&
                        shown(button->text()) == caption) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        return;
                    }
                }
            }
            // A window closed from its menu: File > Exit, or its Close item.
            for (auto* item : window->findChildren<QAction*>()) {
                const QString text = shown(item->text());
                if (item->isEnabled() && (text == QLatin1String("Exit") || text == QLatin1String("Close"))) {
                    item->trigger();
                    return;
                }
            }
            problem(window, QStringLiteral("no Close, Cancel or Exit"));
            window->reject();
            return;
        }
        case CloseBy::Escape: {
            const bool escOpensPrinterSetup = window->objectName() == QLatin1String("FrmDataPrint");
            if (escOpensPrinterSetup)
                m_ui->answerPrinterSetup(false);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused->window() != window)
                focused = window;
            QTest::keyClick(focused, Qt::Key_Escape);
            QCoreApplication::processEvents();
            if (!alive || !window->isVisible())
                return;
            // Esc is no way out of a register, and in the print-range dialog it opens the printer set-up.
            if (!qobject_cast<core::RegisterWindow*>(window) && !escOpensPrinterSetup)
                problem(window, QStringLiteral("Esc left it open"));
            window->close();
            return;
        }
        case CloseBy::CloseBox:
            // What the window system's close box sends.
            window->close();
            return;
        }
    }

    // The handler of a window: work it (open what it opens), click its rows, close it.
    // Once the window has closed, its boxes show nothing new: what changes them then writes into
    // widgets that are being destroyed.
    void watchTeardown(QDialog* window) {
        const QString name = nameOf(window);
        const QPointer<QDialog> alive(window);
        const auto written = [this, name, alive](const QObject* control) {
            if (!alive || !alive->isVisible())
                m_problems << QStringLiteral("%1: %2 changed while the window was going").arg(name, nameOf(control));
        };
        for (auto* box : window->findChildren<QAbstractButton*>()) {
            if (box->isCheckable())
                connect(box, &QAbstractButton::toggled, this, [written, box] { written(box); });
        }
        for (auto* box : window->findChildren<QLineEdit*>())
            connect(box, &QLineEdit::textChanged, this, [written, box] { written(box); });
    }

    // A window whose work leaves a chosen row current clicks its rows itself (clickRows false).
    void onWindow(const QString& name, std::function<void(QDialog*)> work = {}, bool clickRows = true) {
        m_ui->onModal(name, [this, work, clickRows](QDialog* window) {
            if (!QTest::qWaitForWindowExposed(window))
                return; // a window that closed itself (a print the user gave up in its save box)
            if (work)
                work(window);
            if (!window->isVisible())
                return;
            if (clickRows)
                clickEveryRow(window);
            if (window->isVisible())
                watchTeardown(window);
            if (window->isVisible())
                closeWindow(window);
        });
    }

    // Every box the walk met says what happened.
    void checkBoxesSayWhatHappened() {
        QStringList bare;
        for (const ui::RecordedMessage& m : std::as_const(m_ui->messages)) {
            if (const QString b = bareErrorBox(m); !b.isEmpty())
                bare << b;
        }
        QVERIFY2(bare.isEmpty(),
                 qPrintable(QStringLiteral("boxes with a bare error:\n") + bare.join(QLatin1Char('\n'))));
    }

    void openMenu(FrmMain& main, const char* name) {
        QAction* item = main.findChild<QAction*>(QLatin1String(name));
        QVERIFY2(item && item->isEnabled(), name);
        item->trigger();
    }

    // Damage as a failing disk or another program leaves it in the data file: random bytes over page 1
    // after its header (the engine can no longer read the list of tables), a leaf of CountData zeroed
    // under a sound header and table list, or a header the engine refuses.
    void damage(const QString& path, Damage kind) {
        qint64 at = 100;
        QByteArray bytes;
        if (kind == Damage::WriteVersion) {
            // A header that gives a write version no engine of this kind wrote.
            at = 18;
            bytes = QByteArray(1, '\x09');
        } else if (kind == Damage::FirstPage) {
            bytes.resize(4096 - 100);
            QRandomGenerator random(51);
            for (char& b : bytes)
                b = char(random.bounded(256));
        } else {
            auto database = db::Database::open(path);
            // Counts enough for more than one page: the table's first page then leads to its leaves.
            for (int week = 100; week < 400; ++week)
                database->execute(
                    QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, "
                                   "DateCounted, Fibres) VALUES (2, 1, 'CD', ?, '2024-04-01', 50)"),
                    {week});
            const qint64 pageSize = database->scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
            const qint64 root =
                database
                    ->scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'CountData'"))
                    .toLongLong();
            database->close();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly) && f.seek((root - 1) * pageSize));
            const QByteArray page = f.read(pageSize);
            QCOMPARE(int(uchar(page.at(0))), 0x05); // an interior page of a table
            // The first cell's left child: the first leaf.
            const auto number = [&page](int at, int size) {
                qint64 n = 0;
                for (int i = 0; i < size; ++i)
                    n = n << 8 | uchar(page.at(at + i));
                return n;
            };
            const qint64 leaf = number(int(number(12, 2)), 4);
            at = (leaf - 1) * pageSize;
            bytes = QByteArray(int(pageSize), '\0');
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size());
    }

    // The boxes shown since from hold the one box of a damaged data file: in words, the file named, the
    // way out (File > Repair), OK alone.
    void saidDamagedOnce(const QString& path, qsizetype from) {
        QStringList said;
        for (qsizetype i = from; i < m_ui->messages.size(); ++i) {
            const ui::RecordedMessage& m = m_ui->messages[i];
            if (m.text.contains(QStringLiteral("damaged")) || m.title.startsWith(QStringLiteral("Error")))
                said << m.text;
            if (m.text.contains(QStringLiteral("damaged"))) {
                QVERIFY2(m.text.contains(QStringLiteral("'%1' is damaged").arg(path)), qPrintable(m.text));
                QVERIFY2(m.text.contains(QStringLiteral("File > Repair")), qPrintable(m.text));
                QVERIFY2(m.buttons == ui::Buttons::OK, qPrintable(m.text));
            }
        }
        QVERIFY2(said.size() == 1, qPrintable(said.join(QStringLiteral("\n--\n"))));
    }

    // The menu items that can be chosen, in the order of the menus.
    static QStringList commandsOn(FrmMain& main) {
        QStringList on;
        for (QAction* menu : main.menuBar()->actions()) {
            for (QAction* item : menu->menu()->actions()) {
                if (!item->isSeparator() && item->isEnabled())
                    on << item->objectName();
            }
        }
        return on;
    }

    // What a data file known to be damaged leaves on: what can help. The main window says why.
    void offersOnlyWhatHelps(FrmMain& main, const QString& path) {
        QCOMPARE(commandsOn(main), QStringList({"MnuFileNew", "MnuFileSelect", "mnuFileArchive",
                                                "mnuFileRestore", "MnuFileRepair", "MnuFileExit",
                                                "MnuHelpContents", "MnuHelpTechSupport", "mnuHelpAbout"}));
        QVERIFY(main.lblDamagedFile->isVisible());
        QVERIFY(main.lblDamagedFile->text().contains(path));
    }

    void writeSettings(const QString& path) {
        QFile f(m_dir->filePath(QStringLiteral("kvx.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("Path=%1/\r\nDatabase=%2\r\n")
                    .arg(QFileInfo(path).absolutePath(), QFileInfo(path).completeBaseName())
                    .toLatin1());
    }

    // Rows of every kind: full rows, a trainee, a retired counter, rows with Null fields.
    void buildDataFile(const QString& path) {
        copyPrototypeOrStop(path);
        auto database = db::Database::open(path);
        const auto run = [&](const char* sql, const QVariantList& params = {}) {
            database->execute(QString::fromLatin1(sql), params);
        };
        run("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES "
            "('ABCD', 'Ann Brown', 'M-1', 0, 1), ('CD', 'Carl Dunn', 'M-2', 1, 1), "
            "('OLD', 'Olive Day', 'M-3', 0, 0), ('NUL', NULL, NULL, NULL, 1)");
        for (int slide = 1; slide <= 3; ++slide) {
            run("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable, NextSet, "
                "NextCount) VALUES (?, ?, ?, 1, 10, 1, 2, 1)",
                {slide, QStringLiteral("REF-%1").arg(slide), slide - 1});
            run("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability) "
                "VALUES (?, 1, ?, 12.3, 4.5, 8.8, 2)",
                {slide, 120.5 * slide});
        }
        run("INSERT INTO Slides (SlideNo, SlideID) VALUES (4, 'REF-NULL')");
        run("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable, NextSet, "
            "NextCount) "
            "VALUES (5, 'REF-NOSET', 0, 1, 10, 1, 1, 1)");
        run("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable, NextSet, "
            "NextCount) VALUES (-1, 'TEST-1', 1, 1, 10, 0, 1, 1)");
        run("INSERT INTO Slides (SlideNo, SlideID) VALUES (-2, 'TEST-NULL')");
        for (int week = 1; week <= 4; ++week)
            run("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, Area, NoOfFields, "
                "Fibres, Density, n, ESD, PV, total6, Mean6, pvpercent, Status, MicNo) VALUES "
                "(?, 1, ?, ?, ?, 0.00785, 100, 212.5, 270.7, 265.4, 25.4, -1.23, -3.45, -0.57, 87.5, ?, "
                "'M-1')",
                {(week % 3) + 1, week == 4 ? QStringLiteral("CD") : QStringLiteral("ABCD"), week,
                 QDate(2024, 1, 1).addDays(7 * week), week == 4 ? 4 : 0});
        run("INSERT INTO CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted) VALUES "
            "(1, 1, 'ABCD', 5, '2024-02-12')");
        run("INSERT INTO Recounts (Date, SampleID, Analyst1, Fibres1, Fields1, Analyst2, Fibres2, Fields2, "
            "NormFibres, LowerCL, UpperCL, Status, Rules) VALUES ('2024-02-01', 'S-1', 'CD', 85.5, 100, "
            "'ABCD', 92.5, 100, 88.75, 65.4, 115.4, 1, 1)");
        run("INSERT INTO Recounts (Date, SampleID, Analyst2, Rules) VALUES ('2024-02-02', 'S-NULL', 'ABCD', 1)");
        run("INSERT INTO TrendData (DateCounted, SlideID, Counter, Fibres, NoOfFields, Area, Density, "
            "RefDensity, ESD, PV, Status, Scheme, Mean6, WeekNo, Rules) VALUES ('2024-03-01', 'RICE-1', "
            "'ABCD', 150.5, 100, 0.00785, 191.7, 201.2, 21.2, -0.45, 0, 1, -0.45, 1, 1)");
        run("INSERT INTO TrendData (DateCounted, SlideID, Counter, Scheme, WeekNo) VALUES "
            "('2024-03-08', 'RICE-NULL', 'ABCD', 1, 2)");
        run("INSERT INTO Schemes (Name) VALUES ('NULLDESC')");
        database->close();
    }

private slots:
    void initTestCase() { app::registerProgramWindows(); }

    void init() {
        resetGlobals();
        m_problems.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        core::setSettingsFolder(m_dir->path());
        core::setProgramFolder(build::binFolder());
        ui::setHelpFolder(build::binFolder() + QStringLiteral("/help"));
        m_ui = std::make_unique<ui::TestDriver>();
        m_ui->setNow(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
    }

    void cleanup() {
        m_ui.reset();
        m_dir.reset();
    }

    void everyWindowTakesClicksAndCloses_data() {
        QTest::addColumn<CloseBy>("closeBy");
        QTest::newRow("Close button") << CloseBy::Button;
        QTest::newRow("Esc") << CloseBy::Escape;
        QTest::newRow("close box") << CloseBy::CloseBox;
    }

    void everyWindowTakesClicksAndCloses() {
        QFETCH(CloseBy, closeBy);
        m_closeBy = closeBy;
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        m_ui->onModal(QStringLiteral("FrmPassword"), [this](QDialog* w) { clickCommand(w, QStringLiteral("OK")); });

        // Counter Details, closed once from each of its rows (the details of the current row are
        // bound to its boxes): the retired counter shows once Show Deleted is ticked.
        int lastRow = 0;
        int rows = 0;
        onWindow(QStringLiteral("FrmCounters"), [&](QDialog* w) {
            auto* list = w->findChild<QAbstractItemView*>(QStringLiteral("Table1"));
            QVERIFY(list);
            if (!g_ShowDeletedCounters)
                clickBox(w, "chkShowDeleted");
            clickEveryRow(w);
            rows = list->model()->rowCount();
            clickRow(w, list, lastRow);
        }, false);
        do {
            openMenu(main, "MnuSystemCounters");
        } while (++lastRow < rows);
        QCOMPARE(rows, 4);
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));

        // The table chooser: a clicked table is chosen by OK.
        bool tableOpened = false;
        m_ui->onModal(QStringLiteral("FrmSelectTable"), [&](QDialog* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* list = w->findChild<QAbstractItemView*>(QStringLiteral("List1"));
            QVERIFY(list);
            QModelIndexList slides = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                          QStringLiteral("Slides"), 1, Qt::MatchExactly);
            QCOMPARE(slides.size(), 1);
            clickRow(w, list, slides.first().row());
            clickCommand(w, QStringLiteral("OK"));
            tableOpened = !w->isVisible();
        });
        onWindow(QStringLiteral("Frmdatagrid"), [this](QDialog*) { m_ui->answer(ui::Result::OK); });
        openMenu(main, "MnuSystemData");
        QVERIFY(tableOpened);

        // The registers and the windows their commands open.
        onWindow(QStringLiteral("FrmComments"));
        onWindow(QStringLiteral("FrmPrint"));
        onWindow(QStringLiteral("FrmDataPrint"));
        onWindow(QStringLiteral("FrmRecDataPrint"));
        onWindow(QStringLiteral("FrmSetPoints"));
        onWindow(QStringLiteral("FrmGraph"), [this](QDialog* graph) {
            graph->findChild<QAction*>(QStringLiteral("MnuGraphPoints"))->trigger();
        });
        onWindow(QStringLiteral("FrmSlideData"));
        onWindow(QStringLiteral("FrmTestSlideData"));
        onWindow(QStringLiteral("FrmRefSlides"), [this](QDialog* w) {
            clickEveryRow(w);
            // The commands on the first slide, which has a set (the last one has none).
            clickRow(w, w->findChild<QAbstractItemView*>(QStringLiteral("Table1")), 0);
            for (const char* command : {"Add", "View", "Comments"})
                clickCommand(w, QString::fromLatin1(command));
            // No printer: the sheet would go to a PDF file, whose name the user gives up.
            m_ui->answerFile(QString());
            clickCommand(w, QStringLiteral("Print"));
        });
        openMenu(main, "MnuDataSlides");
        onWindow(QStringLiteral("FrmTestSlides"), [this](QDialog* w) {
            clickEveryRow(w);
            for (const char* command : {"Add", "View"})
                clickCommand(w, QString::fromLatin1(command));
        });
        openMenu(main, "MnuDataTestSlides");

        onWindow(QStringLiteral("FrmAddCount"));
        onWindow(QStringLiteral("FrmCountData"), [this](QDialog* w) {
            for (const QString& counter : {QStringLiteral("CD"), QStringLiteral("ABCD")}) {
                choose(w, "CmbCounter", counter);
                clickEveryRow(w);
            }
            for (const char* command : {"Add", "Comments", "Graph", "Print"})
                clickCommand(w, QString::fromLatin1(command));
        });
        openMenu(main, "MnuDataCounter");

        onWindow(QStringLiteral("FrmAddRecount"));
        onWindow(QStringLiteral("FrmRecountData"), [this](QDialog* w) {
            choose(w, "CmbCounter", QStringLiteral("ABCD"));
            clickEveryRow(w);
            for (const char* command : {"Add", "Comments", "Print"})
                clickCommand(w, QString::fromLatin1(command));
        });
        openMenu(main, "mnuDataRecounts");

        onWindow(QStringLiteral("FrmAddTrendCount"));
        onWindow(QStringLiteral("frmTrendAnalysis"), [this](QDialog* w) {
            choose(w, "cmbSchemes", QStringLiteral("RICE"));
            choose(w, "CmbCounter", QStringLiteral("ABCD"));
            clickEveryRow(w);
            for (const char* command : {"Add", "Comments", "Graph", "Print"})
                clickCommand(w, QString::fromLatin1(command));
        });
        openMenu(main, "mnuDataTrend");

        onWindow(QStringLiteral("frmAddScheme"));
        onWindow(QStringLiteral("frmSchemes"), [this](QDialog* w) {
            clickEveryRow(w);
            clickCommand(w, QStringLiteral("Add"));
        });
        openMenu(main, "mnuSystemSchemes");

        onWindow(QStringLiteral("FrmLimits"));
        openMenu(main, "MnuSystemLimits");
        onWindow(QStringLiteral("frmOptions"), [this](QDialog* w) {
            activate(w);
            auto* tabs = w->findChild<QTabBar*>(QStringLiteral("tabOpt"));
            QVERIFY(tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
                clickEveryRow(w);
            }
        });
        openMenu(main, "mnuSystemOptions");
        onWindow(QStringLiteral("FrmArchive"));
        openMenu(main, "mnuFileArchive");
        openMenu(main, "mnuFileRestore");
        onWindow(QStringLiteral("frmAbout"));
        openMenu(main, "mnuHelpAbout");

        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
        checkBoxesSayWhatHappened();
    }

    // Started on a damaged data file, the program says so once and offers only what can help, each of
    // which works as the user chooses it from its menu; File > Repair brings every command back, and
    // System > Counters then takes a new counter.
    void aDamagedFileAtTheStartOffersOnlyWhatHelps_data() {
        QTest::addColumn<Damage>("kind");
        QTest::newRow("page 1 damaged") << Damage::FirstPage;
        QTest::newRow("a CountData leaf zeroed") << Damage::CountDataPage;
    }
    void aDamagedFileAtTheStartOffersOnlyWhatHelps() {
        QFETCH(Damage, kind);
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        damage(path, kind);
        writeSettings(path);
        FrmMain main;
        m_ui->answer(ui::Result::OK);
        main.Form_Load();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        saidDamagedOnce(path, 0);
        offersOnlyWhatHelps(main, path);

        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        m_ui->answerFile(QString());
        openMenu(main, "MnuFileNew");
        m_ui->answerFile(QString());
        openMenu(main, "MnuFileSelect");
        onWindow(QStringLiteral("FrmArchive"));
        openMenu(main, "mnuFileArchive");
        openMenu(main, "mnuFileRestore");
        openMenu(main, "MnuHelpContents");
        openMenu(main, "MnuHelpTechSupport");
        onWindow(QStringLiteral("frmAbout"));
        openMenu(main, "mnuHelpAbout");
        offersOnlyWhatHelps(main, path);
        QCOMPARE(m_ui->messages.size(), 1);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }

        m_ui->answer(ui::Result::OK);
        openMenu(main, "MnuFileRepair");
        QCOMPARE(m_ui->messages.last().title, QStringLiteral("Repair"));
        QVERIFY(main.lblDamagedFile->isHidden());
        QVERIFY(commandsOn(main).contains(QStringLiteral("MnuSystemCounters")));
        QVERIFY(commandsOn(main).contains(QStringLiteral("MnuDataCounter")));
        onWindow(
            QStringLiteral("FrmCounters"),
            [this](QDialog* w) {
                activate(w);
                w->findChild<QLineEdit*>(QStringLiteral("TxtID"))->setFocus();
                QCoreApplication::processEvents(); // the box selects its text once it has the focus
                typeKeys(w, QStringLiteral("QQ"));
                clickCommand(w, QStringLiteral("Add"));
            },
            false);
        openMenu(main, "MnuSystemCounters");
        auto database = db::Database::open(path);
        QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM Counters WHERE id = 'QQ'")).toInt(),
                 1);
        database->close();

        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
        checkBoxesSayWhatHappened();
    }

    // Damage that the start did not read (the file was damaged while the program ran), met in a window
    // through its menu item: one box in words, every window over the main window closed without a
    // second box, nothing written into the file, and then only what can help is offered.
    void damageMetInAWindow_data() {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("work");
        const auto row = [](const char* name, Damage kind, const char* command, const char* window,
                            const char* work = "") {
            QTest::newRow(name) << kind << QString::fromLatin1(command) << QString::fromLatin1(window)
                                << QString::fromLatin1(work);
        };
        const Damage first = Damage::FirstPage;
        const Damage counts = Damage::CountDataPage;
        row("page 1: Reference Slides", first, "MnuDataSlides", "FrmRefSlides");
        row("page 1: Counter Performance", first, "MnuDataCounter", "FrmCountData", "counter");
        row("page 1: Test Slides", first, "MnuDataTestSlides", "FrmTestSlides");
        row("page 1: Re-analysis", first, "mnuDataRecounts", "FrmRecountData", "counter");
        row("page 1: Trend Analysis", first, "mnuDataTrend", "frmTrendAnalysis");
        row("page 1: Audit Database", first, "mnuDataAudit", "frmAudit", "audit");
        row("page 1: Counters, Add", first, "MnuSystemCounters", "FrmCounters", "add QQ");
        row("page 1: Limit Values, OK", first, "MnuSystemLimits", "FrmLimits", "limits");
        row("page 1: Data Grid", first, "MnuSystemData", "Frmdatagrid", "grid");
        row("page 1: Schemes", first, "mnuSystemSchemes", "frmSchemes");
        row("page 1: Commit Changes", first, "mnuFileCommit", "", "yes");
        row("page 1: Compact", first, "MnuFileCompact", "");
        row("write version 9: Reference Slides", Damage::WriteVersion, "MnuDataSlides", "FrmRefSlides");
        row("write version 9: Counters, Add", Damage::WriteVersion, "MnuSystemCounters", "FrmCounters",
            "add QQ");
        row("counts: Counter Performance", counts, "MnuDataCounter", "FrmCountData", "counter");
        row("counts: Reference Slides, View", counts, "MnuDataSlides", "FrmRefSlides", "view");
        row("counts: Data Grid", counts, "MnuSystemData", "Frmdatagrid", "grid");
        row("counts: Audit Database", counts, "mnuDataAudit", "frmAudit", "audit");
        row("counts: Commit Changes", counts, "mnuFileCommit", "", "yes");
    }
    void damageMetInAWindow() {
        QFETCH(Damage, kind);
        QFETCH(QString, command);
        QFETCH(QString, window);
        QFETCH(QString, work);
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        damage(path, kind);
        const QByteArray damaged = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const qsizetype shown = m_ui->messages.size();

        m_ui->onModal(QStringLiteral("FrmPassword"),
                      [this](QDialog* w) { clickCommand(w, QStringLiteral("OK")); });
        m_ui->onModal(QStringLiteral("FrmSelectTable"), [this](QDialog* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* list = w->findChild<QAbstractItemView*>(QStringLiteral("List1"));
            QVERIFY(list);
            const QModelIndexList counts =
                list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("CountData"),
                                     1, Qt::MatchExactly);
            if (!counts.isEmpty())
                clickRow(w, list, counts.first().row());
            clickCommand(w, QStringLiteral("OK"));
        });
        onWindow(QStringLiteral("FrmSlideData"));
        onWindow(QStringLiteral("FrmTestSlideData"));
        if (work == QLatin1String("audit") || work == QLatin1String("yes"))
            m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::OK); // the damage
        if (!window.isEmpty()) {
            onWindow(
                window,
                [&](QDialog* w) {
                    activate(w);
                    if (work == QLatin1String("counter")) {
                        choose(w, "CmbCounter", QStringLiteral("ABCD"));
                    } else if (work == QLatin1String("add QQ")) {
                        w->findChild<QLineEdit*>(QStringLiteral("TxtID"))->setFocus();
                        QCoreApplication::processEvents(); // the box selects its text once it has the focus
                        typeKeys(w, QStringLiteral("QQ"));
                        clickCommand(w, QStringLiteral("Add"));
                    } else if (work == QLatin1String("limits")) {
                        typeKeys(w, QStringLiteral("3\t-3\r"));
                    } else if (work == QLatin1String("view")) {
                        clickRow(w, w->findChild<QAbstractItemView*>(QStringLiteral("Table1")), 0);
                        clickCommand(w, QStringLiteral("View"));
                    } else if (work == QLatin1String("audit")) {
                        QVERIFY(QTest::qWaitFor([w] { return !w->isVisible(); }, 20000));
                    }
                    if (w->isVisible())
                        problem(w, QStringLiteral("still open after the damage"));
                },
                false);
        }
        openMenu(main, qPrintable(command));
        QCOMPARE(m_ui->pendingAnswers(), 0);
        saidDamagedOnce(path, shown);
        QVERIFY(!QApplication::activeModalWidget());
        offersOnlyWhatHelps(main, path);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), damaged);
        }
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
        checkBoxesSayWhatHappened();
    }

    // The commands the walk above does not reach, each as the user gives it: the SQL window, Execute and
    // Export of the data grid, Audit Database and the Audit Log, Print Setup, help (F1, Contents,
    // Technical Support), Edit Slide ID, both comment items, a typed set-grid row (the future date and
    // the save question) and, last, Change Password.
    void everyCommandSaysWhatHappened() {
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        m_ui->onModal(QStringLiteral("FrmPassword"),
                      [this](QDialog* w) { clickCommand(w, QStringLiteral("OK")); });

        // Help: F1 in the main window, Help > Contents and Technical Support open topics that are there.
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &main, Qt::Key_F1);
        openMenu(main, "MnuHelpContents");
        openMenu(main, "MnuHelpTechSupport");
        QVERIFY(m_ui->helpTopicsShown.contains(QStringLiteral("TechnicalSupport.htm")));
        QVERIFY2(m_ui->helpShown.size() + m_ui->helpTopicsShown.size() >= 3, "F1 and Contents open help");
        for (const QString& topic : std::as_const(m_ui->helpTopicsShown))
            QVERIFY2(QFileInfo::exists(ui::helpFolder() + QLatin1Char('/') + topic), qPrintable(topic));

        // Print Setup.
        m_ui->answerPrinterSetup(true);
        openMenu(main, "mnuSystemPrintSetup");
        QCOMPARE(m_ui->pendingAnswers(), 0);

        // The data grid: a record source typed in the SQL window, statements executed (one its column
        // refuses), the rows exported.
        QString statement;
        m_ui->onModal(QStringLiteral("FrmSelectTable"), [this](QDialog* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto* list = w->findChild<QAbstractItemView*>(QStringLiteral("List1"));
            QVERIFY(list);
            const QModelIndexList counters =
                list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("CountData"),
                                     1, Qt::MatchExactly);
            QCOMPARE(counters.size(), 1);
            clickRow(w, list, counters.first().row());
            clickCommand(w, QStringLiteral("OK"));
        });
        m_ui->onModal(QStringLiteral("FrmGridStatement"), [this, &statement](QDialog* w) {
            activate(w);
            auto* box = w->findChild<QPlainTextEdit*>(QStringLiteral("TxtStatement"));
            QVERIFY(box);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_Delete);
            typeKeys(w, statement);
            clickCommand(w, QStringLiteral("OK"));
            if (w->isVisible())
                clickCommand(w, QStringLiteral("Cancel"));
        });
        const QString exported = m_dir->filePath(QStringLiteral("rows.csv"));
        onWindow(
            QStringLiteral("Frmdatagrid"),
            [&](QDialog* grid) {
                const auto command = [grid](const char* name) {
                    QAction* item = grid->findChild<QAction*>(QLatin1String(name));
                    QVERIFY2(item && item->isEnabled(), name);
                    item->trigger();
                };
                statement = QStringLiteral("SELECT * FROM CountData WHERE WeekNo < 3");
                command("MnuSql");
                auto* table = grid->findChild<QTableView*>(QStringLiteral("Table1"));
                QVERIFY(table);
                QCOMPARE(table->model()->rowCount(), 2);
                // A refused query, then an Execute: the change is stored once and said so, and no error
                // of the refused query comes back.
                statement = QStringLiteral("Select nosuchcolumn from Counters");
                m_ui->answer(ui::Result::OK);
                command("MnuSql");
                QVERIFY(m_ui->sawMessage(QStringLiteral("has a field named 'nosuchcolumn'")));
                QCOMPARE(table->model()->rowCount(), 2);
                const qsizetype shown = m_ui->messages.size();
                statement = QStringLiteral("UPDATE Counters SET Name = 'Ann Browne' WHERE id = 'ABCD'");
                m_ui->answer(ui::Result::OK);
                command("MnuExecute");
                QCOMPARE(m_ui->messages.size(), shown + 1);
                QCOMPARE(m_ui->messages.last().text,
                         QStringLiteral("The statement was run and stored in the data file: 1 row added, "
                                        "changed or deleted."));
                statement = QStringLiteral("UPDATE CountData SET WeekNo = 99999");
                m_ui->answer(ui::Result::OK);
                command("MnuExecute");
                QVERIFY(m_ui->sawMessage(QStringLiteral("cannot hold 99999")));
                m_ui->answerFile(exported);
                m_ui->answer(ui::Result::OK);
                command("mnuDataExport");
                QVERIFY(m_ui->sawMessage(QStringLiteral("Data exported successfully")));
                m_ui->answer(ui::Result::OK); // closing: the audit is recommended after changes
            },
            false);
        openMenu(main, "MnuSystemData");
        QVERIFY(QFileInfo(exported).size() > 0);

        // The data grid with no table (Esc on the table chooser): Export says that there is nothing to
        // export, and asks for no file.
        m_ui->onModal(QStringLiteral("FrmSelectTable"), [](QDialog* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && focused->window() == w ? focused : w, Qt::Key_Escape);
        });
        onWindow(
            QStringLiteral("Frmdatagrid"),
            [this](QDialog* grid) {
                const qsizetype fileBoxes = m_ui->fileBoxes.size();
                QAction* item = grid->findChild<QAction*>(QStringLiteral("mnuDataExport"));
                QVERIFY(item && item->isEnabled());
                m_ui->answer(ui::Result::OK);
                item->trigger();
                QVERIFY(m_ui->sawMessage(QStringLiteral("There are no rows to export")));
                QCOMPARE(m_ui->fileBoxes.size(), fileBoxes);
                m_ui->answer(ui::Result::OK); // closing: the audit is recommended after changes
            },
            false);
        openMenu(main, "MnuSystemData");

        // Reference Slides: the slide ID edited through the list's pop-up menu, comments of a slide and
        // of its set, a slide without a set, and a row typed into a new slide's set grid.
        m_ui->onModal(QStringLiteral("FrmComments"), [this](QDialog* w) {
            activate(w);
            auto* box = w->findChild<QPlainTextEdit*>(QStringLiteral("txtComment"));
            QVERIFY(box);
            box->setFocus();
            typeKeys(w, QStringLiteral("Checked by the walk"));
            clickCommand(w, QStringLiteral("OK"));
        });
        m_ui->onModal(QStringLiteral("FrmSlideData"), [this](QDialog* w) {
            activate(w);
            auto* grid = w->findChild<QTableView*>(QStringLiteral("Table1"));
            QVERIFY(grid);
            const int date = columnOf(grid, QStringLiteral("Date Counted"));
            QVERIFY(date >= 0);
            clickCell(grid, 0, date);
            typeKeys(w, QStringLiteral("01/01/2100"));
            m_ui->answer(ui::Result::Yes); // the date is in the future: it is meant
            typeKeys(w, QStringLiteral("\r"));
            QVERIFY(m_ui->sawMessage(QStringLiteral("Date entered is in the future")));
            m_ui->answer(ui::Result::No); // closed unsaved
            w->close();
            QVERIFY(m_ui->sawMessage(QStringLiteral("Do you want to save your changes?")));
        });
        onWindow(
            QStringLiteral("FrmRefSlides"),
            [this](QDialog* w) {
                activate(w);
                auto* slides = w->findChild<QTableView*>(QStringLiteral("Table1"));
                QVERIFY(slides);
                const int id = columnOf(slides, QStringLiteral("Slide ID"));
                QVERIFY(id >= 0);
                clickRow(w, slides, 0);
                clickCell(slides, 0, id, Qt::RightButton);
                m_ui->answer(ui::Result::Yes);
                QVERIFY(clickPopupItem(w, "mnuSuitabilityOpts", "mnuEditID"));
                activate(w);
                typeKeys(w, QStringLiteral("REF-1A"));
                typeKeys(w, QStringLiteral("\r"));
                QCOMPARE(slides->model()->index(0, id).data().toString(), QStringLiteral("REF-1A"));

                clickCommand(w, QStringLiteral("Comments"));
                QVERIFY(clickPopupItem(w, "mnuComments", "mnuSlide"));
                clickCommand(w, QStringLiteral("Comments"));
                QVERIFY(clickPopupItem(w, "mnuComments", "mnuDataSet"));
                // The slide without a set offers no set comments, and says why.
                const QModelIndexList bare =
                    slides->model()->match(slides->model()->index(0, id), Qt::DisplayRole,
                                           QStringLiteral("REF-NOSET"), 1, Qt::MatchExactly);
                QCOMPARE(bare.size(), 1);
                clickRow(w, slides, bare.first().row());
                clickCommand(w, QStringLiteral("Comments"));
                QVERIFY(!clickPopupItem(w, "mnuComments", "mnuDataSet"));
                QVERIFY(w->findChild<QAction*>(QStringLiteral("mnuDataSet"))
                            ->text()
                            .contains(QStringLiteral("no set")));
                clickCommand(w, QStringLiteral("Add"));
            },
            false);
        openMenu(main, "MnuDataSlides");
        {
            auto database = db::Database::open(path);
            QCOMPARE(
                database->scalar(QStringLiteral("SELECT Comment FROM Slides WHERE SlideNo=1")).toString(),
                QStringLiteral("Checked by the walk"));
            QCOMPARE(
                database->scalar(QStringLiteral("SELECT Comment FROM SlideSets WHERE SlideNo=1")).toString(),
                QStringLiteral("Checked by the walk"));
            QCOMPARE(
                database->scalar(QStringLiteral("SELECT SlideID FROM Slides WHERE SlideNo=1")).toString(),
                QStringLiteral("REF-1A"));
            QCOMPARE(database->scalar(QStringLiteral("SELECT count(*) FROM Slides")).toInt(), 7);
        }

        // Audit Database, then its log.
        m_ui->answer(ui::Result::Yes);
        m_ui->answer(ui::Result::OK); // done, with changes
        m_ui->onModal(QStringLiteral("frmAudit"),
                      [](QDialog* w) { QVERIFY(QTest::qWaitFor([w] { return !w->isVisible(); }, 20000)); });
        openMenu(main, "mnuDataAudit");
        openMenu(main, "mnuDataAuditLog");
        QCOMPARE(m_ui->filesOpened, QStringList{g_AuditLogPath});

        // Change Password, on the Options window's Database tab.
        onWindow(
            QStringLiteral("frmOptions"),
            [this](QDialog* w) {
                auto* tabs = w->findChild<QTabBar*>(QStringLiteral("tabOpt"));
                QVERIFY(tabs);
                int database = -1;
                for (int i = 0; i < tabs->count(); ++i) {
                    if (shown(tabs->tabText(i)) == QLatin1String("Database"))
                        database = i;
                }
                QVERIFY(database >= 0);
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(database).center());
                clickBox(w, "cmdPassword");
                for (const char* box : {"txtNew", "txtRetypeNew"}) {
                    auto* line = w->findChild<QLineEdit*>(QLatin1String(box));
                    QVERIFY(line);
                    line->setFocus();
                    typeKeys(w, QStringLiteral("walk"));
                }
                m_ui->answer(ui::Result::OK);
                clickBox(w, "cmdPassOK");
                QVERIFY(m_ui->sawMessage(QStringLiteral("Password updated!")));
            },
            false);
        openMenu(main, "mnuSystemOptions");

        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
        checkBoxesSayWhatHappened();
    }

    // Reference slides over rules without slides: a slide added with Alt let go before the A, then a
    // right-click on a slide other than the current one offers the corrections for that slide.
    void anEmptyBankKeysLetGoFirstAndARightClick() {
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        {
            auto database = db::Database::open(path);
            database->execute(QStringLiteral(
                "INSERT INTO Rules (Ref, Name, Description) VALUES (99, 'Empty', 'none yet')"));
            database->execute(QStringLiteral("UPDATE Vals SET NextSlide=42"));
            database->close();
        }
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        g_DefaultRules = 99;
        g_InitialCounts = 2;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        m_ui->onModal(QStringLiteral("FrmSlideData"), [this](QDialog* w) {
            activate(w);
            auto* ref = w->findChild<QLineEdit*>(QStringLiteral("TxtRef"));
            auto* rules = w->findChild<QComboBox*>(QStringLiteral("cmbRules"));
            auto* grid = w->findChild<QTableView*>(QStringLiteral("Table1"));
            QVERIFY(ref && rules && grid);
            ref->setFocus();
            typeKeys(w, QStringLiteral("WALK-NEW"));
            rules->setCurrentIndex(rules->findText(QStringLiteral("ERM")));
            for (int row = 0; row < 2; ++row) {
                for (const auto& [caption, typed] :
                     {std::pair{"Date Counted", "01/02/2024"}, std::pair{"Counter", "ABCD"},
                      std::pair{"Fields", "10"}, std::pair{"Fibres", "5"}}) {
                    clickCell(grid, row, columnOf(grid, QString::fromLatin1(caption)));
                    typeKeys(w, QString::fromLatin1(typed) + QLatin1Char('\r'));
                }
            }
            m_ui->answer(ui::Result::OK); // the new slide's number
            clickCommand(w, QStringLiteral("OK"));
        });
        onWindow(
            QStringLiteral("FrmRefSlides"),
            [this](QDialog* w) {
                activate(w);
                auto* slides = w->findChild<QTableView*>(QStringLiteral("Table1"));
                auto* rules = w->findChild<QComboBox*>(QStringLiteral("cmbRules"));
                QVERIFY(slides && rules);
                QCOMPARE(rules->currentText(), QStringLiteral("Empty"));
                QCOMPARE(slides->model()->rowCount(), 0);
                QWidget* focused = w->focusWidget() ? w->focusWidget() : w;
                QTest::keyPress(focused, Qt::Key_A, Qt::AltModifier);
                QTest::keyRelease(focused, Qt::Key_Alt);
                QTest::keyRelease(focused, Qt::Key_A);
                QCoreApplication::processEvents();
                QVERIFY(m_ui->sawMessage(QStringLiteral("as slide no")));
                QCOMPARE(slides->model()->rowCount(), 0);

                rules->setCurrentIndex(rules->findText(QStringLiteral("ERM")));
                const int id = columnOf(slides, QStringLiteral("Slide ID"));
                QVERIFY(slides->model()->rowCount() >= 2);
                clickRow(w, slides, 0);
                clickCell(slides, 1, id, Qt::RightButton);
                m_ui->answer(ui::Result::No);
                QVERIFY(clickPopupItem(w, "mnuSuitabilityOpts", "mnuEditID"));
                QCOMPARE(m_ui->messages.last().text,
                         QStringLiteral("Edit Slide ID for Slide No %1?")
                             .arg(slides->model()
                                      ->index(1, columnOf(slides, QStringLiteral("Slide No")))
                                      .data()
                                      .toString()));
            },
            false);
        openMenu(main, "MnuDataSlides");

        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
        checkBoxesSayWhatHappened();
    }

    // Add Recount from the recount register, every box typed key by key: the original analyst A-1, a
    // counter of the file whose ID holds a hyphen, is the row's analyst as typed.
    void anAnalystWithAHyphenIsStoredAsTyped() {
        const QString path = m_dir->filePath(QStringLiteral("Lab.zdb"));
        buildDataFile(path);
        {
            auto database = db::Database::open(path);
            database->execute(
                QStringLiteral("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES "
                               "('A-1', 'Amy Hyde', 'M-4', 0, 1)"));
            database->close();
        }
        core::ReadSettings();
        FrmMain main;
        main.UseSelectedDataFile(path);
        core::LoadLimitValues();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QString typedAnalyst;
        m_ui->onModal(QStringLiteral("FrmAddRecount"), [&](QDialog* w) {
            activate(w);
            auto* date = w->findChild<QLineEdit*>(QStringLiteral("TxtDate"));
            QVERIFY(date);
            // A box selects its text once it has the focus: the keys come after that, as a user's do.
            date->setFocus();
            QCoreApplication::processEvents();
            typeKeys(w, QStringLiteral("02/05/2024\tS-HYPHEN\ta-1"));
            typedAnalyst = w->findChild<QComboBox*>(QStringLiteral("cmbAnalyst1"))->currentText();
            typeKeys(w, QStringLiteral("\t50\t100\t"));
            choose(w, "cmbAnalyst2", QStringLiteral("ABCD"));
            w->findChild<QLineEdit*>(QStringLiteral("txtFibres2"))->setFocus();
            QCoreApplication::processEvents();
            typeKeys(w, QStringLiteral("45\t100"));
            m_ui->onModal(QStringLiteral("FrmCalcRecountData"),
                          [this](QDialog* preview) { clickCommand(preview, QStringLiteral("OK")); });
            clickCommand(w, QStringLiteral("OK"));
        });
        onWindow(
            QStringLiteral("FrmRecountData"),
            [this](QDialog* w) {
                activate(w);
                choose(w, "CmbCounter", QStringLiteral("ABCD"));
                clickCommand(w, QStringLiteral("Add"));
                clickEveryRow(w);
            },
            false);
        openMenu(main, "mnuDataRecounts");

        QCOMPARE(typedAnalyst, QStringLiteral("A-1"));
        auto database = db::Database::open(path);
        QCOMPARE(database
                     ->scalar(QStringLiteral("SELECT group_concat(Analyst1) FROM Recounts WHERE SampleID = "
                                             "'S-HYPHEN'"))
                     .toString(),
                 QStringLiteral("A-1"));
        database->close();
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
        QVERIFY2(m_ui->unexpected.isEmpty(), qPrintable(m_ui->unexpected.join(QLatin1Char('\n'))));
        checkBoxesSayWhatHappened();
    }
};

QTEST_MAIN(TestUserWalk)
#include "test_userwalk.moc"
