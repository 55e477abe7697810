#pragma once

#include "SkinArt.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>

// A skinned button drawn from a strip of state images (normal, hover, pressed
// or checked, disabled; optionally a fifth, the transparency mask). It follows
// the pointer for the hover image, can behave as a check box or radio button,
// and keeps its tooltip in the interface language when given by string id.
class CVxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Style { PushButton = 0, CheckBox = 2, RadioButton = 4 };

    explicit CVxSkinButton(int id, QWidget* parent = nullptr);
    int Id() const { return m_id; }

    // Loads the strip of `bitmapId` and sizes the button to one state. Draw
    // modes above 2 count as 2 and a negative margin as 0.
    void SetSkin(int bitmapId, int drawMode = 0, int border = 0, int margin = 0, bool mask = false);
    int SkinId() const { return m_skinId; }
    // Width and height of one state, counting four images even with a mask.
    QSize GetSkinSize() const;
    int DrawMode() const { return m_nDrawMode; }
    int Margin() const { return m_nMargin; }

    void SetButtonStyle(Style style);
    Style ButtonStyle() const { return m_nStyle; }
    QColor SetTextColor(const QColor& colour);
    void SetNoHover(bool noHover) { m_bNoHover = noHover; }
    // The highlighted one of a set keeps its hover image until unselected.
    void SetSelected(bool selected);
    bool IsSelected() const { return m_bSelected; }
    bool IsMouseOver() const { return m_bMouseOver; }

    // A fixed text, or a string-table text that follows language changes.
    void SetToolTipText(const QString& text);
    void SetToolTipText(int stringId);

    // The state image the button shows now.
    SkinState ShownState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const QImage& StripForScale(qreal scale);
    QImage StateImage(SkinState state, qreal scale);
    void RepaintIfChanged(bool before);

    int m_id;
    int m_skinId = 0;
    bool m_bNoHover = false;
    bool m_bSelected = false;
    Style m_nStyle = PushButton;
    bool m_bMask = false;
    bool m_bMouseOver = false;
    QImage m_strip;
    qreal m_loadedScale = 1.0;
    int m_cxState = 0;
    int m_cyState = 0;
    int m_nMargin = 0;
    QColor m_crText;
    bool m_bBorder = false;
    int m_nDrawMode = 1;
    int m_toolTipId = 0;
};
