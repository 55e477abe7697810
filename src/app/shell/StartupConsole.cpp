#include "StartupConsole.h"

#include "AppServices.h"
#include "LangString.h"
#include "UiLanguage.h"

#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kNoGraphicalSession = 2601;

std::atomic<bool> g_starting{true};
const char* g_program = "tbkviewer";
std::mutex g_heldLock;
std::vector<std::string> g_held;

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

bool Verbose() {
    static const bool verbose = std::getenv("TBK_DEBUG") != nullptr;
    return verbose;
}

void WriteLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool IsDisplayPluginCategory(const char* category) {
    return category != nullptr && std::string(category).rfind("qt.qpa.", 0) == 0;
}

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string line = qFormatLogMessage(type, context, message).toStdString();
    if (type == QtFatalMsg) {
        if (Verbose() || !g_starting) {
            WriteLine(line);
        }
        if (g_starting) {
            ExitWithoutGraphicalSession(g_program);
        }
        return;
    }
    if (Verbose()) {
        WriteLine(line);
        return;
    }
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    if (g_starting && IsDisplayPluginCategory(context.category)) {
        std::lock_guard<std::mutex> guard(g_heldLock);
        g_held.push_back(line);
        return;
    }
    WriteLine(line);
}

} // namespace

bool HasGraphicalSession() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

void ExitWithoutGraphicalSession(const char* program) {
    TheApp().m_wLangId = SettingsLanguageId();
    WriteLine(LoadLangStringWith(kNoGraphicalSession, program));
    std::fflush(stderr);
    _exit(1);
}

void InstallConsoleFilter(const char* program) {
    g_program = program;
    qInstallMessageHandler(FilterMessage);
}

void StartupDone() {
    g_starting = false;
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> guard(g_heldLock);
        held.swap(g_held);
    }
    for (const std::string& line : held) {
        WriteLine(line);
    }
}
