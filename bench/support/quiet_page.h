#pragma once
// A build page that shows nothing: a build timed without a window to keep alive.

#include <string_view>

#include "builder/engine/build_ports.h"

namespace bench {

class QuietPage : public builder::engine::BuildPagePort {
public:
    void pumpMessages() override {}
    void startJob(const builder::engine::BuildJob&) override {}
    void setDataStatus(std::string_view) override {}
    void setAudioStatus(std::string_view) override {}
    void showProgress(const builder::engine::BuildJob&, bool) override {}
    void showComplete(const builder::engine::BuildJob&) override {}
    void startTrack(const builder::engine::BuildJob&, std::size_t, int) override {}
    void setTitle(std::string_view) override {}
    void showSummary(const builder::engine::SummaryRecord&) override {}
};

}  // namespace bench
