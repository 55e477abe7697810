#pragma once

#include "DeviceSettingTable.h"

#include <QTableWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class OptionalDateTimeEdit;

// The recorder's settings as a list: one row per offered setting group, with the
// group's control over its "Value" cell (check box, drop-down list, date or time
// picker, or edit) and, for the lock levels, a raw-value edit in "detail".
class CSettingCtrl : public QTableWidget {
    Q_OBJECT
public:
    using TranslateFn = std::function<std::string(const std::string&)>;

    explicit CSettingCtrl(QWidget* parent = nullptr);

    // Builds every row and control from the table, each row on its default.
    void Build(DeviceSettingTable& table, const TranslateFn& translate);
    // Shows the values the table holds now in its editors.
    void ApplyTable(DeviceSettingTable& table, const TranslateFn& translate);
    // Every row back to its default; date and time stay.
    void SetDefaults();
    void SetColumnTitles();

    SettingRowInfo GetRowInfo(int row) const;
    std::vector<SettingRowInfo> RowInfos() const;
    // 0 Japanese, 1 English: the recorder language chosen in the list.
    int DeviceLanguageIndex() const { return m_deviceLanguage; }

    // The control of a group's value (nullptr when the group has no row).
    QWidget* ValueControl(int group) const;
    QLineEdit* RawValueEdit(int group) const;
    // Every raw value in use passes the number rule; the first that does not is
    // corrected with its message, and false.
    bool CheckRawValues();

private:
    struct SoundOption {
        std::string text;
        uint8_t value = 0;
        bool isDefault = false;
    };
    struct Row {
        SettingKind kind = SettingKind::Choice;
        int group = -1;
        size_t offset = 0;
        int defaultValue = 0;                 // the "set default" value or list index
        std::array<int, 2> languageDefault{}; // Choice: default option value per recorder language
        QCheckBox* check = nullptr;
        QComboBox* combo = nullptr;
        OptionalDateTimeEdit* picker = nullptr;
        QLineEdit* edit = nullptr; // Number, Text, and the raw value of Level
    };

    void CreateRowControl(Row& row, int listRow);
    void InitRowValue(const DeviceSettingRow& entry, Row& row, const TranslateFn& translate);
    void ApplyRow(const DeviceSettingRow& entry, Row& row, const TranslateFn& translate);
    void CollectDateTimePart(uint8_t value);
    void SetDateTimePickers();
    void RefillSoundList(bool chooseDefaults, int preferredValue = -1);
    void OnComboChanged(const Row& row);
    void SyncPickers(const OptionalDateTimeEdit* changed);
    void UpdateRawValueEdit(const Row& row);
    bool IsRowDefault(const DeviceSettingRow& entry) const;
    const Row* RowOfGroup(int group) const;
    Row* RowOfGroup(int group);

    std::vector<Row> m_rows;
    std::array<std::vector<SoundOption>, 2> m_sound;
    int m_deviceLanguage = 0;
    std::array<int, 7> m_parts{};
    int m_partStep = 0;
    bool m_syncing = false;
};
