#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace err {
class AppError;
}

// File > Archive and File > Restore (g_Mode Archive or Restore): copies the chosen data files between the
// data folder and an archive folder. Every copy is a compacted database, written beside its target,
// checked, and renamed over it, so a target is never lost or half written. The archive folder is
// remembered in g_ArchivePath and the setting "Archive".
class FrmArchive : public QDialog {
    Q_OBJECT
public:
    explicit FrmArchive(QWidget* parent = nullptr);

    QLabel* lblFile = nullptr;
    QListWidget* File1 = nullptr; // the *.zdb files of the source folder, several can be selected
    QLabel* lblArchive = nullptr;
    QListWidget* Dir1 = nullptr; // the folder, its parents above it and its sub-folders below
    QLabel* Label1 = nullptr;
    QComboBox* Drive1 = nullptr; // the mounted volumes
    QCheckBox* ChkOverwrite = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;

    // The folders the lists show, ending with the separator.
    QString filePath() const { return m_filePath; }
    QString dirPath() const { return m_dirPath; }
    // Moves the folder list to a folder, as choosing it in the list does. Throws err::AppError (76)
    // when the folder does not exist.
    void setDirPath(const QString& folder);

    void cmdOK_Click();
    void cmdCancel_Click();
    void File1_DblClick();
    void Drive1_Change();
    void dir1_change();
    // False when the copy was refused (same folder) or cancelled at an overwrite question: the window
    // then stays open. True otherwise, also after an error prompt ended the copy.
    bool CopyDataFiles();
    void SelectCurrentDataFile();

protected:
private:
    void buildControls();
    void Form_Load();
    bool restoring() const;
    void setFilePath(const QString& folder);
    void showDrive(const QString& folder);
    void fillDirList();
    // Runs a step of loading or of a drive change; an error raises the drive error prompt. False when
    // the user chose Abort.
    bool driveStep(int place, const std::function<void()>& step);

    QString m_filePath;
    QString m_dirPath;
};

namespace admin {

// The drive error prompt of the archive window: "not ready" or "not available" for an unavailable
// drive (68), "not currently available" for a missing path (76), else the program's error prompt.
// Returns 3 (Abort), 4 (Retry) or 5 (Ignore).
int ArchiveDriveErrorPrompt(int place, const err::AppError& error);

} // namespace admin
