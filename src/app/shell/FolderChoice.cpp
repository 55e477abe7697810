/*
 * Runs the folder, open and save dialogs as modal QFileDialogs through RunDialog, which reports
 * success only for an accepted choice with at least one path. ChooseFolder alone can be diverted
 * to a replaceable handler, shared by all callers and guarded by a mutex. PrepareDesktopDialogs
 * acts through the environment that Qt reads at start-up, so it does nothing for an application
 * object that already exists.
 */
#include "FolderChoice.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

std::mutex g_handlerLock;
FolderChoiceHandler g_handler;

// The desktops whose theme, Qt's GTK theme, brings the desktop's dialogs itself.
bool IsGtkDesktop(const char* desktops) {
    for (const char* name : {"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"}) {
        // The variable is a colon-separated list, hence the substring search: "ubuntu:GNOME"
        // matches. The case must match, and an unset variable matches nothing.
        if (desktops != nullptr && std::strstr(desktops, name) != nullptr) {
            return true;
        }
    }
    return false;
}

// The portal is reached over the session bus, so without an address it is not worth choosing; an
// empty variable counts as unset.
bool HasSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && bus[0] != '\0';
}

constexpr int kNameColumnWidth = 400;
constexpr int kLeastHeight = 520;
constexpr int kWidestOtherColumn = 260;

// Qt's own dialog: every column but the name as wide as its widest entry, the
// name the rest, the dialog widened to hold them and the places list wide enough
// for its entries. A desktop's dialog has none of these widgets.
void FitColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) {
        return;
    }
    QHeaderView* header = view->header();
    // QTreeView makes sizeHintForColumn protected, while it is public in the base class, so it is
    // called through a base pointer.
    const QAbstractItemView* entries = view;
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
        if (!header->isSectionHidden(column)) {
            const int width = std::max(entries->sizeHintForColumn(column), header->sectionSizeHint(column));
            // The cap keeps one very long entry from pushing the dialog's width up without limit.
            header->resizeSection(column, std::min(width, kWidestOtherColumn));
            others += header->sectionSize(column);
        }
    }
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    int places = 0;
    int placesGrowth = 0;
    // Exactly two panes are required because setSizes below hands out two widths.
    if (sidebar != nullptr && splitter != nullptr && splitter->count() == 2) {
        places = std::max(sidebar->width(), sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() +
                                                sidebar->verticalScrollBar()->sizeHint().width());
        placesGrowth = places - sidebar->width();
    }
    // Dialog width minus viewport is all that surrounds the list. With a dialog of 640, a viewport
    // of 400, 30 more for the places and 350 for the other columns, 240 + 30 + 350 + 400 gives
    // 1020.
    const int needed = dialog.width() - view->viewport()->width() + placesGrowth + others + kNameColumnWidth;
    // Only ever enlarges, so a dialog the user made bigger keeps its size when the next folder is
    // listed.
    if (dialog.width() < needed || dialog.height() < kLeastHeight) {
        dialog.resize(std::max(dialog.width(), needed), std::max(dialog.height(), kLeastHeight));
    }
    if (places > 0) {
        // Read after the resize, so the sum is the new total width and the file list gets what the
        // places leave. The splitter is not null here, since places stays 0 without it.
        const QList<int> sizes = splitter->sizes();
        splitter->setSizes({places, std::max(sizes.value(0) + sizes.value(1) - places, 0)});
    }
}

// Runs the dialog; Qt's own is fitted once it shows and again whenever it lists a folder.
bool RunDialog(QFileDialog& dialog) {
    // The zero timer fires inside exec's event loop. The dialog is the context of both timer and
    // connection, so neither lambda can run after the dialog it refers to is gone.
    QTimer::singleShot(0, &dialog, [&dialog] {
        FitColumns(dialog);
        if (auto* model = dialog.findChild<QFileSystemModel*>()) {
            QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                             [&dialog] { FitColumns(dialog); });
        }
    });
    // The test for an empty selection is what lets the callers use constFirst.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
}

} // namespace

void PrepareDesktopDialogs() {
    const char* theme = std::getenv("QT_QPA_PLATFORMTHEME");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A chosen platform plugin also counts as the user's choice and leaves the theme alone.
    const bool chosen =
        (theme != nullptr && theme[0] != '\0') || (platform != nullptr && platform[0] != '\0');
    if (!chosen && HasSessionBus() && !IsGtkDesktop(std::getenv("XDG_CURRENT_DESKTOP"))) {
        // setenv is not thread-safe against getenv, so this belongs before other threads start;
        // child processes inherit the value.
        setenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal", 1);
    }
}

FolderChoiceHandler SetFolderChoiceHandler(FolderChoiceHandler handler) {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    return std::exchange(g_handler, std::move(handler));
}

std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& start) {
    // The handler is copied and run outside the lock: it may stay open for long, and one that
    // called SetFolderChoiceHandler would otherwise deadlock.
    FolderChoiceHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_handlerLock);
        handler = g_handler;
    }
    std::optional<std::string> chosen;
    if (handler) {
        chosen = handler(parent, title, start);
    } else {
        QFileDialog dialog(parent, QString::fromStdString(title), QString::fromStdString(start));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (RunDialog(dialog)) {
            chosen = dialog.selectedFiles().constFirst().toStdString();
        }
    }
    // Applies to a handler's answer too: "/media/card" becomes "/media/card/", "/" stays, and an
    // empty answer is passed on as it is.
    if (chosen && !chosen->empty() && chosen->back() != '/') {
        chosen->push_back('/');
    }
    return chosen;
}

std::optional<std::string> ChooseFileToOpen(QWidget* parent, const std::string& title,
                                            const std::string& filter) {
    QFileDialog dialog(parent, QString::fromStdString(title), QString(), QString::fromStdString(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!RunDialog(dialog)) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}

std::optional<std::string> ChooseFileToSave(QWidget* parent, const std::string& proposed,
                                            const std::string& filter) {
    QFileDialog dialog(parent, QString(), QString::fromStdString(proposed), QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!RunDialog(dialog)) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst().toStdString();
}
