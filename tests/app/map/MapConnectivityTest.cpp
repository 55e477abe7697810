#include "MapConnectivity.h"

#include "MapSettings.h"
#include "MapTestSupport.h"
#include "OutsideTool.h"
#include "ProfileFile.h"
#include "SettingsFile.h"
#include "WidgetTestApp.h"

#include <QElapsedTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(MapConnectivity, AnswersComeFromTheWorkerAndAreCached) {
    EnsureWidgetApplication();
    LocalTileServer tiles;
    SilentServer silent;

    MapConnectivity online(tiles.Address(), 2000ms, 60s);
    EXPECT_FALSE(online.Answer().has_value()) << "no answer before the first check";
    ASSERT_TRUE(SpinUntil([&] { return online.Answer().has_value(); }));
    EXPECT_EQ(online.Answer(), std::optional<bool>(true)) << "the server answered with an HTTP status";

    int answers = 0;
    MapConnectivity quiet(silent.Address(), 300ms, 60s);
    QObject::connect(&quiet, &MapConnectivity::answered, [&](bool) { ++answers; });
    QElapsedTimer asking;
    asking.start();
    for (int i = 0; i < 100; ++i) {
        quiet.Answer();
    }
    EXPECT_LT(asking.elapsed(), 100) << "asking never waits for the network";
    ASSERT_TRUE(SpinUntil([&] { return answers == 1; }));
    EXPECT_EQ(quiet.Answer(), std::optional<bool>(false)) << "a port that only accepts is not a service";
    SpinUntil([] { return false; }, 500ms);
    EXPECT_EQ(answers, 1) << "the answer is kept for the cache time";

    for (const char* refused :
         {"ftp://127.0.0.1/", "not a url", "http:///nohost", "https://tiles.invalid/"}) {
        EXPECT_FALSE(MapConnectivity::CheckNow(refused, 500ms)) << refused;
    }
}

TEST(MapSettings, SettingsFileValuesOrTheDefaults) {
    const std::filesystem::path folder = UniqueTempPath("map-settings");
    std::filesystem::create_directories(folder);
    const ProfileFile file(folder / "Default_Folder.ini");
    MapSettings loaded = LoadMapSettings(file);
    EXPECT_EQ(loaded.tileUrl, MapSettings::kDefaultTileUrl);
    EXPECT_EQ(loaded.checkAddress, MapSettings::kDefaultCheckAddress);

    ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kTileServerKey,
                                 "https://{s}.tiles.example.org/{z}/{x}/{y}.png"));
    ASSERT_TRUE(
        file.WriteString(settings::kGoogleMap, MapSettings::kCheckAddressKey, "http://example.org:8080/"));
    loaded = LoadMapSettings(file);
    EXPECT_EQ(loaded.tileUrl, "https://{s}.tiles.example.org/{z}/{x}/{y}.png");
    EXPECT_EQ(loaded.checkAddress, "http://example.org:8080/");

    for (const char* tiles : {"javascript:alert(1)//{z}{x}{y}", "https://tiles.example.org/{z}/{x}.png",
                              "file:///tmp/{z}/{x}/{y}.png"}) {
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kTileServerKey, tiles));
        EXPECT_EQ(LoadMapSettings(file).tileUrl, MapSettings::kDefaultTileUrl) << tiles;
    }
    ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kCheckAddressKey, "ftp://example.org/"));
    EXPECT_EQ(LoadMapSettings(file).checkAddress, MapSettings::kDefaultCheckAddress);
    std::filesystem::remove_all(folder);
}

} // namespace
