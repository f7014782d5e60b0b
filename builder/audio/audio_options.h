#pragma once
// The arithmetic of the audio options page and the analog test: the size
// texts, the test file's path, and the mapping between a mixer value
// (0..65535) and an upside-down slider of `steps` steps (top = loud).

#include <cstdint>
#include <string>

#include "host/base/win_types.h"

namespace builder::audio {

// Slider position for mixer value v: steps - (v x steps + 0x7FFF) / 0xFFFF.
host::DWORD SliderPosition(host::DWORD value, host::DWORD steps);
// Mixer value for slider position p: ((steps - p) x 0xFFFF + steps / 2) / steps.
host::DWORD SliderValue(host::DWORD position, host::DWORD steps);

// "Actual Audio Size:": (audio sectors x 2352 >> 20) + 1, as "N MB".
std::string ActualAudioSizeText(std::uint32_t audioSectors);
// "Compressed Size:": (bytes per CD frame x audio sectors >> 20) + 1, as "N MB".
std::string CompressedSizeText(std::uint32_t bytesPerCdFrame, std::uint32_t audioSectors);
// "Total Size (data + audio)": data and audio bytes as built (32-bit
// arithmetic), 0 below 1 MiB, else (b >> 20) + 1, as "%4d MB".
std::string TotalSizeText(bool buildData, std::uint32_t dataSectors, std::uint32_t dataSectorSize, bool buildAudio,
                          std::uint32_t bytesPerCdFrame, std::uint32_t audioSectors);
// The analog and digital tests' file: "test.wav" in the container's folder
// (the path up to its last '\' or ':').
std::string TestFilePath(const std::string& containerPath);

}  // namespace builder::audio
