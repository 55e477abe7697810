#pragma once

#include "CToolTipEx.h"
#include "CUserData.h"
#include "GSensorSamples.h"
#include "MessageTarget.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The acceleration-graph window: the three axes of the playing clip around one
// baseline, a marker line where each event starts, a cursor at the playing
// position and a read-out of the sample under it. Left click and drag seek to
// the frame under the mouse, right click goes to the next event through the map
// (Shift and right click to the previous one).
// Closing it posts WM_GSENSOR_CLOSED to its owner, which then deletes it.
class CGSensor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGraphLeft = 20;
    static constexpr int kStripHeight = 15;
    static constexpr double kNoGraphStep = 65535.0;
    static constexpr int kNarrowSpacing = 3;
    static constexpr uintptr_t kWindowId = 183;

    struct Hooks {
        std::function<void(int frame)> seek;
        std::function<void()> parseSensorText;           // the owner reads the clip's sensor setting record
        std::function<void(int direction)> gotoCrashPos; // 0 previous, 1 next event
    };

    // The read-out of one axis: sign ("-", "+" or two blanks) and magnitude text.
    struct Readout {
        std::array<QString, 3> signs{QStringLiteral("  "), QStringLiteral("  "), QStringLiteral("  ")};
        std::array<QString, 3> magnitudes{QStringLiteral("0.000G"), QStringLiteral("0.000G"),
                                          QStringLiteral("0.000G")};
    };

    // `settings` belongs to the owner and outlives the window.
    CGSensor(QWidget* parent, MessageTarget* owner, const CrashLevelSettings* settings);
    ~CGSensor() override;

    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    void SetHeader(const GSensorHeader& header);
    // SetHeader, and the cursor back to the first sample (a new clip).
    void ResetHeader(const GSensorHeader& header);
    void SetSamples(std::span<const uint8_t> raw);
    void BuildGraph();
    // Per-file values from the clip's sensor setting record.
    void SetLockLimits(std::span<const uint8_t, 4> x, std::span<const uint8_t, 4> y,
                       std::span<const uint8_t, 4> z);
    void SetRecordingLimits(const std::array<double, 3>& limits) { m_file.limits = limits; }
    void SetReversedZ(bool reversed) { m_file.reversedZ = reversed; }
    const GSensorFileOptions& FileOptions() const { return m_file; }
    // The clip's user data (owned by the caller) and frame rate, for the user-data marks.
    void SetUserData(const CUserData* userData, int fps);

    const GSensorSample* GetSampleAt(int position, int range) const;
    void MoveCursor(double x, int frame);
    void DrawValueLabels(double x, double y, double z);
    void SetViewMode(int mode);
    void SetBkColor(const QColor& color);

    // The events of the clip as the map marks them.
    std::vector<CrashMarker> CrashMarkers() const;
    // The frame under a point of the graph; -1 without samples.
    int FrameAtX(int x) const;

    int SampleCount() const { return static_cast<int>(m_samples.size()); }
    int DisplayCount() const { return static_cast<int>(m_display.size()); }
    const std::vector<GSensorSample>& DisplaySamples() const { return m_display; }
    double XStep() const;
    int CursorIndex() const { return m_nCursorIndex; }
    int CursorX() const { return m_nCursorX; }
    const Readout& CurrentReadout() const { return m_readout; }
    const GSensorHeader& Header() const { return m_header; }
    CToolTipEx& ToolTip() { return m_tooltip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Geometry {
        int baseline;
        double amplitude;
        int markerBottom;
    };
    Geometry PaintGeometry() const;
    // What the layer of curves and event markers was drawn from.
    struct CurvesKey {
        QSize pixels;
        int baseline = 0;
        double amplitude = 0.0;
        int markerBottom = 0;
        uint64_t samples = 0;
        int cursor = -1;
        int narrowX = 0;
        std::vector<CrashMarker> markers;
        CrashKind endLock = kCrashNone;
        CrashKind endCrash = kCrashNone;
        bool operator==(const CurvesKey&) const = default;
    };
    CurvesKey CurvesKeyFor(const Geometry& geometry) const;
    void RenderGraph(QImage& image) const;
    void DrawGraph(QPainter& painter, const Geometry& geometry) const;
    void DrawMarker(QPainter& painter, const Geometry& geometry, int x, CrashKind kind) const;
    void ShowSampleAt(int frame);
    void SeekToX(int x);
    void UpdateToolTip(QPoint point);
    int NarrowStartX() const;

    MessageTarget* m_owner = nullptr;
    const CrashLevelSettings* m_settings = nullptr;
    Hooks m_hooks;

    GSensorHeader m_header{};
    std::vector<GSensorSample> m_samples;
    GSensorHeader m_displayHeader{};
    std::vector<GSensorSample> m_display;
    GSensorFileOptions m_file;
    const CUserData* m_userData = nullptr;
    int m_nFps = 0;

    QColor m_background{0x14, 0x14, 0x28};
    int m_nViewMode = 2;
    int m_nCursorIndex = 0;
    int m_nCursorX = 0;
    // The narrow drawing keeps the cursor sample where it was until the cursor moves on.
    mutable int m_nNarrowIndex = -1;
    mutable int m_nNarrowX = 0;
    std::array<double, 3> m_lastShown{0.0, 0.0, 0.0};
    Readout m_readout;
    CToolTipEx m_tooltip;
    QPoint m_lastToolTipPoint{0, 0};
    int m_nLastSeekFrame = -1;
    uint64_t m_displayGeneration = 0;
    mutable QImage m_curves;
    mutable std::optional<CurvesKey> m_curvesKey;
};
