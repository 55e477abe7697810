#include "CardImage.h"
#include "MainWindowHarness.h"
#include "RecordingSynth.h"
#include "ShownFaults.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Writes the window's main states as pictures when TBK_SCREENSHOT_DIR is set;
// each picture shows every text whole and every control inside the window.
void Save(QWidget& window, const char* name) {
    const char* folder = std::getenv("TBK_SCREENSHOT_DIR");
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownFaults(window), std::vector<std::string>{}) << name;
    const QPixmap picture = window.grab();
    ASSERT_FALSE(picture.isNull());
    if (folder != nullptr && folder[0] != '\0') {
        fs::create_directories(folder);
        EXPECT_TRUE(picture.save(QString::fromStdString((fs::path(folder) / name).string())));
    }
}

TEST(MainWindowScreenshotTest, StartInEnglishJapaneseAndArabic) {
    for (const auto& [langId, name] :
         {std::pair{"1033", "main-start-en.png"}, std::pair{"1041", "main-start-ja.png"},
          std::pair{"1", "main-start-ar.png"}}) {
        MainWindowHarness harness;
        ASSERT_TRUE(SettingsFile().WriteString("System", "LanguageID", langId));
        CKVPLAYDlg& window = harness.Start();
        EXPECT_EQ(window.layoutDirection(), std::string(langId) == "1" ? Qt::RightToLeft : Qt::LeftToRight);
        Save(window, name);
    }
}

TEST(MainWindowScreenshotTest, CardOpenedWithItsGroupsListed) {
    MainWindowHarness harness;
    const fs::path image = harness.Folder() / "card.img";
    CardImageOptions options;
    options.clipCount = 6;
    for (uint32_t number = 1; number <= 5; ++number) {
        CardImageClip clip;
        clip.number = number;
        clip.lockByte1 = number == 2 ? 0x02 : 0;
        clip.writer = SynthCardClipWriter(
            {SynthGroupClip(0, static_cast<int>(number < 4 ? number * 2 : number * 20), 20, 10), {}});
        options.clips.push_back(clip);
    }
    std::string error;
    ASSERT_TRUE(WriteCardImage(image, options, nullptr, &error)) << error;
    CKVPLAYDlg& window = harness.Start();
    harness.OpenWithDialog([&](CSourcegetDlg& dialog) {
        dialog.AddCardImage(image.string());
        dialog.SelectDrive(static_cast<int>(dialog.Drives().size()) - 1);
    });
    EXPECT_FALSE(window.Table().Empty());
    harness.WaitFor([] { return false; }, 500);
    Save(window, "main-card-opened.png");
}

} // namespace
