#include "CGoogleMapDlg.h"
#include "CKVPLAYDlg.h"
#include "CVxSkinButton.h"
#include "GpsPanelArt.h"
#include "LangString.h"
#include "MapConnectivity.h"
#include "Prompt.h"

#include <QLabel>

namespace {

constexpr uint32_t kSpeedLabelText = 339;
constexpr uint32_t kNetworkNotConnected = 329;
constexpr int kMphButton = 1119;
constexpr int kKmhButton = 1120;

const QColor kActiveText(0xFF, 0x80, 0x00);
const QColor kInactiveText(0x40, 0x40, 0x40);

// The panel's places with the layout table's defaults: icon rectangle
// (170, 12, 36, 24) moved right by 30, texts on one line 20 pixels down.
constexpr QRect kIconRect(200, 12, 36, 24);
constexpr int kTextX0 = 200 + 36 - 20;
constexpr int kTextY = 20;
constexpr int kTextHeight = 16;
constexpr QRect kCompassRect(658, 10, 36, 24);

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

void CKVPLAYDlg::ResetGpsEntry(_GpsValEntry& point) {
    point.frameIndex = UINT32_MAX;
    point.valid = 0;
    point.latitude = point.longitude = point.speed = point.heading = -1.0;
}

void CKVPLAYDlg::CreateGpsPanel() {
    ResetGpsEntry(m_curGps);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    const auto makeIcon = [this](bool active) {
        auto* icon = new QLabel(this);
        icon->setPixmap(SatellitePixmap(active));
        icon->setAlignment(Qt::AlignCenter);
        icon->setGeometry(kIconRect);
        icon->hide();
        return icon;
    };
    m_gpsActiveIcon = makeIcon(true);
    m_gpsInactiveIcon = makeIcon(false);

    m_speedLabel = new QLabel(this);
    m_speedLabel->setObjectName(QStringLiteral("gpsSpeedLabel"));
    m_speedLabel->setFont(font);
    SetTextColour(m_speedLabel, Qt::white);
    m_speedLabel->setGeometry(kTextX0 + 190, kTextY, 60, kTextHeight);
    m_speedLabel->hide();
    const std::array<QRect, 3> places = {QRect(kTextX0 + 30, kTextY, 70, kTextHeight),
                                         QRect(kTextX0 + 110, kTextY, 70, kTextHeight),
                                         QRect(kTextX0 + 250, kTextY, 50, kTextHeight)};
    const std::array<const char*, 3> names = {"gpsLongitude", "gpsLatitude", "gpsSpeed"};
    for (size_t i = 0; i < m_gpsTexts.size(); ++i) {
        auto* text = new QLabel(this);
        text->setObjectName(QString::fromLatin1(names[i]));
        text->setFont(font);
        SetTextColour(text, kInactiveText);
        text->setGeometry(places[i]);
        text->hide();
        m_gpsTexts[i] = text;
    }
    // The visible one of the two buttons names the unit in use.
    const std::array<std::pair<int, const char*>, 2> units = {{{kMphButton, "km/h"}, {kKmhButton, "mph"}}};
    for (const auto& [id, unit] : units) {
        if (CVxSkinButton* button = SkinButton(id)) {
            button->setGeometry(kTextX0 + 300, 19, 120, 14);
            if (button->text().isEmpty()) {
                button->setText(QString::fromLatin1(unit));
            }
        }
    }

    m_compass = new QLabel(this);
    m_compass->setObjectName(QStringLiteral("gpsCompass"));
    m_compass->setAlignment(Qt::AlignCenter);
    m_compass->setPixmap(CompassPixmap(std::nullopt));
    m_compass->setGeometry(kCompassRect);
    m_compass->hide();

    m_speedLabel->setText(QString::fromStdString(LoadLangString(kSpeedLabelText)));
    m_gpsShown = 0;
    m_gpsActive = 0;
    m_speedUnit = SpeedUnit::Kmh;
    _GpsValEntry empty;
    FormatGpsText(empty);
}

QString CKVPLAYDlg::GpsPanelText(int index) const {
    return index >= 0 && index < static_cast<int>(m_gpsTexts.size()) && m_gpsTexts[static_cast<size_t>(index)]
               ? m_gpsTexts[static_cast<size_t>(index)]->text()
               : QString();
}

void CKVPLAYDlg::SetGpsInfoActive(bool active) {
    if (m_gpsShown == 0 || m_gpsActiveIcon == nullptr || m_gpsInactiveIcon == nullptr) {
        return;
    }
    if (m_gpsActive == static_cast<int>(active)) {
        return;
    }
    m_gpsActiveIcon->setVisible(active);
    m_gpsInactiveIcon->setVisible(!active);
    for (QLabel* text : m_gpsTexts) {
        SetTextColour(text, active ? kActiveText : kInactiveText);
    }
    m_gpsActive = active ? 1 : 0;
}

void CKVPLAYDlg::ShowGpsInfo(int nCmdShow) {
    if (m_speedLabel == nullptr) {
        return;
    }
    const bool show = nCmdShow != 0;
    if (m_gpsShown != nCmdShow) {
        m_speedLabel->setVisible(show);
        for (QLabel* text : m_gpsTexts) {
            text->setVisible(show);
        }
        if (CVxSkinButton* mph = SkinButton(kMphButton)) {
            mph->setVisible(show && m_speedUnit == SpeedUnit::Kmh);
        }
        if (CVxSkinButton* kmh = SkinButton(kKmhButton)) {
            kmh->setVisible(show && m_speedUnit == SpeedUnit::Mph);
        }
        m_gpsShown = nCmdShow;
        m_bMapShowInfo = nCmdShow;
    }
    if (show) {
        SetGpsInfoActive(false);
        m_gpsActiveIcon->hide();
        m_gpsInactiveIcon->show();
    } else {
        m_gpsActiveIcon->hide();
        m_gpsInactiveIcon->hide();
        for (int id : {kMphButton, kKmhButton}) {
            if (CVxSkinButton* button = SkinButton(id)) {
                button->hide();
            }
        }
    }
}

void CKVPLAYDlg::FormatGpsText(const _GpsValEntry& point) {
    if (m_gpsTexts[0] == nullptr) {
        return;
    }
    const auto setCoordinate = [this](QLabel* label, const std::string& text) {
        if (text == "-") {
            SetTextColour(label, kInactiveText);
        } else {
            SetGpsInfoActive(true);
        }
        label->setText(QString::fromStdString(text));
    };
    setCoordinate(m_gpsTexts[0], LongitudeText(point));
    setCoordinate(m_gpsTexts[1], LatitudeText(point));
    if (point.valid == 0) {
        SetTextColour(m_gpsTexts[2], kInactiveText);
        m_gpsTexts[2]->setText(QStringLiteral("-"));
        SetGpsInfoActive(false);
        return;
    }
    SetGpsInfoActive(true);
    if (const std::optional<std::string> speed = SpeedText(point, m_speedUnit)) {
        m_gpsTexts[2]->setText(QString::fromStdString(*speed));
    }
}

void CKVPLAYDlg::ShowCompass(const _GpsValEntry& point) {
    if (m_compass == nullptr) {
        return;
    }
    m_compass->setVisible(point.speed >= kCompassMinSpeed);
    if (point.valid == 0) {
        m_compass->setPixmap(CompassPixmap(std::nullopt));
        return;
    }
    if (const std::optional<int> direction = CompassIndex(point.heading)) {
        m_compass->setPixmap(CompassPixmap(direction));
    }
}

void CKVPLAYDlg::ShowGpsPosition(_GpsValEntry& point) {
    if (point.valid == 0) {
        point.latitude = point.longitude = point.speed = 0.0;
        if (m_compass != nullptr) {
            m_compass->setPixmap(CompassPixmap(std::nullopt));
        }
    }
    FormatGpsText(point);
    if (m_pMapDlg == nullptr || point.valid == 0) {
        if (m_compass != nullptr) {
            m_compass->setPixmap(CompassPixmap(std::nullopt));
        }
    } else {
        m_pMapDlg->UpdatePosition(point, m_bMapShowInfo);
    }
}

intptr_t CKVPLAYDlg::OnPlayerGps(const WindowMessage& message) {
    const auto* record = std::any_cast<_GpsValEntry>(&message.payload);
    if (m_bOpening || record == nullptr) {
        return 0;
    }
    m_curGps = *record;
    if (m_bMapShowInfo != 0) {
        _GpsValEntry shown = *record;
        if (shown.valid == 0) {
            shown.latitude = shown.longitude = shown.speed = 0.0;
        }
        FormatGpsText(shown);
        ShowCompass(shown);
    }
    if (m_pMapDlg != nullptr) {
        // Only the cached answer is read here: a frame never waits for the network.
        const std::optional<bool> online = m_pMapDlg->Connectivity().Answer();
        if (online == false && m_pMapDlg->IsShown() && !m_mapOfflineWarned) {
            // Once per loss of the connection; the map goes on without tiles.
            m_mapOfflineWarned = true;
            ShowPrompt(this, kNetworkNotConnected, PromptIcon::Warning, PromptCaption::Warning);
        }
        m_pMapDlg->UpdatePosition(*record, m_bMapShowInfo);
    }
    return 0;
}

void CKVPLAYDlg::ClearGpsPanel() {
    ResetGpsEntry(m_curGps);
    _GpsValEntry cleared = m_curGps;
    cleared.latitude = cleared.longitude = cleared.speed = 0.0;
    FormatGpsText(cleared);
    ShowCompass(cleared);
}

intptr_t CKVPLAYDlg::OnPlayerGpsClear() {
    ClearGpsPanel();
    if (m_pMapDlg != nullptr) {
        m_pMapDlg->SetMapReady();
    }
    return 0;
}

void CKVPLAYDlg::OnSpeedUnitMph() {
    if (m_speedUnit == SpeedUnit::Kmh) {
        m_speedUnit = SpeedUnit::Mph;
        if (CVxSkinButton* mph = SkinButton(kMphButton)) {
            mph->hide();
        }
        if (CVxSkinButton* kmh = SkinButton(kKmhButton)) {
            kmh->show();
        }
    }
    _GpsValEntry point = m_curGps;
    ShowGpsPosition(point);
}

void CKVPLAYDlg::OnSpeedUnitKmh() {
    if (m_speedUnit == SpeedUnit::Mph) {
        m_speedUnit = SpeedUnit::Kmh;
        if (CVxSkinButton* mph = SkinButton(kMphButton)) {
            mph->show();
        }
        if (CVxSkinButton* kmh = SkinButton(kKmhButton)) {
            kmh->hide();
        }
    }
    _GpsValEntry point = m_curGps;
    ShowGpsPosition(point);
}
