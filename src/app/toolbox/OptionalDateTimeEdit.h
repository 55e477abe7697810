#pragma once

#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

// A date or a time picker with a tick box: without the tick it holds no value
// but still shows its date and time.
class OptionalDateTimeEdit : public QWidget {
    Q_OBJECT
public:
    enum class Part { Date, Time };
    OptionalDateTimeEdit(Part part, QWidget* parent = nullptr);

    bool HasValue() const;
    void SetHasValue(bool hasValue);
    QDateTime Value() const;
    void SetValue(const QDateTime& value);

    QCheckBox* Tick() const { return m_tick; }
    QDateTimeEdit* Editor() const { return m_editor; }

signals:
    // The tick or the value changed by the user or by a setter.
    void changed();

private:
    QCheckBox* m_tick;
    QDateTimeEdit* m_editor;
};
