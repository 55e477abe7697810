/*
 * Creates and deletes engines for tests that know KVCtrl only by its forward declaration, and
 * checks where job message texts go.
 */
#include "JobEngineForTests.h"
#include "JobMessageBox.h"
#include "KVCtrl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

void KVCtrlDeleter::operator()(KVCtrl* engine) const {
    delete engine;
}

TestEngine MakeTestEngine(WindowHandle notifyWindow) {
    TestEngine engine(new KVCtrl);
    engine->SetNotifyWindow(notifyWindow);
    return engine;
}

namespace {

TEST(JobMessageBox, GoesToTheInstalledBoxUntilItIsRemoved) {
    std::vector<std::string> shown;
    SetJobMessageBox([&shown](const std::string& text) { shown.push_back(text); });
    ShowJobMessageBox("first");
    // An empty function removes the box, so the second text must not reach `shown`.
    SetJobMessageBox({});
    ShowJobMessageBox("to the debug output");
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
}

} // namespace
