#pragma once

#include <string>
#include <vector>

// Why a card job ended before all its work was done.
enum class CardJobCause {
    kNone,           // it ended normally, or the user stopped it
    kCardLost,       // the card went away, failed, or another card took its place
    kCardChanged,    // the card's recordings changed since they were listed (another program wrote it)
    kWriteProtected, // the card refused a write
    kNotMendable,    // some recordings cannot be repaired
    kOutputFailed,   // an output file could not be made or completed
};

// What a card job leaves for the user to know, the payload of its last message
// (WM_JOB_DONE, or WM_ENGINE_ERROR in its place when it failed).
struct CardJobReport {
    bool stopped = false; // a stop request ended it before its end
    CardJobCause cause = CardJobCause::kNone;
    // Output files that are not complete: a partial one that was removed (an
    // earlier file of its name stays as it was) and those not written at all.
    std::vector<std::string> incomplete;
    // Card clips an export could not read and left out.
    std::vector<std::string> leftOut;
    // Card clips the job changed (deleted, repaired), in the order it changed them.
    std::vector<std::string> changed;
    // Card clips a repair left as they were.
    std::vector<std::string> notMended;
};
