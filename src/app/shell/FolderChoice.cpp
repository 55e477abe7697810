#include "FolderChoice.h"

#include <QFileDialog>
#include <mutex>
#include <utility>

namespace {

std::mutex g_handlerLock;
FolderChoiceHandler g_handler;

} // namespace

FolderChoiceHandler SetFolderChoiceHandler(FolderChoiceHandler handler) {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    return std::exchange(g_handler, std::move(handler));
}

std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& start) {
    FolderChoiceHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_handlerLock);
        handler = g_handler;
    }
    std::optional<std::string> chosen;
    if (handler) {
        chosen = handler(parent, title, start);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                                                 QString::fromStdString(start));
        if (!folder.isEmpty()) {
            chosen = folder.toStdString();
        }
    }
    if (chosen && !chosen->empty() && chosen->back() != '/') {
        chosen->push_back('/');
    }
    return chosen;
}
