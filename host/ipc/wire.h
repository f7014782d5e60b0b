#pragma once
// Little-endian field helpers and length-prefixed frames over a stream socket.
//
// Every host service that talks across processes (devices, windows) sends
// frames of the form {u32 magic, u32 payload length, payload}. The reader
// checks the magic and caps the length before allocating, so a peer that
// sends garbage costs one closed connection, never a crash or a huge buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::wire {

// Appends `value` to `out` as little-endian bytes.
void putU32(std::string& out, std::uint32_t value);
void putU64(std::string& out, std::uint64_t value);

// Reads fields from a byte string in order; every read past the end marks the
// reader failed and yields 0 / empty, so callers check ok() once at the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    std::uint32_t u32();
    std::uint64_t u64();
    std::string_view bytes(std::size_t count);
    std::size_t remaining() const { return m_failed ? 0 : m_bytes.size() - m_pos; }
    bool ok() const { return !m_failed; }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Little-endian loads and stores on raw buffers (for fixed on-disc layouts).
std::uint16_t loadLe16(const unsigned char* p);
std::uint32_t loadLe32(const unsigned char* p);
std::uint16_t loadBe16(const unsigned char* p);
std::uint32_t loadBe32(const unsigned char* p);
void storeLe16(unsigned char* p, std::uint16_t value);
void storeLe32(unsigned char* p, std::uint32_t value);

// Largest payload any host frame may carry (a request or answer buffer).
inline constexpr std::size_t kMaxFramePayload = 16u << 20;

// Writes one frame completely (retrying short writes and EINTR, never raising
// SIGPIPE). Returns false when the peer is gone or the payload is too large.
bool sendFrame(int fd, std::uint32_t magic, std::string_view payload);
// The same with the payload in two parts (a head and a body sent as one payload).
bool sendFrame(int fd, std::uint32_t magic, std::string_view head, std::string_view body);

enum class RecvResult { Ok, Closed, Malformed };
// Reads one frame. Closed: orderly end or a read error. Malformed: wrong magic
// or a length above `maxPayload`; the caller must drop the connection.
RecvResult recvFrame(int fd, std::uint32_t magic, std::string& payload,
                     std::size_t maxPayload = kMaxFramePayload);

}  // namespace host::wire
