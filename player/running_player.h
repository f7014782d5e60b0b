#pragma once
// A second start of the player meets the first through its window "solplay":
// it asks the running player for its state (WM_PLAYER_STATE, answered by the
// player's message loop) and for its process, and tells the person what is
// going on and what to do, rather than only that the title is taken.

#include <chrono>
#include <string>

#include "host/win/windows.h"

namespace player {

// Answered by the player's window with a PlayerState.
inline constexpr host::UINT WM_PLAYER_STATE = host::WM_USER + 2;

enum class PlayerState : host::LRESULT {
    Serving = 1,            // its request threads hold the drive service's waits
    WaitingForService = 2,  // they wait for a drive service that is not up
    NotServing = 3,         // no request threads run (its events could not be made)
};

// The text for a second start that found the window "solplay" taken. A
// player that does not answer within `patience` is called stuck. Every text
// names the running process and how to end it.
std::string describeRunningPlayer(std::chrono::milliseconds patience = std::chrono::seconds(3));

}  // namespace player
