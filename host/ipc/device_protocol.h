#pragma once
// Frames exchanged between a device handle and its DeviceServer (both sides
// of host/drives/device.h and host/ipc/device_server.h; not for product code).
//
// request  (magic "SDRQ"): u32 id, u32 code, u32 output capacity, input bytes
// answer   (magic "SDAN"): u32 id, u32 kind (0 final, 1 pending, 2 closing), u32 status,
//                          output bytes (only in a final answer; their count is
//                          the "bytes returned")
// All fields little-endian. Each side validates a frame completely before it
// acts on it; a frame that fails is a protocol fault that ends the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/win_types.h"

namespace host::device_protocol {

inline constexpr std::uint32_t kRequestMagic = 0x51524453;  // "SDRQ"
inline constexpr std::uint32_t kAnswerMagic = 0x4E414453;   // "SDAN"
inline constexpr std::uint32_t kFinal = 0;
inline constexpr std::uint32_t kPending = 1;
// Sent by the server just before it closes the connection (id 0, no output):
// status ERROR_REQ_NOT_ACCEP when it is full and refuses the client,
// ERROR_TIMEOUT when it closes the client for idleness (the handle may then
// connect again).
inline constexpr std::uint32_t kClosing = 2;
// Largest request input and answer output (a few sectors; far above any code's need).
inline constexpr std::uint32_t kMaxBuffer = 1u << 20;

struct Request {
    std::uint32_t id = 0;
    DWORD code = 0;
    std::uint32_t outputCapacity = 0;
    std::string input;
};

struct Answer {
    std::uint32_t id = 0;
    std::uint32_t kind = kFinal;
    LONG status = ERROR_SUCCESS;
    std::string output;
};

std::string encode(const Request& request);
std::string encode(const Answer& answer);
// The 12 bytes an answer's output follows (encode(answer) is head + output).
std::string encodeAnswerHead(std::uint32_t id, std::uint32_t kind, LONG status);
// nullopt when the payload is short, a kind is unknown or a buffer exceeds kMaxBuffer.
std::optional<Request> decodeRequest(std::string_view payload);
std::optional<Answer> decodeAnswer(std::string_view payload);

}  // namespace host::device_protocol
