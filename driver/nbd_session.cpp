#include "driver/nbd_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "driver/log.h"
#include "driver/nbd_output.h"
#include "driver/nbd_protocol.h"
#include "driver/nbd_tls.h"
#include "driver/reply_budget.h"

namespace driver {

namespace {

constexpr std::uint16_t kTransmissionFlags = nbd::TFLAG_HAS_FLAGS | nbd::TFLAG_READ_ONLY | nbd::TFLAG_CAN_MULTI_CONN;
// Read bytes queued per connection: what nbdcopy keeps in flight (64 reads of
// 256 KiB); more only makes the service decode, and hold, what a client that
// stopped reading will never take.
constexpr std::size_t kInFlightBudget = 16u << 20;
constexpr int kMaxOptions = 1000;                     // a client that never ends its handshake is dropped
constexpr std::size_t kReadBufferMin = 256 * 1024;
// Larger reads are decoded a piece at a time, each piece taking its turn in
// the worker pool, so one client's 32 MiB reads never hold a worker for long.
constexpr std::size_t kDecodePiece = 1u << 20;
constexpr std::size_t kDiscardPiece = 64 * 1024;  // a refused WRITE's payload is read and dropped in these

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Reads exactly `n` bytes before `deadline`.
bool readUntil(int fd, char* p, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::recv(fd, p, n, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

int exportIndex(const DriveTable& drives, const std::string& name) {
    if (name.empty()) return drives.drives().empty() ? -1 : 0;
    if (name.size() == 1 || (name.size() == 2 && name[1] == ':')) return drives.findLetter(name[0]);
    return -1;
}

class Session {
public:
    Session(int fd, DriveTable& drives, WorkerPool& pool, const host::ConnectionLimits& limits,
            NbdConnectionState& state, const NbdTlsPolicy& tls, const std::string& peer)
        : m_fd(fd), m_drives(drives), m_pool(pool), m_limits(limits), m_state(state), m_tls(tls), m_peer(peer),
          m_handshakeEnd(Clock::now() + limits.frameDeadline) {
        openOutput();
    }

    void run() {
        auto disc = handshake();
        if (disc && m_state.leaveNegotiation(NbdConnectionState::Established)) transmit(disc);
        std::unique_lock lock(m_flightMutex);
        m_flightDone.wait(lock, [this] { return m_inFlight == 0; });
    }

private:
    enum class Wait { Frame, Request };
    // Reads `n` bytes: the first within the frame deadline (handshake) or the
    // idle timeout (a request), the connection counting as idle meanwhile;
    // the rest within the frame deadline from the first byte.
    bool receive(void* buf, std::size_t n, Wait wait);
    bool receiveString(std::string& out, std::size_t n, Wait wait = Wait::Frame) {
        out.resize(n);
        return receive(out.data(), n, wait);
    }
    bool sendText(const std::string& s) { return m_output->send(s); }
    void openOutput() {
        m_output = std::make_unique<NbdOutput>(m_fd, m_limits.frameDeadline,
                                               [this](std::size_t bytes) { replySent(bytes); });
    }
    bool startTls(const std::string& data);
    bool tlsRequired(std::uint32_t option) const {
        return m_tls.mode == common::TlsMode::Require && !m_tunnel && option != nbd::OPT_STARTTLS &&
               option != nbd::OPT_ABORT;
    }
    void replySent(std::size_t accounted);
    // The frame deadline from now, but never past the end of the handshake
    // while it runs.
    Clock::time_point frameEnd() const {
        const auto end = Clock::now() + m_limits.frameDeadline;
        return m_state.phase.load() == NbdConnectionState::Negotiating ? std::min(end, m_handshakeEnd) : end;
    }
    // Reads and drops `n` bytes (a refused WRITE's payload).
    bool discard(std::size_t n);

    std::shared_ptr<Disc> handshake();
    bool answerInfo(std::uint32_t option, const std::string& data, std::shared_ptr<Disc>* chosen);
    bool answerList(const std::string& data);
    void transmit(const std::shared_ptr<Disc>& disc);
    void startRead(const std::shared_ptr<Disc>& disc, const nbd::Request& r);
    void decodeLarge(const std::shared_ptr<Disc>& disc, const nbd::Request& r,
                     const std::shared_ptr<std::vector<std::uint8_t>>& data, std::size_t done);
    void finishRead(std::uint32_t error, const nbd::Request& r, const std::uint8_t* data);
    bool reply(std::uint32_t error, std::uint64_t cookie, const std::uint8_t* data = nullptr, std::size_t n = 0,
               std::size_t accounted = 0);

    int m_fd;
    DriveTable& m_drives;
    WorkerPool& m_pool;
    host::ConnectionLimits m_limits;
    NbdConnectionState& m_state;
    const NbdTlsPolicy& m_tls;
    std::string m_peer;
    bool m_noZeroes = false;
    std::mutex m_flightMutex;
    std::condition_variable m_flightDone;
    std::size_t m_inFlight = 0;       // reads handed to workers and not yet replied to
    std::size_t m_pendingBytes = 0;   // bytes of read replies not yet sent
    const Clock::time_point m_handshakeEnd;  // a connection still negotiating then is closed
    std::unique_ptr<TlsTunnel> m_tunnel;  // after STARTTLS; m_fd is then its plain end
    std::unique_ptr<NbdOutput> m_output;  // last: flushed and stopped before the rest goes
};

bool Session::receive(void* buf, std::size_t n, Wait wait) {
    auto* p = static_cast<char*>(buf);
    const auto firstLimit = wait == Wait::Request ? m_limits.idleTimeout : m_limits.frameDeadline;
    auto deadline = wait == Wait::Request ? Clock::now() + firstLimit : frameEnd();
    for (;;) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready > 0) break;
        if (Clock::now() < deadline) continue;
        // Time is up unless replies are still going out, which is not idleness.
        std::lock_guard lock(m_flightMutex);
        if (wait != Wait::Request || (m_inFlight == 0 && m_pendingBytes == 0)) return false;
        deadline = Clock::now() + firstLimit;
    }
    return readUntil(m_fd, p, n, frameEnd());
}

bool Session::discard(std::size_t n) {
    char piece[kDiscardPiece];
    const auto deadline = frameEnd();
    while (n > 0) {
        const std::size_t take = std::min(n, sizeof piece);
        if (!readUntil(m_fd, piece, take, deadline)) return false;
        n -= take;
    }
    return true;
}

void Session::replySent(std::size_t accounted) {
    if (accounted == 0) return;
    ReplyBudget::shared().release(accounted);
    std::lock_guard lock(m_flightMutex);
    m_pendingBytes -= accounted;
    m_flightDone.notify_all();
}

std::shared_ptr<Disc> Session::handshake() {
    const std::string hello = nbd::greeting();
    unsigned char flagBytes[4];
    if (!sendText(hello) || !receive(flagBytes, 4, Wait::Frame)) return nullptr;
    const std::uint32_t clientFlags = nbd::loadBe32(flagBytes);
    if (clientFlags & ~(nbd::FLAG_C_FIXED_NEWSTYLE | nbd::FLAG_C_NO_ZEROES)) return nullptr;
    m_noZeroes = clientFlags & nbd::FLAG_C_NO_ZEROES;
    for (int i = 0; i < kMaxOptions; ++i) {
        std::string head, data;
        if (!receiveString(head, 16)) return nullptr;
        auto option = nbd::parseOptionHeader(head);
        if (!option || option->length > nbd::kMaxOptionLength || !readUntil(m_fd, (data.resize(option->length), data.data()), option->length, frameEnd())) return nullptr;
        if (tlsRequired(option->option)) {
            // NBD_OPT_EXPORT_NAME has no error reply: the connection ends.
            if (option->option == nbd::OPT_EXPORT_NAME ||
                !sendText(nbd::optionReply(option->option, nbd::REP_ERR_TLS_REQD, "TLS is required here; use STARTTLS")))
                return nullptr;
            continue;
        }
        switch (option->option) {
        case nbd::OPT_EXPORT_NAME: {
            const int index = exportIndex(m_drives, data);
            auto disc = index < 0 ? nullptr : m_drives.disc(static_cast<std::size_t>(index));
            if (!disc) return nullptr;  // this option has no error reply: the connection ends
            std::string out;
            nbd::putBe64(out, disc->sizeBytes());
            nbd::putBe16(out, kTransmissionFlags);
            if (!m_noZeroes) out.append(124, '\0');
            return sendText(out) ? disc : nullptr;
        }
        case nbd::OPT_ABORT:
            sendText(nbd::optionReply(option->option, nbd::REP_ACK));
            return nullptr;
        case nbd::OPT_LIST:
            if (!answerList(data)) return nullptr;
            break;
        case nbd::OPT_STARTTLS:
            if (!startTls(data)) return nullptr;
            break;
        case nbd::OPT_INFO:
        case nbd::OPT_GO: {
            std::shared_ptr<Disc> chosen;
            if (!answerInfo(option->option, data, &chosen)) return nullptr;
            if (chosen && option->option == nbd::OPT_GO) return chosen;
            break;
        }
        default:
            if (!sendText(nbd::optionReply(option->option, nbd::REP_ERR_UNSUP))) return nullptr;
        }
    }
    return nullptr;
}

// Answers STARTTLS; after an acknowledgement the handshake goes on inside TLS.
bool Session::startTls(const std::string& data) {
    if (m_tls.mode == common::TlsMode::Off) return sendText(nbd::optionReply(nbd::OPT_STARTTLS, nbd::REP_ERR_UNSUP));
    if (!data.empty() || m_tunnel)
        return sendText(nbd::optionReply(nbd::OPT_STARTTLS, nbd::REP_ERR_INVALID,
                                         m_tunnel ? "TLS is already running" : "STARTTLS carries no data"));
    if (!sendText(nbd::optionReply(nbd::OPT_STARTTLS, nbd::REP_ACK))) return false;
    m_output.reset();  // the acknowledgement leaves in plain text, before the TLS handshake
    std::string error;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_handshakeEnd - Clock::now());
    m_tunnel = TlsTunnel::open(m_fd, *m_tls.credentials, std::max(left, std::chrono::milliseconds(1)), &error);
    if (!m_tunnel) {
        logLine(m_peer.substr(0, m_peer.rfind(':')), "NBD over TLS: " + (m_peer.empty() ? "" : m_peer + ": ") + error);
        openOutput();  // for run()'s end; the connection is closed
        return false;
    }
    m_fd = m_tunnel->fd();
    openOutput();
    return true;
}

bool Session::answerList(const std::string& data) {
    if (!data.empty()) return sendText(nbd::optionReply(nbd::OPT_LIST, nbd::REP_ERR_INVALID));
    // Only exports that can be opened are listed: clients such as nbdinfo
    // --list open every listed export and give up on the first refusal, and
    // an empty drive refuses (like nbdkit and qemu-nbd, whose lists hold
    // only exports that open).
    for (std::size_t i = 0; i < m_drives.drives().size(); ++i) {
        const auto disc = m_drives.disc(i);
        if (!disc) continue;
        const std::string description = disc->path().string();
        if (!sendText(nbd::optionReply(nbd::OPT_LIST, nbd::REP_SERVER,
                                             nbd::serverEntry(std::string(1, m_drives.letter(i)), description))))
            return false;
    }
    return sendText(nbd::optionReply(nbd::OPT_LIST, nbd::REP_ACK));
}

// Answers INFO or GO; *chosen is the disc when the export is ready.
bool Session::answerInfo(std::uint32_t option, const std::string& data, std::shared_ptr<Disc>* chosen) {
    auto go = nbd::parseGo(data);
    if (!go) return sendText(nbd::optionReply(option, nbd::REP_ERR_INVALID, "malformed export request"));
    const int index = exportIndex(m_drives, go->name);
    if (index < 0)
        return sendText(nbd::optionReply(option, nbd::REP_ERR_UNKNOWN, "no virtual drive \"" + go->name + "\""));
    const char letter = m_drives.letter(static_cast<std::size_t>(index));
    auto disc = m_drives.disc(static_cast<std::size_t>(index));
    if (!disc)
        return sendText(nbd::optionReply(option, nbd::REP_ERR_UNKNOWN,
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
    return sendText(out);
}

bool Session::reply(std::uint32_t error, std::uint64_t cookie, const std::uint8_t* data, std::size_t n,
                    std::size_t accounted) {
    return m_output->send(nbd::simpleReply(error, cookie), data, error ? 0 : n, accounted);
}

void Session::transmit(const std::shared_ptr<Disc>& disc) {
    for (;;) {
        std::string head;
        if (!receiveString(head, 28, Wait::Request)) return;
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
        case nbd::CMD_WRITE:
            // The export is read-only: the payload is only read past, never held.
            if (r->length > nbd::kMaxPayload || !discard(r->length)) return;
            if (!reply(nbd::ERR_EPERM, r->cookie)) return;
            break;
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
    std::size_t held;
    {
        std::unique_lock lock(m_flightMutex);
        // Replies not yet sent count too: a client that does not read stops being served.
        m_flightDone.wait(lock, [&] { return m_pendingBytes == 0 || m_pendingBytes + r.length <= kInFlightBudget; });
        held = m_pendingBytes;
        ++m_inFlight;
    }
    // Then the share of the whole service; a connection that broke meanwhile gives up.
    if (!ReplyBudget::shared().acquire(r.length, held, [this] { return m_output->broken(); })) {
        finishRead(nbd::ERR_EIO, nbd::Request{r.flags, r.type, r.cookie, r.offset, 0}, nullptr);
        return;
    }
    {
        std::lock_guard lock(m_flightMutex);
        m_pendingBytes += r.length;
    }
    if (r.length <= kDecodePiece) {
        m_pool.post(this, [this, disc, r] {
            // Each worker keeps its buffer: a fresh allocation per small read
            // costs more (page faults, zeroing) than the read itself.
            thread_local std::vector<std::uint8_t> buffer;
            if (buffer.size() < r.length) buffer.resize(std::max<std::size_t>(r.length, kReadBufferMin));
            std::uint32_t error = 0;
            if (m_output->broken()) {
                error = nbd::ERR_EIO;  // the client is gone or stalled: no decoding for nobody
            } else if (auto st = disc->read(r.offset, std::span(buffer.data(), r.length)); !st) {
                if (!disc->ejected()) logLine("NBD read: " + st.message());
                error = nbd::ERR_EIO;
            } else if (disc->ejected()) {
                error = nbd::ERR_EIO;  // the disc changed while the read ran
            }
            finishRead(error, r, buffer.data());
        });
        return;
    }
    // A large read: one piece per turn, into a buffer of its own (counted in the budget).
    decodeLarge(disc, r, std::make_shared<std::vector<std::uint8_t>>(r.length), 0);
}

void Session::decodeLarge(const std::shared_ptr<Disc>& disc, const nbd::Request& r,
                          const std::shared_ptr<std::vector<std::uint8_t>>& data, std::size_t done) {
    m_pool.post(this, [this, disc, r, data, done] {
        const std::size_t piece = std::min<std::size_t>(kDecodePiece, r.length - done);
        std::uint32_t error = 0;
        if (m_output->broken()) {
            error = nbd::ERR_EIO;
        } else if (auto st = disc->read(r.offset + done, std::span(data->data() + done, piece)); !st) {
            if (!disc->ejected()) logLine("NBD read: " + st.message());
            error = nbd::ERR_EIO;
        } else if (done + piece < r.length) {
            decodeLarge(disc, r, data, done + piece);
            return;
        } else if (disc->ejected()) {
            error = nbd::ERR_EIO;  // the disc changed while the read ran
        }
        finishRead(error, r, data->data());
    });
}

void Session::finishRead(std::uint32_t error, const nbd::Request& r, const std::uint8_t* data) {
    if (!reply(error, r.cookie, data, r.length, r.length)) ::shutdown(m_fd, SHUT_RDWR);
    std::lock_guard lock(m_flightMutex);
    --m_inFlight;
    m_flightDone.notify_all();
}

}  // namespace

void serveNbdClient(int fd, DriveTable& drives, WorkerPool& pool, const host::ConnectionLimits& limits,
                    NbdConnectionState& state, const NbdTlsPolicy& tls, const std::string& peer) {
    Session session(fd, drives, pool, limits, state, tls, peer);
    session.run();
}

void refuseNbdClient(int fd, const host::ConnectionLimits& limits, const std::string& reason) {
    const auto deadline = Clock::now() + limits.frameDeadline;
    const std::string hello = nbd::greeting();
    char flags[4], head[16];
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(hello.size()) ||
        !readUntil(fd, flags, 4, deadline) || !readUntil(fd, head, 16, deadline))
        return;
    auto option = nbd::parseOptionHeader(std::string(head, 16));
    if (!option || option->option == nbd::OPT_EXPORT_NAME) return;  // that option has no error reply
    const std::string answer = nbd::optionReply(option->option, nbd::REP_ERR_POLICY, reason);
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace driver
