/*
 * Holds the recorder's settings as a flat list of option rows and converts between settings and
 * the bytes of the setting file. DefaultRows builds the rows in file order, ParseSettingBlock
 * spreads a file's bytes over them, and BuildSettingBlock makes a new block from the list's row
 * descriptions, not from the table. For groups 0 to 16 the group id is also the byte offset; date,
 * time, raw level values and text follow at fixed offsets. The Japanese row texts double as keys
 * for the translation lookup.
 */
#include "DeviceSettingTable.h"

#include "AppServices.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TranslationPair {
    const char* japanese;
    const char* translation;
};

// Searched from the top for an exact match, so a key must be spelled just as in DefaultRows. Texts
// without an entry, such as "30 fps" or "Off", are shown unchanged.
constexpr TranslationPair kTranslations[] = {
    {"表示設定", "view mode"},
    {"メインカメラ", "main camera"},
    {"サブカメラ", "sub camera"},
    {"メインカメラのみ", "main camera only"},
    {"サブカメラのみ", "sub camera only"},
    {"録画カメラ設定", "recording mode"},
    {"メイン+サブカメラ", "main+sub cameras"},
    {"フレームレート", "frame rate"},
    {"LOCK感度設定（横軸レベル）", "LOCK sensitivity(left/right)"},
    {"LOCK感度設定（前後軸レベル）", "LOCK sensitivity(forward/backward)"},
    {"LOCK感度設定（上下軸レベル）", "LOCK sensitivity(upper/lower)"},
    {"ドライブアシスト設定", "Drive Assist"},
    {"車種設定", "vehicle type"},
    {"普通車", "standard"},
    {"大型車", "large"},
    {"取付設定", "attachment direction"},
    {"前向き", "forward"},
    {"後向き", "backward"},
    {"音声設定", "sound type"},
    {"音声", "voice"},
    {"Beep音", "Beep sound"},
    {"操作音", "operation sound"},
    {"録音", "sound recording"},
    {"録画オートスタート", "automatically start shooting"},
    {"セキュリティモード", "secure mode"},
    {"ビデオ出力設定", "video output type"},
    {"50/60Hz切替", "50/60Hz AC power supply"},
    {"言語", "language"},
    {"日本語", "Japanese"},
    {"GPSタイムゾーン", "GPS time zone setup"},
    {"日付設定", "date setup"},
    {"時刻設定", "time setup"},
    {"LOCK値（X軸）", "LOCK raw value(X)"},
    {"LOCK値（Y軸）", "LOCK raw value(Y)"},
    {"LOCK値（Z軸）", "LOCK raw value(Z)"},
    {"値設定", "raw value"},
    {"付加情報", "additional info"},
};

// Texts of the level and time-zone options, kept for the life of the process.
const char* LevelText(int level) {
    // Built once, on the first call. The rows keep bare pointers into these strings, so the array
    // must not change afterwards. `level` must be 0 to 16.
    static const std::array<std::string, 17> texts = [] {
        std::array<std::string, 17> t;
        for (int i = 0; i < 17; ++i) {
            t[static_cast<size_t>(i)] = std::to_string(i);
        }
        return t;
    }();
    return texts[static_cast<size_t>(level)].c_str();
}

// Gives the text of a whole-hour offset; `hours` must be -12 to 12. The index is `hours` + 12, so
// -12 is entry 0 and 9 is entry 21.
const char* TimeZoneText(int hours) {
    static const std::array<std::string, 25> texts = [] {
        std::array<std::string, 25> t;
        for (int h = -12; h <= 12; ++h) {
            char text[8];
            // Zero has its own format because "%+d" would print it as "+0:00". The longest text,
            // "-12:00", needs 7 bytes with its terminator.
            std::snprintf(text, sizeof text, h == 0 ? "%d:00" : "%+d:00", h);
            t[static_cast<size_t>(h + 12)] = text;
        }
        return t;
    }();
    return texts[static_cast<size_t>(hours + 12)].c_str();
}

// Appends rows to a vector that it only refers to, so the vector must outlive it. The rows of one
// group must be added one after another, because the size count and the value setter take a change
// of the group id as the end of the group.
class RowMaker {
public:
    explicit RowMaker(std::vector<DeviceSettingRow>& rows) : m_rows(rows) {}

    // A group of options; `defaultJapanese` and `defaultEnglish` are option indexes.
    void Group(int group, SettingKind kind, const char* title, std::initializer_list<const char*> options,
               int defaultJapanese, int defaultEnglish, uint32_t offered = 1) {
        // Numbers the options from 0, so a default index is also the option's file byte: for the
        // frame rate, default 1 marks "15 fps" and a byte of 1 selects it.
        uint8_t value = 0;
        for (const char* option : options) {
            Add(group, kind, value == 0 ? title : "", option, value, value == defaultJapanese,
                value == defaultEnglish, offered);
            ++value;
        }
    }

    void Add(int group, SettingKind kind, const char* title, const char* option, uint8_t value, bool japanese,
             bool english, uint32_t offered = 1) {
        DeviceSettingRow row;
        row.group = group;
        row.kind = kind;
        row.defaultJapanese = japanese ? 1 : 0;
        row.defaultEnglish = english ? 1 : 0;
        row.title = title;
        row.option = option;
        row.value = value;
        row.offered = offered;
        // Both languages start with the same offer; DefaultRows changes the English one afterwards
        // where it differs.
        row.englishOffered = offered;
        m_rows.push_back(row);
    }

    // Adds levels 0 to 16, with 6 as the default in both languages, and then the raw-value option
    // 17 as the group's last row.
    void LevelGroup(int group, const char* title) {
        for (int level = 0; level <= 16; ++level) {
            Add(group, SettingKind::Level, level == 0 ? title : "", LevelText(level),
                static_cast<uint8_t>(level), level == 6, level == 6);
        }
        Add(group, SettingKind::Level, "", "値設定", kRawLevelOption, false, false);
        // Raw values count in hundredths, so 200 means 2.00. The level rows before this one start
        // with 0, until SetSettingGroupNumber gives the whole group the same number.
        m_rows.back().number = 200;
    }

private:
    std::vector<DeviceSettingRow>& m_rows;
};

// The order of the calls is the order of the file. SettingBlockSize adds up these rows, so a new
// group or a changed kind also changes the size of the block and has to fit the fixed offsets used
// for parsing and building.
std::vector<DeviceSettingRow> DefaultRows() {
    std::vector<DeviceSettingRow> rows;
    RowMaker make(rows);
    using K = SettingKind;
    make.Group(0, K::Choice, "表示設定", {"メインカメラ", "サブカメラ"}, 0, 0);
    make.Group(1, K::Choice, "録画カメラ設定", {"メイン+サブカメラ", "メインカメラのみ", "サブカメラのみ"}, 0,
               0);
    make.Group(2, K::Choice, "フレームレート", {"30 fps", "15 fps", "10 fps"}, 1, 1);
    make.LevelGroup(3, "LOCK感度設定（横軸レベル）");
    make.LevelGroup(4, "LOCK感度設定（前後軸レベル）");
    make.LevelGroup(5, "LOCK感度設定（上下軸レベル）");
    make.Group(6, K::Choice, "ドライブアシスト設定", {"On", "Off"}, 0, 0);
    make.Group(7, K::Choice, "車種設定", {"普通車", "大型車"}, 0, 0, 0);
    for (DeviceSettingRow& row : rows) {
        if (row.group == 7) {
            row.englishOffered = 0;
        }
    }
    make.Group(8, K::Choice, "取付設定", {"前向き", "後向き"}, 0, 0);
    make.Group(kSoundGroup, K::Choice, "音声設定", {"音声", "Beep音", "操作音", "Off"}, 0, 1);
    // The call above has just added four rows, so size() - 4 is the first of them, with value 0.
    // This line must stay directly behind that call.
    rows[rows.size() - 4].englishOffered = 0; // the recorder has no voice in English
    make.Group(10, K::Choice, "録音", {"On", "Off"}, 0, 0);
    make.Group(11, K::Choice, "録画オートスタート", {"On", "Off"}, 0, 0);
    make.Group(12, K::Choice, "セキュリティモード", {"On", "Off"}, 1, 1);
    make.Group(13, K::Choice, "ビデオ出力設定", {"NTSC", "PAL"}, 0, 0);
    make.Group(14, K::Choice, "50/60Hz切替", {"50 Hz", "60 Hz"}, 0, 0);
    make.Group(kDeviceLanguageGroup, K::Choice, "言語", {"日本語", "English"}, 0, 0);
    // The file byte is the offset plus 12, giving 0 to 24; the default of +9 hours is stored as
    // 21.
    for (int hours = -12; hours <= 12; ++hours) {
        const auto value = static_cast<uint8_t>(hours + 12);
        make.Add(16, K::Choice, hours == -12 ? "GPSタイムゾーン" : "", TimeZoneText(hours), value, hours == 9,
                 hours == 9);
    }
    // In a date or time row `value` holds the part itself, not an option number. The year is split
    // into two bytes: 7 * 256 + 220 = 2012, so the table starts at 2012/01/01.
    make.Add(kDateGroup, K::DatePart, "日付設定", "年（上位）", 7, false, false);
    make.Add(kDateGroup, K::DatePart, "", "年（下位）", 220, false, false);
    make.Add(kDateGroup, K::DatePart, "", "月", 1, false, false);
    make.Add(kDateGroup, K::DatePart, "", "日", 1, false, false);
    make.Add(kTimeGroup, K::TimePart, "時刻設定", "時", 0, false, false);
    make.Add(kTimeGroup, K::TimePart, "", "分", 0, false, false);
    make.Add(kTimeGroup, K::TimePart, "", "秒", 0, false, false);
    make.Add(kTextGroup, K::Text, "付加情報", "00:00", 0, true, true);
    return rows;
}

// Takes four bytes: year high, year low, month, day. The month is checked before it is used as an
// index into the table of days.
bool IsValidDate(const uint8_t* date) {
    const int year = date[0] * 256 + date[1];
    const int month = date[2];
    const int day = date[3];
    if (year < 1970 || year > 2999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gains a day in leap years: 2000 divides by 400 and has 29 days there, 2100 does not
    // and has 28.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidTime(const uint8_t* time) {
    return time[0] < 24 && time[1] < 60 && time[2] < 60;
}

// Reads the leading decimal number and clamps it to one byte: "300" gives 255, "-5" gives 0, and
// so does a text without a number. Reading stops at a point, so "1.5" would give 1; raw levels
// therefore have to arrive in hundredths.
uint8_t ByteOfNumber(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

DeviceSettingTable::DeviceSettingTable() : m_rows(DefaultRows()) {}

// Counts a choice group once, on its last row, and a level group as two bytes, one for the level
// and one for its raw value. The default rows give 3 for groups 0 to 2, 6 for the three level
// groups, 11 for groups 6 to 16, then 4 for the date, 3 for the time and 16 for the text: 43.
size_t DeviceSettingTable::SettingBlockSize() const {
    size_t size = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const DeviceSettingRow& row = m_rows[i];
        const bool lastOfGroup = i + 1 == m_rows.size() || m_rows[i + 1].group != row.group;
        switch (row.kind) {
        case SettingKind::DatePart:
        case SettingKind::TimePart:
            size += 1;
            break;
        case SettingKind::Text:
            size += kSettingTextBytes;
            break;
        case SettingKind::Level:
            size += lastOfGroup ? 2 : 0;
            break;
        default:
            size += lastOfGroup ? 1 : 0;
            break;
        }
    }
    return size;
}

// Walks the rows of one group and stores the input as their kind needs it. `part` picks the row of
// a date or time group and is ignored for the other kinds, for which the parser passes -1. `bytes`
// must hold at least one byte.
void DeviceSettingTable::SetSettingGroupValue(int group, int part, const uint8_t* bytes, size_t available) {
    int position = 0;
    bool seen = false;
    for (DeviceSettingRow& row : m_rows) {
        if (row.group != group) {
            if (seen) {
                return; // only the first group of that id
            }
            continue;
        }
        const bool first = !seen;
        seen = true;
        switch (row.kind) {
        case SettingKind::DatePart:
        case SettingKind::TimePart:
            // `position` counts rows within the group, so part 2 of the date is its third row, the
            // month.
            if (position == part) {
                row.value = bytes[0];
            }
            break;
        case SettingKind::Number:
            if (first) {
                row.value = bytes[0];
            }
            break;
        case SettingKind::Text:
            row.text.fill(0);
            // At most 16 bytes are copied; after a shorter input the rest stays zero from the fill
            // above.
            std::memcpy(row.text.data(), bytes, std::min(available, kSettingTextBytes));
            row.hasText = true;
            break;
        default:
            // Touches each option of the group, so an earlier choice is cleared. A byte that
            // matches no option leaves the group without a current row.
            row.current = row.value == bytes[0] ? 1 : 0;
            break;
        }
        ++position;
    }
}

void DeviceSettingTable::SetSettingGroupNumber(size_t offset, uint8_t number) {
    // The raw values of groups 3 to 5 lie at offsets 24 to 26, hence the 21: offset 25 belongs to
    // group 4. Each row of the group gets the number, whichever option is current.
    const int group = static_cast<int>(offset) - 21;
    for (DeviceSettingRow& row : m_rows) {
        if (row.kind == SettingKind::Level && row.group == group) {
            row.number = number;
        }
    }
}

// Goes through the file byte by byte. A short `count` ends the loop early, and settings beyond it
// keep what the table held before.
void DeviceSettingTable::ParseSettingBlock(const uint8_t* bytes, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (k == 7) {
            continue; // the vehicle type is never read
        }
        // Up to 16 the offset is the group id itself. Behind that, 17 to 20 are the date parts and
        // 21 to 23 the time parts, so offset 19 is part 2 of the date.
        if (k <= 16) {
            SetSettingGroupValue(static_cast<int>(k), -1, bytes + k, 1);
        } else if (k <= 20) {
            SetSettingGroupValue(kDateGroup, static_cast<int>(k - 17), bytes + k, 1);
        } else if (k <= 23) {
            SetSettingGroupValue(kTimeGroup, static_cast<int>(k - 21), bytes + k, 1);
        } else if (k < kSettingTextOffset) {
            SetSettingGroupNumber(k, bytes[k]);
        } else {
            // The text takes all remaining bytes in one call, so the loop must end here.
            SetSettingGroupValue(kTextGroup, -1, bytes + k, count - k);
            return;
        }
    }
}

std::string TranslateSettingTextFor(uint16_t langId, const std::string& text) {
    if (langId == CKVPLAYApp::kJapanese) {
        return text;
    }
    for (const TranslationPair& pair : kTranslations) {
        if (text == pair.japanese) {
            return pair.translation;
        }
    }
    return text;
}

std::string TranslateSettingText(const std::string& text) {
    return TranslateSettingTextFor(TheApp().m_wLangId, text);
}

bool IsValidSettingDateTime(const uint8_t* dateBytes, const uint8_t* timeBytes) {
    return IsValidDate(dateBytes) && IsValidTime(timeBytes);
}

SettingBlock BuildSettingBlock(const std::vector<SettingRowInfo>& rows, const SettingBlock& loaded) {
    // Starts with zeros, so a byte that no row covers is written as 0, whatever `loaded` held
    // there.
    SettingBlock block(kSettingBlockBytes, 0);
    // Date and time of the loaded file, when it holds a real one.
    const bool loadedTime =
        loaded.size() >= 24 && IsValidSettingDateTime(loaded.data() + 17, loaded.data() + 21);
    for (const SettingRowInfo& row : rows) {
        // The last byte the row's own offset leads to, compared with the block before anything is
        // written. A level row at offset 5 also writes its raw value at 26; the text at 27 ends at
        // 42, the last byte of the block.
        const size_t last = row.kind == SettingKind::Level  ? row.offset + 21
                            : row.kind == SettingKind::Text ? row.offset + kSettingTextBytes - 1
                                                            : row.offset;
        if (last >= block.size()) {
            continue; // a row of no file byte
        }
        switch (row.kind) {
        case SettingKind::OnOff:
            // Ticked gives 0, which is also the value of "On", the first option of the On/Off
            // groups in the table.
            block[row.offset] = row.checked ? 0 : 1;
            break;
        case SettingKind::Choice:
            block[row.offset] =
                static_cast<uint8_t>(row.optionValue >= 0 ? row.optionValue : row.fallbackValue);
            break;
        case SettingKind::DatePart:
            for (size_t i = 0; i < 4; ++i) {
                // One list row carries the whole date, so its four bytes are written together at
                // their fixed place. The picker's date comes first, then the loaded one if its
                // date and time are both valid, then zeros. The time below works the same way.
                block[17 + i] = row.hasDate ? row.date[i] : loadedTime ? loaded[17 + i] : 0;
            }
            break;
        case SettingKind::TimePart:
            for (size_t i = 0; i < 3; ++i) {
                block[21 + i] = row.hasTime ? row.time[i] : loadedTime ? loaded[21 + i] : 0;
            }
            break;
        case SettingKind::Number:
            block[row.offset] = ByteOfNumber(row.text);
            break;
        case SettingKind::Text: {
            const QString text = QString::fromStdString(row.text);
            const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
            // Stores at most 8 UTF-16 units, low byte first: "A" becomes 0x41, 0x00. A shorter
            // text leaves zeros behind it.
            for (qsizetype i = 0; i < text.size() && i < 8; ++i) {
                block[kSettingTextOffset + 2 * static_cast<size_t>(i)] =
                    static_cast<uint8_t>(units[i] & 0xFF);
                block[kSettingTextOffset + 2 * static_cast<size_t>(i) + 1] =
                    static_cast<uint8_t>(units[i] >> 8);
            }
            break;
        }
        case SettingKind::Level: {
            const int value = row.optionValue >= 0 ? row.optionValue : row.fallbackValue;
            block[row.offset] = static_cast<uint8_t>(value);
            // The raw byte is filled for option 17 only; a plain level sets it to 0. For the row
            // at offset 3, option 17 with the text "150" puts 17 at offset 3 and 150 at offset 24.
            block[row.offset + 21] = value == kRawLevelOption ? ByteOfNumber(row.text) : 0;
            break;
        }
        }
    }
    return block;
}
