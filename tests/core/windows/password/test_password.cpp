// The MD5 digest of passwords and the password prompt that guards data changes.

#include "core/windows/FrmPassword.h"
#include "core/procedures/Md5.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/ui/TestDriver.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Qt's own MD5 serves as the second opinion. toHex() gives lower-case digits, so the comparisons
// also require lower-case hex from core::md5Hex.
QString independentMd5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Bytes of every value, so that bytes above 0x7F are packed as unsigned.
QByteArray patternBytes(int n) {
    // The values start at 200, 237, 18 (274 & 0xff). As 37 is odd, none repeats within 256 bytes,
    // so an array covers all values from length 256 on. Even a length of 1 holds a byte above
    // 0x7F.
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(static_cast<char>((i * 37 + 200) & 0xff));
    return b;
}

} // namespace

// QtTest runs the private slots as tests, calling init and cleanup around each data row and
// feeding a test from its _data twin. writeDataFile sits under plain private so that it is not run
// as a test.
class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rfcSuite_data();
    void rfcSuite();
    void blockEdges_data();
    void blockEdges();
    void windows1252Bytes();

    void gate_data();
    void gate();
    void wrongEntriesKeepAsking();
    void unreadablePasswordIsRefused_data();
    void unreadablePasswordIsRefused();
    void givingUp_data();
    void givingUp();
    void askPasswordAccepts();

private:
    // A null pwd stores NULL, meaning no password. withRow = false leaves Vals empty.
    void writeDataFile(const QVariant& pwd, bool withRow = true);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPassword::init() {
    resetGlobals();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Set after resetGlobals, so the reset cannot undo it. This only names the file; it does not
    // exist until a test calls writeDataFile.
    g_DatabasePath = m_dir->filePath(QStringLiteral("p.zdb"));
}

void TestPassword::cleanup() {
    // Destroying the QTemporaryDir deletes the folder with its data file. The test's own windows
    // and driver are gone by then, being locals of the test function.
    m_dir.reset();
    resetGlobals();
}

void TestPassword::writeDataFile(const QVariant& pwd, bool withRow) {
    auto d = db::Database::create(g_DatabasePath);
    // Pwd is 32 wide because an MD5 digest is 16 bytes, written as 32 hex digits.
    d->createTable(tbl::Vals, {{QStringLiteral("NextSlide"), db::FieldType::Integer},
                               {QStringLiteral("Pwd"), db::FieldType::Text, 32}});
    if (withRow) {
        d->execute(QStringLiteral("INSERT INTO Vals (NextSlide, Pwd) VALUES (1, ?)"), {pwd});
        // Only the first row counts.
        d->execute(QStringLiteral("INSERT INTO Vals (NextSlide, Pwd) VALUES (2, ?)"),
                   {core::ComputeMd5Hex(QStringLiteral("OTHER"))});
    }
    // Closed here so that the test holds no connection of its own while the prompt reads the file.
    d->close();
}

void TestPassword::rfcSuite_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << ""
                           << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << "a"
                       << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << "abc"
                         << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message digest") << "message digest"
                                    << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz"
                              << "c3fcd3d76192e4007dfb496cca67e13b";
    // 62 bytes leave no room in the 64-byte block for the padding and length, so they spill into a
    // second one.
    QTest::newRow("62 characters") << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                   << "d174ab98d277d9f5a5611c2c9f419d9f";
    QTest::newRow("80 digits")
        << "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
        << "57edf4a22be3c955ac49da2e2107b67a";
}

void TestPassword::rfcSuite() {
    QFETCH(QString, message);
    QFETCH(QString, digest);
    QCOMPARE(core::ComputeMd5Hex(message), digest);
}

void TestPassword::blockEdges_data() {
    QTest::addColumn<int>("length");
    // MD5 works in 64-byte blocks and appends at least one padding byte and an 8-byte length. 55 +
    // 1 + 8 = 64 just fits one block, while 56 needs a second; likewise 119 fits two blocks and
    // 120 needs a third. 64 and 128 fill their blocks with data alone.
    for (int n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000})
        QTest::addRow("%d bytes", n) << n;
}

void TestPassword::blockEdges() {
    QFETCH(int, length);
    const QByteArray ascii(length, 'x');
    QCOMPARE(core::md5Hex(ascii), independentMd5(ascii));
    const QByteArray high = patternBytes(length);
    QCOMPARE(core::md5Hex(high), independentMd5(high));
}

// Each character is one byte of code page 1252, so digests stored by earlier versions stay valid.
void TestPassword::windows1252Bytes() {
    // The euro sign is byte 0x80 in code page 1252 but has no place in Latin-1, so this case tells
    // the two apart. UTF-8 would give three bytes for it.
    QCOMPARE(core::ComputeMd5Hex(QStringLiteral("\u20ACÉ")), independentMd5(QByteArray("\x80\xC9")));
    QCOMPARE(core::ComputeMd5Hex(QStringLiteral("PASSÉ")), independentMd5(QByteArray("PASS\xC9")));
}

void TestPassword::gate_data() {
    QTest::addColumn<QVariant>("pwd");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    // The stored digest is that of the upper-case password, so the lower and mixed case rows pass
    // only if the entry is upper-cased before hashing.
    const QVariant secret = core::ComputeMd5Hex(QStringLiteral("SECRET"));
    QTest::newRow("exact") << secret << "SECRET" << true;
    QTest::newRow("lower case") << secret << "secret" << true;
    QTest::newRow("mixed case") << secret << "SeCrEt" << true;
    QTest::newRow("wrong") << secret << "secrets" << false;
    QTest::newRow("empty against a password") << secret << "" << false;
    QTest::newRow("accented, lower case")
        << QVariant(core::ComputeMd5Hex(QStringLiteral("PASSÉ"))) << "passé" << true;
    // The digest of an empty string is a real password that only an empty entry matches, unlike
    // NULL below, which lets any entry through.
    QTest::newRow("empty password set") << QVariant(core::ComputeMd5Hex(QString())) << "" << true;
    QTest::newRow("empty password, other entry") << QVariant(core::ComputeMd5Hex(QString())) << "x" << false;
    QTest::newRow("no password, any entry") << QVariant() << "anything" << true;
    QTest::newRow("no password, empty entry") << QVariant() << "" << true;
}

void TestPassword::gate() {
    QFETCH(QVariant, pwd);
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    writeDataFile(pwd);
    ui::TestDriver driver;
    // A refusal shows one message box, so its answer is queued before the click. An accepted entry
    // must show none.
    if (!accepted)
        driver.answer(ui::Result::OK);
    FrmPassword w;
    QCOMPARE(w.windowTitle(), QStringLiteral("System"));
    w.TxtPassword->setText(entry);
    w.cmdOK_Click();

    QVERIFY(!w.gaveUp());
    if (accepted) {
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(driver.messages.isEmpty());
        return;
    }
    // Rejected is 0, which is also a QDialog's result before it has finished. The result alone
    // therefore cannot tell a wrong entry from giving up; gaveUp() does.
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(driver.beeps, 1);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages[0].text, QStringLiteral("Incorrect Password"));
    QCOMPARE(driver.messages[0].title, QStringLiteral("Access Denied"));
    QCOMPARE(driver.messages[0].icon, ui::Icon::Critical);
    QCOMPARE(driver.messages[0].buttons, ui::Buttons::OK);
    // The whole entry is selected, so that the next typing replaces it.
    QCOMPARE(w.TxtPassword->selectedText(), entry);
}

void TestPassword::wrongEntriesKeepAsking() {
    writeDataFile(core::ComputeMd5Hex(QStringLiteral("SECRET")));
    ui::TestDriver driver;
    FrmPassword w;
    // Shown without exec(), so that isVisible() can tell whether a click on OK closed the prompt.
    w.show();
    for (int i = 0; i < 3; ++i) {
        driver.answer(ui::Result::OK);
        w.TxtPassword->setText(QStringLiteral("guess"));
        w.cmdOK->click();
    }
    // Three refusals use up no allowance: the prompt stays open and still takes the right password
    // below.
    QCOMPARE(driver.messages.size(), 3);
    QVERIFY(w.isVisible());
    w.TxtPassword->setText(QStringLiteral("Secret"));
    w.cmdOK->click();
    QVERIFY(!w.isVisible());
}

void TestPassword::unreadablePasswordIsRefused_data() {
    QTest::addColumn<bool>("dataFileExists");
    QTest::addColumn<QString>("errorTitle");
    QTest::newRow("Vals without rows") << true << "Error 3021/0";
    QTest::newRow("no data file") << false << "Error 3024/0";
}

// When the stored password cannot be read, Ignore leads to the refusal, never to acceptance, and Abort
// leaves the prompt open without a verdict.
void TestPassword::unreadablePasswordIsRefused() {
    QFETCH(bool, dataFileExists);
    QFETCH(QString, errorTitle);
    // Without this call g_DatabasePath names a file that does not exist.
    if (dataFileExists)
        writeDataFile(QVariant(), false);
    {
        ui::TestDriver driver;
        // The answers are taken in order: Ignore for the error prompt, then OK for the refusal
        // that follows it.
        driver.answer(ui::Result::Ignore);
        driver.answer(ui::Result::OK);
        FrmPassword w;
        w.TxtPassword->setText(QStringLiteral("anything"));
        w.cmdOK_Click();
        QCOMPARE(driver.messages.size(), 2);
        QCOMPARE(driver.messages[0].title, errorTitle);
        QCOMPARE(driver.messages[1].text, QStringLiteral("Incorrect Password"));
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.gaveUp());
    }
    {
        // A fresh driver starts its counts anew, so the single message and the absence of a beep
        // belong to the Abort case alone.
        ui::TestDriver driver;
        driver.answer(ui::Result::Abort);
        FrmPassword w;
        w.cmdOK_Click();
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.beeps, 0);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.gaveUp());
    }
}

void TestPassword::givingUp_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close box") << "close";
}

// Giving up is reported to the opener, which does nothing.
void TestPassword::givingUp() {
    QFETCH(QString, how);
    // With no password set, OK would accept any entry, so a false from askPassword can only come
    // from giving up.
    writeDataFile(QVariant());
    ui::TestDriver driver;
    // Registered before askPassword is called, because the handler has to act while the modal
    // prompt is open. The cast below relies on the name given here.
    driver.onModal(QStringLiteral("FrmPassword"), [how](QDialog* dialog) {
        auto* w = static_cast<FrmPassword*>(dialog);
        w->TxtPassword->setText(QStringLiteral("typed"));
        if (how == QStringLiteral("cancel"))
            w->CmdCancel->click();
        else if (how == QStringLiteral("escape"))
            QTest::keyClick(w->TxtPassword, Qt::Key_Escape);
        else
            w->close();
        QVERIFY(w->gaveUp());
    });
    QVERIFY(!core::askPassword(nullptr));
    QCOMPARE(driver.modalShown, QStringList{QStringLiteral("FrmPassword")});
}

// Enter presses OK; each opening starts with an empty entry.
void TestPassword::askPasswordAccepts() {
    writeDataFile(core::ComputeMd5Hex(QStringLiteral("SECRET")));
    ui::TestDriver driver;
    // Counted at the end of the handler: a failed QCOMPARE returns from the lambda early, so a
    // count of 2 shows that both openings got as far as Enter.
    int shown = 0;
    driver.onModal(QStringLiteral("FrmPassword"), [&shown](QDialog* dialog) {
        auto* w = static_cast<FrmPassword*>(dialog);
        // At the second opening this proves that the "secret" typed the first time was not kept.
        QCOMPARE(w->TxtPassword->text(), QString());
        QTest::keyClicks(w->TxtPassword, QStringLiteral("secret"));
        QTest::keyClick(w->TxtPassword, Qt::Key_Return);
        ++shown;
    });
    QVERIFY(core::askPassword(nullptr));
    QVERIFY(core::askPassword(nullptr));
    QCOMPARE(shown, 2);
}

// The prompt is made of widgets, so the tests need the QApplication that QTEST_MAIN creates. The
// .moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPassword)
#include "test_password.moc"
