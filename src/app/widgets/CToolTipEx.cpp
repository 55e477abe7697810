#include "CToolTipEx.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kHideAfterMs = 1000;
constexpr int kSignX = 16;
constexpr int kMagnitudeX = 22;
constexpr int kDesignBoxTextWidth = 58;

// Caption colours of the three rows, as 0xRRGGBB.
constexpr std::array<QRgb, 3> kRowColors{0xFF00FF, 0x00FF00, 0x8080FF};

} // namespace

std::array<CToolTipEx::ValueRow, 3> CToolTipEx::ValueRows(double x, double y, double z) {
    const std::array<double, 3> values{x, y, z};
    const std::array<const char*, 3> captions{"X :", "Y :", "Z :"};
    std::array<ValueRow, 3> rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].caption = QString::fromLatin1(captions[i]);
        rows[i].sign = values[i] >= 0.0 ? QStringLiteral("+") : QStringLiteral("-");
        rows[i].magnitude = QString::asprintf("%.3f%s", std::fabs(values[i]), "G");
    }
    return rows;
}

CToolTipEx::CToolTipEx() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("ToolTipEx"));
    m_font = QFont(QStringLiteral("Liberation Sans"));
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Normal);
    m_timer.setInterval(kHideAfterMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CToolTipEx::~CToolTipEx() = default;

void CToolTipEx::Create(QWidget* parent, bool valueMode) {
    if (parent == nullptr) {
        return;
    }
    m_pParent = parent;
    m_bValueMode = valueMode;
    setFont(m_font);
    if (valueMode) {
        const QFontMetrics metrics(m_font);
        m_nRowHeight = metrics.height();
        const int textWidth =
            std::max(kDesignBoxTextWidth, kMagnitudeX + metrics.horizontalAdvance(QStringLiteral("16.000G")));
        m_szBox = QSize(2 * m_szMargin.width() + textWidth, 3 * m_nRowHeight + 2 * m_szMargin.height());
        m_rows = ValueRows(0.0, 0.0, 0.0);
    }
}

void CToolTipEx::SetText(const QString& text) {
    QString trimmed = text;
    while (!trimmed.isEmpty() && trimmed.back().isSpace()) {
        trimmed.chop(1);
    }
    m_strText = trimmed;
}

void CToolTipEx::SetValues(double x, double y, double z) {
    m_rows = ValueRows(x, y, z);
    if (m_bShown) {
        update();
    }
}

bool CToolTipEx::Show(QPoint point) {
    if (m_strText.isEmpty() || m_bShown || !IsCreated()) {
        return false;
    }
    m_ptShow = point;
    m_bDone = false;
    m_bShown = true;
    PlaceAndShow();
    RestartTimer();
    return true;
}

void CToolTipEx::Hide() {
    hide();
    m_bShown = false;
}

void CToolTipEx::RestartTimer() {
    m_timer.start();
}

QSize CToolTipEx::TextBoxSize() const {
    const QFontMetrics metrics(m_font);
    return {metrics.horizontalAdvance(m_strText) + 7, metrics.height() + 2};
}

void CToolTipEx::PlaceAndShow() {
    const QSize size = m_bValueMode ? m_szBox : TextBoxSize();
    const QPoint at = m_pParent->mapToGlobal(m_ptShow + m_ptOffset) + QPoint(1, 1);
    setGeometry(QRect(at, size));
    show();
    update();
}

void CToolTipEx::paintEvent(QPaintEvent* /*event*/) {
    if (m_bDone) {
        return;
    }
    QPainter painter(this);
    painter.setFont(m_font);
    if (m_bValueMode) {
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.setBrush(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const int top = m_szMargin.height() + static_cast<int>(i) * m_nRowHeight;
            const QRect row(0, top, width(), m_nRowHeight);
            painter.setPen(QColor::fromRgb(kRowColors[i]));
            const auto at = [&](int x) { return row.adjusted(m_szMargin.width() + x, 0, 0, 0); };
            painter.drawText(at(0), Qt::AlignLeft | Qt::AlignTop, m_rows[i].caption);
            painter.drawText(at(kSignX), Qt::AlignLeft | Qt::AlignTop, m_rows[i].sign);
            painter.drawText(at(kMagnitudeX), Qt::AlignLeft | Qt::AlignTop, m_rows[i].magnitude);
        }
    } else {
        const QPalette tips = QPalette();
        painter.setPen(Qt::black);
        painter.setBrush(tips.color(QPalette::ToolTipBase));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(tips.color(QPalette::ToolTipText));
        painter.drawText(rect().adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_strText);
    }
    RestartTimer();
}

void CToolTipEx::OnTimer() {
    if (IsCreated() && m_bShown) {
        Hide();
    }
    m_bDone = true;
    m_timer.stop();
}
