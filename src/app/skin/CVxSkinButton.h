#pragma once

#include <QAbstractButton>

// A skinned push button. Its look comes from a strip of state pictures (normal,
// hover, pressed, checked, disabled).
class CVxSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CVxSkinButton(int id, QWidget* parent = nullptr);
    int Id() const { return m_id; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id;
};
