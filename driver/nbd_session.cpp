#include "driver/nbd_session.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "driver/log.h"
#include "driver/nbd_protocol.h"

namespace driver {

namespace {

constexpr std::uint16_t kTransmissionFlags = nbd::TFLAG_HAS_FLAGS | nbd::TFLAG_READ_ONLY | nbd::TFLAG_CAN_MULTI_CONN;
constexpr std::size_t kInFlightBudget = 64u << 20;  // read bytes queued per connection
constexpr int kMaxOptions = 1000;                     // a client that never ends its handshake is dropped
constexpr int kHandshakeTimeoutSeconds = 30;
constexpr std::size_t kReadBufferMin = 256 * 1024;
constexpr std::size_t kKeptBuffer = 4u << 20;  // larger buffers are given back after their read

bool readAll(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool readString(int fd, std::string& out, std::size_t n) {
    out.resize(n);
    return readAll(fd, out.data(), n);
}

bool sendAll(int fd, const void* a, std::size_t an, const void* b = nullptr, std::size_t bn = 0) {
    iovec iov[2] = {{const_cast<void*>(a), an}, {const_cast<void*>(b), bn}};
    int count = bn ? 2 : 1;
    iovec* v = iov;
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = v;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        auto left = static_cast<std::size_t>(sent);
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v, --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

bool sendText(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

void setReceiveTimeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int exportIndex(const DriveTable& drives, const std::string& name) {
    if (name.empty()) return drives.drives().empty() ? -1 : 0;
    if (name.size() == 1 || (name.size() == 2 && name[1] == ':')) return drives.findLetter(name[0]);
    return -1;
}

class Session {
public:
    Session(int fd, DriveTable& drives, WorkerPool& pool) : m_fd(fd), m_drives(drives), m_pool(pool) {}

    void run() {
        setReceiveTimeout(m_fd, kHandshakeTimeoutSeconds);
        auto disc = handshake();
        if (!disc) return;
        setReceiveTimeout(m_fd, 0);
        transmit(disc);
        std::unique_lock lock(m_flightMutex);
        m_flightDone.wait(lock, [this] { return m_inFlight == 0; });
    }

private:
    std::shared_ptr<Disc> handshake();
    bool answerInfo(std::uint32_t option, const std::string& data, std::shared_ptr<Disc>* chosen);
    bool answerList(const std::string& data);
    void transmit(const std::shared_ptr<Disc>& disc);
    void startRead(const std::shared_ptr<Disc>& disc, const nbd::Request& r);
    bool reply(std::uint32_t error, std::uint64_t cookie, const std::uint8_t* data = nullptr, std::size_t n = 0);

    int m_fd;
    DriveTable& m_drives;
    WorkerPool& m_pool;
    bool m_noZeroes = false;
    std::mutex m_sendMutex;
    std::mutex m_flightMutex;
    std::condition_variable m_flightDone;
    std::size_t m_inFlight = 0, m_inFlightBytes = 0;
};

std::shared_ptr<Disc> Session::handshake() {
    const std::string hello = nbd::greeting();
    unsigned char flagBytes[4];
    if (!sendText(m_fd, hello) || !readAll(m_fd, flagBytes, 4)) return nullptr;
    const std::uint32_t clientFlags = nbd::loadBe32(flagBytes);
    if (clientFlags & ~(nbd::FLAG_C_FIXED_NEWSTYLE | nbd::FLAG_C_NO_ZEROES)) return nullptr;
    m_noZeroes = clientFlags & nbd::FLAG_C_NO_ZEROES;
    for (int i = 0; i < kMaxOptions; ++i) {
        std::string head, data;
        if (!readString(m_fd, head, 16)) return nullptr;
        auto option = nbd::parseOptionHeader(head);
        if (!option || option->length > nbd::kMaxOptionLength || !readString(m_fd, data, option->length)) return nullptr;
        switch (option->option) {
        case nbd::OPT_EXPORT_NAME: {
            const int index = exportIndex(m_drives, data);
            auto disc = index < 0 ? nullptr : m_drives.disc(static_cast<std::size_t>(index));
            if (!disc) return nullptr;  // this option has no error reply: the connection ends
            std::string out;
            nbd::putBe64(out, disc->sizeBytes());
            nbd::putBe16(out, kTransmissionFlags);
            if (!m_noZeroes) out.append(124, '\0');
            return sendText(m_fd, out) ? disc : nullptr;
        }
        case nbd::OPT_ABORT:
            sendText(m_fd, nbd::optionReply(option->option, nbd::REP_ACK));
            return nullptr;
        case nbd::OPT_LIST:
            if (!answerList(data)) return nullptr;
            break;
        case nbd::OPT_INFO:
        case nbd::OPT_GO: {
            std::shared_ptr<Disc> chosen;
            if (!answerInfo(option->option, data, &chosen)) return nullptr;
            if (chosen && option->option == nbd::OPT_GO) return chosen;
            break;
        }
        default:
            if (!sendText(m_fd, nbd::optionReply(option->option, nbd::REP_ERR_UNSUP))) return nullptr;
        }
    }
    return nullptr;
}

bool Session::answerList(const std::string& data) {
    if (!data.empty()) return sendText(m_fd, nbd::optionReply(nbd::OPT_LIST, nbd::REP_ERR_INVALID));
    for (std::size_t i = 0; i < m_drives.drives().size(); ++i) {
        const auto disc = m_drives.disc(i);
        const std::string description = disc ? disc->path().string() : "no disc";
        if (!sendText(m_fd, nbd::optionReply(nbd::OPT_LIST, nbd::REP_SERVER,
                                             nbd::serverEntry(std::string(1, m_drives.letter(i)), description))))
            return false;
    }
    return sendText(m_fd, nbd::optionReply(nbd::OPT_LIST, nbd::REP_ACK));
}

// Answers INFO or GO; *chosen is the disc when the export is ready.
bool Session::answerInfo(std::uint32_t option, const std::string& data, std::shared_ptr<Disc>* chosen) {
    auto go = nbd::parseGo(data);
    if (!go) return sendText(m_fd, nbd::optionReply(option, nbd::REP_ERR_INVALID, "malformed export request"));
    const int index = exportIndex(m_drives, go->name);
    if (index < 0)
        return sendText(m_fd, nbd::optionReply(option, nbd::REP_ERR_UNKNOWN, "no virtual drive \"" + go->name + "\""));
    const char letter = m_drives.letter(static_cast<std::size_t>(index));
    auto disc = m_drives.disc(static_cast<std::size_t>(index));
    if (!disc)
        return sendText(m_fd, nbd::optionReply(option, nbd::REP_ERR_UNKNOWN,
                                               "drive " + std::string(1, letter) + ": holds no disc"));
    std::string out = nbd::optionReply(option, nbd::REP_INFO, nbd::infoExport(disc->sizeBytes(), kTransmissionFlags));
    for (std::uint16_t info : go->infos) {
        if (info == nbd::INFO_NAME)
            out += nbd::optionReply(option, nbd::REP_INFO, nbd::infoText(nbd::INFO_NAME, std::string(1, letter)));
        else if (info == nbd::INFO_DESCRIPTION)
            out += nbd::optionReply(option, nbd::REP_INFO, nbd::infoText(nbd::INFO_DESCRIPTION, disc->path().string()));
        else if (info == nbd::INFO_BLOCK_SIZE)
            out += nbd::optionReply(option, nbd::REP_INFO, nbd::infoBlockSize(1, kSectorSize, nbd::kMaxPayload));
    }
    out += nbd::optionReply(option, nbd::REP_ACK);
    *chosen = disc;
    return sendText(m_fd, out);
}

bool Session::reply(std::uint32_t error, std::uint64_t cookie, const std::uint8_t* data, std::size_t n) {
    const std::string head = nbd::simpleReply(error, cookie);
    std::lock_guard lock(m_sendMutex);
    return sendAll(m_fd, head.data(), head.size(), data, error ? 0 : n);
}

void Session::transmit(const std::shared_ptr<Disc>& disc) {
    for (;;) {
        std::string head;
        if (!readString(m_fd, head, 28)) return;
        auto r = nbd::parseRequest(head);
        if (!r) return;  // not a request: the stream cannot be trusted any more
        switch (r->type) {
        case nbd::CMD_READ:
            if ((r->flags & ~nbd::CMD_FLAG_FUA) || r->length > nbd::kMaxPayload || r->offset > disc->sizeBytes() ||
                r->length > disc->sizeBytes() - r->offset) {
                if (!reply(nbd::ERR_EINVAL, r->cookie)) return;
            } else if (disc->ejected()) {
                if (!reply(nbd::ERR_EIO, r->cookie)) return;
            } else {
                startRead(disc, *r);
            }
            break;
        case nbd::CMD_WRITE: {
            std::string payload;
            if (r->length > nbd::kMaxPayload || !readString(m_fd, payload, r->length)) return;
            if (!reply(nbd::ERR_EPERM, r->cookie)) return;
            break;
        }
        case nbd::CMD_TRIM:
        case nbd::CMD_WRITE_ZEROES:
            if (!reply(nbd::ERR_EPERM, r->cookie)) return;
            break;
        case nbd::CMD_DISC:
            return;
        default:
            if (!reply(nbd::ERR_EINVAL, r->cookie)) return;
        }
    }
}

void Session::startRead(const std::shared_ptr<Disc>& disc, const nbd::Request& r) {
    {
        std::unique_lock lock(m_flightMutex);
        m_flightDone.wait(lock, [&] { return m_inFlight == 0 || m_inFlightBytes + r.length <= kInFlightBudget; });
        ++m_inFlight;
        m_inFlightBytes += r.length;
    }
    m_pool.post([this, disc, r] {
        // Each worker keeps its buffer: a fresh large allocation per read
        // costs more (page faults, zeroing) than the read itself.
        thread_local std::vector<std::uint8_t> buffer;
        if (buffer.size() > kKeptBuffer && r.length <= kKeptBuffer) std::vector<std::uint8_t>().swap(buffer);
        if (buffer.size() < r.length) buffer.resize(std::max<std::size_t>(r.length, kReadBufferMin));
        std::span<std::uint8_t> data(buffer.data(), r.length);
        std::uint32_t error = 0;
        if (auto st = disc->read(r.offset, data); !st) {
            if (!disc->ejected()) logLine("NBD read: " + st.message());
            error = nbd::ERR_EIO;
        } else if (disc->ejected()) {
            error = nbd::ERR_EIO;  // the disc changed while the read ran
        }
        if (!reply(error, r.cookie, data.data(), data.size())) ::shutdown(m_fd, SHUT_RDWR);
        std::lock_guard lock(m_flightMutex);
        --m_inFlight;
        m_inFlightBytes -= r.length;
        m_flightDone.notify_all();
    });
}

}  // namespace

void serveNbdClient(int fd, DriveTable& drives, WorkerPool& pool) {
    Session session(fd, drives, pool);
    session.run();
}

}  // namespace driver
