#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The recorder's user settings as the ToolBox shows them and as the setting file
// They are kept on the card in "tbk5100.frc" at the top of its PC volume: 43 bytes, nothing before them.

enum class SettingKind : int32_t {
    OnOff = 0,    // check box; byte 0 ticked, 1 not
    Choice = 1,   // drop-down list; byte = option value
    DatePart = 2, // one byte per part row: year high, year low, month, day
    TimePart = 3, // hour, minute, second
    Number = 4,   // edit of a decimal number
    Text = 5,     // 8 UTF-16 units, low byte first
    Level = 6,    // drop-down list plus a raw value (x 100) for option 17
};

inline constexpr uint8_t kRawLevelOption = 17;
inline constexpr int kSoundGroup = 9;
inline constexpr int kDeviceLanguageGroup = 15;
inline constexpr int kDateGroup = 17;
inline constexpr int kTimeGroup = 18;
inline constexpr int kTextGroup = 27;
inline constexpr size_t kSettingTextBytes = 16;
inline constexpr size_t kSettingBlockBytes = 43;
inline constexpr size_t kSettingNumberOffset = 24; // raw values of groups 3-5
inline constexpr size_t kSettingTextOffset = 27;
inline constexpr char kSettingFileName[] = "tbk5100.frc";
inline constexpr char kSettingFileShortName[] = "TBK5100 FRC";

// The whole content of the setting file.
using SettingBlock = std::vector<uint8_t>;

// One option of a setting group.
struct DeviceSettingRow {
    int32_t group = -1;
    SettingKind kind = SettingKind::Choice;
    int32_t defaultJapanese = 0; // default while the recorder speaks Japanese
    int32_t defaultEnglish = 0;  // ... English
    int32_t current = 0;         // chosen by the file parsed last
    const char* title = "";      // a group's caption (Japanese), set only on its first row
    const char* option = "";     // Japanese or literal option text
    uint8_t value = 0;           // the file byte of this option (date and time: the part's value)
    uint32_t offered = 1;        // 0: the group has no list row
    uint8_t number = 0;          // Level: raw value x 100
    // Text: a copy of the file's text bytes, so the row never refers to a freed block.
    std::array<uint8_t, kSettingTextBytes> text{};
    bool hasText = false;
    uint32_t englishOffered = 1; // sound options: offered while the recorder speaks English
};

// The table of every setting group, in file order. Each ToolBox keeps its own.
class DeviceSettingTable {
public:
    DeviceSettingTable();

    std::vector<DeviceSettingRow>& Rows() { return m_rows; }
    const std::vector<DeviceSettingRow>& Rows() const { return m_rows; }

    // Bytes of the file the table describes (43).
    size_t SettingBlockSize() const;
    // Stores a file's bytes into the table, as far as they reach.
    void ParseSettingBlock(const uint8_t* bytes, size_t count);
    // One byte (or, for the text, the bytes from `bytes` up to `available`) into a group.
    void SetSettingGroupValue(int group, int part, const uint8_t* bytes, size_t available);
    void SetSettingGroupNumber(size_t offset, uint8_t number);

private:
    std::vector<DeviceSettingRow> m_rows;
};

// The translation of a table text: itself in Japanese, else the English pair text.
std::string TranslateSettingText(const std::string& text);
std::string TranslateSettingTextFor(uint16_t langId, const std::string& text);

// Whether year (high, low), month, day, hour, minute, second form a real time.
bool IsValidSettingDateTime(const uint8_t* dateBytes, const uint8_t* timeBytes);

// What the setting list holds for one of its rows.
struct SettingRowInfo {
    size_t offset = 0; // where the group's bytes begin in the file
    int group = -1;
    SettingKind kind = SettingKind::Choice;
    bool checked = false;
    int optionValue = -1; // Choice and Level: the chosen entry's value, -1 none
    std::string text;     // Number and Text: the edit's text; Level 17: the raw value in hundredths
    std::array<uint8_t, 4> date{};
    bool hasDate = false;
    std::array<uint8_t, 3> time{};
    bool hasTime = false;
    // Choice: the byte for a list without a chosen entry (the recorder language's default).
    int fallbackValue = 0;
};

// The file bytes for the list's rows; `loaded` (may be empty) gives date and time
// when the pickers hold none.
std::vector<uint8_t> BuildSettingBlock(const std::vector<SettingRowInfo>& rows,
                                       const std::vector<uint8_t>& loaded);
