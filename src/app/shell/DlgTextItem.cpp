/*
 * The new state is stored before the repaint is asked for; without a parent nothing else happens.
 */
#include "DlgTextItem.h"

#include <QWidget>

void DlgTextItem::Show(bool visible) {
    m_visible = visible;
    if (m_parent != nullptr) {
        m_parent->update(m_rect);
    }
}

void DlgTextItem::SetText(const QString& text) {
    m_text = text;
    if (m_parent != nullptr) {
        m_parent->update(m_rect);
    }
}
