#include "CSourcegetDlg.h"

#include "ScratchFolder.h"
#include "WidgetTestApp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What Qt's own file dialog shows of a folder: every column at least as wide as
// its widest entry and its title, all of them inside the view, and the places
// list as wide as its entries.
std::vector<std::string> CutParts(QFileDialog& dialog) {
    std::vector<std::string> cut;
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) {
        return {"no list of files"};
    }
    const QAbstractItemView* entries = view;
    QHeaderView* header = view->header();
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        const int wanted = std::max(entries->sizeHintForColumn(column), header->sectionSizeHint(column));
        if (header->sectionSize(column) < wanted) {
            cut.push_back("column " + std::to_string(column) + ": " +
                          std::to_string(header->sectionSize(column)) + " < " + std::to_string(wanted));
        }
    }
    if (header->length() > view->viewport()->width()) {
        cut.push_back("columns wider than the view");
    }
    if (const auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
        if (places->sizeHintForColumn(0) > places->viewport()->width()) {
            cut.push_back("places list");
        }
    }
    return cut;
}

} // namespace

TEST(CSourcegetDlgCardImage, TheFileDialogShowsItsColumnsWholeAndTheChosenImageIsListed) {
    EnsureWidgetApplication();
    const ScratchFolder folder("tbk-image-choice");
    const std::string imageName = "card copy of the recorder 2024-05-17.img";
    std::ofstream(folder / imageName) << std::string(4096, '\0');

    CSourcegetDlg dialog(nullptr);
    dialog.InitDialog();
    dialog.show();

    // The file dialog runs its own loop: the user's steps in it run from a timer.
    std::vector<std::string> cut;
    bool listed = false;
    int step = 0;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (files == nullptr || ++ticks > 400) {
            if (files != nullptr) {
                files->reject();
            }
            return;
        }
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* view = files->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(view, nullptr);
        if (step == 0 && view->model()->rowCount(view->rootIndex()) > 0) {
            // Let the dialog lay out what it has listed, as it does before the user looks.
            step = 1;
        } else if (step == 1) {
            listed = true;
            cut = CutParts(*files);
            name->setFocus();
            QTest::keyClicks(name, QString::fromStdString((folder / imageName).string()));
            QTest::keyClick(name, Qt::Key_Return);
            step = 2;
        }
    });
    user.start(25);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("image")), Qt::LeftButton);
    user.stop();

    ASSERT_TRUE(listed) << "the file dialog listed nothing";
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    ASSERT_FALSE(dialog.Drives().empty());
    EXPECT_EQ(dialog.Drives().back().devicePath, (folder / imageName).string());
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("1049"));
    EXPECT_EQ(combo->currentIndex(), combo->count() - 1);
    EXPECT_TRUE(combo->currentText().startsWith(QString::fromStdString(imageName)));
}
