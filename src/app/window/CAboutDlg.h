#pragma once

#include <QDialog>
#include <string>

// The about box: the program's name, version and build date.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    void InitAboutTexts();
};

// The program's version text ("1.0.2.0").
std::string GetProgramVersion();
