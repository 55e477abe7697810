#pragma once

#include "MessageTarget.h"

#include <memory>

class KVCtrl;

// An engine object for job tests whose files see the recorder's records (which
// cannot share a file with KVCtrl.h). Defined in JobEngineTest.cpp.
struct KVCtrlDeleter {
    void operator()(KVCtrl* engine) const;
};
using TestEngine = std::unique_ptr<KVCtrl, KVCtrlDeleter>;
TestEngine MakeTestEngine(WindowHandle notifyWindow);
