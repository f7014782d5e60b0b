#pragma once
// A music-like test signal: notes of a pentatonic scale with a few overtones
// and a decaying envelope, in CD audio (44100 Hz, 16-bit stereo). The notes
// are drawn from a generator seeded with the track number, so each track
// differs and every run gives the same samples.

#include <cstdint>
#include <string>

namespace mkdisc {

// `sectors` sectors (2352 bytes each) of track `track`.
std::string synthesiseTrack(int track, std::uint32_t sectors);

}  // namespace mkdisc
