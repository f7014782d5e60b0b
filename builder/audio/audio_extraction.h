#pragma once
// Whether a source drive can deliver audio digitally: the test the audio
// options page runs once per job (the extraction itself is
// CAudioConverter::ExtractTrack).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/cd/cd_access.h"
#include "builder/cd/disc_description.h"

namespace builder::audio {

inline constexpr std::string_view kDigitalTestText =
    "Testing drive for digital extraction capabilities\n\nPlease wait...";

// The modeless box 221 shown while the drive is tested.
class DigitalTestBoxPort {
public:
    virtual ~DigitalTestBoxPort() = default;
    virtual void open(std::string_view text) = 0;
    virtual void close() = 0;
};

// Records the box (tests, and callers without a window).
class RecordingDigitalTestBox : public DigitalTestBoxPort {
public:
    void open(std::string_view text) override { texts.emplace_back(text), isOpen = true; }
    void close() override { isOpen = false; }
    std::vector<std::string> texts;
    bool isOpen = false;
};

// Start of the first audio track (control byte without 0x40) among the
// disc's `trackCount` entries; nothing when the disc has no audio track.
std::optional<std::uint32_t> firstAudioTrackStart(const cd::DiscDescription& disc);

// Shows the box, runs the audio-sector test (up to 16 reads, a second
// apart) on the first audio track's start and closes the box. False when
// the drive cannot read that sector: the job goes over to analog
// extraction. A disc without audio tracks has nothing to extract and
// passes without a read.
bool TestDigitalCapability(cd::CdAccess& access, const cd::DiscDescription& disc, DigitalTestBoxPort& box);

}  // namespace builder::audio
