// Any bytes as a device request or answer payload: decoded within its
// limits or refused, never a crash; what decodes encodes back to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/ipc/device_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace proto = host::device_protocol;
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    if (auto request = proto::decodeRequest(payload)) {
        if (request->input.size() > proto::kMaxBuffer || proto::encode(*request) != payload) std::abort();
    }
    if (auto answer = proto::decodeAnswer(payload)) {
        if (answer->output.size() > proto::kMaxBuffer || proto::encode(*answer) != payload) std::abort();
    }
    return 0;
}
