// Any text as a cue sheet or a damaged-range list: parsed or refused with a
// line, never a crash.

#include <cstdint>
#include <string_view>

#include "host/drives/cd_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    host::cd::CueError error;
    (void)host::cd::parseCueSheet(text, &error);
    (void)host::cd::parseDamagedRanges(text, &error);
    return 0;
}
