#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A label that acts as a link: a click opens its address with the desktop's
// handler. While a hover colour is set, the pointer becomes a hand over it.
class CLabelHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CLabelHyperLink(QWidget* parent = nullptr);

    void SetLinkColor(const QColor& color);
    void SetLinkBkColor(const QColor& color);
    // A colour other than black turns hover tracking on; the text keeps the link colour.
    void SetHoverColor(const QColor& color);
    void SetURL(const QString& url) { m_strURL = url; }
    QString URL() const { return m_strURL; }
    bool IsHovered() const { return m_bHover; }

signals:
    // After the address was handed to the desktop; false when it refused it.
    void clicked(bool opened);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColours();
    void EndHover();

    QColor m_crLink = Qt::black;
    QColor m_crLinkBk;
    QColor m_crHover = Qt::black;
    bool m_bHover = false;
    QString m_strURL;
};
