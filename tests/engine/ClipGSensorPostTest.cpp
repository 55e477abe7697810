/*
 * Posts a clip's acceleration data through a KVCtrl and reads back what its notify window
 * recorded. The header goes first and the block follows as its own message, while clearing, or a
 * clip with an empty block, sends a header alone.
 */
#include "RecordingMessageTarget.h"
#include "core/ClipGSensorData.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"

#include <gtest/gtest.h>

TEST(ClipGSensorPost, HeaderThenBlockReachTheNotifyWindowAsCopies) {
    KVCtrl engine;
    RecordingMessageTarget window;
    engine.SetNotifyWindow(&window);
    ClipGSensorData data;
    data.dataSize = 8;
    data.data = std::vector<uint8_t>(8, 7);
    PostGSensorData(&engine, data);
    data.data.assign(8, 0); // the message keeps its own copy
    PostGSensorCleared(&engine);
    // A null engine posts nothing, so the count below stays at three: header and block, then the
    // header from clearing.
    PostGSensorData(nullptr, data);

    const std::vector<WindowMessage> messages = window.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].id, WM_PLAYER_GSENSOR_HEADER);
    EXPECT_EQ(messages[0].wParam, engine.Identity());
    EXPECT_EQ(messages[0].payload.type(), GSensorHeaderPayload(data).type());
    EXPECT_EQ(messages[1].id, WM_PLAYER_GSENSOR_DATA);
    EXPECT_EQ(std::any_cast<std::vector<uint8_t>>(messages[1].payload), std::vector<uint8_t>(8, 7));
    EXPECT_EQ(messages[2].id, WM_PLAYER_GSENSOR_HEADER);

    // A clip without acceleration data sends the header only.
    window.clear();
    PostGSensorData(&engine, ClipGSensorData{});
    EXPECT_EQ(window.ids(), (std::vector<uint32_t>{WM_PLAYER_GSENSOR_HEADER}));
}
