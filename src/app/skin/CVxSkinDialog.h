#pragma once

#include <QWidget>

class QEventLoop;

// The base of the program's skinned windows: a frameless window that the user
// moves by dragging its body, and that can run modally like a dialog.
class CVxSkinDialog : public QWidget {
    Q_OBJECT
public:
    explicit CVxSkinDialog(QWidget* parent = nullptr);
    ~CVxSkinDialog() override;

    // Shows the window and runs until EndDialog; returns its result.
    int DoModal();
    void EndDialog(int result);
    bool IsModalRunning() const { return m_loop != nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QEventLoop* m_loop = nullptr;
    int m_result = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
