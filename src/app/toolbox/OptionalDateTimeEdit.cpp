/*
 * Puts a tick box beside a date or time editor. The tick decides whether the value counts and
 * whether the editor can be used, and a change of either is passed on through one signal. Value()
 * answers without a tick too, so callers have to ask HasValue() first.
 */
#include "OptionalDateTimeEdit.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>

OptionalDateTimeEdit::OptionalDateTimeEdit(Part part, QWidget* parent)
    : QWidget(parent), m_tick(new QCheckBox(this)), m_editor(new QDateTimeEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    layout->addWidget(m_tick);
    layout->addWidget(m_editor, 1);
    m_editor->setDisplayFormat(part == Part::Date ? QStringLiteral("yyyy/MM/dd")
                                                  : QStringLiteral("HH:mm:ss"));
    // Matches the box's unticked start, since toggled() comes only with a change.
    m_editor->setEnabled(false);
    connect(m_tick, &QCheckBox::toggled, this, [this](bool on) {
        m_editor->setEnabled(on);
        emit changed();
    });
    connect(m_editor, &QDateTimeEdit::dateTimeChanged, this, [this] { emit changed(); });
}

bool OptionalDateTimeEdit::HasValue() const {
    return m_tick->isChecked();
}

void OptionalDateTimeEdit::SetHasValue(bool hasValue) {
    m_tick->setChecked(hasValue);
}

QDateTime OptionalDateTimeEdit::Value() const {
    return m_editor->dateTime();
}

void OptionalDateTimeEdit::SetValue(const QDateTime& value) {
    m_editor->setDateTime(value);
}
