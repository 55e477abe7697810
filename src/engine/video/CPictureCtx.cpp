/*
 * Loads one encoded picture into memory and paints it into a rectangle or at its natural size. The
 * loaders drop the old picture first, and loading by path goes through the stream loader. Natural
 * size takes two steps: pixels become HIMETRIC by the picture's own resolution, then device units
 * by the target's dots per inch, so the physical size carries over between devices.
 */
#include "video/CPictureCtx.h"

#include <QFile>
#include <QGuiApplication>
#include <QIODevice>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <limits>

namespace {

constexpr double kDefaultDotsPerInch = 96.0;
constexpr double kHimetricPerInch = 2540.0;
constexpr double kHimetricPerMetre = 100000.0;

double ScreenDotsPerInch() {
    // Without an application object, or with a console one, the cast gives null and no screen is
    // asked for.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            return screen->logicalDotsPerInch();
        }
    }
    return kDefaultDotsPerInch;
}

int32_t HimetricFromPixels(int pixels, int dotsPerMetre) {
    // A missing resolution counts as 96 dpi, about 3779.5 dots per metre, so 96 pixels give 2540.
    // The added 0.5 rounds to the nearest unit.
    const double perMetre =
        dotsPerMetre > 0 ? dotsPerMetre : kDefaultDotsPerInch * kHimetricPerMetre / kHimetricPerInch;
    return static_cast<int32_t>(pixels * kHimetricPerMetre / perMetre + 0.5);
}

int32_t PixelsFromHimetric(int32_t himetric, double dotsPerInch) {
    return static_cast<int32_t>(himetric * dotsPerInch / kHimetricPerInch + 0.5);
}

} // namespace

void CPictureCtx::Release() {
    m_picture = QImage();
}

bool CPictureCtx::LoadFromStream(QIODevice& stream) {
    Release();
    if (!stream.isReadable()) {
        return false;
    }
    return m_picture.loadFromData(stream.readAll());
}

bool CPictureCtx::LoadFromMemory(const uint8_t* bytes, size_t size) {
    Release();
    // The reader takes its length as an int, so a larger size would be cut by the cast below.
    if (bytes == nullptr || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    return m_picture.loadFromData(bytes, static_cast<int>(size));
}

bool CPictureCtx::LoadFromPath(const std::string& utf8Path) {
    Release();
    QFile file(QString::fromStdString(utf8Path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return LoadFromStream(file);
}

QSize CPictureCtx::SizeInHimetric() const {
    if (m_picture.isNull()) {
        return {0, 0};
    }
    return {HimetricFromPixels(m_picture.width(), m_picture.dotsPerMeterX()),
            HimetricFromPixels(m_picture.height(), m_picture.dotsPerMeterY())};
}

QSize CPictureCtx::SizeInPixels(const QPaintDevice* device) const {
    if (m_picture.isNull()) {
        return {0, 0};
    }
    const QSize himetric = SizeInHimetric();
    const double dpiX = device != nullptr ? device->logicalDpiX() : ScreenDotsPerInch();
    const double dpiY = device != nullptr ? device->logicalDpiY() : ScreenDotsPerInch();
    return {PixelsFromHimetric(himetric.width(), dpiX), PixelsFromHimetric(himetric.height(), dpiY)};
}

bool CPictureCtx::Draw(QPainter* painter, const QRect& rect) const {
    return DrawImage(painter, rect, false);
}

bool CPictureCtx::DrawTurned(QPainter* painter, const QRect& rect) const {
    return DrawImage(painter, rect, true);
}

bool CPictureCtx::DrawImage(QPainter* painter, const QRect& rect, bool turned) const {
    if (painter == nullptr || m_picture.isNull()) {
        return false;
    }
    QRect target = rect;
    if (target.isEmpty()) {
        // A 192 pixel wide picture at 96 dpi is 5080 HIMETRIC, which makes 384 units on a 192 dpi
        // device.
        target = QRect(rect.topLeft(), SizeInPixels(painter->device()));
    }
    // Mirroring on both axes equals a turn by 180 degrees.
    painter->drawImage(target, turned ? m_picture.mirrored(true, true) : m_picture);
    return true;
}
