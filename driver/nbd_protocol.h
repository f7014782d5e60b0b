#pragma once
// The NBD wire protocol as the drive service speaks it: the fixed newstyle
// handshake and simple replies, read-only. All fields are big-endian. Every
// parser checks lengths and magic numbers before it yields a value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver::nbd {

inline constexpr std::uint64_t kInitMagic = 0x4E42444D41474943ull;      // "NBDMAGIC"
inline constexpr std::uint64_t kOptionMagic = 0x49484156454F5054ull;    // "IHAVEOPT"
inline constexpr std::uint64_t kReplyMagic = 0x0003E889045565A9ull;     // option replies
inline constexpr std::uint32_t kRequestMagic = 0x25609513;
inline constexpr std::uint32_t kSimpleReplyMagic = 0x67446698;

inline constexpr std::uint16_t FLAG_FIXED_NEWSTYLE = 1 << 0;
inline constexpr std::uint16_t FLAG_NO_ZEROES = 1 << 1;
inline constexpr std::uint32_t FLAG_C_FIXED_NEWSTYLE = 1 << 0;
inline constexpr std::uint32_t FLAG_C_NO_ZEROES = 1 << 1;

inline constexpr std::uint32_t OPT_EXPORT_NAME = 1;
inline constexpr std::uint32_t OPT_ABORT = 2;
inline constexpr std::uint32_t OPT_LIST = 3;
inline constexpr std::uint32_t OPT_STARTTLS = 5;
inline constexpr std::uint32_t OPT_INFO = 6;
inline constexpr std::uint32_t OPT_GO = 7;

inline constexpr std::uint32_t REP_ACK = 1;
inline constexpr std::uint32_t REP_SERVER = 2;
inline constexpr std::uint32_t REP_INFO = 3;
inline constexpr std::uint32_t REP_ERR_UNSUP = 0x80000001;
inline constexpr std::uint32_t REP_ERR_POLICY = 0x80000002;
inline constexpr std::uint32_t REP_ERR_INVALID = 0x80000003;
inline constexpr std::uint32_t REP_ERR_TLS_REQD = 0x80000005;
inline constexpr std::uint32_t REP_ERR_UNKNOWN = 0x80000006;

inline constexpr std::uint16_t INFO_EXPORT = 0;
inline constexpr std::uint16_t INFO_NAME = 1;
inline constexpr std::uint16_t INFO_DESCRIPTION = 2;
inline constexpr std::uint16_t INFO_BLOCK_SIZE = 3;

inline constexpr std::uint16_t TFLAG_HAS_FLAGS = 1 << 0;
inline constexpr std::uint16_t TFLAG_READ_ONLY = 1 << 1;
inline constexpr std::uint16_t TFLAG_CAN_MULTI_CONN = 1 << 8;

inline constexpr std::uint16_t CMD_READ = 0;
inline constexpr std::uint16_t CMD_WRITE = 1;
inline constexpr std::uint16_t CMD_DISC = 2;
inline constexpr std::uint16_t CMD_TRIM = 4;
inline constexpr std::uint16_t CMD_WRITE_ZEROES = 6;
inline constexpr std::uint16_t CMD_FLAG_FUA = 1 << 0;

inline constexpr std::uint32_t ERR_EPERM = 1;
inline constexpr std::uint32_t ERR_EIO = 5;
inline constexpr std::uint32_t ERR_EINVAL = 22;

inline constexpr std::size_t kMaxNameLength = 4096;
inline constexpr std::uint32_t kMaxOptionLength = 64 * 1024;
inline constexpr std::uint32_t kMaxPayload = 32 * 1024 * 1024;  // largest read or write a request may carry

void putBe16(std::string& out, std::uint16_t v);
void putBe32(std::string& out, std::uint32_t v);
void putBe64(std::string& out, std::uint64_t v);
std::uint16_t loadBe16(const unsigned char* p);
std::uint32_t loadBe32(const unsigned char* p);
std::uint64_t loadBe64(const unsigned char* p);

// The server's first 18 bytes.
std::string greeting();

// An option header (16 bytes): nullopt when the magic is wrong.
struct OptionHeader {
    std::uint32_t option = 0;
    std::uint32_t length = 0;
};
std::optional<OptionHeader> parseOptionHeader(std::string_view bytes16);

// The data of NBD_OPT_INFO / NBD_OPT_GO: nullopt when its lengths disagree
// with its size or the name is too long.
struct GoRequest {
    std::string name;
    std::vector<std::uint16_t> infos;
};
std::optional<GoRequest> parseGo(std::string_view data);

std::string optionReply(std::uint32_t option, std::uint32_t type, std::string_view data = {});
std::string infoExport(std::uint64_t size, std::uint16_t flags);
std::string infoText(std::uint16_t type, std::string_view text);  // INFO_NAME / INFO_DESCRIPTION
std::string infoBlockSize(std::uint32_t minimum, std::uint32_t preferred, std::uint32_t maximum);
std::string serverEntry(std::string_view name, std::string_view description);

// A transmission request (28 bytes): nullopt when the magic is wrong.
struct Request {
    std::uint16_t flags = 0, type = 0;
    std::uint64_t cookie = 0, offset = 0;
    std::uint32_t length = 0;
};
std::optional<Request> parseRequest(std::string_view bytes28);
std::string encodeRequest(const Request& request);
std::string simpleReply(std::uint32_t error, std::uint64_t cookie);

}  // namespace driver::nbd
