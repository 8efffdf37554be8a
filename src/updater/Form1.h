#pragma once

#include "UpdateFiles.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The installer's one window: it names what is missing, or installs the update on Install.
class Form1 : public QDialog {
    Q_OBJECT
public:
    // folder: where the installer runs, beside the program it updates.
    explicit Form1(const QString& folder, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* cmdInstall = nullptr;
    QPushButton* cmdCancel = nullptr;

    const sorvendel::UpdateFiles& updateFiles() const { return m_files; }

    void cmdInstall_Click();
    void cmdCancel_Click();

private:
    void buildControls();
    void Form_Load(const QString& folder);

    sorvendel::UpdateFiles m_files;
};
