/*
 * Turns a table of setting entries into a list of editors and reads those editors back as row
 * infos. Build walks the table, opens a row for each offered entry with a title and feeds the
 * options to its control; ApplyTable walks the same table again to show the values it holds. Both
 * need Build to have filled m_rows, which runs parallel to the list rows and is searched by group.
 * The recorder language in m_deviceLanguage decides defaults and sound options, so both walks end
 * by refilling the sound list. Date and time arrive one byte per entry and are gathered in m_parts
 * until a full set can go to the pickers.
 */
#include "CSettingCtrl.h"

#include "EditCheck.h"
#include "LangString.h"
#include "OptionalDateTimeEdit.h"
#include "Prompt.h"
#include "UiLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <cmath>

namespace {

constexpr uint32_t kItemTitle = 209;
constexpr uint32_t kValueTitle = 210;
constexpr uint32_t kDetailTitle = 223;
constexpr uint32_t kDateTimeIncomplete = 208;
constexpr int kRowHeight = 22;
constexpr int kDriveAssistGroup = 6;
constexpr int kAttachmentGroup = 8;

// The order must match the titles in SetColumnTitles and the widths in Build. Columns from kType
// on get width 0 there and are hidden; they carry numbers, not text for the user.
enum Column {
    kItem = 0,
    kValue = 1,
    kDetail = 2,
    kType = 3,
    kDefValue = 4,
    kId = 5,
    kIndex = 6,
    kColumns = 7
};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

void SetHidden(QTableWidget& list, int row, int column, long long value) {
    list.setItem(row, column, new QTableWidgetItem(QString::number(value)));
}

// Rounds instead of cutting off, because decimal fractions are inexact in a double: "0.29" times
// 100 is slightly below 29 and a plain cast would give 28. Text that is no number gives 0.
int Hundredths(const QString& text) {
    return static_cast<int>(std::lround(text.toDouble() * 100.0));
}

} // namespace

CSettingCtrl::CSettingCtrl(QWidget* parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("1155"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Cells cannot be edited in place; values change through the widgets laid over them.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(false);
}

// Labels reach only columns that exist, and clear() removes them, so Build calls this after
// clear() and setColumnCount().
void CSettingCtrl::SetColumnTitles() {
    setHorizontalHeaderLabels({Text(LoadLangString(kItemTitle)), Text(LoadLangString(kValueTitle)),
                               Text(LoadLangString(kDetailTitle)), QStringLiteral("type"),
                               QStringLiteral("defvalue"), QStringLiteral("id"), QStringLiteral("index")});
}

// The answer depends on m_deviceLanguage at the moment of the call. During Build that starts at 0
// and can change once the recorder language's own default has been read.
bool CSettingCtrl::IsRowDefault(const DeviceSettingRow& entry) const {
    return (m_deviceLanguage == 0 ? entry.defaultJapanese : entry.defaultEnglish) != 0;
}

// The pointer goes into m_rows and is stale once Build refills that vector, so look the row up
// again rather than keep it.
const CSettingCtrl::Row* CSettingCtrl::RowOfGroup(int group) const {
    for (const Row& row : m_rows) {
        if (row.group == group) {
            return &row;
        }
    }
    return nullptr;
}

CSettingCtrl::Row* CSettingCtrl::RowOfGroup(int group) {
    return const_cast<Row*>(std::as_const(*this).RowOfGroup(group));
}

// A Level row has both a drop-down list and an edit; the list is tested first and so counts as its
// value control. RawValueEdit gives the edit.
QWidget* CSettingCtrl::ValueControl(int group) const {
    const Row* row = RowOfGroup(group);
    if (row == nullptr) {
        return nullptr;
    }
    if (row->check != nullptr) {
        return row->check;
    }
    if (row->combo != nullptr) {
        return row->combo;
    }
    if (row->picker != nullptr) {
        return row->picker;
    }
    return row->edit;
}

QLineEdit* CSettingCtrl::RawValueEdit(int group) const {
    const Row* row = RowOfGroup(group);
    return row != nullptr && row->kind == SettingKind::Level ? row->edit : nullptr;
}

// Looks at a Level row only while its list stands on the raw option, so text left in a hidden edit
// cannot block saving. Stops at the first text that fails.
bool CSettingCtrl::CheckRawValues() {
    for (Row& row : m_rows) {
        if (row.kind == SettingKind::Level && row.combo->currentData().toInt() == kRawLevelOption) {
            row.edit->deselect();
            if (!CheckRawLevelText(*row.edit)) {
                return false;
            }
        }
    }
    return true;
}

// Creates the widgets for the row's kind and hands them to the table, which owns them from then
// on. Object names are a base plus the group: in group 7 a drop-down list is "508" and an edit
// "808". The bases lie 100 apart, so names of different kinds stay distinct while groups are below
// 100.
void CSettingCtrl::CreateRowControl(Row& row, int listRow) {
    const int id = row.group;
    switch (row.kind) {
    case SettingKind::OnOff:
        row.check = new QCheckBox(QStringLiteral("ON"));
        row.check->setObjectName(QString::number(401 + id));
        setCellWidget(listRow, kValue, row.check);
        break;
    case SettingKind::Choice:
    case SettingKind::Level:
        row.combo = new QComboBox;
        row.combo->setObjectName(QString::number(501 + id));
        setCellWidget(listRow, kValue, row.combo);
        if (row.kind == SettingKind::Level) {
            row.edit = new QLineEdit;
            row.edit->setObjectName(QString::number(801 + id));
            row.edit->setAlignment(Qt::AlignRight);
            InstallEditCheck(row.edit, CheckRawLevelText, true);
            // The view shows its cell widgets itself; the edit inside may hide.
            auto* holder = new QWidget;
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(row.edit);
            setCellWidget(listRow, kDetail, holder);
        }
        // The handler keeps the group number, not the row, because row is a local of Build that is
        // later copied into m_rows. The lookup gives nullptr for a signal that comes before that
        // copy exists.
        connect(row.combo, &QComboBox::currentIndexChanged, this, [this, group = row.group] {
            if (const Row* changed = RowOfGroup(group)) {
                OnComboChanged(*changed);
            }
        });
        break;
    case SettingKind::DatePart:
    case SettingKind::TimePart: {
        const bool date = row.kind == SettingKind::DatePart;
        row.picker = new OptionalDateTimeEdit(date ? OptionalDateTimeEdit::Part::Date
                                                   : OptionalDateTimeEdit::Part::Time);
        row.picker->setObjectName(QString::number((date ? 601 : 701) + id));
        setCellWidget(listRow, kValue, row.picker);
        // Date and time sit in separate rows but form one moment, so a change in one picker is
        // passed to the others.
        connect(row.picker, &OptionalDateTimeEdit::changed, this,
                [this, picker = row.picker] { SyncPickers(picker); });
        break;
    }
    case SettingKind::Number:
        row.edit = new QLineEdit;
        row.edit->setObjectName(QString::number(801 + id));
        row.edit->setAlignment(Qt::AlignRight);
        row.edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), row.edit));
        InstallEditCheck(row.edit, CheckRawLevelText, true);
        setCellWidget(listRow, kValue, row.edit);
        break;
    case SettingKind::Text:
        row.edit = new QLineEdit;
        row.edit->setObjectName(QString::number(801 + id));
        InstallEditCheck(row.edit, CheckSettingText, false);
        setCellWidget(listRow, kValue, row.edit);
        break;
    }
}

// Rebuilds everything from scratch, in this order: columns, state reset, one walk over the table,
// then the steps that need all rows. The walk also writes to the table, setting the current mark
// of each entry, so values parsed into it earlier must be parsed again afterwards.
void CSettingCtrl::Build(DeviceSettingTable& table, const TranslateFn& translate) {
    const auto tr = [&](const char* text) { return translate ? translate(text) : std::string(text); };
    clear();
    setRowCount(0);
    setColumnCount(kColumns);
    SetColumnTitles();
    const int widths[kColumns] = {220, 130, 60, 0, 0, 0, 0};
    for (int column = 0; column < kColumns; ++column) {
        setColumnWidth(column, widths[column]);
        setColumnHidden(column, widths[column] == 0);
    }
    // Row height scales with the screen: 22 at 96 dpi, 33 at 144 dpi.
    const double dpi = screen() != nullptr ? screen()->logicalDotsPerInchY() : 96.0;
    verticalHeader()->setDefaultSectionSize(static_cast<int>(kRowHeight * dpi / 96.0));
    m_rows.clear();
    m_sound[0].clear();
    m_sound[1].clear();
    m_partStep = 0;
    m_deviceLanguage = 0;

    std::vector<DeviceSettingRow>& rows = table.Rows();
    size_t offset = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        DeviceSettingRow& entry = rows[i];
        // Relies on the entries of one group standing next to each other in the table.
        const bool lastOfGroup = i + 1 == rows.size() || rows[i + 1].group != entry.group;
        if (entry.offered != 0) {
            // An entry with a title opens a row; untitled entries that follow in the same group
            // add their options to it.
            if (entry.title[0] != '\0') {
                const int listRow = rowCount();
                insertRow(listRow);
                setItem(listRow, kItem, new QTableWidgetItem(IsolateFigures(Text(tr(entry.title)))));
                Row row;
                row.kind = entry.kind;
                row.group = entry.group;
                row.offset = entry.kind == SettingKind::Text ? offset + 3 : offset;
                CreateRowControl(row, listRow);
                SetHidden(*this, listRow, kType, static_cast<int>(entry.kind));
                SetHidden(*this, listRow, kId, entry.group);
                SetHidden(*this, listRow, kIndex, static_cast<long long>(row.offset));
                // Added after its control exists but before InitRowValue, so that signals raised
                // while options are filled in can find the row by group.
                m_rows.push_back(row);
            }
            // Leaves out an offered entry whose group opened no row; otherwise it would land in
            // the control of the group before it.
            if (!m_rows.empty() && m_rows.back().group == entry.group) {
                InitRowValue(entry, m_rows.back(), translate);
            }
        }
        entry.current = m_deviceLanguage == 0   ? entry.defaultJapanese
                        : m_deviceLanguage == 1 ? entry.defaultEnglish
                                                : 0;
        // A group takes one place in the running offset, but date and time take one per entry. A
        // two-entry switch at 0 is followed by a four-entry date at 1 and then a time at 5.
        // Entries that are not offered count as well, so hiding a group does not shift those
        // behind it.
        if (entry.kind == SettingKind::DatePart || entry.kind == SettingKind::TimePart || lastOfGroup) {
            ++offset;
        }
    }
    // Written after the walk because a row's default is settled only when all its options have
    // been seen. Each insertRow above is paired with a push_back, so the list row also indexes
    // m_rows.
    for (int listRow = 0; listRow < rowCount(); ++listRow) {
        SetHidden(*this, listRow, kDefValue, m_rows[static_cast<size_t>(listRow)].defaultValue);
    }
    // A remainder means the offered date and time entries did not come in full sets of seven, for
    // example a date without its time.
    if (m_partStep != 0) {
        ShowPrompt(this, kDateTimeIncomplete, PromptIcon::Stop, PromptCaption::Warning);
        m_partStep = 0;
    }
    // The walk put every offered sound option into the list; this cuts it down to those of the
    // recorder language. It also needs the rows of the groups it enables or disables.
    RefillSoundList(true);
    if (rowCount() > 0) {
        setCurrentCell(0, kItem);
    }
}

// Runs once per offered entry and adds that entry's option to the row's control, so a row reaches
// its final state over several calls.
void CSettingCtrl::InitRowValue(const DeviceSettingRow& entry, Row& row, const TranslateFn& translate) {
    const std::string text = translate ? translate(entry.option) : std::string(entry.option);
    switch (entry.kind) {
    case SettingKind::OnOff:
        if (IsRowDefault(entry)) {
            // Value 0 stands for ON, here and wherever a check box is set.
            row.check->setChecked(entry.value == 0);
            row.defaultValue = entry.value;
        }
        break;
    case SettingKind::Choice:
        if (entry.option[0] != '\0') {
            // The option value travels as item data, so later code can find an option by value
            // even when its position or language changes.
            row.combo->addItem(IsolateFigures(Text(text)), entry.value);
            if (entry.defaultJapanese != 0) {
                row.combo->setCurrentIndex(row.combo->count() - 1);
                row.defaultValue = row.combo->count() - 1;
                if (entry.group == kDeviceLanguageGroup) {
                    // Takes the list index as the language, so the options of this group must come
                    // in the order 0 Japanese, 1 English.
                    m_deviceLanguage = row.defaultValue;
                }
            }
            // The preselected index follows the Japanese default, while both languages' default
            // values are kept for GetRowInfo to choose from.
            if (entry.defaultJapanese != 0) {
                row.languageDefault[0] = entry.value;
            }
            if (entry.defaultEnglish != 0) {
                row.languageDefault[1] = entry.value;
            }
            if (entry.group == kSoundGroup) {
                m_sound[0].push_back({text, entry.value, entry.defaultJapanese != 0});
                if (entry.englishOffered != 0) {
                    m_sound[1].push_back({text, entry.value, entry.defaultEnglish != 0});
                }
            }
        }
        break;
    case SettingKind::DatePart:
    case SettingKind::TimePart:
        CollectDateTimePart(entry.value);
        break;
    case SettingKind::Number:
        if (IsRowDefault(entry)) {
            row.edit->setText(Text(entry.option));
            row.defaultValue = entry.value;
        }
        break;
    case SettingKind::Text:
        if (IsRowDefault(entry)) {
            row.edit->setText(Text(entry.option));
            row.defaultValue = 0;
        }
        break;
    case SettingKind::Level:
        if (entry.option[0] != '\0') {
            row.combo->addItem(IsolateFigures(Text(text)), entry.value);
            if (IsRowDefault(entry)) {
                row.combo->setCurrentIndex(row.combo->count() - 1);
                row.defaultValue = row.combo->count() - 1;
            }
            // The list signals only when its index moves, so the edit's visibility is set directly
            // as well.
            UpdateRawValueEdit(row);
        }
        break;
    }
}

// Expects the bytes in the order year high, year low, month, day, hour, minute, second. 7, 232, 3,
// 15, 10, 30, 0 gives 7 * 256 + 232 = 2024, March 15, 10:30:00. The seventh byte fills the pickers
// and starts a new set, which keeps the index within m_parts.
void CSettingCtrl::CollectDateTimePart(uint8_t value) {
    m_parts[static_cast<size_t>(m_partStep)] = value;
    if (++m_partStep == 7) {
        SetDateTimePickers();
        m_partStep = 0;
    }
}

void CSettingCtrl::SetDateTimePickers() {
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime shown = now;
    const uint8_t date[4] = {static_cast<uint8_t>(m_parts[0]), static_cast<uint8_t>(m_parts[1]),
                             static_cast<uint8_t>(m_parts[2]), static_cast<uint8_t>(m_parts[3])};
    const uint8_t time[3] = {static_cast<uint8_t>(m_parts[4]), static_cast<uint8_t>(m_parts[5]),
                             static_cast<uint8_t>(m_parts[6])};
    // A date that is no real calendar time shows the PC's clock, as a file without one.
    if (m_parts[0] != 0 && IsValidSettingDateTime(date, time)) {
        const QDateTime stored(QDate(m_parts[0] * 256 + m_parts[1], m_parts[2], m_parts[3]),
                               QTime(m_parts[4], m_parts[5], m_parts[6]));
        // A stored time is shown only while it lies in the future; one already past gives way to
        // the PC's clock.
        if (stored > now) {
            shown = stored;
        }
    }
    // Keeps SyncPickers from answering changes made in this loop, when one picker is set and the
    // other is not.
    m_syncing = true;
    for (Row& row : m_rows) {
        if (row.picker != nullptr) {
            row.picker->SetValue(shown);
            // The time is only a suggestion: with no value set, GetRowInfo reports neither date
            // nor time until the user switches one on.
            row.picker->SetHasValue(false);
        }
    }
    m_syncing = false;
}

// Switching one picker off switches the others off but leaves their values alone; switching it on
// or editing it copies the value too. m_syncing stops the copied change from coming back here.
void CSettingCtrl::SyncPickers(const OptionalDateTimeEdit* changed) {
    if (m_syncing) {
        return;
    }
    m_syncing = true;
    for (Row& row : m_rows) {
        if (row.picker != nullptr && row.picker != changed) {
            if (changed->HasValue()) {
                row.picker->SetValue(changed->Value());
            }
            row.picker->SetHasValue(changed->HasValue());
        }
    }
    m_syncing = false;
}

void CSettingCtrl::UpdateRawValueEdit(const Row& row) {
    if (row.edit != nullptr && row.combo != nullptr) {
        row.edit->setVisible(row.combo->currentData().toInt() == kRawLevelOption);
    }
}

// A new recorder language selects that language's default sound, not the one shown before.
void CSettingCtrl::OnComboChanged(const Row& row) {
    if (row.kind == SettingKind::Level) {
        UpdateRawValueEdit(row);
    } else if (row.group == kDeviceLanguageGroup) {
        RefillSoundList(true);
    }
}

// Refills the sound list for the recorder language. With chooseDefaults the language's default is
// selected; otherwise preferredValue is, or the present choice when that is negative.
void CSettingCtrl::RefillSoundList(bool chooseDefaults, int preferredValue) {
    const Row* language = RowOfGroup(kDeviceLanguageGroup);
    Row* sound = RowOfGroup(kSoundGroup);
    if (language == nullptr || sound == nullptr) {
        return;
    }
    const int index = language->combo->currentIndex();
    // An empty selection or a further index leaves m_deviceLanguage as it was, since it has to
    // pick one of two sound lists.
    if (index == 0 || index == 1) {
        m_deviceLanguage = index;
    }
    // Read before clear() wipes the selection. The final -1 matches no option, as option values
    // are unsigned bytes.
    const int remembered = preferredValue >= 0                 ? preferredValue
                           : sound->combo->currentIndex() >= 0 ? sound->combo->currentData().toInt()
                                                               : -1;
    const std::vector<SoundOption>& options = m_sound[static_cast<size_t>(m_deviceLanguage)];
    QSignalBlocker block(sound->combo);
    sound->combo->clear();
    int chosen = -1;
    for (const SoundOption& option : options) {
        sound->combo->addItem(IsolateFigures(Text(option.text)), option.value);
        if (chooseDefaults ? option.isDefault : option.value == remembered) {
            chosen = sound->combo->count() - 1;
        }
    }
    // Needed even for -1, because adding the first item to an empty list selects it. A sound the
    // new language lacks thus leaves the list without a choice, and GetRowInfo reports -1.
    sound->combo->setCurrentIndex(chosen);
    const bool japanese = m_deviceLanguage == 0;
    // These two groups can be changed only while the recorder language is Japanese; either may
    // have no row.
    for (int group : {kAttachmentGroup, kDriveAssistGroup}) {
        if (QWidget* control = ValueControl(group)) {
            control->setEnabled(japanese);
        }
    }
}

// Runs once per offered entry, like InitRowValue, but adds no options. In the kinds with several
// options, the entry marked current is the one that sets the control.
void CSettingCtrl::ApplyRow(const DeviceSettingRow& entry, Row& row, const TranslateFn& translate) {
    (void)translate;
    switch (entry.kind) {
    case SettingKind::OnOff:
        if (entry.current != 0) {
            row.check->setChecked(entry.value == 0);
        }
        break;
    case SettingKind::Choice:
        if (entry.option[0] != '\0' && entry.current != 0) {
            // Searched by value because the position can differ from the table's, as in the sound
            // list cut down to one language.
            const int found = row.combo->findData(entry.value);
            if (found >= 0) {
                row.combo->setCurrentIndex(found);
            }
        }
        break;
    case SettingKind::DatePart:
    case SettingKind::TimePart:
        CollectDateTimePart(entry.value);
        break;
    case SettingKind::Number:
        row.edit->setText(QString::number(entry.value));
        break;
    case SettingKind::Text:
        if (entry.hasText) {
            QString text;
            // Reads UTF-16 units, low byte first, up to a zero unit or the end of the field: 0x42
            // 0x30 becomes U+3042. The i + 1 test keeps the second byte of a pair inside the
            // array.
            for (size_t i = 0; i + 1 < kSettingTextBytes; i += 2) {
                const auto unit = static_cast<char16_t>(entry.text[i] | (entry.text[i + 1] << 8));
                if (unit == 0) {
                    break;
                }
                text.append(QChar(unit));
            }
            row.edit->setText(text);
        }
        break;
    case SettingKind::Level:
        if (entry.option[0] != '\0') {
            // The table holds the raw value in hundredths, so 125 shows as "1.25". Zero leaves the
            // edit's text as it is.
            if (entry.number != 0) {
                row.edit->setText(QString::asprintf("%.2f", entry.number / 100.0));
            }
            if (entry.current != 0) {
                const int found = row.combo->findData(entry.value);
                if (found >= 0) {
                    row.combo->setCurrentIndex(found);
                }
            }
            UpdateRawValueEdit(row);
        }
        break;
    }
}

void CSettingCtrl::ApplyTable(DeviceSettingTable& table, const TranslateFn& translate) {
    // A set left unfinished earlier would shift every byte of this one, so counting starts at
    // zero.
    m_partStep = 0;
    int soundValue = -1;
    for (DeviceSettingRow& entry : table.Rows()) {
        if (entry.offered == 0) {
            continue;
        }
        if (Row* row = RowOfGroup(entry.group)) {
            ApplyRow(entry, *row, translate);
        }
        // Remembered apart from ApplyRow, whose choice may not last: applying a different recorder
        // language refills the sound list with its default, and the list may not yet offer this
        // value.
        if (entry.group == kSoundGroup && entry.current != 0) {
            soundValue = entry.value;
        }
    }
    m_partStep = 0;
    // The sound list follows the recorder language just applied; the file's own
    // choice wins over the one the list showed before.
    RefillSoundList(false, soundValue);
}

// What defaultValue means depends on the kind: 0 for a ticked box, an index for the lists, the
// number itself for Number. Text does not use it and is emptied.
void CSettingCtrl::SetDefaults() {
    for (Row& row : m_rows) {
        switch (row.kind) {
        case SettingKind::OnOff:
            row.check->setChecked(row.defaultValue == 0);
            break;
        case SettingKind::Choice:
            row.combo->setCurrentIndex(row.defaultValue);
            break;
        case SettingKind::Number:
            row.edit->setText(QString::number(row.defaultValue));
            break;
        case SettingKind::Text:
            row.edit->clear();
            break;
        case SettingKind::Level:
            row.combo->setCurrentIndex(row.defaultValue);
            UpdateRawValueEdit(row);
            break;
        case SettingKind::DatePart:
        case SettingKind::TimePart:
            break;
        }
    }
    // The sound row's defaultValue is an index into the full option list, not the shortened one on
    // show, so the loop's choice is replaced here by the language's default.
    RefillSoundList(true);
}

// An index outside m_rows gives a default-constructed info. Otherwise just the fields that suit
// the row's kind are filled from its editor.
SettingRowInfo CSettingCtrl::GetRowInfo(int listRow) const {
    SettingRowInfo info;
    if (listRow < 0 || listRow >= static_cast<int>(m_rows.size())) {
        return info;
    }
    const Row& row = m_rows[static_cast<size_t>(listRow)];
    info.offset = row.offset;
    info.group = row.group;
    info.kind = row.kind;
    // For a Choice row this is the default option value of the present recorder language. Other
    // kinds never fill languageDefault, which is why Level sets its own fallback below.
    info.fallbackValue = row.languageDefault[static_cast<size_t>(m_deviceLanguage)];
    switch (row.kind) {
    case SettingKind::OnOff:
        info.checked = row.check->isChecked();
        break;
    case SettingKind::Choice:
    case SettingKind::Level:
        info.optionValue = row.combo->currentIndex() >= 0 ? row.combo->currentData().toInt() : -1;
        if (row.kind == SettingKind::Level) {
            info.fallbackValue = 6;
            if (info.optionValue == kRawLevelOption) {
                // Back to hundredths, the reverse of what ApplyRow shows: "1.25" becomes "125".
                info.text = std::to_string(Hundredths(row.edit->text()));
            }
        }
        break;
    case SettingKind::DatePart:
        info.hasDate = row.picker->HasValue();
        if (info.hasDate) {
            const QDate date = row.picker->Value().date();
            // Splits the year into the same two bytes CollectDateTimePart takes in: 2024 becomes 7
            // and 232.
            info.date = {static_cast<uint8_t>(date.year() >> 8), static_cast<uint8_t>(date.year() & 0xFF),
                         static_cast<uint8_t>(date.month()), static_cast<uint8_t>(date.day())};
        }
        break;
    case SettingKind::TimePart:
        info.hasTime = row.picker->HasValue();
        if (info.hasTime) {
            const QTime time = row.picker->Value().time();
            info.time = {static_cast<uint8_t>(time.hour()), static_cast<uint8_t>(time.minute()),
                         static_cast<uint8_t>(time.second())};
        }
        break;
    case SettingKind::Number:
    case SettingKind::Text:
        info.text = row.edit->text().toStdString();
        break;
    }
    return info;
}

// Gives the infos in list order, one per row, with the editors' contents at the time of the call.
std::vector<SettingRowInfo> CSettingCtrl::RowInfos() const {
    std::vector<SettingRowInfo> infos;
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        infos.push_back(GetRowInfo(row));
    }
    return infos;
}
