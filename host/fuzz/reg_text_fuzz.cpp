// Any text as a REGEDIT4 file: parsed into steps or refused naming a line,
// never a crash (parsing alone; nothing is applied to a store).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/registry/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<host::RegImportStep> steps;
    std::string error;
    (void)host::parseRegText(std::string_view(reinterpret_cast<const char*>(data), size), &steps, &error);
    return 0;
}
