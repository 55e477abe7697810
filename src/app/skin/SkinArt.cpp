/*
 * Turns bitmap and icon ids into images for the skin. Button strips are looked up in one table by
 * id, taken from a replacement file in the skin folder when a fitting one exists, and otherwise
 * painted state by state from an SVG glyph or a text label. The background follows the same
 * file-first path, while slider parts, indicators, compass pictures and icons are drawn without
 * looking for a file. Painting works in logical coordinates on a canvas that carries the scale as
 * its device pixel ratio. An id outside the tables gives a null image or an invalid size.
 */
#include "SkinArt.h"

#include "DebugLog.h"
#include "SettingsFile.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <array>

// Stands outside every namespace because Q_INIT_RESOURCE declares a function of its own and does
// not work inside one.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace {

// The calm dark theme: one accent colour for what is on or active.
const QColor kAccent(0x4e, 0xa1, 0xe6);
const QColor kGroove(0x34, 0x39, 0x40);

struct StateLook {
    QColor face;
    QColor border;
    QColor glyph;
};

constexpr int kStates = kSkinStateCount;

// Rows follow the numeric order of SkinState, since DrawStripCell uses the state as the index. A
// state added without a row here would still compile and get default-constructed colours.
std::array<StateLook, kStates> ButtonLooks() {
    return {{{QColor(0x26, 0x2a, 0x30), QColor(0x38, 0x3e, 0x46), QColor(0xd6, 0xda, 0xe0)},
             {QColor(0x34, 0x3a, 0x43), QColor(0x50, 0x58, 0x63), QColor(0xff, 0xff, 0xff)},
             {QColor(0x15, 0x18, 0x1b), QColor(0x2b, 0x30, 0x36), kAccent},
             {QColor(0x1e, 0x21, 0x25), QColor(0x28, 0x2c, 0x31), QColor(0x58, 0x5f, 0x68)}}};
}

// Bit flags that DrawStripCell tests one by one, so they combine: the exit button has 2 | 8 = 10,
// a red hover face and no face at rest.
enum StripStyle { kPlain = 0, kAccentGlyph = 1, kCloseButton = 2, kTextLabel = 4, kFlat = 8 };

// Width and height describe one state's cell, not the strip: with four states a 45 × 24 button
// makes a strip of 180 × 24.
struct StripRole {
    int id;
    int width;
    int height;
    const char* art; // glyph in the resources, or the label of a text button
    // Null when the button has no replacement file; the built-in art is then used without a look
    // at the folder.
    const char* file;
    int style;
};

// The speed-unit badges name the unit the speed is shown in: 202 stands on the
// button shown in km/h (a click switches to mph), 203 on the one shown in mph.
constexpr StripRole kStrips[] = {
    {149, 45, 24, "stop", "Stop.bmp", kPlain},       {151, 46, 18, "exit", "Exit.bmp", kCloseButton | kFlat},
    {152, 45, 24, "pause", "Pause.bmp", kPlain},     {153, 45, 24, "play", "Play.bmp", kPlain},
    {154, 45, 24, "save", "Save.bmp", kPlain},       {155, 26, 18, "minimize", "Min.bmp", kFlat},
    {159, 45, 24, "fast", "Next.bmp", kPlain},       {160, 45, 24, "slow", "Back.bmp", kPlain},
    {161, 45, 24, "toolbox", "ToolBox.bmp", kPlain}, {162, 45, 24, "open", "Open.bmp", kPlain},
    {189, 45, 24, "delete", "Delete.bmp", kPlain},   {1005, 45, 24, "snapshot", "Snapshot.bmp", kPlain},
    {195, 24, 24, "map", nullptr, kPlain},           {196, 24, 24, "graph", nullptr, kPlain},
    {198, 24, 24, "unlock", nullptr, kPlain},        {202, 30, 14, "km/h", nullptr, kTextLabel},
    {203, 30, 14, "mph", nullptr, kTextLabel},       {204, 24, 24, "repair", nullptr, kPlain},
    {224, 13, 24, "dock", nullptr, kPlain},          {235, 26, 17, "channel_both", nullptr, kFlat},
    {236, 26, 17, "channel_main", nullptr, kFlat},   {237, 26, 17, "channel_sub", nullptr, kFlat},
    {245, 24, 24, "size", nullptr, kPlain},          {246, 24, 24, "kml", nullptr, kPlain},
    {256, 24, 24, "rotate_main", nullptr, kPlain},   {257, 24, 24, "repeat", nullptr, kPlain},
    {258, 24, 24, "repeat", nullptr, kAccentGlyph},  {274, 24, 24, "rotate_sub", nullptr, kPlain},
    {275, 24, 24, "flip_main", nullptr, kPlain},     {276, 24, 24, "flip_sub", nullptr, kPlain},
};

// Returns a pointer into the static table, so it stays valid, or null for an id that is not a
// strip.
const StripRole* FindStrip(int id) {
    for (const StripRole& role : kStrips) {
        if (role.id == id) {
            return &role;
        }
    }
    return nullptr;
}

enum class PictureKind { Compass, Groove, Thumb, Indicator };

struct PictureRole {
    int id;
    int width;
    int height;
    PictureKind kind;
    bool active;
};

constexpr PictureRole kPictures[] = {
    {190, 100, 13, PictureKind::Groove, false},   {191, 100, 13, PictureKind::Groove, true},
    {192, 9, 13, PictureKind::Thumb, false},      {194, 9, 13, PictureKind::Thumb, true},
    {200, 12, 12, PictureKind::Indicator, false}, {201, 12, 12, PictureKind::Indicator, true},
    {272, 520, 11, PictureKind::Groove, false},   {273, 520, 11, PictureKind::Groove, true},
    {341, 640, 11, PictureKind::Groove, false},   {342, 852, 11, PictureKind::Groove, false},
    {343, 1280, 11, PictureKind::Groove, false},  {344, 640, 11, PictureKind::Groove, true},
    {345, 852, 11, PictureKind::Groove, true},    {346, 1280, 11, PictureKind::Groove, true},
    {347, 11, 11, PictureKind::Thumb, false},     {348, 11, 11, PictureKind::Thumb, true},
};

// Nine consecutive ids outside kPictures: 247 is the ring without a needle, and 248 to 255 are
// sectors 0 to 7.
constexpr int kCompassFirst = 247;
constexpr int kCompassLast = 255;
const QSize kCompassSize(36, 24);

const PictureRole* FindPicture(int id) {
    for (const PictureRole& role : kPictures) {
        if (role.id == id) {
            return &role;
        }
    }
    return nullptr;
}

// The pixel size is the logical size times the scale: 180 × 24 at 1.5 becomes 270 × 36. The fill
// is needed because a new QImage holds uninitialised pixels.
QImage NewCanvas(QSize size, qreal scale) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

// An art file that cannot be opened gives an empty array, which DrawGlyph's renderer rejects as
// invalid, so the glyph is left out and the rest of the picture still appears.
QByteArray ArtSource(const char* name) {
    InitSkinResources();
    QFile file(QStringLiteral(":/skin/%1.svg").arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Draws a line glyph in one colour into `target` (logical coordinates).
void DrawGlyph(QPainter& painter, const char* name, const QColor& colour, const QRectF& target) {
    QByteArray source = ArtSource(name);
    // The colour goes into the SVG text before it is parsed. Only art that says currentColor is
    // tinted; name() gives #rrggbb, so alpha is lost.
    source.replace("currentColor", colour.name().toLatin1());
    QSvgRenderer renderer(source);
    if (renderer.isValid()) {
        renderer.render(&painter, target);
    }
}

QRectF GlyphBox(const QRectF& cell, qreal side) {
    return QRectF(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
}

void DrawStripCell(QPainter& painter, const StripRole& role, int state) {
    const StateLook look = ButtonLooks()[static_cast<size_t>(state)];
    // Cells lie side by side in state order: state 2 of a 45-wide button starts at x = 90.
    const QRectF cell(state * role.width, 0, role.width, role.height);
    QColor face = look.face;
    QColor border = look.border;
    QColor glyph = look.glyph;
    // The style overrides run after the state's colours are read and replace only what they name;
    // the glyph of a hovered close button stays as in the table.
    if ((role.style & kCloseButton) != 0 && state == static_cast<int>(SkinState::Hover)) {
        face = QColor(0xb0, 0x3a, 0x32);
        border = face.lighter(120);
    }
    if ((role.style & kAccentGlyph) != 0 && state != static_cast<int>(SkinState::Disabled)) {
        glyph = state == static_cast<int>(SkinState::Hover) ? kAccent.lighter(125) : kAccent;
    }
    if ((role.style & kFlat) != 0 && state == static_cast<int>(SkinState::Normal)) {
        face = Qt::transparent;
        border = Qt::transparent;
    }
    painter.setPen(border.alpha() == 0 ? QPen(Qt::NoPen) : QPen(border, 1.0));
    painter.setBrush(face);
    const qreal radius = role.height >= 20 ? 4.0 : 3.0;
    // The half-unit inset keeps the one-unit border inside its own cell; without it the line would
    // spill into the neighbouring state.
    painter.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if ((role.style & kTextLabel) != 0) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(role.height - 4);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(glyph);
        painter.drawText(cell, Qt::AlignCenter, QString::fromLatin1(role.art));
        // For a text button, art is the label and not a resource name, so it must not reach
        // DrawGlyph.
        return;
    }
    // The shorter side sets the glyph: a 45 × 24 button gets 24 × 0.7 = 16.8, the 13 × 24 one 9.1,
    // and a 26 × 18 one 18 × 0.78 = 14.04.
    const qreal side = std::min<qreal>(role.height, role.width) * (role.height >= 24 ? 0.7 : 0.78);
    DrawGlyph(painter, role.art, glyph, GlyphBox(cell, side));
}

QImage BuiltInStrip(const StripRole& role, qreal scale) {
    QImage strip = NewCanvas(QSize(role.width * kStates, role.height), scale);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < kStates; ++state) {
        DrawStripCell(painter, role, state);
    }
    return strip;
}

// A replacement file from the skin folder, or a null image (with the reason in
// the debug output) when it is missing, damaged or not of the expected size.
QImage ReplacementFile(const char* name, QSize expected) {
    if (name == nullptr) {
        return {};
    }
    const std::filesystem::path path = SkinFolderPath() / name;
    std::error_code error;
    // The error_code overload does not throw. An absent file falls back quietly; only the load and
    // size failures below are printed.
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    QImage image(QString::fromStdString(path.string()));
    if (image.isNull()) {
        DebugPrint("Skin file %s does not load; the built-in art is used\n", path.c_str());
        return {};
    }
    // An invalid expected size, as the background passes, switches this check off and accepts any
    // dimensions.
    if (expected.isValid() && image.size() != expected) {
        DebugPrint("Skin file %s is %dx%d, not %dx%d; the built-in art is used\n", path.c_str(),
                   image.width(), image.height(), expected.width(), expected.height());
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void DrawCompass(QPainter& painter, int sector) {
    const qreal side = kCompassSize.height() - 2;
    const QRectF box((kCompassSize.width() - side) / 2, 1, side, side);
    DrawGlyph(painter, "compass_ring", QColor(0x8a, 0x92, 0x9c), box);
    if (sector < 0) {
        return;
    }
    painter.save();
    // Moves the origin to the ring's centre, turns, and moves back, so the needle spins in place:
    // sector 2 is 90 degrees clockwise. Without the two shifts it would swing around the image
    // corner.
    painter.translate(box.center());
    painter.rotate(45.0 * sector);
    painter.translate(-box.center());
    DrawGlyph(painter, "compass_needle", kAccent, box);
    painter.restore();
}

void DrawPicture(QPainter& painter, const PictureRole& role) {
    const QRectF area(0, 0, role.width, role.height);
    painter.setPen(Qt::NoPen);
    switch (role.kind) {
    case PictureKind::Groove: {
        const qreal thickness = 3.0;
        // Centres a bar 3 thick: in a picture 11 high it starts at y = 4, in one 13 high at y = 5.
        const QRectF groove(1, (role.height - thickness) / 2, role.width - 2, thickness);
        painter.setBrush(role.active ? kAccent : kGroove);
        painter.drawRoundedRect(groove, thickness / 2, thickness / 2);
        break;
    }
    case PictureKind::Thumb:
        painter.setBrush(role.active ? kAccent.lighter(115) : QColor(0xd6, 0xda, 0xe0));
        painter.setPen(QPen(QColor(0x13, 0x15, 0x18), 1.0));
        // The shape follows from the size alone: 11 × 11 thumbs are round, 9 × 13 ones are rounded
        // bars.
        if (role.width == role.height) {
            painter.drawEllipse(area.adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        }
        break;
    case PictureKind::Indicator:
        if (role.active) {
            painter.setBrush(kAccent);
            painter.drawEllipse(area.adjusted(2, 2, -2, -2));
        } else {
            painter.setPen(QPen(QColor(0x58, 0x5f, 0x68), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(area.adjusted(2.5, 2.5, -2.5, -2.5));
        }
        break;
    // LoadSkinPicture sends compass ids to DrawCompass before it gets here, and kPictures has no
    // row of this kind.
    case PictureKind::Compass:
        break;
    }
}

} // namespace

QSize SkinStateSize(int bitmapId) {
    const StripRole* role = FindStrip(bitmapId);
    return role != nullptr ? QSize(role->width, role->height) : QSize();
}

const char* SkinFileName(int bitmapId) {
    if (bitmapId == kBackgroundBitmapId) {
        return "bg.bmp";
    }
    const StripRole* role = FindStrip(bitmapId);
    return role != nullptr ? role->file : nullptr;
}

QImage LoadSkinStrip(int bitmapId, qreal scale) {
    const StripRole* role = FindStrip(bitmapId);
    if (role == nullptr) {
        return {};
    }
    // The file must hold the whole strip at its unscaled size, and it is returned in its own
    // pixels whatever the scale.
    QImage file = ReplacementFile(role->file, QSize(role->width * kStates, role->height));
    return file.isNull() ? BuiltInStrip(*role, scale) : file;
}

// Measures in device pixels and passes the ratio on to the cell: a strip 360 wide at scale 2 has
// cells of 90 pixels, shown 45 wide.
QImage SkinStripCell(const QImage& strip, SkinState state) {
    const qreal scale = strip.devicePixelRatio();
    const int cellWidth = strip.width() / kStates;
    QImage cell = strip.copy(cellWidth * static_cast<int>(state), 0, cellWidth, strip.height());
    cell.setDevicePixelRatio(scale);
    return cell;
}

QImage LoadSkinBackground(qreal scale) {
    QImage file = ReplacementFile("bg.bmp", QSize());
    if (!file.isNull()) {
        return file;
    }
    QSvgRenderer renderer(ArtSource("background"));
    // The canvas takes its logical size from the SVG itself, so changing the art's default size
    // changes the background's.
    QImage image = NewCanvas(renderer.defaultSize(), scale);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(renderer.defaultSize())));
    return image;
}

QSize SkinPictureSize(int bitmapId) {
    if (bitmapId >= kCompassFirst && bitmapId <= kCompassLast) {
        return kCompassSize;
    }
    const PictureRole* role = FindPicture(bitmapId);
    return role != nullptr ? QSize(role->width, role->height) : QSize();
}

QImage LoadSkinPicture(int bitmapId, qreal scale) {
    const QSize size = SkinPictureSize(bitmapId);
    // This check also guards the dereference of FindPicture below: a valid size means the id is a
    // compass or has a row in the table.
    if (!size.isValid()) {
        return {};
    }
    QImage image = NewCanvas(size, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (bitmapId >= kCompassFirst && bitmapId <= kCompassLast) {
        DrawCompass(painter, bitmapId - kCompassFirst - 1);
    } else {
        DrawPicture(painter, *FindPicture(bitmapId));
    }
    return image;
}

QImage LoadSkinIcon(int iconId, qreal scale) {
    const QSize size = iconId == kVolumeIconId ? QSize(16, 16) : QSize(64, 64);
    if (iconId != kVolumeIconId && iconId != kProgramIconId) {
        return {};
    }
    QImage image = NewCanvas(size, scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (iconId == kVolumeIconId) {
        DrawGlyph(painter, "speaker", QColor(0xd6, 0xda, 0xe0), QRectF(0, 0, 16, 16));
    } else {
        // The same file is installed as the desktop's icon of the program.
        QSvgRenderer renderer(ArtSource("program"));
        // Rendered directly and not through DrawGlyph, so the program icon keeps the colours of
        // its file.
        renderer.render(&painter, QRectF(QPointF(0, 0), size));
    }
    return image;
}
