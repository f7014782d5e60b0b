/*
 * Encodes and decodes little-endian integers and moves length-prefixed frames across a stream
 * socket. putU32 and putU64 build payloads, Reader takes them apart in the same order, and the
 * load and store helpers work on fixed buffers. sendFrame writes an 8-byte header holding the
 * magic and the payload length, then the payload, gathering all parts into each sendmsg call.
 * recvFrame reads that header back and checks the magic and the length before it sizes the buffer
 * and reads the payload. Both ends must agree on the magic.
 */
#include "host/ipc/wire.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace host::wire {

void putU32(std::string& out, std::uint32_t value) {
    // Byte i carries bits 8i to 8i+7, least significant first, so 0x12345678 appends 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putU64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string_view Reader::bytes(std::size_t count) {
    // m_pos never passes m_bytes.size(), so the subtraction cannot wrap, and comparing the
    // remaining bytes with count cannot overflow the way m_pos + count could. Once the reader has
    // failed, every later read fails too, even one that would fit.
    if (m_failed || m_bytes.size() - m_pos < count) {
        m_failed = true;
        return {};
    }
    // The view points into the caller's buffer, which must outlive it.
    auto part = m_bytes.substr(m_pos, count);
    m_pos += count;
    return part;
}

std::uint32_t Reader::u32() {
    auto b = bytes(4);
    // A failed read gives 0 rather than a partial value.
    return b.size() == 4 ? loadLe32(reinterpret_cast<const unsigned char*>(b.data())) : 0;
}

std::uint64_t Reader::u64() {
    auto b = bytes(8);
    if (b.size() != 8) return 0;
    auto p = reinterpret_cast<const unsigned char*>(b.data());
    // The low word comes first, matching putU64.
    return std::uint64_t{loadLe32(p)} | (std::uint64_t{loadLe32(p + 4)} << 32);
}

// The bytes are promoted to int before shifting, and the cast keeps the low 16 bits.
std::uint16_t loadLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t loadLe32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint16_t loadBe16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t loadBe32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void storeLe16(unsigned char* p, std::uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void storeLe32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

namespace {

// 1: all read; 0: clean end before the first byte; -1: error or end mid-way.
int readAll(int fd, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        // An interrupted read is retried without counting as progress.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return got == 0 && n == 0 ? 0 : -1;
        got += static_cast<std::size_t>(n);
    }
    return 1;
}

}  // namespace

bool sendFrame(int fd, std::uint32_t magic, std::string_view payload) { return sendFrame(fd, magic, payload, {}); }

bool sendFrame(int fd, std::uint32_t magic, std::string_view head, std::string_view body) {
    // Checking the combined size here also keeps the u32 length cast below from truncating, since
    // the 16 MiB cap fits in 32 bits.
    if (head.size() + body.size() > kMaxFramePayload) return false;
    unsigned char header[8];
    storeLe32(header, magic);
    storeLe32(header + 4, static_cast<std::uint32_t>(head.size() + body.size()));
    // Header and payload leave in one call without copying the payload.
    iovec parts[3] = {{header, sizeof header},
                      {const_cast<char*>(head.data()), head.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 3;
    while (message.msg_iovlen > 0) {
        // Empty entries are dropped before sending, for example the body from the one-part
        // overload. Without this, a call whose remaining entries were all empty would return 0 and
        // be taken as a lost peer.
        if (message.msg_iov->iov_len == 0) {
            ++message.msg_iov;
            --message.msg_iovlen;
            continue;
        }
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        auto sent = static_cast<std::size_t>(n);
        // After a short send, every fully sent entry is skipped and the first partly sent one is
        // advanced. With a header of 8, a head of 10 and n = 12, the header is dropped, 4 bytes
        // remain in sent, and the head continues at +4 with length 6.
        while (message.msg_iovlen > 0 && sent >= message.msg_iov->iov_len) {
            sent -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + sent;
            message.msg_iov->iov_len -= sent;
        }
    }
    return true;
}

RecvResult recvFrame(int fd, std::uint32_t magic, std::string& payload, std::size_t maxPayload) {
    unsigned char header[8];
    // A clean close and a header cut short both give Closed.
    if (readAll(fd, reinterpret_cast<char*>(header), sizeof header) != 1) return RecvResult::Closed;
    if (loadLe32(header) != magic) return RecvResult::Malformed;
    std::uint32_t length = loadLe32(header + 4);
    // The length is checked before resize, so a bad peer cannot make this allocate more than
    // maxPayload.
    if (length > maxPayload) return RecvResult::Malformed;
    payload.resize(length);
    if (length > 0 && readAll(fd, payload.data(), length) != 1) return RecvResult::Closed;
    return RecvResult::Ok;
}

}  // namespace host::wire
