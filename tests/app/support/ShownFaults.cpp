/*
 * Walks the widgets of a shown window and returns one line of text per fault, so an empty list
 * means that none was found. Labels, buttons and tree headers share one width check, while
 * placement is tested against the window's own rectangle. Hidden widgets are passed over, so the
 * window has to be shown before the call.
 */
#include "ShownFaults.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>

std::vector<std::string> EmptyOrClippedTexts(QWidget& window) {
    std::vector<std::string> faults;
    const auto check = [&](const QString& text, const QFont& font, int width, const QString& where) {
        // Callers skip labels and buttons with no text at all, so for those this branch catches
        // text made only of blanks; a column title is reported in both cases.
        if (text.trimmed().isEmpty()) {
            faults.push_back("empty: " + where.toStdString());
        } else if (QFontMetrics(font).horizontalAdvance(text) > width) {
            faults.push_back("clipped: " + where.toStdString() + " \"" + text.toStdString() + "\"");
        }
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty() && label->pixmap().isNull()) {
            check(label->text(), label->font(), label->width(), label->objectName());
        }
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty()) {
            check(button->text(), button->font(), button->width(), button->objectName());
        }
    }
    for (QTreeWidget* list : window.findChildren<QTreeWidget*>()) {
        if (!list->isVisible()) {
            continue;
        }
        QHeaderView* header = list->header();
        for (int column = 0; column < header->count(); ++column) {
            // The section keeps 5 pixels before its title.
            check(list->headerItem()->text(column), header->font(), header->sectionSize(column) - 5,
                  list->objectName() + " column " + QString::number(column));
        }
    }
    return faults;
}

std::vector<std::string> ControlsOutside(QWidget& window) {
    std::vector<std::string> faults;
    // Only a direct child has its geometry in the window's coordinates, which is what makes it
    // comparable with rect() below.
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window itself, such as a dialog, is placed on the screen and has no
        // place inside this one.
        if (control->isWindow() || !control->isVisible() || window.rect().contains(control->geometry())) {
            continue;
        }
        const QRect& r = control->geometry();
        faults.push_back("outside: " + control->objectName().toStdString() + " at " + std::to_string(r.x()) +
                         "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                         std::to_string(r.height()));
    }
    return faults;
}

std::vector<std::string> ShownFaults(QWidget& window) {
    std::vector<std::string> faults = EmptyOrClippedTexts(window);
    const std::vector<std::string> outside = ControlsOutside(window);
    faults.insert(faults.end(), outside.begin(), outside.end());
    return faults;
}
