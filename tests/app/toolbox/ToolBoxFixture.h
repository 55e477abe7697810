#pragma once

#include "AppServices.h"
#include "CFormatDlg.h"
#include "CardImage.h"
#include "KVCardInterface.h"
#include "OutsideTool.h"
#include "PromptRecorder.h"
#include "SettingsFile.h"
#include "WidgetTestApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

// The ToolBox over a real engine, with its own settings folder, the prompts
// recorded and no real disk offered: tests choose card image files only.
class ToolBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        m_config = UniqueTempPath("tbk-toolbox-config");
        std::filesystem::create_directories(m_config);
        SetConfigDirectoryForTests(m_config);
        TheApp().m_wLangId = CKVPLAYApp::kEnglish;
        m_engine = KV_Create();
        ASSERT_NE(m_engine, nullptr);
    }

    void TearDown() override {
        KV_Destroy(m_engine);
        SetConfigDirectoryForTests({});
        std::error_code ignored;
        std::filesystem::remove_all(m_config, ignored);
        TheApp().m_wLangId = CKVPLAYApp::kEnglish;
    }

    // Hooks that count what the ToolBox asks of the main window.
    ToolBoxHooks Hooks() {
        ToolBoxHooks hooks;
        hooks.engine = m_engine;
        hooks.openedCardDrives = &m_openedDrives;
        hooks.crashLevels = &m_levels;
        hooks.listDrives = [] { return std::vector<CardDrive>{}; };
        hooks.closeSource = [this] { ++m_sourceCloses; };
        hooks.openSource = [this] { ++m_sourceOpens; };
        hooks.exitProgram = [this] { ++m_exits; };
        hooks.relabelMainWindow = [this] { ++m_relabels; };
        hooks.redrawMarks = [this] { ++m_redraws; };
        return hooks;
    }

    // A ToolBox opened on the card image `image` (as the main window's card).
    std::unique_ptr<CFormatDlg> OpenToolBox(const std::filesystem::path& image, ToolBoxHooks hooks) {
        m_openedDrives = {image.string()};
        auto toolBox = std::make_unique<CFormatDlg>(std::move(hooks));
        toolBox->OnInitDialog();
        toolBox->show();
        return toolBox;
    }
    std::unique_ptr<CFormatDlg> OpenToolBox(const std::filesystem::path& image) {
        return OpenToolBox(image, Hooks());
    }

    static bool WaitWithEvents(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static bool MakeSparseImage(const std::filesystem::path& path, uint64_t sectors) {
        std::ofstream(path, std::ios::binary).close();
        return ::truncate(path.c_str(), static_cast<off_t>(sectors * 512)) == 0;
    }

    static bool HasPrompt(const PromptRecorder& prompts, uint32_t id) {
        const std::vector<uint32_t> ids = prompts.Ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::filesystem::path m_config;
    KVEngineHandle m_engine = nullptr;
    PromptRecorder m_prompts;
    std::vector<std::string> m_openedDrives;
    CrashLevelSettings m_levels;
    int m_sourceCloses = 0;
    int m_sourceOpens = 0;
    int m_exits = 0;
    int m_relabels = 0;
    int m_redraws = 0;
};

// A key pressed and released in `widget`, as the user types it.
inline void SendKey(QWidget* widget, int key, const QString& text = {},
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Characters typed one by one.
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        SendKey(widget, c.toUpper().unicode(), QString(c));
    }
}

// A content checksum of a sparse image: holes and zero blocks count alike, so a
// rewrite of the same bytes leaves it unchanged.
inline uint64_t ImageChecksum(const std::filesystem::path& path) {
    constexpr off_t kBlock = 65536;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t hash = 1469598103934665603ull;
    std::vector<char> block(kBlock);
    off_t next = 0; // first block not yet hashed
    while (fd >= 0) {
        const off_t data = ::lseek(fd, next, SEEK_DATA);
        if (data < 0) {
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        for (off_t p = std::max(next, data / kBlock * kBlock); p < hole; p += kBlock) {
            const ssize_t n = ::pread(fd, block.data(), kBlock, p);
            if (n <= 0) {
                break;
            }
            const auto end = block.begin() + n;
            if (std::any_of(block.begin(), end, [](char c) { return c != 0; })) {
                hash = (hash ^ static_cast<uint64_t>(p)) * 1099511628211ull;
                for (auto c = block.begin(); c != end; ++c) {
                    hash = (hash ^ static_cast<uint8_t>(*c)) * 1099511628211ull;
                }
            }
            next = p + kBlock;
        }
        next = std::max(next, hole);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return hash;
}

// Answers the ToolBox's next card-password question as a user does: types `text`
// and presses Enter, or Escape when `text` is empty. `question` receives the
// question's text; it stays empty when no question came.
inline void AnswerCardPasswordQuestion(const QString& text, std::shared_ptr<QString> question) {
    auto tries = std::make_shared<int>(0);
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, text, question] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (++*tries > 400) {
                poll->deleteLater();
                poll->stop();
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        *question = dialog->labelText();
        QLineEdit* edit = dialog->findChild<QLineEdit*>();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Escape);
        } else {
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    poll->start();
}
