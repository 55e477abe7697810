#include "CVxSkinDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMouseEvent>

CVxSkinDialog::CVxSkinDialog(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}

CVxSkinDialog::~CVxSkinDialog() = default;

int CVxSkinDialog::DoModal() {
    QEventLoop loop;
    m_loop = &loop;
    m_result = 0;
    show();
    loop.exec();
    m_loop = nullptr;
    return m_result;
}

void CVxSkinDialog::EndDialog(int result) {
    m_result = result;
    hide();
    if (m_loop != nullptr) {
        m_loop->quit();
    }
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QWidget::mouseMoveEvent(event);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CVxSkinDialog::closeEvent(QCloseEvent* event) {
    // Closing by the window system ends the dialog like its cancel command.
    event->ignore();
    EndDialog(0);
}
