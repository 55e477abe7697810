/*
 * Draws the three axes of a recording's acceleration samples as curves with a cursor, a value
 * read-out and crash markers, and turns mouse positions into frame seeks. SetHeader comes before
 * SetSamples, which takes the record count from it, and BuildGraph then copies the samples into
 * the display set that the drawing, the cursor and the mouse lookup use. The curves either fit the
 * whole recording into the width or, when samples would lie too close, run at a fixed spacing
 * around the cursor. They are kept in a cached layer that is redrawn only when its key changes.
 * Seeks leave through hooks, while closing and double clicks are posted to the owner.
 */
#include "CGSensor.h"

#include "core/EngineMessages.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kDesignHeight = 54;
constexpr double kDesignAmplitude = 14.0;
constexpr int kDesignMarkerDrop = 16; // marker bottom below the baseline at the design height
constexpr int kTickSpacing = 20;
constexpr size_t kReservedSamples = 17000;
// From this magnitude on the read-out shows the preceding value instead, and the end of the wide
// curve drops a larger value to zero.
constexpr double kReadoutLimitG = 2.0;

// These are or-ed together where curves cross: X over Y gives 0xFFFF00.
constexpr std::array<QRgb, 3> kAxisColors{0xFF0000, 0x00FF00, 0x8080FF};
constexpr std::array<int, 3> kReadoutX{20, 120, 220};
constexpr QRgb kCursorColor = 0xFFFF00;

// Scales with rounding to the nearest integer, halves away from zero: 9 * 1 / 2 gives 5. The
// product is formed as a double, so it can't overflow an int. A zero denominator gives -1, which
// GetSampleAt rejects as an index.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const double exact = static_cast<double>(number) * numerator / denominator;
    return static_cast<int>(std::lround(exact));
}

} // namespace

CGSensor::CGSensor(QWidget* parent, MessageTarget* owner, const CrashLevelSettings* settings)
    : QWidget(parent), m_owner(owner), m_settings(settings) {
    setObjectName(QString::number(kWindowId));
    setMouseTracking(true);
    // Qt no longer clears the background, so painting has to cover every pixel; RenderGraph fills
    // the whole image first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_samples.reserve(kReservedSamples);
    m_display.reserve(kReservedSamples);
    m_tooltip.Create(this, true);
    m_tooltip.SetOffset(12, 12);
}

CGSensor::~CGSensor() = default;

void CGSensor::SetHeader(const GSensorHeader& header) {
    m_header = header;
    // A header without data empties the graph at once. Any other header is only stored, and the
    // old curves stay until SetSamples and BuildGraph have run.
    if (header.dataSize == 0) {
        m_samples.clear();
        BuildGraph();
        update();
    }
}

void CGSensor::ResetHeader(const GSensorHeader& header) {
    SetHeader(header);
    m_nCursorIndex = 0;
}

void CGSensor::SetSamples(std::span<const uint8_t> raw) {
    // Forgets the old magnitudes, so that a first reading over the limit doesn't show a value of
    // the previous samples.
    m_lastShown = {0.0, 0.0, 0.0};
    // The record count comes from the stored header, not from the span, so the header must already
    // belong to this data. The display set stays unchanged until BuildGraph.
    m_samples = ConvertGSensorRecords(raw, m_header.dataSize / sizeof(GSensorRecord));
    if (m_hooks.parseSensorText) {
        m_hooks.parseSensorText();
    }
    update();
}

void CGSensor::BuildGraph() {
    m_displayHeader = m_header;
    m_display = m_samples;
    // The new generation makes the cached curve layer stale without comparing samples.
    ++m_displayGeneration;
    // No clamped cursor index equals -1, so the next narrow drawing takes its start from the
    // current cursor position.
    m_nNarrowIndex = -1;
    // Must come before the clamp, whose upper bound would be -1 for an empty set.
    if (m_display.empty()) {
        return;
    }
    m_nCursorIndex = std::clamp(m_nCursorIndex, 0, DisplayCount() - 1);
    const GSensorSample& first = m_display.front();
    DrawValueLabels(first.x, first.y, first.z);
    update();
}

void CGSensor::SetLockLimits(std::span<const uint8_t, 4> x, std::span<const uint8_t, 4> y,
                             std::span<const uint8_t, 4> z) {
    m_file.limits = {LockLimitFromField(x), LockLimitFromField(y), LockLimitFromField(z)};
}

void CGSensor::SetUserData(const CUserData* userData, int fps) {
    m_userData = userData;
    // Zero stands for an unknown rate; DrawGraph then looks up no second for the end marks.
    m_nFps = std::max(fps, 0);
    update();
}

double CGSensor::XStep() const {
    if (m_display.empty()) {
        return kNoGraphStep;
    }
    // Divides by the count rather than the count minus one, which leaves one step at the right
    // edge where DrawGraph holds the last value.
    return static_cast<double>(width() - kGraphLeft) / DisplayCount();
}

const GSensorSample* CGSensor::GetSampleAt(int position, int range) const {
    if (m_samples.empty()) {
        return nullptr;
    }
    // Maps 0..range onto the first to last sample. With 10 samples, position 1 of 2 gives 4.5 and
    // so index 5.
    const int index = MulDiv(SampleCount() - 1, position, range);
    return index >= 0 && index < SampleCount() ? &m_samples[static_cast<size_t>(index)] : nullptr;
}

// Needs a non-empty display set and a cursor index inside it; MoveCursor, which calls it, checks
// for two samples and clamps first.
void CGSensor::ShowSampleAt(int frame) {
    // The cursor moves on to a frame's own sample before its values are read out.
    if (m_nCursorIndex < DisplayCount() - 2 &&
        frame == m_display[static_cast<size_t>(m_nCursorIndex) + 1].stamp) {
        ++m_nCursorIndex;
    }
    const GSensorSample& sample = m_display[static_cast<size_t>(m_nCursorIndex)];
    DrawValueLabels(sample.x, sample.y, sample.z);
}

// Stores the pixel position and lets the sample index follow the frame. Normal playback stays
// between the current sample and the next, and the read-out changes only on an exact stamp. With
// stamps 0, 6, 12, 18 and index 0, frame 3 moves only the line, while frame 6 steps to index 1. A
// frame past the last stamp leaves the index alone.
void CGSensor::MoveCursor(double x, int frame) {
    m_nCursorX = static_cast<int>(x);
    const int count = DisplayCount();
    if (count >= 2) {
        m_nCursorIndex = std::clamp(m_nCursorIndex, 0, count - 1);
        const auto stampAt = [this](int i) {
            return static_cast<int>(m_display[static_cast<size_t>(i)].stamp);
        };
        const int next = std::min(m_nCursorIndex + 1, count - 1);
        if (frame < stampAt(0)) {
            m_nCursorIndex = 0;
            ShowSampleAt(frame);
        } else if (frame >= stampAt(m_nCursorIndex) && frame <= stampAt(next)) {
            if (frame == stampAt(m_nCursorIndex) || frame == stampAt(next)) {
                ShowSampleAt(frame);
            }
        } else if (frame <= stampAt(count - 1)) {
            // After a jump, searches from the start for the first interval holding the frame. With
            // stamps 0, 6, 12, 18, frame 13 selects index 2. Frame 12 first selects index 1, the
            // interval ending there, and ShowSampleAt then steps on to 2.
            for (int i = 0; i + 1 < count; ++i) {
                if (stampAt(i) <= frame && frame <= stampAt(i + 1)) {
                    m_nCursorIndex = i;
                    ShowSampleAt(frame);
                    break;
                }
            }
        }
    }
    update();
}

void CGSensor::DrawValueLabels(double x, double y, double z) {
    const std::array<double, 3> values{x, y, z};
    std::array<double, 3> magnitudes{};
    for (size_t axis = 0; axis < values.size(); ++axis) {
        double value = values[axis];
        if (value < 0.0) {
            m_readout.signs[axis] = QStringLiteral("-");
            value = -value;
        } else if (value == 0.0) {
            m_readout.signs[axis] = QStringLiteral("  ");
        } else {
            m_readout.signs[axis] = QStringLiteral("+");
        }
        magnitudes[axis] = value;
        // A magnitude of 2 G or more is replaced by that of the preceding call: after 0.5, a
        // reading of 2.3 shows 0.500G. The sign is still that of the new value.
        const double shown = value >= kReadoutLimitG ? m_lastShown[axis] : value;
        m_readout.magnitudes[axis] = QString::asprintf("%.3f%s", shown, "G");
    }
    m_lastShown = magnitudes;
}

void CGSensor::SetViewMode(int mode) {
    m_nViewMode = mode;
}

void CGSensor::SetBkColor(const QColor& color) {
    // An invalid colour selects the palette's button colour. The read-out goes back to zero as
    // well.
    m_background = color.isValid() ? color : palette().color(QPalette::Button);
    DrawValueLabels(0.0, 0.0, 0.0);
    update();
}

std::vector<CrashMarker> CGSensor::CrashMarkers() const {
    if (m_settings == nullptr) {
        return {};
    }
    // Works on the loaded samples, not the display set, so the two can differ in length between
    // SetSamples and BuildGraph; DrawGraph drops indexes beyond its own count.
    return CollectCrashMarkers(m_samples, *m_settings, m_file, m_userData, m_nFps);
}

// Remembers the pixel position at which the cursor reached its current sample. While the index
// stays the same, the narrow curves stand still and the cursor line moves over them; a new index
// moves their start to the cursor.
int CGSensor::NarrowStartX() const {
    if (m_nCursorIndex != m_nNarrowIndex) {
        m_nNarrowIndex = m_nCursorIndex;
        m_nNarrowX = m_nCursorX;
    }
    return m_nNarrowX;
}

// Reverses the drawing: the pixel is turned into the nearest sample and that sample's stamp is
// returned. The same step test as in DrawGraph picks the layout, so both must change together.
// Positions outside the curves give the first or last sample, an empty graph gives -1.
int CGSensor::FrameAtX(int x) const {
    if (m_display.empty()) {
        return -1;
    }
    const double step = XStep();
    int index = 0;
    if (step >= kNarrowSpacing) {
        index = static_cast<int>(std::lround((x - kGraphLeft) / step));
    } else {
        // Uses the start that the narrow curves were drawn from if it still belongs to this index.
        // A point two spacings to its right means the sample two after the cursor.
        const int startX = m_nCursorIndex == m_nNarrowIndex ? m_nNarrowX : m_nCursorX;
        index =
            m_nCursorIndex + static_cast<int>(std::lround(static_cast<double>(x - startX) / kNarrowSpacing));
    }
    index = std::clamp(index, 0, DisplayCount() - 1);
    return m_display[static_cast<size_t>(index)].stamp;
}

// At the design height of 54 the scale is 1: the baseline is 27 + 7 = 34 and the markers end at
// 50. View mode 0 lifts both by 12, to 22 and 38. The marker end is kept inside the window, and a
// lower window never shrinks the curves.
CGSensor::Geometry CGSensor::PaintGeometry() const {
    const int h = height();
    // The design is 54 pixels high; a taller window stretches the curves.
    const double scale =
        std::max(1.0, static_cast<double>(h - kStripHeight) / (kDesignHeight - kStripHeight));
    int baseline = h / 2 + 7;
    if (m_nViewMode == 0) {
        baseline -= 12;
    }
    const int markerBottom = std::min(h - 1, baseline + static_cast<int>(kDesignMarkerDrop * scale));
    return {baseline, kDesignAmplitude * scale, markerBottom};
}

void CGSensor::paintEvent(QPaintEvent* /*event*/) {
    // The image has physical pixels, but with its ratio set all drawing goes on in widget
    // coordinates.
    QImage image(size() * devicePixelRatio(), QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio());
    RenderGraph(image);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void CGSensor::RenderGraph(QImage& image) const {
    image.fill(m_background);
    QPainter painter(&image);
    const Geometry geometry = PaintGeometry();
    const int w = width();

    // Read-out strip.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (size_t axis = 0; axis < 3; ++axis) {
        painter.setPen(QColor::fromRgb(kAxisColors[axis]));
        const int x = kReadoutX[axis];
        const QRect strip(0, 0, w, kStripHeight);
        static const std::array<QString, 3> captions{QStringLiteral("X :"), QStringLiteral("Y :"),
                                                     QStringLiteral("Z :")};
        painter.drawText(strip.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, captions[axis]);
        painter.drawText(strip.adjusted(x + 16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         m_readout.signs[axis]);
        painter.drawText(strip.adjusted(x + 22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         m_readout.magnitudes[axis]);
    }

    // Ground: level lines at 0, 0.5 and 1 G each way and a tick every 20 pixels.
    painter.setPen(m_background.lighter(150));
    for (double level : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        // Uses the same offset of one and the same truncation as pixelY in DrawGraph, so a curve
        // at 0.5 G lies exactly on its level line.
        const int y = geometry.baseline - 1 - static_cast<int>(level * geometry.amplitude);
        painter.drawLine(kGraphLeft, y, w - 1, y);
    }
    painter.setPen(m_background.lighter(220));
    for (int x = kGraphLeft; x < w; x += kTickSpacing) {
        painter.drawLine(x, geometry.baseline - 3, x, geometry.baseline + 1);
    }

    if (!m_display.empty() && m_nCursorX > kGraphLeft) {
        painter.setPen(QColor::fromRgb(kCursorColor));
        painter.drawLine(m_nCursorX, geometry.markerBottom, m_nCursorX, kStripHeight);
    }
    // The curves are or-ed into the ground, the layer with them only drawn again
    // when what it shows changes: the moving cursor alone leaves it as it is.
    const CurvesKey key = CurvesKeyFor(geometry);
    if (!m_curvesKey || !(*m_curvesKey == key)) {
        m_curves = QImage(image.size(), QImage::Format_RGB32);
        m_curves.setDevicePixelRatio(image.devicePixelRatio());
        // Black adds no colour bits when the layer is or-ed in, so the ground and the cursor show
        // through.
        m_curves.fill(Qt::black);
        QPainter layer(&m_curves);
        DrawGraph(layer, geometry);
        m_curvesKey = key;
    }
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter.drawImage(0, 0, m_curves);
}

// Collects the values that decide whether the cached curves can be reused. If DrawGraph comes to
// depend on something new, it has to be added here too, or the old layer stays on screen.
CGSensor::CurvesKey CGSensor::CurvesKeyFor(const Geometry& geometry) const {
    CurvesKey key;
    key.pixels = size() * devicePixelRatio();
    key.baseline = geometry.baseline;
    key.amplitude = geometry.amplitude;
    key.markerBottom = geometry.markerBottom;
    key.samples = m_displayGeneration;
    const int count = DisplayCount();
    // DrawGraph draws nothing below two samples, so the remaining fields keep their defaults.
    if (count < 2) {
        return key;
    }
    key.markers = CrashMarkers();
    // Only the narrow layout puts the cursor into the key; in the wide one the curves don't depend
    // on it.
    if (XStep() < kNarrowSpacing) {
        // The narrow drawing starts at the cursor.
        key.cursor = std::clamp(m_nCursorIndex, 0, count - 1);
        key.narrowX = NarrowStartX();
    } else if (m_settings != nullptr) {
        const GSensorSample& end = m_display.back();
        key.endLock =
            m_settings->showLockPoints != 0 ? ClassifyLockLevel(end, *m_settings, m_file) : kCrashNone;
        key.endCrash = ClassifyCrashLevel(end, *m_settings, m_file);
    }
    return key;
}

void CGSensor::DrawMarker(QPainter& painter, const Geometry& geometry, int x, CrashKind kind) const {
    painter.setPen(QColor::fromRgb(CrashKindColor(kind)));
    // A marker left of the graph area is moved to its edge instead of being dropped.
    const int at = std::max(x, kGraphLeft);
    painter.drawLine(at, geometry.markerBottom, at, kStripHeight);
}

void CGSensor::DrawGraph(QPainter& painter, const Geometry& geometry) const {
    const int count = DisplayCount();
    if (count < 2) {
        return;
    }
    const int w = width();
    const auto pixelY = [&](double v) {
        const int lift = static_cast<int>(v * geometry.amplitude);
        const int reach = static_cast<int>(geometry.amplitude);
        // Curves are held within 1 G of the baseline. With an amplitude of 14 and the baseline at
        // 34, 0.5 G lies at y = 26, and both 1 G and 3 G at y = 19.
        return geometry.baseline - 1 - std::clamp(lift, -reach, reach);
    };
    const auto axisValue = [](const GSensorSample& s, size_t axis) {
        return axis == 0 ? s.x : axis == 1 ? s.y : s.z;
    };
    const auto line = [&](int xa, double va, int xb, double vb, size_t axis) {
        // Segments ending left of the graph area are skipped; one that crosses the edge starts at
        // the edge with its original value.
        if (xb <= kGraphLeft) {
            return;
        }
        painter.setPen(QColor::fromRgb(kAxisColors[axis]));
        painter.drawLine(std::max(xa, kGraphLeft), pixelY(va), xb, pixelY(vb));
    };

    // Sorts the markers by sample once, so that each can be drawn along with its curve segment. A
    // sample may carry several.
    std::vector<std::vector<CrashKind>> markersAt(static_cast<size_t>(count));
    for (const CrashMarker& marker : CrashMarkers()) {
        if (marker.sampleIndex < count) {
            markersAt[static_cast<size_t>(marker.sampleIndex)].push_back(marker.kind);
        }
    }
    const auto markersOf = [&](int index, int x) {
        for (CrashKind kind : markersAt[static_cast<size_t>(index)]) {
            DrawMarker(painter, geometry, x, kind);
        }
    };

    // The curves are or-ed into the ground so that crossing axes stay visible.
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    const double step = XStep();
    if (step >= kNarrowSpacing) {
        for (int i = 1; i < count; ++i) {
            const int xa = static_cast<int>((i - 1) * step) + kGraphLeft;
            const int xb = static_cast<int>(i * step) + kGraphLeft;
            const GSensorSample& a = m_display[static_cast<size_t>(i) - 1];
            const GSensorSample& b = m_display[static_cast<size_t>(i)];
            for (size_t axis = 0; axis < 3; ++axis) {
                line(xa, axisValue(a, axis), xb, axisValue(b, axis), axis);
            }
            // Each round marks the left sample of its segment, which leaves the last sample to be
            // marked after the loop.
            markersOf(i - 1, xa);
        }
        const int last = count - 1;
        const int xLast = static_cast<int>(last * step) + kGraphLeft;
        const GSensorSample& end = m_display[static_cast<size_t>(last)];
        for (size_t axis = 0; axis < 3; ++axis) {
            const double v = axisValue(end, axis) > kReadoutLimitG ? 0.0 : axisValue(end, axis);
            line(xLast, v, static_cast<int>(xLast + step), v, axis);
        }
        markersOf(last, xLast);
        if (m_settings != nullptr) {
            // An event still running at the end is marked at the last sample too.
            const CrashKind lock =
                m_settings->showLockPoints != 0 ? ClassifyLockLevel(end, *m_settings, m_file) : kCrashNone;
            const CrashKind crash = ClassifyCrashLevel(end, *m_settings, m_file);
            // So is the user lock or drive-assist mark of the last second.
            const int entry = m_nFps > 0 ? end.stamp / m_nFps : -1;
            const CrashKind userLock = LockMarkKindOf(m_userData, entry, *m_settings);
            const CrashKind assist =
                m_settings->showDriveAssistPoints != 0 ? DriveAssistKindOf(m_userData, entry) : kCrashNone;
            // All of these share one x, and as the painter still combines with OR, differing
            // colours mix.
            for (CrashKind kind : {lock, crash, userLock, assist}) {
                if (kind != kCrashNone) {
                    DrawMarker(painter, geometry, xLast, kind);
                }
            }
        }
        return;
    }

    const int cursor = std::clamp(m_nCursorIndex, 0, count - 1);
    const int startX = NarrowStartX();
    int x = startX;
    // Draws rightwards from the cursor's sample at a fixed spacing until the samples or the width
    // run out. The second loop does the same leftwards from the same start, so the two halves meet
    // there.
    for (int i = cursor; i < count - 1 && x + 2 * kNarrowSpacing < w; ++i, x += kNarrowSpacing) {
        const GSensorSample& a = m_display[static_cast<size_t>(i)];
        const GSensorSample& b = m_display[static_cast<size_t>(i) + 1];
        for (size_t axis = 0; axis < 3; ++axis) {
            line(x, axisValue(a, axis), x + kNarrowSpacing, axisValue(b, axis), axis);
        }
        markersOf(i, x);
    }
    x = startX;
    for (int i = cursor; i >= 1 && x - 2 * kNarrowSpacing > 0; --i, x -= kNarrowSpacing) {
        const GSensorSample& a = m_display[static_cast<size_t>(i) - 1];
        const GSensorSample& b = m_display[static_cast<size_t>(i)];
        for (size_t axis = 0; axis < 3; ++axis) {
            line(x - kNarrowSpacing, axisValue(a, axis), x, axisValue(b, axis), axis);
        }
        // Marks the left end of the segment; the cursor's own sample was the first loop's to mark.
        markersOf(i - 1, x - kNarrowSpacing);
    }
}

// An ignored close event leaves the window open, so without an owner a close request has no
// effect.
void CGSensor::closeEvent(QCloseEvent* event) {
    // The owner deletes the window when it handles the message.
    event->ignore();
    if (m_owner != nullptr) {
        m_owner->post({WM_GSENSOR_CLOSED, 0, 0, {}});
    }
}

void CGSensor::SeekToX(int x) {
    const int frame = FrameAtX(x);
    // Dragging across pixels of the same frame calls the seek hook only once.
    if (frame < 0 || frame == m_nLastSeekFrame) {
        return;
    }
    m_nLastSeekFrame = frame;
    if (m_hooks.seek) {
        m_hooks.seek(frame);
    }
}

void CGSensor::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A new press may seek to the same frame again, for example after playback has moved on.
        m_nLastSeekFrame = -1;
        SeekToX(static_cast<int>(event->position().x()));
    } else if (event->button() == Qt::RightButton && m_hooks.gotoCrashPos) {
        // The left button seeks, so the previous event takes Shift with the right one.
        m_hooks.gotoCrashPos((event->modifiers() & Qt::ShiftModifier) != 0 ? 0 : 1);
    }
}

void CGSensor::contextMenuEvent(QContextMenuEvent* event) {
    // The right button is the graph's own: it does not open the owner's menu.
    event->accept();
}

void CGSensor::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) != 0) {
        SeekToX(point.x());
    }
    UpdateToolTip(point);
}

void CGSensor::UpdateToolTip(QPoint point) {
    if (m_tooltip.IsShown()) {
        m_tooltip.Hide();
    }
    if (m_display.empty() || point == m_lastToolTipPoint) {
        return;
    }
    // Uses the same lookup as a click, so the tooltip shows the values of the sample that a click
    // there would seek to.
    const int frame = FrameAtX(point.x());
    const auto it = std::find_if(m_display.begin(), m_display.end(),
                                 [frame](const GSensorSample& s) { return s.stamp == frame; });
    if (it == m_display.end()) {
        return;
    }
    m_tooltip.SetText(QString::asprintf("(%d,%d)", point.x(), point.y()));
    m_tooltip.SetValues(it->x, it->y, it->z);
    m_tooltip.Show(point);
    m_lastToolTipPoint = point;
}

void CGSensor::leaveEvent(QEvent* event) {
    m_tooltip.Hide();
    QWidget::leaveEvent(event);
}

void CGSensor::mouseDoubleClickEvent(QMouseEvent* event) {
    // Docks a free graph and frees a docked one.
    if (event->button() == Qt::LeftButton && m_owner != nullptr) {
        // Qt delivers a normal press before the double click, so the first click has already
        // sought to its frame.
        m_owner->post({WM_CHILD_DBLCLK, kWindowId, 0, {}});
    }
}
