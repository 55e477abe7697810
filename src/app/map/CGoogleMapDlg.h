#pragma once

#include "FileTable.h"
#include "KVPlayerInterface.h"
#include "MapSettings.h"
#include "MessageTarget.h"
#include "core/GpsValEntry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MapConnectivity;
class MapPageBridge;
class QTimer;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

// What the map window needs of the main window, filled by the main window.
struct MapWindowHooks {
    std::function<KVPlayerHandle()> player;
    std::function<const FileTable*()> fileTable;
    std::function<int()> currentLine;  // grid line of the current file (row + 1, 0 = none)
    std::function<int()> currentGroup; // selected group of the recordings list
    // Seeks the player to a frame of a file of a group; non-zero when it moved.
    std::function<int(int group, int line, int frame)> jumpToPosition;
    std::function<void(_GpsValEntry& point)> showGpsPosition;
    std::function<void(int start, int freePos)> redrawMapMarks;
    std::function<void()> hideMap;                     // the window's Esc
    std::function<void(bool enabled)> enableKmlButton; // a file with GPS points was loaded
    WindowHandle notify = nullptr;                     // WM_MAP_CLOSED, WM_CHILD_DBLCLK
};

// The values the window writes into the page's hidden inputs.
struct MapInputs {
    int map_showInfo = 0;
    int map_valid = 1;
    double map_x = 0.0;
    double map_y = 0.0;
    double map_speed = 0.0;
    double map_direction = 0.0;
    uint32_t map_jpg_num = 0;
    uint32_t map_rel_jpg_num = 0;
    std::string map_status = "init";
    uint32_t m_language = 0;
    int m_map_number = 0;
    int flag_draw = 1;
    double start_lat = 0.0;
    double start_lng = 0.0;
    int m_recMidindx = 0;
};

// One event marker for the page (the acceleration graph's events).
struct MapEventMark {
    int kind = 0; // 0..8
    double levelX = 0.0, levelY = 0.0, levelZ = 0.0;
    int group = 0;
    int line = 0;  // grid line of the file
    int frame = 0; // within the file
    _GpsValEntry point;
};

// "name(a,b,...)" with every argument JSON-encoded, the same in every locale.
QString MapScriptCall(const QString& name, const QJsonArray& arguments);

// The map window: the program's own map page in a web view. The page reaches
// the program only through the JS2C_ functions of a channel object that the
// window's own page alone gets; every value the page hands over is checked
// against the file table and the clip before it is used.
class CGoogleMapDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 165;
    static const QUrl& OwnPageUrl();
    static bool IsOwnPage(const QUrl& url);

    CGoogleMapDlg(QWidget* parent, int mapKind, MapSettings settings, MapWindowHooks hooks);
    ~CGoogleMapDlg() override;

    // --- used by the main window ---
    void UpdatePosition(_GpsValEntry point, int showInfo);
    void DrawTrack(bool start, bool freePos);
    // The GPS points of the file on grid line `line`; true when there are any.
    bool LoadGridGps(int line);
    bool FindGpsEntry(uint32_t frame, _GpsValEntry& out) const;
    void SetMapReady();
    void SetMapPause();
    void SetMapStop();
    void SetMapMark();
    // After a change of the interface language: the page's texts in the new one.
    void ReloadTexts();
    // The group fields from the file table and the current line.
    void RefreshGroupFields();
    bool IsPageReady() const { return m_pageReady; }
    void SetShown(bool shown) { m_shown = shown; }
    bool IsShown() const { return m_shown; }
    void SetIsShow(bool isShow) { m_isShow = isShow; }
    bool IsShowFlag() const { return m_isShow; }
    MapConnectivity& Connectivity() { return *m_connectivity; }
    const MapInputs& Inputs() const { return m_inputs; }
    QWebEngineView* View() const { return m_view; }

    // --- page functions, each called with JSON-encoded arguments ---
    void CreateMaker(bool freePos);
    void ClearCrashPos();
    // False for a mark the page would refuse (kind, line or frame out of range).
    bool AddCrashPos(const MapEventMark& mark);
    // direction 0 previous, 1 next, from `frame`.
    void GetCrashPos(int frame, int direction);
    void RunScript(const QString& name, const QJsonArray& arguments = {});

    // --- the page's calls (through the channel object) ---
    QVariantList JS2C_GetGPSData();
    // True when the values were accepted and the jump was asked for.
    bool JS2C_OnClickCrashPoint(const QVariant& group, const QVariant& line, const QVariant& frame,
                                const QVariant& valid, const QVariant& latitude, const QVariant& longitude,
                                const QVariant& speed, const QVariant& heading);
    QVariantList JS2C_GetGridData(const QVariant& line);
    void JS2C_OnInitHtml();
    QString JS2C_GetRelJpgNum();
    void JS2C_OnInvalidPos(const QVariant& show);
    bool JS2C_ConnectTest();
    bool JS2C_IsShow();
    QString JS2C_GetMarkName(const QVariant& kind);
    // What the page needs before it starts: its inputs and its configuration.
    QJsonObject JS2C_GetPageSetup();

    // Whether the view shows the program's own page now.
    bool ShowsOwnPage() const;

signals:
    // The page has called in ready (tests wait on it).
    void pageReady();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void UpdateData();
    void FlushInputs();
    QJsonObject InputsJson();
    QJsonObject PageConfigJson() const;
    void ReturnToOwnPage();
    void OnConnectivityAnswer(bool online);
    // The file-table row of a grid line, when the table has it.
    const FileTableRow* RowOfLine(int line) const;
    uint32_t FramesBeforeCurrentFile() const;

    MapWindowHooks m_hooks;
    MapSettings m_settings;
    int m_mapKind = 0;
    MapInputs m_inputs;
    int m_firstRow = -1;
    int m_filesInGroup = 0;
    std::optional<std::vector<_GpsValEntry>> m_curFilePoints;
    bool m_pageReady = false;
    // A page of the program has asked for its setup: calls can reach it.
    bool m_pageSetUp = false;
    int64_t m_inputsSerial = 0;
    bool m_shown = false;
    bool m_isShow = false;

    std::unique_ptr<MapConnectivity> m_connectivity;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    QWebChannel* m_channel = nullptr;
    QTimer* m_inputsTimer = nullptr;
    MapPageBridge* m_bridge = nullptr;
};
