/*
 * Shows a small fixed-size dialog that installs an update from the folder it is given. The
 * constructor builds the controls, then looks up the update files in that folder and keeps them in
 * m_files; Install is enabled only when none is reported missing. Clicking it passes the same
 * m_files to the installer: an error leaves the window open for another try, while success shows a
 * message and closes it.
 */
#include "Form1.h"

#include "Prompt.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

// Positions and sizes are laid out in twips, 15 to a pixel on a 96 dpi screen.
int px(int twips) {
    // Integer division drops any remainder: 6300 twips give 420 pixels, 1905 give 127.
    return twips / 15;
}

// Converts each value on its own, so (4920, 180, 1215, 495) becomes a rectangle at (328, 12), 81
// by 33 pixels.
QRect twipRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace

Form1::Form1(const QString& folder, QWidget* parent) : QDialog(parent) {
    buildControls();
    // Must follow buildControls, because it writes to lblError and cmdInstall.
    Form_Load(folder);
}

void Form1::buildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Lumeno 3 - Install Tavrenol"));
    // This replaces the whole set of window flags, so the title bar and close button have to be
    // named again.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/sorvendel/Sorvendel.png")));
    setFixedSize(px(6300), px(1905));

    Label1 = new QLabel(QStringLiteral("This program installs the latest updates to Lumeno 3. It can only be "
                                       "used to update an existing installation. "),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipRect(360, 180, 4035, 855));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setGeometry(twipRect(120, 1080, 4695, 1095));
    lblError->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblError->setWordWrap(true);
    // palette() gives a copy; the new colour takes effect only once it is set back on the label.
    QPalette red = lblError->palette();
    red.setColor(QPalette::WindowText, QColor(192, 64, 0));
    lblError->setPalette(red);

    cmdInstall = new QPushButton(QStringLiteral("Install"), this);
    cmdInstall->setObjectName(QStringLiteral("cmdInstall"));
    cmdInstall->setGeometry(twipRect(4920, 180, 1215, 495));
    cmdInstall->setDefault(true);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twipRect(4920, 840, 1215, 495));
    setTabOrder(cmdInstall, cmdCancel);

    connect(cmdInstall, &QPushButton::clicked, this, &Form1::cmdInstall_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &Form1::cmdCancel_Click);
    // Esc closes the window as Cancel does.
    connect(this, &QDialog::rejected, this, [this] { close(); });
}

void Form1::Form_Load(const QString& folder) {
    m_files = sorvendel::updateFilesIn(folder);
    // The label shows CR LF as one line break.
    const QString missing = sorvendel::missingFilesText(m_files);
    // replace() changes the string in place, hence the copy of the const text.
    lblError->setText(QString(missing).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    cmdInstall->setEnabled(missing.isEmpty());
    // There may be no primary screen, and then the position is left to the system. With 1920 x
    // 1040 pixels available from (0, 0), the 420 x 127 window goes to (750, 456).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Form1::cmdInstall_Click() {
    // The install runs inside this handler, so the window does not respond until it returns. The
    // cursor is restored before either outcome's message appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const sorvendel::InstallOutcome outcome = sorvendel::installUpdate(m_files);
    QApplication::restoreOverrideCursor();
    if (!outcome.error.isEmpty()) {
        sorvendel::showMessage(this,
                               {QStringLiteral("The following error occurred while trying to install the "
                                               "update:\r\n") +
                                    outcome.error +
                                    QStringLiteral("\r\nTry to correct the error then repeat the "
                                                   "install process"),
                                QStringLiteral("Error"), sorvendel::Icon::None});
        return;
    }
    sorvendel::beep();
    QString done = QStringLiteral("Program file updated successfully!");
    // A folder error does not undo the success: it only adds a warning to the message, and the
    // window still closes.
    if (!outcome.folderError.isEmpty())
        done += QStringLiteral("\r\nThe folder could not be synced (%1): after a power cut the previous "
                               "program may be found in its place.")
                    .arg(outcome.folderError);
    sorvendel::showMessage(this, {done, QStringLiteral("Sorvendel"), sorvendel::Icon::Exclamation});
    close();
}

void Form1::cmdCancel_Click() {
    close();
}
