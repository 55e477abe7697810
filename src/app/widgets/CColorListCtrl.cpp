#include "CColorListCtrl.h"

#include "UiLanguage.h"

#include <QHeaderView>

CColorListCtrl::CColorListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setFixedHeight(25);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UpdateHeaderStyle();
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { emit lineClicked(indexOfTopLevelItem(item)); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { emit lineDoubleClicked(indexOfTopLevelItem(item)); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0) {
            emit checksChanged();
        }
    });
}

void CColorListCtrl::SetHeaderGradient(const QColor& top, const QColor& bottom) {
    m_headerTop = top;
    m_headerBottom = bottom;
    UpdateHeaderStyle();
}

void CColorListCtrl::SetHeaderTextColor(const QColor& color) {
    m_headerText = color;
    UpdateHeaderStyle();
}

void CColorListCtrl::UpdateHeaderStyle() {
    header()->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: %1; padding-left: 5px; border: none;"
                       " border-right: 1px solid #3a3a3a; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 %2, stop:1 %3); }")
            .arg(m_headerText.name(), m_headerTop.name(), m_headerBottom.name()));
}

void CColorListCtrl::SetColumns(const std::vector<std::pair<std::string, int>>& titlesAndWidths) {
    setColumnCount(static_cast<int>(titlesAndWidths.size()));
    QStringList titles;
    for (const auto& column : titlesAndWidths) {
        titles << QString::fromStdString(column.first);
    }
    setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(titlesAndWidths.size()); ++i) {
        setColumnWidth(i, titlesAndWidths[static_cast<size_t>(i)].second);
    }
}

void CColorListCtrl::SetColumnTitle(int column, const std::string& title) {
    if (QTreeWidgetItem* head = headerItem(); head != nullptr && column >= 0 && column < columnCount()) {
        head->setText(column, QString::fromStdString(title));
    }
}

void CColorListCtrl::AddLine(const std::vector<std::string>& texts, const QIcon& icon) {
    auto* item = new QTreeWidgetItem();
    for (size_t i = 0; i < texts.size(); ++i) {
        item->setText(static_cast<int>(i), IsolateFigures(QString::fromStdString(texts[i])));
    }
    item->setIcon(0, icon);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    addTopLevelItem(item);
}

void CColorListCtrl::DeleteAllLines() {
    clear();
}

QString CColorListCtrl::LineText(int line, int column) const {
    const QTreeWidgetItem* item = topLevelItem(line);
    return item != nullptr ? item->text(column) : QString();
}

void CColorListCtrl::SetLineText(int line, int column, const std::string& text) {
    if (QTreeWidgetItem* item = topLevelItem(line)) {
        item->setText(column, IsolateFigures(QString::fromStdString(text)));
    }
}

bool CColorListCtrl::IsChecked(int line) const {
    const QTreeWidgetItem* item = topLevelItem(line);
    return item != nullptr && item->checkState(0) == Qt::Checked;
}

void CColorListCtrl::SetChecked(int line, bool checked) {
    if (QTreeWidgetItem* item = topLevelItem(line)) {
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void CColorListCtrl::SetAllChecked(bool checked) {
    const QSignalBlocker blocker(this);
    for (int line = 0; line < topLevelItemCount(); ++line) {
        SetChecked(line, checked);
    }
    emit checksChanged();
}

std::vector<int> CColorListCtrl::CheckedLines() const {
    std::vector<int> lines;
    for (int line = 0; line < topLevelItemCount(); ++line) {
        if (IsChecked(line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

int CColorListCtrl::SelectedLine() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

void CColorListCtrl::SelectLine(int line) {
    if (QTreeWidgetItem* item = topLevelItem(line)) {
        setCurrentItem(item);
        item->setSelected(true);
        scrollToItem(item);
    } else {
        clearSelection();
    }
}
