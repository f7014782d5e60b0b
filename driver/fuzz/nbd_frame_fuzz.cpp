// Any bytes as what an NBD client sends: an option header and its data (GO
// and INFO), and transmission request headers. Parsed or refused, never a
// crash; a parsed request encodes back to the same 28 bytes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "driver/nbd_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace nbd = driver::nbd;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 16) {
        (void)nbd::parseOptionHeader(bytes.substr(0, 16));
        (void)nbd::parseGo(bytes.substr(16));
    }
    (void)nbd::parseGo(bytes);
    for (; bytes.size() >= 28; bytes.remove_prefix(28)) {
        if (auto r = nbd::parseRequest(bytes.substr(0, 28)); r && nbd::encodeRequest(*r) != bytes.substr(0, 28))
            std::abort();
    }
    return 0;
}
