#include "CGoogleMapDlg.h"

#include "GpsTrackSet.h"
#include "LangString.h"
#include "MapConnectivity.h"
#include "MapPageBridge.h"
#include "UiLanguage.h"
#include "core/EngineMessages.h"

#include <QCloseEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Map kind 0 centres on Tokyo's west, kind 1 on Shenzhen, until a track is drawn.
constexpr double kStartLatitude[2] = {35.581048, 22.541327324575};
constexpr double kStartLongitude[2] = {139.409399, 113.93383441936};

// The page reads its inputs every two seconds; a few updates a second are plenty.
constexpr int kInputsIntervalMs = 40;
// The note over the map while it is offline.
constexpr uint32_t kOfflineNote = 329;

// The string ids of the event kinds 0..8.
constexpr std::array<uint32_t, 9> kMarkNameIds = {191, 192, 193, 195, 194, 196, 197, 198, 199};

// A number from the page, refused unless it is finite and within [low, high].
std::optional<double> NumberFromPage(const QVariant& value, double low, double high) {
    bool ok = false;
    double number = 0.0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        return std::nullopt;
    }
    if (!ok || !std::isfinite(number) || number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

// A whole number from the page within [low, high].
std::optional<int64_t> IntegerFromPage(const QVariant& value, int64_t low, int64_t high) {
    const std::optional<double> number =
        NumberFromPage(value, static_cast<double>(low), static_cast<double>(high));
    if (!number || std::floor(*number) != *number) {
        return std::nullopt;
    }
    return static_cast<int64_t>(*number);
}

// The only page the view may show; every other address is refused.
class MapPage : public QWebEnginePage {
public:
    // `ownNavigation` runs when the page (re)loads the program's page.
    MapPage(QWebEngineProfile* profile, QObject* parent, std::function<void()> ownNavigation)
        : QWebEnginePage(profile, parent), m_ownNavigation(std::move(ownNavigation)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType /*type*/, bool isMainFrame) override {
        if (!CGoogleMapDlg::IsOwnPage(url)) {
            return false;
        }
        if (isMainFrame) {
            m_ownNavigation();
        }
        return true;
    }
    QWebEnginePage* createWindow(WebWindowType /*type*/) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/, const QString& message, int line,
                                  const QString& source) override {
        if (std::getenv("TBK_DEBUG") != nullptr) {
            std::fprintf(stderr, "map page %s:%d %s\n", qPrintable(source), line, qPrintable(message));
        }
    }

private:
    std::function<void()> m_ownNavigation;
};

} // namespace

// The resources of a static library are registered by hand, at global scope.
static void InitMapResources() {
    Q_INIT_RESOURCE(map_pages);
}

QString MapScriptCall(const QString& name, const QJsonArray& arguments) {
    // The array's own JSON, with its brackets turned into the call's parentheses.
    QString json = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    json.front() = QLatin1Char('(');
    json.back() = QLatin1Char(')');
    return name + json;
}

const QUrl& CGoogleMapDlg::OwnPageUrl() {
    static const QUrl url(QStringLiteral("qrc:/map/map.html"));
    return url;
}

bool CGoogleMapDlg::IsOwnPage(const QUrl& url) {
    return url.scheme() == QLatin1String("qrc") && url.host().isEmpty() &&
           url.path() == OwnPageUrl().path() && !url.hasQuery();
}

CGoogleMapDlg::CGoogleMapDlg(QWidget* parent, int mapKind, MapSettings settings, MapWindowHooks hooks)
    : QWidget(parent, Qt::Window), m_hooks(std::move(hooks)), m_settings(std::move(settings)),
      m_mapKind(mapKind == 0 ? 0 : 1) {
    InitMapResources();
    setObjectName(QString::number(kTemplateId));
    const size_t kind = static_cast<size_t>(m_mapKind);
    m_inputs.start_lat = kStartLatitude[kind];
    m_inputs.start_lng = kStartLongitude[kind];
    m_inputs.map_x = m_inputs.start_lng;
    m_inputs.map_y = m_inputs.start_lat;
    m_inputs.m_language = UserDefaultLangId();

    m_inputsTimer = new QTimer(this);
    m_inputsTimer->setSingleShot(true);
    m_inputsTimer->setInterval(kInputsIntervalMs);
    connect(m_inputsTimer, &QTimer::timeout, this, [this] { FlushInputs(); });

    m_connectivity = std::make_unique<MapConnectivity>(m_settings.checkAddress);
    connect(m_connectivity.get(), &MapConnectivity::answered, this,
            [this](bool online) { OnConnectivityAnswer(online); });

    // A profile of its own, kept in memory: nothing of the map reaches the
    // settings of other web views.
    m_profile = new QWebEngineProfile(this);
    m_view = new QWebEngineView(this);
    // A refused navigation leaves the page as it was; only a load of the
    // program's page starts it again.
    auto* page = new MapPage(m_profile, m_view, [this] { m_pageReady = false; });
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_bridge = new MapPageBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("mapHost"), m_bridge);
    page->setWebChannel(m_channel);
    // Whether a load reports success says nothing about the page: a refused
    // navigation during a load ends it as failed although the page goes on to
    // run. The page's own call for its setup is what tells its scripts run.
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (url.isEmpty()) {
            return;
        }
        if (!IsOwnPage(url)) {
            ReturnToOwnPage();
        } else {
            // Inputs set while the address was another's were not sent.
            FlushInputs();
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(m_view);
    resize(400, 400);
    m_view->setUrl(OwnPageUrl());
    m_connectivity->Refresh();
}

CGoogleMapDlg::~CGoogleMapDlg() {
    // The page goes before its profile.
    delete m_view;
    m_view = nullptr;
}

bool CGoogleMapDlg::ShowsOwnPage() const {
    return m_view != nullptr && IsOwnPage(m_view->page()->url());
}

void CGoogleMapDlg::ReturnToOwnPage() {
    // The address can change for a moment while a navigation is asked for and
    // then refused; the page is loaded again only when it really left.
    QTimer::singleShot(0, this, [this] {
        if (m_view != nullptr && !ShowsOwnPage()) {
            m_view->setUrl(OwnPageUrl());
        }
    });
}

void CGoogleMapDlg::OnConnectivityAnswer(bool online) {
    if (m_view != nullptr && ShowsOwnPage()) {
        RunScript(QStringLiteral("setOnline"), {online});
    }
}

void CGoogleMapDlg::RunScript(const QString& name, const QJsonArray& arguments) {
    if (m_view == nullptr || !m_pageSetUp || !ShowsOwnPage()) {
        return;
    }
    if (m_inputsTimer->isActive()) {
        FlushInputs();
    }
    m_view->page()->runJavaScript(MapScriptCall(name, arguments));
}

QJsonObject CGoogleMapDlg::InputsJson() {
    QJsonObject o;
    // Setup answers and later updates may reach the page in any order; it keeps
    // the newest.
    o[QStringLiteral("serial")] = static_cast<qint64>(++m_inputsSerial);
    o[QStringLiteral("map_valid")] = m_inputs.map_valid;
    o[QStringLiteral("map_x")] = m_inputs.map_x;
    o[QStringLiteral("map_y")] = m_inputs.map_y;
    o[QStringLiteral("map_direction")] = m_inputs.map_direction;
    o[QStringLiteral("map_jpg_num")] = static_cast<qint64>(m_inputs.map_jpg_num);
    o[QStringLiteral("map_status")] = QString::fromStdString(m_inputs.map_status);
    o[QStringLiteral("map_speed")] = m_inputs.map_speed;
    o[QStringLiteral("map_showInfo")] = m_inputs.map_showInfo;
    o[QStringLiteral("m_language")] = static_cast<qint64>(m_inputs.m_language);
    o[QStringLiteral("m_map_number")] = m_inputs.m_map_number;
    o[QStringLiteral("start_lat")] = m_inputs.start_lat;
    o[QStringLiteral("start_lng")] = m_inputs.start_lng;
    o[QStringLiteral("flag_draw")] = m_inputs.flag_draw;
    o[QStringLiteral("m_recMidindx")] = m_inputs.m_recMidindx;
    // All ones reads as -1, as the page compares it.
    o[QStringLiteral("map_rel_jpg_num")] =
        static_cast<qint64>(static_cast<int32_t>(m_inputs.map_rel_jpg_num));
    return o;
}

QJsonObject CGoogleMapDlg::PageConfigJson() const {
    QJsonObject o;
    o[QStringLiteral("tileUrl")] = QString::fromStdString(m_settings.tileUrl);
    o[QStringLiteral("attribution")] = QString::fromStdString(m_settings.attribution);
    o[QStringLiteral("note")] = QString::fromStdString(LoadLangString(kOfflineNote));
    return o;
}

void CGoogleMapDlg::ReloadTexts() {
    m_inputs.m_language = UserDefaultLangId();
    UpdateData();
    RunScript(QStringLiteral("SetNote"), {QString::fromStdString(LoadLangString(kOfflineNote))});
}

void CGoogleMapDlg::UpdateData() {
    // Positions come with every frame; the page gets them at most once per
    // interval, and always before any other call that may read them.
    if (!m_inputsTimer->isActive()) {
        m_inputsTimer->start();
    }
}

void CGoogleMapDlg::FlushInputs() {
    if (m_inputsTimer->isActive()) {
        m_inputsTimer->stop();
    }
    if (m_view != nullptr && m_pageSetUp && ShowsOwnPage()) {
        m_view->page()->runJavaScript(MapScriptCall(QStringLiteral("SetInputs"), {InputsJson()}));
    }
}

QJsonObject CGoogleMapDlg::JS2C_GetPageSetup() {
    // The page's scripts run and take the values that hold now; whatever is set
    // from here on is sent to it.
    m_pageSetUp = true;
    QJsonObject setup;
    setup[QStringLiteral("inputs")] = InputsJson();
    setup[QStringLiteral("config")] = PageConfigJson();
    return setup;
}

const FileTableRow* CGoogleMapDlg::RowOfLine(int line) const {
    const FileTable* table = m_hooks.fileTable ? m_hooks.fileTable() : nullptr;
    if (table == nullptr || !table->HasRow(line - 1)) {
        return nullptr;
    }
    return &table->rows[static_cast<size_t>(line - 1)];
}

uint32_t CGoogleMapDlg::FramesBeforeCurrentFile() const {
    const FileTable* table = m_hooks.fileTable ? m_hooks.fileTable() : nullptr;
    uint64_t frames = 0;
    for (int k = 0; table != nullptr && k <= m_inputs.m_recMidindx - 2; ++k) {
        const int row = m_firstRow + k;
        if (!table->HasRow(row)) {
            break;
        }
        frames += table->rows[static_cast<size_t>(row)].dwFrames;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
}

void CGoogleMapDlg::RefreshGroupFields() {
    m_firstRow = -1;
    m_filesInGroup = 0;
    m_inputs.m_recMidindx = 0;
    const FileTable* table = m_hooks.fileTable ? m_hooks.fileTable() : nullptr;
    const int group = m_hooks.currentGroup ? m_hooks.currentGroup() : -1;
    if (table == nullptr) {
        return;
    }
    for (size_t row = 0; row < table->rows.size(); ++row) {
        if (table->rows[row].nGroup == group) {
            if (m_firstRow < 0) {
                m_firstRow = static_cast<int>(row);
            }
            ++m_filesInGroup;
        }
    }
    const int line = m_hooks.currentLine ? m_hooks.currentLine() : 0;
    m_inputs.m_recMidindx = m_firstRow >= 0 ? line - m_firstRow : 0;
}

void CGoogleMapDlg::UpdatePosition(_GpsValEntry point, int showInfo) {
    if (!ShowsOwnPage()) {
        ReturnToOwnPage();
        return;
    }
    m_inputs.map_showInfo = showInfo;
    m_inputs.map_valid = point.valid != 0 ? 1 : 0;
    if (point.valid != 0) {
        m_inputs.map_x = point.longitude;
        m_inputs.map_y = point.latitude;
        m_inputs.map_speed = point.speed;
        m_inputs.map_direction = point.heading;
        const int line = m_hooks.currentLine ? m_hooks.currentLine() : -1;
        if (m_firstRow >= 0 && line >= 0) {
            m_inputs.m_recMidindx = line - m_firstRow;
            m_inputs.map_jpg_num = point.frameIndex + FramesBeforeCurrentFile();
        } else {
            m_inputs.map_jpg_num = 0;
        }
        m_inputs.map_rel_jpg_num = point.frameIndex;
    }
    if (m_inputs.map_status != "setmark") {
        m_inputs.map_status = "running";
    } else {
        m_inputs.map_x = 0.0;
        m_inputs.map_y = 0.0;
        m_inputs.map_valid = 1;
        m_inputs.map_speed = 0.0;
        m_inputs.map_direction = 0.0;
        m_inputs.map_status = "ready";
    }
    UpdateData();
}

void CGoogleMapDlg::DrawTrack(bool start, bool freePos) {
    if (!m_shown) {
        return;
    }
    if (start) {
        m_inputs.map_rel_jpg_num = UINT32_MAX;
    }
    const int line = m_hooks.currentLine ? m_hooks.currentLine() : 0;
    RunScript(QStringLiteral("Createline"));
    RunScript(QStringLiteral("CreateGridLine"), {line, start, freePos});
}

bool CGoogleMapDlg::LoadGridGps(int line) {
    m_curFilePoints.emplace();
    if (RowOfLine(line) == nullptr || !m_hooks.player) {
        return false;
    }
    std::vector<_GpsValEntry> points;
    if (KV_GetGpsRange(m_hooks.player(), points, line - 1, 1)) {
        *m_curFilePoints = std::move(points);
    }
    const bool any = !m_curFilePoints->empty();
    if (m_hooks.enableKmlButton) {
        m_hooks.enableKmlButton(any);
    }
    return any;
}

bool CGoogleMapDlg::FindGpsEntry(uint32_t frame, _GpsValEntry& out) const {
    if (!m_curFilePoints || m_curFilePoints->empty()) {
        return false;
    }
    const std::vector<_GpsValEntry>& points = *m_curFilePoints;
    const _GpsValEntry* found = &points.back();
    for (const _GpsValEntry& point : points) {
        if (point.frameIndex >= frame) {
            found = &point;
            break;
        }
    }
    out = *found;
    out.frameIndex = frame;
    return true;
}

void CGoogleMapDlg::SetMapReady() {
    m_inputs.map_x = m_inputs.map_y = m_inputs.map_speed = m_inputs.map_direction = 0.0;
    m_inputs.map_valid = 1;
    m_inputs.map_status = "ready";
    UpdateData();
}

void CGoogleMapDlg::SetMapPause() {
    m_inputs.map_status = "pause";
    UpdateData();
}

void CGoogleMapDlg::SetMapStop() {
    m_inputs.map_status = "stop";
    UpdateData();
}

void CGoogleMapDlg::SetMapMark() {
    m_inputs.map_status = "setmark";
    UpdateData();
}

void CGoogleMapDlg::CreateMaker(bool freePos) {
    RunScript(QStringLiteral("CreateMaker"), {freePos});
}

void CGoogleMapDlg::ClearCrashPos() {
    RunScript(QStringLiteral("ClearCrashPos"));
}

bool CGoogleMapDlg::AddCrashPos(const MapEventMark& mark) {
    const FileTableRow* row = RowOfLine(mark.line);
    if (mark.kind < 0 || mark.kind >= static_cast<int>(kMarkNameIds.size()) || row == nullptr ||
        row->nGroup != mark.group || mark.frame < 0 ||
        (row->dwFrames > 0 && static_cast<uint32_t>(mark.frame) >= row->dwFrames)) {
        return false;
    }
    const _GpsValEntry& p = mark.point;
    const bool valid = p.valid != 0 && std::isfinite(p.latitude) && std::isfinite(p.longitude) &&
                       std::fabs(p.latitude) <= 90.0 && std::fabs(p.longitude) <= 180.0;
    const auto finite = [](double value) { return std::isfinite(value) ? value : 0.0; };
    RunScript(QStringLiteral("AddCrashPos"),
              {mark.kind, finite(mark.levelX), finite(mark.levelY), finite(mark.levelZ), mark.group,
               mark.line, mark.frame, valid ? p.latitude : 0.0, valid ? p.longitude : 0.0, valid ? 1 : 0,
               finite(p.speed), finite(p.heading)});
    return true;
}

void CGoogleMapDlg::GetCrashPos(int frame, int direction) {
    RunScript(QStringLiteral("GetCrashPos"), {frame, direction == 1 ? 1 : 0});
}

QVariantList CGoogleMapDlg::JS2C_GetGPSData() {
    QVariantList result;
    RefreshGroupFields();
    const FileTable* table = m_hooks.fileTable ? m_hooks.fileTable() : nullptr;
    GpsTrackSet set;
    if (table == nullptr || m_firstRow < 0 || !set.Alloc(static_cast<size_t>(m_filesInGroup))) {
        return result;
    }
    const KVPlayerHandle player = m_hooks.player ? m_hooks.player() : nullptr;
    for (int k = 0; k < m_filesInGroup; ++k) {
        const int row = m_firstRow + k;
        if (!table->HasRow(row)) {
            break;
        }
        std::vector<_GpsValEntry> points;
        if (!KV_GetGpsRange(player, points, row, 1)) {
            points.clear();
        }
        set.SetSlot(points, static_cast<uint16_t>(k), table->rows[static_cast<size_t>(row)].dwFrames);
    }
    set.RepairTrack();
    std::vector<_GpsValEntry> track;
    set.Flatten(track);
    for (const _GpsValEntry& point : track) {
        result << point.latitude << point.longitude << static_cast<qlonglong>(point.frameIndex);
    }
    if (m_inputs.m_recMidindx > 0) {
        result << static_cast<qlonglong>(
            set.CountPointsBefore(static_cast<size_t>(m_inputs.m_recMidindx - 1)));
    }
    // The frame within the file stays: the page asks for the group's track while
    // it draws the file's, whose marker stands at that frame.
    m_inputs.map_jpg_num = FramesBeforeCurrentFile();
    return result;
}

bool CGoogleMapDlg::JS2C_OnClickCrashPoint(const QVariant& group, const QVariant& line, const QVariant& frame,
                                           const QVariant& valid, const QVariant& latitude,
                                           const QVariant& longitude, const QVariant& speed,
                                           const QVariant& heading) {
    const std::optional<int64_t> lineValue =
        IntegerFromPage(line, 1, static_cast<int64_t>(FileTable::kMaxRows));
    const FileTableRow* row = lineValue ? RowOfLine(static_cast<int>(*lineValue)) : nullptr;
    if (row == nullptr) {
        return false;
    }
    const std::optional<int64_t> groupValue = IntegerFromPage(group, 0, INT32_MAX);
    const int64_t lastFrame = row->dwFrames > 0 ? static_cast<int64_t>(row->dwFrames) - 1 : 0;
    const std::optional<int64_t> frameValue = IntegerFromPage(frame, 0, lastFrame);
    const std::optional<int64_t> validValue = IntegerFromPage(valid, 0, 1);
    if (!groupValue || *groupValue != row->nGroup || !frameValue || !validValue) {
        return false;
    }
    _GpsValEntry point;
    point.frameIndex = static_cast<uint32_t>(*frameValue);
    point.valid = static_cast<uint8_t>(*validValue);
    if (point.valid != 0) {
        const std::optional<double> lat = NumberFromPage(latitude, -90.0, 90.0);
        const std::optional<double> lng = NumberFromPage(longitude, -180.0, 180.0);
        const std::optional<double> kmh = NumberFromPage(speed, 0.0, 1.0e6);
        const std::optional<double> degrees = NumberFromPage(heading, -1.0e6, 1.0e6);
        if (!lat || !lng || !kmh || !degrees) {
            return false;
        }
        point.latitude = *lat;
        point.longitude = *lng;
        point.speed = *kmh;
        point.heading = *degrees;
    }
    if (!m_hooks.jumpToPosition ||
        m_hooks.jumpToPosition(static_cast<int>(*groupValue), static_cast<int>(*lineValue),
                               static_cast<int>(*frameValue)) == 0) {
        return true;
    }
    if (m_hooks.showGpsPosition) {
        m_hooks.showGpsPosition(point);
    }
    return true;
}

QVariantList CGoogleMapDlg::JS2C_GetGridData(const QVariant& line) {
    QVariantList result;
    const std::optional<int64_t> lineValue =
        IntegerFromPage(line, 1, static_cast<int64_t>(FileTable::kMaxRows));
    if (!lineValue || !LoadGridGps(static_cast<int>(*lineValue))) {
        if (lineValue && RowOfLine(static_cast<int>(*lineValue)) != nullptr) {
            result << 0;
        }
        return result;
    }
    for (const _GpsValEntry& point : *m_curFilePoints) {
        if (point.valid == 1 && std::isfinite(point.latitude) && std::isfinite(point.longitude)) {
            result << point.latitude << point.longitude << static_cast<qlonglong>(point.frameIndex);
        }
    }
    result << static_cast<qlonglong>(m_curFilePoints->size());
    return result;
}

void CGoogleMapDlg::JS2C_OnInitHtml() {
    m_pageReady = true;
    emit pageReady();
    if (m_hooks.redrawMapMarks) {
        m_hooks.redrawMapMarks(1, 0);
    }
}

QString CGoogleMapDlg::JS2C_GetRelJpgNum() {
    return QString::number(static_cast<int32_t>(m_inputs.map_rel_jpg_num));
}

void CGoogleMapDlg::JS2C_OnInvalidPos(const QVariant& show) {
    if (show.typeId() != QMetaType::Bool) {
        return;
    }
    setVisible(show.toBool() && m_shown);
}

bool CGoogleMapDlg::JS2C_ConnectTest() {
    return m_connectivity->IsOnline();
}

bool CGoogleMapDlg::JS2C_IsShow() {
    return m_isShow;
}

QString CGoogleMapDlg::JS2C_GetMarkName(const QVariant& kind) {
    const std::optional<int64_t> index =
        IntegerFromPage(kind, 0, static_cast<int64_t>(kMarkNameIds.size()) - 1);
    return index ? QString::fromStdString(LoadLangString(kMarkNameIds[static_cast<size_t>(*index)]))
                 : QString();
}

void CGoogleMapDlg::closeEvent(QCloseEvent* event) {
    // Closing only asks the main window to hide the map; the window stays.
    event->ignore();
    if (m_hooks.notify != nullptr) {
        m_hooks.notify->post(WindowMessage{WM_MAP_CLOSED, 0, 0, {}});
    }
}

void CGoogleMapDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_hooks.hideMap) {
            m_hooks.hideMap();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void CGoogleMapDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the frame around the page docks or frees the window.
    if (m_hooks.notify != nullptr) {
        m_hooks.notify->post(WindowMessage{WM_CHILD_DBLCLK, static_cast<uintptr_t>(kTemplateId), 0, {}});
    }
    QWidget::mouseDoubleClickEvent(event);
}
