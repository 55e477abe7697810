#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>

// A small pop-up that follows the mouse over the acceleration graph: one line of
// text on the tooltip colours, or (value mode) a black box with the three axis
// values. A second after it last appeared or was drawn, it goes away by itself.
class CToolTipEx : public QWidget {
    Q_OBJECT
public:
    // One row of the value box: caption, sign and magnitude ("X :", "-", "0.500G").
    struct ValueRow {
        QString caption;
        QString sign;
        QString magnitude;
    };
    static std::array<ValueRow, 3> ValueRows(double x, double y, double z);

    CToolTipEx();
    ~CToolTipEx() override;

    // Makes the tooltip a pop-up over `parent` (not null), in value or text mode.
    void Create(QWidget* parent, bool valueMode);
    bool IsCreated() const { return m_pParent != nullptr; }

    void SetText(const QString& text);
    void SetValues(double x, double y, double z);
    void SetOffset(int x, int y) { m_ptOffset = QPoint(x, y); }
    // At a point in the parent's coordinates; false when the text is empty or
    // the tooltip is shown already.
    bool Show(QPoint point);
    void Hide();
    void RestartTimer();

    bool IsShown() const { return m_bShown; }
    const QString& Text() const { return m_strText; }
    const std::array<ValueRow, 3>& Rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceAndShow();
    void OnTimer();
    QSize TextBoxSize() const;

    QString m_strText;
    QPointer<QWidget> m_pParent;
    bool m_bShown = false;
    QPoint m_ptShow;
    QFont m_font;
    bool m_bValueMode = false;
    QPoint m_ptOffset{0, 0};
    QSize m_szMargin{5, 2};
    QSize m_szBox;
    int m_nRowHeight = 0;
    QTimer m_timer;
    bool m_bDone = false;
    std::array<ValueRow, 3> m_rows{};
};
