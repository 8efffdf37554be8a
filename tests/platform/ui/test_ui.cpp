/*
 * Exercises the functions through which the program shows message boxes, file and print dialogs,
 * modal windows, the hourglass and help, reads the clock and starts other programs. While a
 * ui::TestDriver lives, these calls are answered from what the test queued beforehand and are
 * recorded instead of reaching the user. Without one the real Qt windows open; since such a call
 * blocks, the test first sets a zero-delay timer, which fires inside the window's own event loop
 * and presses the keys. The help folder, the override cursor and PATH belong to the whole process
 * and carry over to later tests unless a test puts them back.
 */
#include "platform/ui/HelpViewer.h"
#include "platform/ui/Seam.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ui.h"

#include "support/BuildFolders.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QtTest>

#include <csignal>

using ui::Buttons;
using ui::DefaultButton;
using ui::Icon;
using ui::Result;

namespace {

// QVERIFY returns from this helper alone, so after a failed open the calling test is marked as
// failed but still runs on. The file is closed when the helper ends, so its content is on disk for
// whatever reads it next.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A small window as the program builds them: a named entry box and an OK button that accepts.
struct SampleWindow {
    // The dialog must be declared first: members are built in this order, and the two widgets
    // below take its address as their parent. The dialog then owns and deletes them, so the bare
    // pointers need no cleanup.
    QDialog dialog;
    QLineEdit* txtName = new QLineEdit(&dialog);
    QPushButton* cmdOK = new QPushButton(QStringLiteral("OK"), &dialog);
    SampleWindow() {
        // The driver picks a handler by the window's object name, and the handlers find the
        // widgets by theirs, so these names are part of what the tests rely on.
        dialog.setObjectName(QStringLiteral("frmSample"));
        txtName->setObjectName(QStringLiteral("txtName"));
        cmdOK->setObjectName(QStringLiteral("cmdOK"));
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(txtName);
        layout->addWidget(cmdOK);
        QObject::connect(cmdOK, &QPushButton::clicked, &dialog, &QDialog::accept);
    }
};

// The functions that show help return only whether they succeeded, so the window has to be looked
// up among the top-level ones. Hidden viewers are passed over, because a closed window may still
// exist; nullptr means that none is open.
ui::HelpViewer* visibleHelpViewer() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<ui::HelpViewer*>(w); v && v->isVisible())
            return v;
    }
    return nullptr;
}

} // namespace

// A test that wants scripted answers makes its driver on the stack, so the queue and the records
// end with it and the following test meets the real windows again.
class TestUi : public QObject {
    Q_OBJECT
private slots:
    void driverAnswersAndRecordsMessages_data();
    void driverAnswersAndRecordsMessages();
    void unscriptedMessageFails_data();
    void unscriptedMessageFails();
    void realMessageBoxKeys_data();
    void realMessageBoxKeys();
    void realMessageBoxShowsTextAsTyped();
    void realMessageBoxShowsArrowDuringLongWork();
    void realPrintSetupConfirmsWithOK();
    void saveBoxAddsItsExtension_data();
    void saveBoxAddsItsExtension();
    void fileBoxesTakeQueuedAnswers();
    void modalHandlerFillsAndAccepts();
    void modalWithoutHandlerIsNotShown();
    void modalHandlerLeavingWindowOpenFails();
    void hourglassAlwaysResets();
    void testClockAndWaitUntil();
    void realWaitUntilWaits();
    void helpByContextAndTopic();
    void helpViewerShowsTopic();
    void helpViewerStaysUsableBesideModalWindow();
    void shippedHelpHasContentsAndSupport();
    void startProgramRecordedByDriver();
    void startProgramPassesArgumentsIntact();
    void viewerIsJudgedByHowTheOpenerEnded();
};

// Each answer in the table is one its box really offers, since the driver refuses others, as
// unscriptedMessageFails shows.
void TestUi::driverAnswersAndRecordsMessages_data() {
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<Icon>("icon");
    QTest::addColumn<DefaultButton>("def");
    QTest::addColumn<Result>("answer");
    QTest::newRow("ok") << Buttons::OK << Icon::Information << DefaultButton::First << Result::OK;
    QTest::newRow("yes/no") << Buttons::YesNo << Icon::Question << DefaultButton::Second << Result::No;
    QTest::newRow("abort/retry/ignore")
        << Buttons::AbortRetryIgnore << Icon::Exclamation << DefaultButton::First << Result::Retry;
    QTest::newRow("yes/no/cancel") << Buttons::YesNoCancel << Icon::Question << DefaultButton::Third
                                   << Result::Cancel;
    QTest::newRow("retry/cancel") << Buttons::RetryCancel << Icon::Critical << DefaultButton::First
                                  << Result::Retry;
}

void TestUi::driverAnswersAndRecordsMessages() {
    QFETCH(Buttons, buttons);
    QFETCH(Icon, icon);
    QFETCH(DefaultButton, def);
    QFETCH(Result, answer);
    ui::TestDriver driver;
    // The answer has to be queued before the box is asked for: the scripted call takes it at once
    // and does not wait for one.
    driver.answer(answer);
    QCOMPARE(
        ui::msgBox(QStringLiteral("Delete highlighted count?"), buttons, icon, QStringLiteral("Delete"), def),
        answer);
    QCOMPARE(driver.messages.size(), 1);
    const ui::RecordedMessage& m = driver.messages.first();
    QCOMPARE(m.text, QStringLiteral("Delete highlighted count?"));
    QCOMPARE(m.title, QStringLiteral("Delete"));
    QCOMPARE(m.icon, icon);
    QCOMPARE(m.buttons, buttons);
    QCOMPARE(m.def, def);
    // A part of the text is enough for sawMessage to match.
    QVERIFY(driver.sawMessage(QStringLiteral("highlighted")));
    QVERIFY(!driver.sawMessage(QStringLiteral("Save")));
    QVERIFY(driver.unexpected.isEmpty());
    // An empty queue and no unexpected entry together show that the boxes shown and the answers
    // given match one to one.
    QCOMPARE(driver.pendingAnswers(), 0);
}

// No answer queued, or one the box cannot give: the test fails and the program goes on as a user
// leaving the box would.
void TestUi::unscriptedMessageFails_data() {
    // The expected value is what leaving the box gives: Cancel where there is such a button,
    // otherwise No for yes/no, Abort for abort/retry/ignore and OK for a lone OK.
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<bool>("queueYes");
    QTest::addColumn<Result>("expected");
    QTest::newRow("ok") << Buttons::OK << false << Result::OK;
    QTest::newRow("ok/cancel") << Buttons::OKCancel << false << Result::Cancel;
    QTest::newRow("yes/no") << Buttons::YesNo << false << Result::No;
    QTest::newRow("yes/no/cancel") << Buttons::YesNoCancel << false << Result::Cancel;
    QTest::newRow("abort/retry/ignore") << Buttons::AbortRetryIgnore << false << Result::Abort;
    QTest::newRow("yes to an ok/cancel box") << Buttons::OKCancel << true << Result::Cancel;
}

void TestUi::unscriptedMessageFails() {
    QFETCH(Buttons, buttons);
    QFETCH(bool, queueYes);
    QFETCH(Result, expected);
    ui::TestDriver driver;
    if (queueYes)
        driver.answer(Result::Yes);
    // The expected log line must be announced before the call that writes it. If it never comes,
    // Qt Test fails the test, so this also checks that the driver reports the text of the box.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Data file not found")));
    // The expected failure applies to the next check that runs, which is the one the driver makes
    // inside msgBox. If the driver made none, the mark would fall on the comparison after the
    // call, and its success would count as an unexpected pass and fail the test.
    QEXPECT_FAIL("", "an unscripted message box fails the running test", Continue);
    const Result r = ui::msgBox(QStringLiteral("Data file not found or invalid."), buttons, Icon::Critical);
    QCOMPARE(r, expected);
    QCOMPARE(driver.unexpected.size(), 1);
    QVERIFY(driver.unexpected.first().contains(QStringLiteral("Data file not found or invalid.")));
    // A box without a usable answer is still recorded among the messages, besides being listed as
    // unexpected.
    QCOMPARE(driver.messages.size(), 1);
}

// Esc and the window's close button give Cancel, or No in a yes/no box and OK in a box with just
// that button. Abort/retry/ignore has no button that means leaving, so there both are ignored and
// the box stays until Return presses the default button.
void TestUi::realMessageBoxKeys_data() {
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<DefaultButton>("def");
    QTest::addColumn<QString>("action"); // "esc", "close" or "return"
    QTest::addColumn<bool>("boxStays");  // the action leaves the box open; Return then ends it
    QTest::addColumn<Result>("expected");
    QTest::newRow("ok, esc") << Buttons::OK << DefaultButton::First << "esc" << false << Result::OK;
    QTest::newRow("ok/cancel, esc") << Buttons::OKCancel << DefaultButton::First << "esc" << false
                                    << Result::Cancel;
    QTest::newRow("yes/no, esc") << Buttons::YesNo << DefaultButton::First << "esc" << false << Result::No;
    QTest::newRow("yes/no/cancel, close")
        << Buttons::YesNoCancel << DefaultButton::First << "close" << false << Result::Cancel;
    QTest::newRow("yes/no/cancel, return on second")
        << Buttons::YesNoCancel << DefaultButton::Second << "return" << false << Result::No;
    QTest::newRow("retry/cancel, esc")
        << Buttons::RetryCancel << DefaultButton::First << "esc" << false << Result::Cancel;
    QTest::newRow("abort/retry/ignore, esc")
        << Buttons::AbortRetryIgnore << DefaultButton::First << "esc" << true << Result::Abort;
    // The default is the second button here, so the Return that ends the box gives Retry. The row
    // above has the first as default and gives Abort.
    QTest::newRow("abort/retry/ignore, close")
        << Buttons::AbortRetryIgnore << DefaultButton::Second << "close" << true << Result::Retry;
    // A default the box has no button for falls back to the first one: the third of two gives OK.
    QTest::newRow("default beyond the buttons")
        << Buttons::OKCancel << DefaultButton::Third << "return" << false << Result::OK;
}

void TestUi::realMessageBoxKeys() {
    QFETCH(Buttons, buttons);
    QFETCH(DefaultButton, def);
    QFETCH(QString, action);
    QFETCH(bool, boxStays);
    QFETCH(Result, expected);
    bool stayed = false;
    QString title;
    QStringList shownButtons;
    // The timer must be set before msgBox, which returns only after the box has closed. That also
    // keeps the locals captured by reference alive while the lambda runs.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        // findChildren follows the object tree, not the screen, so the buttons are sorted by their
        // x position to get the order the user sees.
        QList<QPushButton*> inRow = box->findChildren<QPushButton*>();
        std::sort(inRow.begin(), inRow.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        // The ampersand only marks the shortcut letter and is not part of the visible caption.
        for (QPushButton* b : inRow)
            shownButtons << b->text().remove(QLatin1Char('&'));
        if (action == QLatin1String("close"))
            box->close();
        else
            QTest::keyClick(box, action == QLatin1String("esc") ? Qt::Key_Escape : Qt::Key_Return);
        // Whether the box survived the action has to be noted before the Return below closes it.
        stayed = box->isVisible();
        if (stayed)
            QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(ui::msgBox(QStringLiteral("Text"), buttons, Icon::Question, QStringLiteral("Close"), def),
             expected);
    QCOMPARE(stayed, boxStays);
    QCOMPARE(title, QStringLiteral("Close"));
    // The buttons stand in the program's order, whatever the desktop's button layout.
    QCOMPARE(shownButtons.join(QLatin1Char('/')), ui::detail::buttonsName(buttons));
}

// A name in angle brackets in the first line stays as written instead of turning into markup.
void TestUi::realMessageBoxShowsTextAsTyped() {
    // The text mixes tags, an ampersand and a CR LF, so a label that took it for markup would
    // change it.
    const QString text = QStringLiteral("Slide <b>A1</b> & <Lab>\r\nsaved");
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // This is the object name Qt itself gives to the text label of a QMessageBox.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The text is taken over only from a plain-text label. With another format shown stays
        // empty and the comparison at the end fails, even though label->text() would return the
        // same characters.
        if (label->textFormat() == Qt::PlainText)
            shown = label->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(ui::msgBox(text, Buttons::OK, Icon::Information, QStringLiteral("Save")), Result::OK);
    QCOMPARE(shown, text);
}

// A question in the middle of long work is answered with the normal pointer; the work then goes on
// under the hourglass.
void TestUi::realMessageBoxShowsArrowDuringLongWork() {
    ui::setHourglass(true);
    // Starting with the wait cursor makes the comparison below fail if the timer never got to look
    // at the pointer.
    Qt::CursorShape whileAsking = Qt::WaitCursor;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Without an override cursor each widget shows its own, which counts as the arrow here.
        whileAsking =
            QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(ui::msgBox(QStringLiteral("Go on?"), Buttons::YesNo, Icon::Question, QStringLiteral("Audit")),
             Result::Yes);
    QCOMPARE(whileAsking, Qt::ArrowCursor);
    // msgBox has to put the hourglass back itself, and one call must then be enough to remove it,
    // with no cursor left on Qt's stack.
    QVERIFY(ui::hourglass());
    ui::setHourglass(false);
    QVERIFY(!QApplication::overrideCursor());
}

// Print Setup only chooses the printer: its button confirms the choice and prints nothing.
void TestUi::realPrintSetupConfirmsWithOK() {
    QString caption;
    // The dialog is left by reject after its caption has been read, so printerSetup must report
    // false, and no printer is chosen.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        // Qt labels this button Print on its own print dialog, so the caption shows whether
        // printerSetup renamed it.
        caption = buttons->button(QDialogButtonBox::Ok)->text().remove(QLatin1Char('&'));
        dialog->reject();
    });
    QPrinter printer;
    QVERIFY(!ui::printerSetup(nullptr, printer));
    QCOMPARE(caption, QStringLiteral("OK"));
}

// A name typed without an extension in a save box gets the box's own, as it does in the scripted
// driver; a typed extension stays.
void TestUi::saveBoxAddsItsExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no extension") << "export"
                                  << "export.csv";
    QTest::newRow("own extension") << "export.txt"
                                   << "export.txt";
}

void TestUi::saveBoxAddsItsExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    ui::FileBox box;
    box.title = QStringLiteral("Save As");
    box.folder = dir.path();
    box.filter = QStringLiteral("CSV Comma delimited text (*.csv)");
    // The box must accept a name that does not exist yet, since nothing is written into the
    // temporary folder.
    box.mustExist = false;
    box.defaultSuffix = QStringLiteral("csv");
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(typed);
        // accept is protected in QFileDialog but public in QDialog. The call through the base
        // class is virtual and still runs the file dialog's own version, which checks the name and
        // adds the extension.
        static_cast<QDialog*>(dialog)->accept();
    });
    QCOMPARE(QFileInfo(ui::getSaveFileName(nullptr, box)).fileName(), saved);

    // The driver may only be made now: as soon as it exists, the file box is answered from its
    // queue and the real dialog above would not have opened.
    ui::TestDriver driver;
    driver.answerFile(dir.filePath(typed));
    QCOMPARE(QFileInfo(ui::getSaveFileName(nullptr, box)).fileName(), saved);
}

// Open and save boxes take their names from one queue in the order of the calls. An empty name
// stands for a cancelled box, and the answer for the printer setup is queued by a call of its own
// and not counted among the file boxes.
void TestUi::fileBoxesTakeQueuedAnswers() {
    ui::TestDriver driver;
    driver.answerFile(QStringLiteral("/data/lab.zdb"));
    driver.answerFile(QString());
    driver.answerPrinterSetup(false);
    ui::FileBox box;
    box.title = QStringLiteral("Select Data File");
    box.filter = QStringLiteral("Data files (*.zdb)");
    QCOMPARE(ui::getOpenFileName(nullptr, box), QStringLiteral("/data/lab.zdb"));
    QCOMPARE(ui::getSaveFileName(nullptr, box), QString());
    QPrinter printer;
    QVERIFY(!ui::printerSetup(nullptr, printer));
    QCOMPARE(driver.fileBoxes.size(), 2);
    QCOMPARE(driver.fileBoxes[0].filter, box.filter);
    QCOMPARE(driver.pendingAnswers(), 0);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestUi::modalHandlerFillsAndAccepts() {
    ui::TestDriver driver;
    SampleWindow w;
    bool wasVisible = false;
    // The handler runs while showModal is under way and the window is visible, so it can work the
    // widgets as a user would. Its click on OK accepts the dialog, and that becomes the result of
    // showModal.
    driver.onModal(QStringLiteral("frmSample"), [&](QDialog* d) {
        wasVisible = d->isVisible();
        d->findChild<QLineEdit*>(QStringLiteral("txtName"))->setText(QStringLiteral("Counter A"));
        d->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    });
    QCOMPARE(ui::showModal(&w.dialog), int(QDialog::Accepted));
    QVERIFY(wasVisible);
    QCOMPARE(w.txtName->text(), QStringLiteral("Counter A"));
    QCOMPARE(ui::showModal(&w.dialog), int(QDialog::Accepted)); // the handler answers every showing
    // The window is listed once for each showing, not once for each handler.
    QCOMPARE(driver.modalShown, QStringList({"frmSample", "frmSample"}));
    QVERIFY(driver.unexpected.isEmpty());
}

// With no handler there would be nobody to close the window, so the driver fails the test and
// returns Rejected without opening it. The attempt is still listed in modalShown.
void TestUi::modalWithoutHandlerIsNotShown() {
    ui::TestDriver driver;
    SampleWindow w;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("frmSample")));
    QEXPECT_FAIL("", "a window without a handler fails the running test", Continue);
    QCOMPARE(ui::showModal(&w.dialog), int(QDialog::Rejected));
    QVERIFY(!w.dialog.isVisible());
    QCOMPARE(driver.modalShown, QStringList{"frmSample"});
    QCOMPARE(driver.unexpected.size(), 1);
}

// A handler has to end its window. If it returns with the window still open, the driver logs this,
// fails the running test and treats the window as rejected, so showModal does not hang.
void TestUi::modalHandlerLeavingWindowOpenFails() {
    ui::TestDriver driver;
    SampleWindow w;
    driver.onModal(QStringLiteral("frmSample"), [](QDialog*) {});
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("still open")));
    QEXPECT_FAIL("", "a handler that leaves its window open fails the running test", Continue);
    QCOMPARE(ui::showModal(&w.dialog), int(QDialog::Rejected));
    QCOMPARE(driver.unexpected.size(), 1);
}

// The hourglass is a switch and not a counter: however often it was set, switching it off once
// clears it, together with cursors that others pushed on Qt's stack in between.
void TestUi::hourglassAlwaysResets() {
    ui::setHourglass(true);
    ui::setHourglass(true);
    QVERIFY(ui::hourglass());
    QApplication::setOverrideCursor(Qt::WaitCursor); // pushed by someone else meanwhile
    {
        // The guards do not restore what was there before. The hourglass was already on when the
        // block began, and it is off when both have ended.
        ui::HourglassGuard outer;
        ui::HourglassGuard inner;
        QVERIFY(ui::hourglass());
    }
    QVERIFY(!ui::hourglass());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Switching off when it is already off must leave the cursor stack alone.
    ui::setHourglass(false);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestUi::testClockAndWaitUntil() {
    // Two seconds before midnight on New Year's Eve, so that a few seconds of test time change the
    // day, the month and the year.
    const QDateTime start(QDate(2003, 12, 31), QTime(23, 59, 58));
    {
        ui::TestDriver driver;
        driver.setNow(start);
        QCOMPARE(ui::now(), start);
        const qint64 mono = ui::monotonicMs();
        // advanceMs moves the wall clock and the monotonic clock together. One second on it is
        // 23:59:59, so today is still 31 December.
        driver.advanceMs(1000);
        QCOMPARE(ui::monotonicMs(), mono + 1000);
        QCOMPARE(ui::today(), QDate(2003, 12, 31));

        QElapsedTimer real;
        real.start();
        // Four more seconds of test time are to pass: the clock jumps to 00:00:03 on 1 January
        // 2004. The real timer around the call shows that nobody waited for them.
        ui::waitUntil(mono + 5000);
        QVERIFY(real.elapsed() < 4000);
        QCOMPARE(ui::monotonicMs(), mono + 5000);
        QCOMPARE(ui::now(), start.addSecs(5));
        QCOMPARE(ui::today(), QDate(2004, 1, 1));

        // A target in the past returns at once and does not turn the clock back.
        ui::waitUntil(mono); // a time already passed
        QCOMPARE(ui::monotonicMs(), mono + 5000);
    }
    // The driver has gone out of scope, so now gives the real time again. The margin of a minute
    // allows for a slow machine.
    QVERIFY(qAbs(ui::now().secsTo(QDateTime::currentDateTime())) < 60);
}

// Only the lower limit is checked, as a busy machine may well take longer than the 50 ms asked
// for.
void TestUi::realWaitUntilWaits() {
    const qint64 target = ui::monotonicMs() + 50;
    ui::waitUntil(target);
    QVERIFY(ui::monotonicMs() >= target);
}

void TestUi::helpByContextAndTopic() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each line maps a number to a topic file. Comment lines, blank lines and a key that is no
    // number are skipped, and spaces around both parts are dropped, so 190 is found in spite of
    // them.
    writeFile(dir.filePath("contexts.txt"),
              "# ids\n\n100=index.htm\n 190 = RefSlides.htm \n191=Missing.htm\nx=y\n");
    writeFile(dir.filePath("index.htm"), "<html><title>Contents</title></html>");
    writeFile(dir.filePath("RefSlides.htm"), "<html><title>Reference slides</title></html>");
    const QString oldFolder = ui::helpFolder();
    ui::setHelpFolder(dir.path());
    ui::TestDriver driver;
    QVERIFY(ui::showHelp(nullptr, 100));
    QVERIFY(ui::showHelp(nullptr, 190));
    QVERIFY(!ui::showHelp(nullptr, 191)); // listed, but no such file
    QVERIFY(!ui::showHelp(nullptr, 555));
    QVERIFY(ui::showHelpTopic(nullptr, QStringLiteral("index.htm")));
    QVERIFY(!ui::showHelpTopic(nullptr, QStringLiteral("TechnicalSupport.htm")));
    // Each number asked for is recorded, even if it leads nowhere, while the topic list below
    // holds only files that were found. That is why 191 and 555 appear here but have no entry
    // there.
    QCOMPARE(driver.helpShown, QList<int>({100, 190, 191, 555}));
    QCOMPARE(driver.helpTopicsShown, QStringList({"index.htm", "RefSlides.htm", "index.htm"}));
    // Under a driver, help is only recorded and no window opens.
    QVERIFY(!visibleHelpViewer());
    ui::setHelpFolder(oldFolder);
}

void TestUi::helpViewerShowsTopic() {
    QTemporaryDir dir;
    writeFile(dir.filePath("contexts.txt"), "100=index.htm\n");
    writeFile(dir.filePath("index.htm"),
              "<html><head><title>Contents</title></head><body>Hello</body></html>");
    ui::setHelpFolder(dir.path());
    // No driver is made here, so this opens the real help window.
    QVERIFY(ui::showHelp(nullptr, 100));
    ui::HelpViewer* viewer = visibleHelpViewer();
    QVERIFY(viewer);
    // The browser takes its title from the title element of the page, so the check shows that the
    // file was really loaded, and the next line that the window passes the title on.
    QCOMPARE(viewer->findChild<QTextBrowser*>("txtTopic")->documentTitle(), QStringLiteral("Contents"));
    QVERIFY(viewer->windowTitle().contains(QStringLiteral("Contents")));
    viewer->close();
}

// The help window opened from the main window is not blocked by a window opened modally later, and it
// stays open when that window closes.
void TestUi::helpViewerStaysUsableBesideModalWindow() {
    QTemporaryDir dir;
    writeFile(dir.filePath("contexts.txt"), "100=index.htm\n");
    writeFile(dir.filePath("index.htm"), "<html><head><title>Contents</title></head><body>Hi</body></html>");
    const QString oldFolder = ui::helpFolder();
    ui::setHelpFolder(dir.path());
    QMainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(ui::showHelp(&main, 100));
    ui::HelpViewer* viewer = visibleHelpViewer();
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));

    // An application-modal window blocks every window that is not its own descendant. The viewer
    // therefore has to become its child for as long as it is open.
    QDialog modal(&main);
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&modal));
    // The move may come only once events have been handled, hence the wait.
    QTRY_COMPARE(viewer->parentWidget(), &modal);
    // Qt hides a widget when its parent changes, so the viewer must be shown again after each
    // move.
    QVERIFY(viewer->isVisible());

    modal.hide();
    // No waiting here: the viewer must be back with the main window before hide returns.
    QCOMPARE(viewer->parentWidget(), &main);
    QVERIFY(viewer->isVisible());

    // A click reaches the help window while a modal window is open: Close closes it.
    modal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&modal));
    QTRY_COMPARE(viewer->parentWidget(), &modal);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    auto* close = viewer->findChild<QPushButton*>("cmdClose");
    // The click goes to the native window and not to the button widget. Only this way does it pass
    // Qt's check for modal windows, which would swallow it if the viewer were blocked; a click
    // sent straight to the widget would arrive in either case.
    QTest::mouseClick(viewer->windowHandle(), Qt::LeftButton, {},
                      close->mapTo(viewer, close->rect().center()));
    QTRY_VERIFY(!visibleHelpViewer());
    modal.hide();

    // Closing the main window closes the help window with it, so nothing keeps the program running.
    QVERIFY(ui::showHelp(&main, 100));
    QVERIFY(visibleHelpViewer());
    // The viewer is a child window of the main one and must close with it.
    main.close();
    QTRY_VERIFY(!visibleHelpViewer());
    ui::setHelpFolder(oldFolder);
}

// The topics the program names in code ship with it and are copied beside the program.
void TestUi::shippedHelpHasContentsAndSupport() {
    const QString binDir = build::binFolder();
    ui::setHelpFolder(binDir + QStringLiteral("/help"));
    // With the driver in place the topics are looked up in the real help folder, but no window
    // opens.
    ui::TestDriver driver;
    QVERIFY(ui::showHelp(nullptr, 100));
    QVERIFY(ui::showHelpTopic(nullptr, QStringLiteral("TechnicalSupport.htm")));
    QCOMPARE(driver.helpTopicsShown, QStringList({"index.htm", "TechnicalSupport.htm"}));
    // Every topic a shipped topic links to ships too.
    const QDir help(binDir + QStringLiteral("/help"));
    // The pattern wants a quoted target with neither # nor a colon, so web addresses and links
    // with an anchor do not match, and plain file names in the help folder are what is checked.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
    for (const QString& topic : help.entryList({QStringLiteral("*.htm")}, QDir::Files)) {
        QFile f(help.filePath(topic));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        for (auto m = link.globalMatch(html); m.hasNext();) {
            const QString target = m.next().captured(1);
            QVERIFY2(help.exists(target), qPrintable(topic + QStringLiteral(" links to ") + target));
        }
    }
}

void TestUi::startProgramRecordedByDriver() {
    ui::TestDriver driver;
    QVERIFY(ui::startProgram(QStringLiteral("viewer"), {QStringLiteral("a b.txt"), QStringLiteral("-x")}));
    QVERIFY(ui::openWithViewer(QStringLiteral("/logs/audit log.txt")));
    // The record joins the program and its arguments with a bar, which shows that the name with a
    // space stayed one argument. Nothing is really started or opened, so neither the program nor
    // the file has to exist.
    QCOMPARE(driver.programsStarted, QStringList{"viewer|a b.txt|-x"});
    QCOMPARE(driver.filesOpened, QStringList{"/logs/audit log.txt"});
}

// A name with a space and shell characters reaches the program as one argument.
void TestUi::startProgramPassesArgumentsIntact() {
    QTemporaryDir dir;
    // If the name went through a shell, the space and the semicolon would split it and $(x) would
    // be run. The one file with exactly this name proves that it did not.
    const QString file = dir.filePath(QStringLiteral("audit log; $(x).txt"));
    QVERIFY(ui::startProgram(QStringLiteral("/usr/bin/touch"), {file}));
    // startProgram does not wait for the program to finish, so the file may appear a little later.
    QTRY_VERIFY(QFileInfo::exists(file));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    QVERIFY(!ui::startProgram(QStringLiteral("/no/such/program"), {}));
}

// The desktop's opener (xdg-open) gets the file as one argument and is judged by how it ended: one
// that found no program for the file (it ends with 3 or 4) is told to the caller, as is a missing
// opener; one still at work after a moment waits for the viewer it started, so the file is open.
void TestUi::viewerIsJudgedByHowTheOpenerEnded() {
    QTemporaryDir bin;
    const QString file = bin.filePath(QStringLiteral("audit log; $(x).log"));
    const QString given = bin.filePath(QStringLiteral("given"));
    const QString pidFile = bin.filePath(QStringLiteral("pid"));
    const QByteArray path = qgetenv("PATH");
    // The guard puts PATH back on each way out, including the early return of a failed check, so
    // later tests and the programs they start find it unchanged.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin.path()));
    QVERIFY(!ui::openWithViewer(file)); // no opener, and Qt finds no other launcher on this PATH
    // end is the last line of the script and decides how the opener ends; opened is what
    // openWithViewer must then return.
    struct Opener {
        const char* end;
        bool opened;
    };
    // An opener killed by a signal counts as failed like one that ends with 3 or 4. The last one
    // is still running when it is judged and counts as opened; exec puts sleep in the shell's
    // place, so the number the script wrote down is that of the sleeping process.
    for (const Opener& opener : {Opener{"exit 0", true}, Opener{"exit 4", false}, Opener{"exit 3", false},
                                 Opener{"kill -9 $$", false}, Opener{"exec /bin/sleep 30", true}}) {
        // The file from the previous round has to go, or its content would pass for an argument
        // this round's script never got.
        QFile::remove(given);
        writeFile(bin.filePath(QStringLiteral("xdg-open")),
                  QByteArray("#!/bin/sh\necho $$ > '") + QFile::encodeName(pidFile) +
                      "'\nprintf '%s' \"$1\" > '" + QFile::encodeName(given) + "'\n" + opener.end + "\n");
        QFile::setPermissions(bin.filePath(QStringLiteral("xdg-open")), QFile::ReadOwner | QFile::ExeOwner);
        QElapsedTimer took;
        took.start();
        QVERIFY2(ui::openWithViewer(file) == opener.opened, opener.end);
        // The limit lies well below the 30 seconds of the last opener, so it shows that the call
        // does not wait for it to end.
        QVERIFY(took.elapsed() < 10000);
        QFile f(given);
        QVERIFY2(f.open(QIODevice::ReadOnly), opener.end);
        QCOMPARE(QString::fromLocal8Bit(f.readAll()), file);
    }
    // The opener that was left at work is this test's own.
    QFile pid(pidFile);
    // The last round wrote this number, and the sleeping opener is ended by it instead of
    // outliving the test.
    QVERIFY(pid.open(QIODevice::ReadOnly));
    ::kill(pid_t(pid.readAll().trimmed().toInt()), SIGTERM);
}

// Widgets need a full QApplication, which this main creates, unlike the guiless one of the text
// tests.
QTEST_MAIN(TestUi)
#include "test_ui.moc"
