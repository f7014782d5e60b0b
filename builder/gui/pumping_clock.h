#pragma once
// The clock the wizard's CD access and build engine wait on: a wait runs
// the event loop for its length, so the window keeps answering while a
// retry or a delayed start waits.

#include "builder/cd/cd_ports.h"

namespace builder::gui {

class PumpingClock : public cd::Clock {
public:
    void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace builder::gui
