#include "CGridCtrl.h"

#include "UiLanguage.h"

#include <QHeaderView>
#include <QKeyEvent>

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(2);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setStyleSheet(QStringLiteral("QTableWidget { gridline-color: white; }"));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);
    horizontalHeader()->setFixedHeight(21);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UpdateHeaderStyle();
    // The clicked line is the focus line by the time the window hears of the click.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
        m_focusLine = row + 1;
        emit lineClicked(row + 1);
    });
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        m_focusLine = row + 1;
        emit lineDoubleClicked(row + 1);
    });
}

void CGridCtrl::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QTableWidget::keyPressEvent(event);
    const int after = currentRow();
    if (after != before && after >= 0) {
        emit lineClicked(after + 1);
    }
}

void CGridCtrl::SetFixedCellGradient(const QColor& top, const QColor& bottom) {
    m_fixedTop = top;
    m_fixedBottom = bottom;
    UpdateHeaderStyle();
}

void CGridCtrl::SetFixedCellBorders(const QColor& light, const QColor& dark) {
    m_fixedLight = light;
    m_fixedDark = dark;
    UpdateHeaderStyle();
}

void CGridCtrl::UpdateHeaderStyle() {
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: white; padding-left: 4px; border: none;"
                       " border-top: 1px solid %1; border-left: 1px solid %1; border-right: 1px solid %2;"
                       " border-bottom: 1px solid %2; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 %3, stop:1 %4); }")
            .arg(m_fixedLight.name(), m_fixedDark.name(), m_fixedTop.name(), m_fixedBottom.name()));
}

void CGridCtrl::SetTitles(const std::string& first, const std::string& second) {
    setHorizontalHeaderLabels({QString::fromStdString(first), QString::fromStdString(second)});
}

void CGridCtrl::SetLineCount(int lines) {
    clearContents();
    setRowCount(std::max(lines, 0));
    m_focusLine = 0;
}

void CGridCtrl::SetCell(int line, int column, const std::string& text, const QColor& textColor,
                        const QColor& background, const QIcon& icon) {
    if (line < 1 || line > rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    auto* item = new QTableWidgetItem(IsolateFigures(QString::fromStdString(text)));
    item->setForeground(textColor);
    item->setBackground(background);
    item->setIcon(icon);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(line - 1, column, item);
}

QString CGridCtrl::CellText(int line, int column) const {
    const QTableWidgetItem* cell = item(line - 1, column);
    return cell != nullptr ? cell->text() : QString();
}

void CGridCtrl::SetFocusLine(int line) {
    // A line outside the grid marks nothing.
    if (line < 1 || line > rowCount()) {
        m_focusLine = 0;
        clearSelection();
        return;
    }
    m_focusLine = line;
    selectRow(line - 1);
}

void CGridCtrl::SetSecondCell(int line, int column) {
    if (line == -1 || column == -1) {
        return;
    }
    m_secondLine = std::max(line, 1);
    m_secondColumn = std::max(column, 0);
}

void CGridCtrl::ScrollToLine(int line) {
    if (line >= 1 && line <= rowCount()) {
        scrollToItem(item(line - 1, 1) != nullptr ? item(line - 1, 1) : item(line - 1, 0));
    }
}

int CGridCtrl::VisibleLines() const {
    return (height() - 23) / 24;
}
