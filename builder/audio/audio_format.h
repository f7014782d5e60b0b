#pragma once
// The target audio format of a build job: choosing it through the format
// chooser, describing it, loading it from and saving it to the product key,
// and its size per CD frame.
//
// Registry values (DWORDs unless noted) under HKLM\Software\Brannock\Solvane:
// "WaveFormat", "WaveChannels", "WaveSamples", "WaveBits", "WaveBytesSec",
// "WaveBlockAlign", "WaveCBSize" and the binary "WaveCBData" (extra-size bytes).

#include <optional>
#include <string>

#include "common/product_key.h"
#include "host/audio/format_chooser.h"
#include "host/audio/wave_format.h"
#include "host/win/message_box.h"

namespace builder::audio {

using host::BYTE;
using host::DWORD;
using host::audio::WaveFormat;

// Room for extra bytes in a job's format buffer (82 bytes = 18 + 64).
inline constexpr std::size_t kMaxExtraBytes = 64;
inline constexpr std::size_t kFormatBufferSize = 18 + kMaxExtraBytes;

using common::kProductKey;  // the product key every program shares

// The builder's binary reader: at most `maxBytes` bytes of `name`. Nothing
// when the key or the value is missing, or the value is longer than maxBytes.
std::optional<std::string> ReadBuilderBinary(const char* name, std::size_t maxBytes);

// Lets the person choose the target format, starting from `format`, among the
// formats CD audio converts into (chooser title "Audio Quality" and six
// blanks). A choice CD audio cannot be converted into shows message 149 and
// opens the chooser again on the previous format; other manager errors show
// message 148. A PCM choice keeps no extra bytes. Unless
// `modifyingQueuedJob`, the format is written to the registry (also after a
// cancel). A cancel whose previous format cannot be converted either ends
// with CD audio instead of asking forever. Always returns true.
bool ChooseAudioFormat(WaveFormat& format, host::audio::FormatChooserPort& chooser,
                       host::MessageBoxPort& messages, bool modifyingQueuedJob);

// "<tag name>, <format description>" (e.g. "PCM, 22.050 kHz, 16 Bit,
// Stereo"); the tag name alone when the manager cannot describe the format.
// False, with `text` unchanged, when the tag is unknown.
bool DescribeAudioFormat(const WaveFormat& format, std::string& text);

// Fills `format` from the registry. The DWORDs are read in order with 0 for
// a missing value (which is then written as 0), then "WaveCBData" (extra-size
// bytes). When a read fails, "WaveCBData" is missing or does not hold the
// extra bytes, or the extra size passes 64, the values are reset to CD audio
// in the registry and in `format`.
void LoadAudioFormat(WaveFormat& format);

// Writes the seven DWORDs and "WaveCBData" for `format`.
void SaveAudioFormat(const WaveFormat& format);

// Bytes one CD frame (2352 bytes of CD audio) takes in `format`:
// 2352 ÷ (176400 ÷ bytes per second), truncated; 0 when the format has no
// bytes per second.
DWORD BytesPerCdFrame(const WaveFormat& format);

}  // namespace builder::audio
