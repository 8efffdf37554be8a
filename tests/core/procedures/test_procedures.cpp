/*
 * Checks the shared procedures behind the dialogs: wording of disk faults and damage, entry
 * checks, the error prompt around steps, the rules list and context help. Qt Test calls init() and
 * then a test slot once for each row that its _data slot supplies. A ui::TestDriver stands in for
 * the user: answers are queued before the call that will ask for them, and it records the
 * messages, beeps and help requests that are compared afterwards. Paths, mode and default rules
 * reach the procedures through globals, so a test sets these first. Files are made in temporary
 * folders, except that two help tests read the source tree.
 */
#include "core/datafile/AuditLogLines.h"
#include "core/datafile/DataFileDamage.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/ui/TestDriver.h"

#include "support/BuildFolders.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cerrno>

// m_dir lasts as long as the test object, so a file made in it is still there for the next row.
// Tests that use it therefore truncate or remove their file before they start.
class TestProcedures : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this before every row, not just once per test, so a path, mode or default rule
    // set by one row does not reach the next.
    void init() { resetGlobals(); }

    // A step that the disk fails (full, failing, read-only) without a stake of its own is said by the
    // file its error names, as the user knows that file: the data file for its journal and work files,
    // the audit log for its pending lines. A step with a stake names the stake's file and state; an
    // error not of the disk stays as it was.
    void aDiskFaultIsSaidByTheFileItNames_data() {
        // "named" is the file name put into the error, "cause" the errno value, "staked" whether a
        // DiskStake is passed along, and "said" the first paragraph expected.
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("cause");
        QTest::addColumn<bool>("staked");
        QTest::addColumn<QString>("said");
        // Expected after a fault on the data file or on a file that belongs to it, as long as the
        // step passes no stake.
        const QString save =
            QStringLiteral("Nothing of this save was stored: the data file holds what it held before.");
        // A full disk is said without the system's own error text, while the two other causes add
        // it in brackets.
        const QString full = QStringLiteral("the disk that holds it is full.");
        const QString failed =
            QStringLiteral("the disk that holds it failed to read or write (Input/output error).");
        const QString readOnly =
            QStringLiteral("the disk that holds it may only be read, not written (Read-only file system).");
        // %D: the folder of the files.
        QTest::newRow("data file, full")
            << "Lab.zdb" << ENOSPC << false << "'%D/Lab.zdb' could not be written: " + full + " " + save;
        QTest::newRow("journal, I/O error") << "Lab.zdb-journal" << EIO << false
                                            << "'%D/Lab.zdb' could not be written: " + failed + " " + save;
        // The name of a work file is the data file's name with a dot before it and parts joined by
        // ~ after it. The user must read 'Lab.zdb', not this name.
        QTest::newRow("work file, read-only disk")
            << ".Lab.zdb~lumeno3-copy~host~12345~0123abcd" << EROFS << false
            << "'%D/Lab.zdb' could not be written: " + readOnly + " " + save;
        // A used-up quota gets the same words as a full disk, although the errno value differs.
        QTest::newRow("quota") << "Lab.zdb" << EDQUOT << false
                               << "'%D/Lab.zdb' could not be written: " + full + " " + save;
        // The log's pending file is traced back to Lab.log, and the closing words speak of the
        // lines not added instead of a save.
        QTest::newRow("pending lines of the log")
            << ".Lab.log.pending" << ENOSPC << false
            << "'%D/Lab.log' could not be written: " + full +
                   " The lines that were to be added to it are not in it; the data file was not changed by "
                   "this step.";
        // A file that is neither the data file nor the log, nor belongs to one of them, is named
        // as it is, and the closing words are "No file was made."
        QTest::newRow("an export that was not made")
            << "rows.csv" << ENOSPC << false
            << "'%D/rows.csv' could not be written: " + full + " No file was made.";
        // The error names Lab.zdb, yet the message names Lab.bak: the stake's path replaces the
        // file, its "kept" completes "could not be", and its last text replaces the words about
        // the save.
        QTest::newRow("a step's stake")
            << "Lab.zdb" << EIO << true << "'%D/Lab.bak' could not be kept: " + failed + " Kept as before.";
        // EACCES is about permission, not the state of the disk, so the error's own description
        // must come through unchanged.
        QTest::newRow("not the disk")
            << "Lab.zdb" << EACCES << false << "Path/File access error (%D/Lab.zdb: Permission denied)";
    }

    void aDiskFaultIsSaidByTheFileItNames() {
        QFETCH(QString, named);
        QFETCH(int, cause);
        QFETCH(bool, staked);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const auto at = [&](const QString& name) { return dir.filePath(name); };
        // Both paths are set before the error is worded, because names such as "Lab.zdb-journal"
        // have a meaning only in relation to them.
        g_DatabasePath = at(QStringLiteral("Lab.zdb"));
        g_AuditLogPath = at(QStringLiteral("Lab.log"));
        // Creates an empty data file; the temporary QFile closes it at the end of the statement.
        QFile(g_DatabasePath).open(QIODevice::WriteOnly);
        // Ties the literal name used in the data row to the name the program really builds. If the
        // naming changes, this fails first and shows why the row no longer fits.
        QCOMPARE(core::pendingLinesPath(g_AuditLogPath), at(QStringLiteral(".Lab.log.pending")));
        const err::AppError error = files::fileError(at(named), cause);
        const core::DiskStake stake{at(QStringLiteral("Lab.bak")), QStringLiteral("kept"),
                                    QStringLiteral("Kept as before.")};
        const QString told = core::diskFaultSaid(error, staked ? &stake : nullptr).description();
        // Only the text up to the first blank line is compared, so whatever follows it is not
        // covered here. %D is filled in now because the folder's name is not known when the rows
        // are built.
        QCOMPARE(told.section(QStringLiteral("\n\n"), 0, 0), said.replace(QStringLiteral("%D"), dir.path()));
        // Said once: the prompt shows the words as they are.
        QCOMPARE(core::diskFaultSaid(core::diskFaultSaid(error)).description(),
                 core::diskFaultSaid(error).description());
    }

    // An invalid QVariant in "expected" means that no year could be read from the end of the text.
    // "trimmed" is what the argument itself must hold after the call.
    void expandTwoDigitYear_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("05") << "1/2/05" << QVariant("1/2/2005") << "1/2/05";
        QTest::newRow("99") << "01-02-99" << QVariant("01-02-1999") << "01-02-99";
        // The century turns between 79 and 80: 80 becomes 1980, while 79 in the next row becomes
        // 2079.
        QTest::newRow("80") << "3.4.80" << QVariant("3.4.1980") << "3.4.80";
        QTest::newRow("79") << "3/4/79" << QVariant("3/4/2079") << "3/4/79";
        QTest::newRow("2005 unchanged") << "3/4/2005" << QVariant("3/4/2005") << "3/4/2005";
        // A year of 100 or more is left as typed; it is not taken as a short form.
        QTest::newRow("100 unchanged") << "3/4/100" << QVariant("3/4/100") << "3/4/100";
        // The value counts, not the number of digits: "005" is 5 and becomes 2005, although it is
        // as long as "100".
        QTest::newRow("005") << "3/4/005" << QVariant("3/4/2005") << "3/4/005";
        QTest::newRow("spaces") << "  1/2/05 " << QVariant("1/2/2005") << "1/2/05";
        // Without a character before the last digits there is no separate year, so the result is
        // invalid even though the text could be read as a date.
        QTest::newRow("digits only") << "010205" << QVariant() << "010205";
        QTest::newRow("one character") << "5" << QVariant() << "5";
        QTest::newRow("empty") << "" << QVariant() << "";
        QTest::newRow("letter after year") << "3/4/05x" << QVariant() << "3/4/05x";
        QTest::newRow("year too large") << "3/4/99999" << QVariant() << "3/4/99999";
        // A letter is enough to set off the year, since the function only looks at the digits at
        // the end. Whether the whole is a date is for the caller to check.
        QTest::newRow("a1") << "a1" << QVariant("a2001") << "a1";
    }
    void expandTwoDigitYear() {
        QFETCH(QString, input);
        QFETCH(QVariant, expected);
        QFETCH(QString, trimmed);
        // A copy is passed because the function trims its argument in place; the second comparison
        // checks that, also where the result is invalid.
        QString value = input;
        QCOMPARE(core::ExpandTwoDigitYear(value), expected);
        QCOMPARE(value, trimmed);
    }

    // The kinds are 0 for required, 1 for a number, 2 for a date, 3 for empty or a number and 4
    // for empty or a date. Any other kind, such as the 9 below, accepts the text.
    void validateEntry_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("enabled");
        // Spaces satisfy a required entry: the text is not trimmed before it is tested for being
        // empty.
        QTest::newRow("required spaces") << "  " << 0 << true << true;
        QTest::newRow("required empty") << "" << 0 << false << true;
        QTest::newRow("numeric") << "12.5" << 1 << true << true;
        QTest::newRow("numeric letters") << "12a" << 1 << false << true;
        QTest::newRow("date two digit") << "1/2/05" << 2 << true << true;
        QTest::newRow("date digits only") << "010205" << 2 << false << true;
        // The form is right but April has 30 days, so the date must be checked against the
        // calendar too.
        QTest::newRow("date invalid day") << "31/4/2020" << 2 << false << true;
        QTest::newRow("empty or numeric empty") << "" << 3 << true << true;
        QTest::newRow("empty or numeric bad") << "x" << 3 << false << true;
        QTest::newRow("empty or date empty") << "" << 4 << true << true;
        QTest::newRow("empty or date ok") << "29.2.2024" << 4 << true << true;
        QTest::newRow("other kind") << "anything" << 9 << true << true;
        // A disabled box gets its text selected but not the focus.
        QTest::newRow("disabled box") << "12a" << 1 << false << false;
    }
    void validateEntry() {
        QFETCH(QString, entry);
        QFETCH(int, kind);
        QFETCH(bool, valid);
        QFETCH(bool, enabled);
        QDialog window;
        auto* other = new QLineEdit(&window);
        auto* box = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(box);
        box->setText(entry);
        box->setEnabled(enabled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The focus starts on the other box, so that a move to the refused box can be told from a
        // focus that was there all along.
        other->setFocus();
        ui::TestDriver driver;
        // An answer is queued only where a message is due; valid rows must end without one.
        if (!valid)
            driver.answer(ui::Result::OK);
        QCOMPARE(core::ValidateEntry(box, kind), valid);
        if (!valid) {
            QCOMPARE(driver.messages.size(), 1);
            QCOMPARE(driver.messages.first().text, QString("Incomplete or invalid data entry"));
            QCOMPARE(driver.messages.first().icon, ui::Icon::Critical);
            QCOMPARE(driver.messages.first().title, QString("Error"));
            QCOMPARE(driver.beeps, 1);
            // The window's own focus widget is asked, which does not need the window to be the
            // active one; being exposed is enough. A disabled box cannot take the focus, so it
            // stays with the other box.
            QCOMPARE(window.focusWidget(), enabled ? box : other);
            QCOMPARE(box->selectedText(), entry);
        } else {
            QVERIFY(driver.messages.isEmpty());
        }
    }

    // A box entered by Tab or by a click ends with its whole text selected; the click does not undo
    // the selection, and a box left again at once does not pull the focus back.
    void selectAllOnEntry() {
        QDialog window;
        auto* first = new QLineEdit(QStringLiteral("first"), &window);
        auto* box = new QLineEdit(QStringLiteral("12.5"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(box);
        core::selectAllOnEntry(box);
        window.show();
        // The window must be active here, not merely exposed, because the checks below use the
        // focus of the whole application.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box);
        // The comparison is tried again while events run, so a selection made shortly after the
        // focus arrives is still accepted.
        QTRY_COMPARE(box->selectedText(), box->text());

        first->setFocus();
        // Clears the selection left by the Tab step; otherwise the check after the click could
        // pass on the old one.
        box->deselect();
        // A plain click sets the cursor at the point hit and drops any selection, so this covers
        // the case where the mouse works against the selection made on entry.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QCOMPARE(QApplication::focusWidget(), box);
        QTRY_COMPARE(box->selectedText(), box->text());

        first->setFocus();
        box->deselect();
        // The focus enters and leaves with no events run between, so anything put off by the entry
        // runs only in processEvents(), when the box has already lost the focus. It must then
        // neither select nor take the focus back.
        box->setFocus();
        first->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY(!box->hasSelectedText());
    }

    // A digits-only box drops letters, signs, points and Backspace; Delete still removes text.
    void acceptDigitsOnly() {
        QLineEdit box;
        core::AcceptDigitsOnly(&box);
        QTest::keyClicks(&box, QStringLiteral("1a2-.3 "));
        QCOMPARE(box.text(), QStringLiteral("123"));
        // The text must stay "123": the key is swallowed and does not remove the 3.
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.text(), QStringLiteral("123"));
        // After typing, the cursor stands behind the last digit, where Delete has nothing to
        // remove. Home brings it to the front, so "123" becomes "23".
        QTest::keyClick(&box, Qt::Key_Home);
        QTest::keyClick(&box, Qt::Key_Delete);
        QCOMPARE(box.text(), QStringLiteral("23"));
    }

    void errorPromptTitleAndSteps() {
        ui::TestDriver driver;
        // Answers are used in the order queued. Retry runs the same step again, which fails a
        // second time; Ignore then gives that step up and goes on to what follows it.
        driver.answer(ui::Result::Retry);
        driver.answer(ui::Result::Ignore);
        // Turned on first, so that the check below shows that a failed step leaves no waiting
        // cursor behind.
        ui::setHourglass(true);
        int attempts = 0;
        bool afterRan = false;
        // The 48 is the place code that runSteps() puts behind the slash of the title: error 13 at
        // place 48 gives "Error 13/48".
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
        QCOMPARE(driver.messages.first().title, QString("Error 13/48"));
        QCOMPARE(driver.messages.first().text, QString("Type mismatch"));
        QCOMPARE(driver.messages.first().icon, ui::Icon::Exclamation);
        QCOMPARE(driver.messages.first().def, ui::DefaultButton::First);

        driver.answer(ui::Result::Abort);
        afterRan = false;
        // Abort leaves the whole body, not just the failed step, so the line after the step is not
        // reached.
        const core::Outcome aborted = core::runSteps(21, [&](core::Steps& step) {
            step([] { throw err::AppError(err::Overflow); });
            afterRan = true;
        });
        QVERIFY(aborted.aborted);
        QVERIFY(!afterRan);

        // Failures that are not the program's own errors reach the prompt too.
        driver.answer(ui::Result::Ignore);
        driver.answer(ui::Result::Ignore);
        // Two steps fail and both are ignored, so each shows its own prompt; the second step runs
        // only because the first was ignored.
        const core::Outcome foreign = core::runSteps(35, [&](core::Steps& step) {
            step([] { throw std::runtime_error("disk gone"); });
            step([] { throw 42; });
        });
        QVERIFY(foreign.ignored);
        // Two prompts from the first run, one from the second and two from this one make five.
        QCOMPARE(driver.messages.size(), 5);
        // For a standard exception the text of what() is shown.
        QCOMPARE(driver.messages[3].text, QString("disk gone"));
        // A thrown int carries neither a number nor a text of the program's errors, so the title
        // uses 3000 for it.
        QCOMPARE(driver.messages[4].title, QString("Error 3000/35"));
    }

    // The engine's refusal of the data file as damaged, wherever it is met, is said in words that name
    // the file and File > Repair, with OK alone, and the file is known to be damaged from then on. Other
    // files' damage, and the damage that Repair and Restore meet, keep their own prompt.
    void damageOfTheDataFileIsSaidInWords_data() {
        // "place" goes to runSteps() and "number" and "text" make the error. The place matters
        // beyond the title: a damaged file met at place 37 is not reworded.
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("restoring");
        QTest::addColumn<QString>("said"); // the words' beginning; empty: the prompt shows the error as it is
        const QString engine = QStringLiteral("database disk image is malformed");
        const QString named = QStringLiteral("The data file '%1' is damaged");
        QTest::newRow("the engine reading a page") << 59 << int(err::DamagedFile) << engine << false
                                                   << named + QStringLiteral(": a part of it cannot be read");
        // The format error counts as damage when its text is the standard one, and the title then
        // shows the number of DamagedFile instead of its own.
        QTest::newRow("the engine: no database")
            << 10 << int(err::UnrecognisedFormat) << err::description(err::UnrecognisedFormat) << false
            << named + QStringLiteral(": its first page no longer reads");
        // The check's report names the data file by its path and holds raw engine lines; the words
        // shown must keep the finding but not the "***" lines.
        QTest::newRow("the check of the baseline's copy")
            << 35 << int(err::DamagedFile)
            << QStringLiteral("The data file failed its check, so no baseline was taken.\n\n'%1' failed its "
                              "check: *** in database main ***\nOn tree page 68 cell 17: invalid page number")
            << false << named + QStringLiteral(": the data file engine's check of its pages found");
        QTest::newRow("a damaged header")
            << 0 << int(err::DamagedFile)
            << QStringLiteral(
                   "The file '%1' is damaged: its header gives an unknown write version (9), so the "
                   "database engine cannot open it.")
            << false
            << QStringLiteral("The file '%1' is damaged: its header gives an unknown write version (9)");
        // Same error number as the rows above, but the path in the text is not g_DatabasePath, so
        // the data file must not be marked as damaged.
        QTest::newRow("another file")
            << 105 << int(err::DamagedFile) << QStringLiteral("'/elsewhere/Old.zdb' failed its check: x")
            << false << QString();
        QTest::newRow("Repair meets what it mends")
            << 37 << int(err::DamagedFile) << engine << false << QString();
        // The engine's text names no file. Only the Restore mode tells that the damage need not
        // lie in the data file.
        QTest::newRow("Restore reads the archive")
            << 105 << int(err::DamagedFile) << engine << true << QString();
        // The number is the one of the "no database" row, but the text says that the file is a
        // sound database of another kind. So the number alone does not decide.
        QTest::newRow("no data file of the program")
            << 0 << int(err::UnrecognisedFormat)
            << QStringLiteral("The file '%1' is a database, but no Lumeno 3 data file.") << false
            << QString();
    }
    void damageOfTheDataFileIsSaidInWords() {
        QFETCH(int, place);
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(bool, restoring);
        QFETCH(QString, said);
        g_DatabasePath = m_dir.filePath(QStringLiteral("Lab.zdb"));
        QFile file(g_DatabasePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        g_Mode = restoring ? Mode::Restore : Mode::Archive;
        // The knowledge of damage is kept by the program between calls, so it is dropped here;
        // otherwise a row that expects none could see that of the row before.
        core::forgetDataFileDamage();
        ui::TestDriver driver;
        // One answer is queued for the one prompt expected: OK is the only button of the damage
        // message, Abort ends the ordinary prompt. Either way the outcome is aborted and the step
        // is not tried again.
        driver.answer(said.isEmpty() ? ui::Result::Abort : ui::Result::OK);
        // The path is filled in only where the text has a marker for it, because QString::arg()
        // prints a warning when there is none.
        const err::AppError error(number,
                                  text.contains(QStringLiteral("%1")) ? text.arg(g_DatabasePath) : text);
        int tries = 0;
        const core::Outcome outcome = core::runSteps(place, [&](core::Steps& step) {
            step([&] {
                ++tries;
                throw error;
            });
        });
        QVERIFY(outcome.aborted);
        QCOMPARE(tries, 1);
        QCOMPARE(driver.messages.size(), 1);
        const ui::RecordedMessage& m = driver.messages.first();
        // Damage is damage, whichever way the engine said it.
        QCOMPARE(
            m.title,
            QStringLiteral("Error %1/%2").arg(said.isEmpty() ? number : int(err::DamagedFile)).arg(place));
        // An error that is not reworded keeps its own text and all three buttons, and leaves no
        // mark of damage on the data file.
        if (said.isEmpty()) {
            QCOMPARE(m.text, error.description());
            QCOMPARE(m.buttons, ui::Buttons::AbortRetryIgnore);
            QVERIFY(!core::dataFileKnownDamaged());
            return;
        }
        QVERIFY2(m.text.startsWith(said.arg(g_DatabasePath)), qPrintable(m.text));
        QVERIFY2(m.text.contains(QStringLiteral("Choose File > Repair")), qPrintable(m.text));
        QVERIFY2(!m.text.contains(QStringLiteral("***")), qPrintable(m.text));
        QCOMPARE(m.buttons, ui::Buttons::OK);
        QCOMPARE(m.icon, ui::Icon::Critical);
        QVERIFY(core::dataFileKnownDamaged());
        // Another file put in its place (Repair, Restore) is not known to be damaged.
        QFile other(g_DatabasePath + QStringLiteral(".new"));
        // The new file is made while the old one still exists, so the two are different files even
        // to a check by file number.
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        // The old file goes first because QFile::rename() does not overwrite. The path is the same
        // afterwards, so a mark kept by path alone would fail the next check.
        QVERIFY(QFile::remove(g_DatabasePath) && other.rename(g_DatabasePath));
        QVERIFY(!core::dataFileKnownDamaged());
    }

    // "defaultRules" is a value of the Ref column, with 0 for "(All)". "handlerRuns" counts how
    // often the list reports a changed selection.
    void fillRulesCombo_data() {
        QTest::addColumn<int>("defaultRules");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("handlerRuns");
        QTest::newRow("all") << 0 << "(All)" << 1;
        QTest::newRow("who") << 2 << "WHO" << 1;
        // With a default that no row has, nothing is selected and no handler runs, although the
        // list had an entry selected before it was filled.
        QTest::newRow("not listed") << 7 << "" << 0;
    }
    void fillRulesCombo() {
        QFETCH(int, defaultRules);
        QFETCH(QString, selected);
        QFETCH(int, handlerRuns);
        g_DatabasePath = m_dir.path() + "/rules.zdb";
        QFile::remove(g_DatabasePath);
        {
            // The handle lives only in this block, so the file is no longer held open here when
            // FillRulesCombo() reads it.
            auto database = db::Database::create(g_DatabasePath);
            // Ref numbers itself in the order of insertion: ERM gets 1 and WHO gets 2, which is
            // why a default of 2 selects WHO.
            database->createTable("Rules", {{"Name", db::FieldType::Text, 20, 0},
                                            {"Description", db::FieldType::Text, 50, 0},
                                            {"Ref", db::FieldType::Long, 0, db::AutoIncrField}});
            database->execute("insert into Rules (Name, Description) values ('ERM','European')");
            database->execute("insert into Rules (Name, Description) values ('WHO','WHO')");
            // A row without a name gets no entry: "(All)", ERM and WHO make the three that are
            // counted below.
            database->execute("insert into Rules (Name, Description) values (NULL,'nameless')");
        }
        g_DefaultRules = defaultRules;
        QComboBox list;
        // An entry from an earlier filling, which must be gone afterwards.
        list.addItem("stale");
        int runs = 0;
        // Connected after "stale" was added, since adding the first entry already changes the
        // current index from -1 to 0. What is counted is the filling alone: clearing and adding
        // must stay silent, and only the final choice may run the handler.
        connect(&list, &QComboBox::currentIndexChanged, [&] { ++runs; });
        ui::TestDriver driver;
        core::FillRulesCombo(&list);
        QCOMPARE(list.count(), 3);
        QCOMPARE(list.itemText(0), QString("(All)"));
        QCOMPARE(list.itemData(0).toInt(), 0);
        QCOMPARE(list.itemText(1), QString("ERM"));
        QCOMPARE(list.itemData(2).toInt(), 2);
        QCOMPARE(list.currentText(), selected);
        QCOMPARE(runs, handlerRuns);
    }

    // A data file without table Rules: the error prompt with place code 0. After Abort the list holds
    // nothing and no entry is selected; after Ignore it holds "(All)", which the default 0 selects.
    void fillRulesComboWithoutRulesTable_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("handlerRuns");
        QTest::newRow("abort") << int(ui::Result::Abort) << 0 << 0;
        QTest::newRow("ignore") << int(ui::Result::Ignore) << 1 << 1;
    }
    void fillRulesComboWithoutRulesTable() {
        QFETCH(int, answer);
        QFETCH(int, count);
        QFETCH(int, handlerRuns);
        g_DatabasePath = m_dir.path() + "/norules.zdb";
        QFile::remove(g_DatabasePath);
        // A valid database without tables, closed at once, so opening it succeeds and the failure
        // comes from reading Rules.
        db::Database::create(g_DatabasePath)->close();
        g_DefaultRules = 0;
        QComboBox list;
        int runs = 0;
        connect(&list, &QComboBox::currentIndexChanged, [&] { ++runs; });
        ui::TestDriver driver;
        driver.answer(ui::Result(answer));
        core::FillRulesCombo(&list);
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages.first().title, QString("Error 3078/0"));
        QCOMPARE(list.count(), count);
        QCOMPARE(runs, handlerRuns);
        // With no entries this expects -1, Qt's index for no selection; with one entry it expects
        // 0.
        QCOMPARE(list.currentIndex(), count - 1);
    }

    // The focused control's own context counts when it is above 0; a missing topic falls back to 100.
    void contextHelpFallsBack_data() {
        // "asked" lists the topics requested from the help display in order, so a fallback shows
        // up as two numbers.
        QTest::addColumn<int>("controlContext");
        QTest::addColumn<bool>("topicExists");
        QTest::addColumn<QList<int>>("asked");
        QTest::newRow("control 0, window topic missing") << 0 << false << QList<int>{4242, 100};
        QTest::newRow("control's own topic") << 190 << true << QList<int>{190};
        // The fallback goes straight from the control's 555 to 100; the window's 4242 is not tried
        // in between.
        QTest::newRow("control's topic missing") << 555 << false << QList<int>{555, 100};
    }
    void contextHelpFallsBack() {
        QFETCH(int, controlContext);
        QFETCH(bool, topicExists);
        QFETCH(QList<int>, asked);
        QTemporaryDir help;
        QFile index(help.filePath("contexts.txt"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // Each line maps a context id to a page. Id 4242 is never in it, and 190 only where the
        // row says that the topic exists.
        index.write(topicExists ? "100=index.htm\n190=RefSlides.htm\n" : "100=index.htm\n");
        index.close();
        for (const char* topic : {"index.htm", "RefSlides.htm"}) {
            QFile f(help.filePath(topic));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString oldFolder = ui::helpFolder();
        ui::setHelpFolder(help.path());
        QDialog window;
        core::setHelpContext(&window, 4242);
        auto* box = new QLineEdit(&window);
        core::setHelpContext(box, controlContext);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setFocus();
        ui::TestDriver driver;
        core::ShowContextHelp(&window);
        // The help folder is a setting of the whole process. It is put back before the comparison
        // because a failing QCOMPARE leaves the function at once, and later tests would then use a
        // deleted folder.
        ui::setHelpFolder(oldFolder);
        QCOMPARE(driver.helpShown, asked);
    }

    // F1 opens the window's help from whichever kind of control has the focus, once, at the key's
    // release; a control's own topic goes first.
    void helpKeyActsWhereverTheFocusIs() {
        QDialog window;
        core::setWindowHelp(&window, 260);
        auto* layout = new QVBoxLayout(&window);
        auto* box = new QLineEdit;
        auto* list = new QComboBox;
        list->setEditable(true);
        auto* choice = new QComboBox;
        choice->addItems({"a", "b"});
        auto* tick = new QCheckBox(QStringLiteral("&Tick"));
        auto* grid = new QTableWidget(2, 2);
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("x")));
        auto* button = new QPushButton(QStringLiteral("OK"));
        core::setHelpContext(button, 261);
        for (QWidget* w : std::initializer_list<QWidget*>{box, list, choice, tick, grid, button})
            layout->addWidget(w);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ui::TestDriver driver;
        const QString oldFolder = ui::helpFolder();
        // The shipped help is used so that 260 and 261 have topics. A missing one would also ask
        // for 100 and upset the list of requests.
        ui::setHelpFolder(build::sourceFolder() + "/resources/help");
        QList<int> expected;
        for (QWidget* w : std::initializer_list<QWidget*>{box, list, choice, tick, grid, button}) {
            w->setFocus();
            QWidget* focused = QApplication::focusWidget();
            // A control may let a child widget hold the focus, so the keys are sent to the widget
            // that really has it, and a direct child is accepted as well as the control itself.
            QVERIFY(focused == w || focused->parentWidget() == w);
            QTest::keyPress(focused, Qt::Key_F1);
            // The count must not have grown yet: the press alone opens nothing. A held key that
            // repeats its press would otherwise open help many times.
            QCOMPARE(driver.helpShown.size(), expected.size());
            QTest::keyRelease(focused, Qt::Key_F1);
            expected << (w == button ? 261 : 260);
        }
        grid->setCurrentCell(0, 0);
        // Editing creates a separate widget inside the grid that takes the focus, so F1 must work
        // from a control that did not exist when the window's help was set up.
        grid->editItem(grid->item(0, 0));
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor != grid);
        // A click of the key is a press and a release, so exactly one more request for 260 is
        // expected.
        QTest::keyClick(editor, Qt::Key_F1);
        expected << 260;
        ui::setHelpFolder(oldFolder);
        QCOMPARE(driver.helpShown, expected);
        QCOMPARE(box->text(), QString());
    }

    // The amounts of the count dialogs must be numbers the Single columns they are stored in hold.
    void countAmountChecks_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("aboveZero");
        QTest::addColumn<bool>("zeroOrMore");
        QTest::newRow("0") << "0" << false << true;
        QTest::newRow("tiny") << "1e-30" << true << true;
        // The smallest Single with all its digits is about 1.175e-38, so this value lies just
        // above the limit.
        QTest::newRow("smallest full-precision Single") << "1.2e-38" << true << true;
        // As a Single this would be a number above 0, but with most of its digits lost, so even
        // the check that allows 0 refuses it.
        QTest::newRow("below a Single's precision") << "1e-45" << false << false;
        // Storing it would turn an amount that is not 0 into 0. A typed "0" passes IsZeroOrMore(),
        // a value that merely rounds to it does not.
        QTest::newRow("rounds to 0 as a Single") << "1e-50" << false << false;
        QTest::newRow("largest Single") << "3.4e38" << true << true;
        // The largest Single is about 3.403e38, so this is just too large and 3.4e38 in the row
        // before just fits.
        QTest::newRow("beyond a Single") << "3.5e38" << false << false;
        // Too large for a 64-bit integer but only about 1e20, well within a Single; the number of
        // digits is no limit.
        QTest::newRow("20 digits") << "99999999999999999999" << true << true;
        QTest::newRow("1e39") << "1e39" << false << false;
        QTest::newRow("negative") << "-1" << false << false;
        QTest::newRow("letters") << "x" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void countAmountChecks() {
        QFETCH(QString, entry);
        QFETCH(bool, aboveZero);
        QFETCH(bool, zeroOrMore);
        QCOMPARE(core::IsAboveZero(entry), aboveZero);
        QCOMPARE(core::IsZeroOrMore(entry), zeroOrMore);
    }

    // The help shipped with the program: every context id a window or control of the program uses has
    // a topic, every topic named exists and every link between topics leads to one.
    void shippedHelpIsWhole() {
        const QDir source(build::sourceFolder());
        const QDir help(source.filePath(QStringLiteral("resources/help")));
        QFile index(help.filePath(QStringLiteral("contexts.txt")));
        QVERIFY2(index.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(index.fileName()));
        QHash<int, QString> topics;
        for (const QString& line : QString::fromUtf8(index.readAll()).split(QLatin1Char('\n'))) {
            // Blank lines and lines that begin with # carry no topic.
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList parts = line.trimmed().split(QLatin1Char('='));
            // Exactly one = is allowed in a line; a second one would leave the page's name cut
            // short.
            QCOMPARE(parts.size(), 2);
            topics.insert(parts[0].toInt(), parts[1]);
            QVERIFY2(help.exists(parts[1]), qPrintable(line));
        }

        // Finds ids given as a constant, such as "HelpContextMain = 260;". An id written directly
        // into a call does not match, so it is not checked here.
        const QRegularExpression contextId(QStringLiteral("HelpContext\\w* = (\\d+);"));
        QDirIterator sources(source.filePath(QStringLiteral("src")), {QStringLiteral("*.cpp")}, QDir::Files,
                             QDirIterator::Subdirectories);
        int used = 0;
        while (sources.hasNext()) {
            QFile file(sources.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto it = contextId.globalMatch(QString::fromUtf8(file.readAll()));
            while (it.hasNext()) {
                const int id = it.next().captured(1).toInt();
                ++used;
                QVERIFY2(topics.contains(id),
                         qPrintable(QStringLiteral("%1 in %2").arg(id).arg(file.fileName())));
            }
        }
        // If the folder moved or the constants were written in another way, the loop would find
        // nothing and pass. This makes such a silent pass fail.
        QVERIFY(used > 10);

        // The whole target must be free of # and colons. A link to another page's section, such as
        // "a.htm#b", and one with a scheme such as "mailto:" do not match and are left out of the
        // check.
        const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
        for (const QString& name : help.entryList({QStringLiteral("*.htm")}, QDir::Files)) {
            QFile page(help.filePath(name));
            QVERIFY(page.open(QIODevice::ReadOnly));
            auto it = link.globalMatch(QString::fromUtf8(page.readAll()));
            while (it.hasNext()) {
                const QString target = it.next().captured(1);
                QVERIFY2(help.exists(target), qPrintable(name + QStringLiteral(" links to ") + target));
            }
        }
    }
};

// Supplies main() with a QApplication, which the widgets above need. The moc file is included
// below it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestProcedures)
#include "test_procedures.moc"
