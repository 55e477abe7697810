#pragma once

#include "CardDrives.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

// A source the user chose: kind 1 is a card drive, with its path.
struct STRUCT_SOURCE {
    uint32_t kind = 0;
    std::string path;
};

// What the dialog hands the main window on Open.
struct SourceChoice {
    char mode = 'C';                   // 'C' card, 'L' file or folder (a one-entry path list)
    std::string filePath;              // FILE mode
    std::string folderPath;            // PATH mode
    std::vector<std::string> pathList; // what the list opens
    std::string password;              // DISK mode
    CardDrive card;                    // DISK mode
};

// The open dialog: a card drive with its password, a recording file, or a
// folder of recordings. It opens nothing itself; its choice goes to the caller.
class CSourcegetDlg : public QDialog {
    Q_OBJECT
public:
    // Whether a drive takes the password (true when it could not be opened to
    // check, so that the open itself reports why).
    using PasswordProbe = std::function<bool(const CardDrive& drive, const std::string& password)>;
    // The one rule for password texts: false (after its message) refuses the text.
    using PasswordRule = std::function<bool(const std::string& text)>;

    CSourcegetDlg(STRUCT_SOURCE* source, QWidget* parent = nullptr);

    void SetPasswordProbe(PasswordProbe probe) { m_probe = std::move(probe); }
    void SetPasswordRule(PasswordRule rule) { m_rule = std::move(rule); }
    // The card drive named last, preselected when it is still present.
    void SetLastCard(const std::string& devicePath) { m_lastCard = devicePath; }
    // No card drive took the stored password: the password edit is enabled.
    void SetNoCardAccepted(bool value) { m_bNoCardAccepted = value; }
    bool NoCardAccepted() const { return m_bNoCardAccepted; }

    // The card drives (usable without showing the dialog).
    bool RefreshDrives(const std::filesystem::path& sysBlock = "/sys/block");
    const std::vector<CardDrive>& Drives() const { return m_drives; }
    // Adds a card image file to the drives and selects it.
    void AddCardImage(const std::string& path);

    // Sets up the controls; call before exec().
    void InitDialog();
    const SourceChoice& Choice() const { return m_choice; }
    char Mode() const { return m_mode; }

    // Controls, for the window's tests.
    void ChooseFile(const std::string& path);
    void ChooseFolder(const std::string& path);
    void SetPassword(const std::string& password);
    void SelectDrive(int index);
    void OnApply();

private:
    void SetCaptions();
    void SetMode(char mode);
    void OnBrowseFile();
    void OnBrowseFolder();
    void OnSelChangeDrive(int index);
    void FillDriveCombo();

    STRUCT_SOURCE* m_source;
    std::vector<CardDrive> m_drives;
    std::vector<CardDrive> m_images;
    PasswordProbe m_probe;
    PasswordRule m_rule;
    std::string m_lastCard;
    bool m_bNoCardAccepted = false;
    char m_mode = 'C';
    SourceChoice m_choice;

    QRadioButton* m_disk = nullptr;
    QRadioButton* m_file = nullptr;
    QRadioButton* m_path = nullptr;
    QComboBox* m_driveCombo = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QLineEdit* m_folderEdit = nullptr;
};
