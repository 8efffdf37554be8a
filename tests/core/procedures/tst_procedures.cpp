/*
 * Calls the core procedures directly and compares both what they return and what they leave behind
 * in their arguments and widgets. Data-driven tests take their rows from the slot of the same name
 * ending in _data. Where a procedure may prompt, beep or open help, a ui::TestDriver created
 * before the call holds the queued answers and records what was shown, so no user is needed. The
 * combo test also builds a small database file of its own and passes its path through a global.
 */
#include "core/ErrorPrompt.h"
#include "core/Procedures.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/ui/TestDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

class TestProcedures : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // QtTest calls init before each test function and again before each data row, so the globals
    // are reset between rows too.
    void init() { resetGlobals(); }

    // The century turns between 79 and 80: 80 becomes 1980, 79 becomes 2079. An invalid QVariant
    // stands for input that is refused. The third column is what the argument must hold
    // afterwards, which differs from the input only in the row with outer spaces.
    void expandTwoDigitYear_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("05") << "1/2/05" << QVariant("1/2/2005") << "1/2/05";
        QTest::newRow("99") << "01-02-99" << QVariant("01-02-1999") << "01-02-99";
        QTest::newRow("80") << "3.4.80" << QVariant("3.4.1980") << "3.4.80";
        QTest::newRow("79") << "3/4/79" << QVariant("3/4/2079") << "3/4/79";
        QTest::newRow("2005 unchanged") << "3/4/2005" << QVariant("3/4/2005") << "3/4/2005";
        // Expansion goes by the number and not by its count of digits: 100 stays as it is, while
        // 005 counts as 5 and becomes 2005.
        QTest::newRow("100 unchanged") << "3/4/100" << QVariant("3/4/100") << "3/4/100";
        QTest::newRow("005") << "3/4/005" << QVariant("3/4/2005") << "3/4/005";
        QTest::newRow("spaces") << "  1/2/05 " << QVariant("1/2/2005") << "1/2/05";
        // Digits with nothing before them give no result, but the separator need not be a date
        // sign: a1 below becomes a2001.
        QTest::newRow("digits only") << "010205" << QVariant() << "010205";
        QTest::newRow("one character") << "5" << QVariant() << "5";
        QTest::newRow("empty") << "" << QVariant() << "";
        QTest::newRow("letter after year") << "3/4/05x" << QVariant() << "3/4/05x";
        QTest::newRow("year too large") << "3/4/99999" << QVariant() << "3/4/99999";
        QTest::newRow("a1") << "a1" << QVariant("a2001") << "a1";
    }
    void expandTwoDigitYear() {
        QFETCH(QString, input);
        QFETCH(QVariant, expected);
        QFETCH(QString, trimmed);
        QString value = input;
        // The argument is changed in place, so a copy is passed and checked after the call.
        QCOMPARE(core::ExpandTwoDigitYear(value), expected);
        QCOMPARE(value, trimmed);
    }

    // Kind 0 wants any text, blanks included; 1 wants a number and 2 a date. Kinds 3 and 4 also
    // let an empty entry through. A kind outside these, here 9, is accepted unchecked.
    void validateEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("valid");
        QTest::newRow("required spaces") << "  " << 0 << true;
        QTest::newRow("required empty") << "" << 0 << false;
        QTest::newRow("numeric") << "12.5" << 1 << true;
        QTest::newRow("numeric letters") << "12a" << 1 << false;
        QTest::newRow("date two digit") << "1/2/05" << 2 << true;
        QTest::newRow("date digits only") << "010205" << 2 << false;
        // The date must exist in the calendar: April has 30 days, so this fails, while 29.2.2024
        // passes below because 2024 is a leap year.
        QTest::newRow("date invalid day") << "31/4/2020" << 2 << false;
        QTest::newRow("empty or numeric empty") << "" << 3 << true;
        QTest::newRow("empty or numeric bad") << "x" << 3 << false;
        QTest::newRow("empty or date empty") << "" << 4 << true;
        QTest::newRow("empty or date ok") << "29.2.2024" << 4 << true;
        QTest::newRow("other kind") << "anything" << 9 << true;
    }
    void validateEntry() {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(bool, valid);
        QDialog window;
        auto* other = new QLineEdit(&window);
        auto* box = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(box);
        box->setText(entry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus starts on the other box, so finding it on box later proves that ValidateEntry
        // moved it there.
        other->setFocus();
        ui::TestDriver driver;
        // The answer must be queued before the call, because the prompt is shown and closed inside
        // it.
        if (!valid)
            driver.answer(ui::Result::OK);
        QCOMPARE(core::ValidateEntry(box, kind), valid);
        if (!valid) {
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(driver.messages.first().text, QString("Incomplete or invalid data entry"));
            QCOMPARE(driver.messages.first().icon, ui::Icon::Critical);
            QCOMPARE(driver.messages.first().title, QString("Error"));
            QCOMPARE(driver.beeps, 1);
            QCOMPARE(window.focusWidget(), box);
            // The whole refused entry is selected, ready to be typed over. For the empty entry
            // both sides are empty.
            QCOMPARE(box->selectedText(), entry);
        } else {
            QVERIFY(driver.messages.isEmpty());
        }
    }

    // Retry runs the failed step again, Ignore goes on with the rest of the body, Abort leaves the
    // body at the failing step. With Retry then Ignore, attempt 1 fails and is repeated, attempt 2
    // fails and is passed over, and afterRan is set.
    void errorPromptTitleAndSteps() {
        ui::TestDriver driver;
        driver.answer(ui::Result::Retry);
        driver.answer(ui::Result::Ignore);
        // Switched on first, so the later check shows that it is off again once runSteps has
        // returned.
        ui::setHourglass(true);
        int attempts = 0;
        bool afterRan = false;
        const core::Outcome outcome = core::runSteps(48, [&](core::Steps& step) {
            step([&] {
                ++attempts;
                throw err::AppError(err::TypeMismatch);
            });
            afterRan = true;
        });
        QCOMPARE(attempts, 2);
        QVERIFY(afterRan);
        QVERIFY(outcome.ignored && !outcome.aborted);
        QVERIFY(!ui::hourglass());
        QCOMPARE(driver.messages.size(), 2);
        // The title joins the error number, 13 for a type mismatch, with the number given to
        // runSteps, 48.
        QCOMPARE(driver.messages.first().title, QString("Error 13/48"));
        QCOMPARE(driver.messages.first().text, QString("Type mismatch"));
        QCOMPARE(driver.messages.first().icon, ui::Icon::Exclamation);
        QCOMPARE(driver.messages.first().def, ui::DefaultButton::First);

        driver.answer(ui::Result::Abort);
        // The first run set the flag, so it is cleared to make the check after Abort mean
        // something.
        afterRan = false;
        const core::Outcome aborted = core::runSteps(21, [&](core::Steps& step) {
            step([] { throw err::AppError(err::Overflow); });
            afterRan = true;
        });
        QVERIFY(aborted.aborted);
        QVERIFY(!afterRan);
    }

    // Default 0 selects the (All) entry and 2 the row whose Ref is 2. No row has Ref 7, so nothing
    // is selected and the change handler stays silent.
    void fillRulesCombo_data() {
        QTest::addColumn<int>("defaultRules");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("handlerRuns");
        QTest::newRow("all") << 0 << "(All)" << 1;
        QTest::newRow("who") << 2 << "WHO" << 1;
        QTest::newRow("not listed") << 7 << "" << 0;
    }
    void fillRulesCombo() {
        QFETCH(int, defaultRules);
        QFETCH(QString, selected);
        QFETCH(int, handlerRuns);
        g_DatabasePath = m_dir.path() + "/rules.zdb";
        // m_dir lives as long as the test object, so the file of the previous data row is still
        // there and would clash with create.
        QFile::remove(g_DatabasePath);
        {
            auto database = db::Database::create(g_DatabasePath);
            database->createTable("Rules", {{"Name", db::FieldType::Text, 20, 0},
                                            {"Description", db::FieldType::Text, 50, 0},
                                            {"Ref", db::FieldType::Long, 0, db::AutoIncrField}});
            // Ref is filled by the counter: ERM gets 1 and WHO gets 2. The row without a name must
            // be left out, which makes three entries: (All), ERM and WHO.
            database->execute("insert into Rules (Name, Description) values ('ERM','European')");
            database->execute("insert into Rules (Name, Description) values ('WHO','WHO')");
            database->execute("insert into Rules (Name, Description) values (NULL,'nameless')");
        }
        g_DefaultRules = defaultRules;
        QComboBox list;
        // The first item added to an empty combo box becomes current, so this is done before the
        // handler is connected. The item must be gone after the fill.
        list.addItem("stale");
        int runs = 0;
        connect(&list, &QComboBox::currentIndexChanged, [&] { ++runs; });
        ui::TestDriver driver;
        core::FillRulesCombo(&list);
        QCOMPARE(list.count(), 3);
        QCOMPARE(list.itemText(0), QString("(All)"));
        QCOMPARE(list.itemData(0).toInt(), 0);
        QCOMPARE(list.itemText(1), QString("ERM"));
        QCOMPARE(list.itemData(2).toInt(), 2);
        QCOMPARE(list.currentText(), selected);
        // Emptying and refilling the list must not reach the handler; only the final selection
        // counts.
        QCOMPARE(runs, handlerRuns);
    }

    // The focused box carries topic 0, which counts as none, so the topic of its window is used.
    void contextHelpFallsBack() {
        QDialog window;
        core::setHelpContext(&window, 4242);
        auto* box = new QLineEdit(&window);
        core::setHelpContext(box, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setFocus();
        ui::TestDriver driver;
        core::ShowContextHelp(&window);
        QCOMPARE(driver.helpShown.value(0), 4242);
        QCOMPARE(driver.helpShown.value(1), 100);  // no topic 4242: the contents instead
    }
};

// QTEST_MAIN supplies main and the application object the widgets need. The moc include must
// follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestProcedures)
#include "tst_procedures.moc"
