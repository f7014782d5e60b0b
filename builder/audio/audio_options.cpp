/*
 * Converts between mixer values and slider positions and builds the options page's size texts and
 * test-file path, all as free functions with no shared state; SliderValue inverts SliderPosition.
 */
#include "builder/audio/audio_options.h"

#include <cstdio>

namespace builder::audio {

using host::DWORD;

DWORD SliderPosition(DWORD value, DWORD steps) {
    if (steps == 0) return 0;
    // Rounds value × steps ÷ 0xFFFF to the nearest step, then flips it. For 64 steps, 0x8000 gives
    // 32, so the position is 32; 0xFFFF gives 64, so the position is 0.
    const std::uint64_t scaled = (std::uint64_t{value} * steps + 0x7FFF) / 0xFFFF;
    return scaled >= steps ? 0 : steps - static_cast<DWORD>(scaled);
}

DWORD SliderValue(DWORD position, DWORD steps) {
    if (steps == 0) return 0;
    const std::uint64_t p = position > steps ? steps : position;
    // A position past `steps` counts as `steps`. For 64 steps, position 0 gives (64 × 0xFFFF + 32)
    // ÷ 64 = 0xFFFF.
    return static_cast<DWORD>(((steps - p) * 0xFFFF + steps / 2) / steps);
}

namespace {
std::string megabytes(const char* format, std::uint32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}
}  // namespace

std::string ActualAudioSizeText(std::uint32_t audioSectors) {
    // For 45000 sectors, 45000 × 2352 = 105,840,000 bytes; shifted right by 20 that is 100, shown
    // as "101 MB". The + 1 makes 0 sectors show "1 MB".
    return megabytes("%u MB", static_cast<std::uint32_t>((std::uint64_t{audioSectors} * 2352) >> 20) + 1);
}

std::string CompressedSizeText(std::uint32_t bytesPerCdFrame, std::uint32_t audioSectors) {
    // 32-bit unsigned arithmetic, as the page has always computed it.
    return megabytes("%u MB", ((bytesPerCdFrame * audioSectors) >> 20) + 1);
}

std::string TotalSizeText(bool buildData, std::uint32_t dataSectors, std::uint32_t dataSectorSize, bool buildAudio,
                          std::uint32_t bytesPerCdFrame, std::uint32_t audioSectors) {
    const std::uint32_t b = (buildData ? dataSectors * dataSectorSize : 0u) + (buildAudio ? bytesPerCdFrame * audioSectors : 0u);
    return megabytes("%4u MB", b < 1048576u ? 0u : (b >> 20) + 1);
}

std::string TestFilePath(const std::string& containerPath) {
    // For "D:GAMES.TWK" the cut falls after the colon, giving "D:test.wav"; a bare name yields
    // just "test.wav".
    const auto cut = containerPath.find_last_of("\\:");
    return (cut == std::string::npos ? std::string() : containerPath.substr(0, cut + 1)) + "test.wav";
}

}  // namespace builder::audio
