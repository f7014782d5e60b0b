// Our codec and the peers behind the benchmark's codec interface.

#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include "bench/container/codecs.h"
#include "container/compressor.h"
#include "container/decoder.h"

namespace bench {

namespace {

// Keeps one compression work area per instance and reuses it for every block.
class Ours : public Codec {
public:
    std::string name() const override { return "ours"; }
    std::size_t compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) override {
        return container::compressBlock({out, cap}, {in, n}, m_work);
    }
    bool decompress(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t n) override {
        // Succeeds only when exactly `n` bytes come out; negative or short results fail.
        return container::decompressBlock(in, len, out, n) == static_cast<int>(n);
    }
    std::size_t bound(std::size_t n) const override { return container::compressBound(n); }

private:
    container::CompressWorkArea m_work;
};

class Lz4 : public Codec {
public:
    std::string name() const override { return "lz4"; }
    std::size_t compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) override {
        const int r = LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                           static_cast<int>(n), static_cast<int>(cap));
        // `LZ4_compress_default` returns 0 when the output does not fit. Mapping that to `n` marks
        // the block as stored plain.
        return r > 0 ? static_cast<std::size_t>(r) : n;
    }
    bool decompress(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t n) override {
        return LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                   static_cast<int>(len), static_cast<int>(n)) == static_cast<int>(n);
    }
    std::size_t bound(std::size_t n) const override { return LZ4_compressBound(static_cast<int>(n)); }
};

class Zlib1 : public Codec {
public:
    std::string name() const override { return "zlib-1"; }
    std::size_t compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) override {
        uLongf len = cap;
        // Level 1. On success `len` holds the compressed size; any error marks the block as plain.
        return compress2(out, &len, in, n, 1) == Z_OK ? len : n;
    }
    bool decompress(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t n) override {
        uLongf outLen = n;
        // `uncompress` sets `outLen` to the decoded size, which must equal the block size exactly.
        return uncompress(out, &outLen, in, len) == Z_OK && outLen == n;
    }
    std::size_t bound(std::size_t n) const override { return ::compressBound(n); }
};

class Zstd1 : public Codec {
public:
    // The contexts are created once and reused for every block, then freed in the destructor.
    Zstd1() : m_c(ZSTD_createCCtx()), m_d(ZSTD_createDCtx()) {}
    ~Zstd1() override {
        ZSTD_freeCCtx(m_c);
        ZSTD_freeDCtx(m_d);
    }
    std::string name() const override { return "zstd-1"; }
    std::size_t compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) override {
        const std::size_t r = ZSTD_compressCCtx(m_c, out, cap, in, n, 1);
        // zstd reports errors as special `size_t` values, which `ZSTD_isError` recognizes.
        return ZSTD_isError(r) ? n : r;
    }
    bool decompress(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t n) override {
        // An error code is a `size_t` value other than `n`, so it fails this comparison.
        return ZSTD_decompressDCtx(m_d, out, n, in, len) == n;
    }
    std::size_t bound(std::size_t n) const override { return ZSTD_compressBound(n); }

private:
    ZSTD_CCtx* m_c;
    ZSTD_DCtx* m_d;
};

}  // namespace

std::unique_ptr<Codec> makeOurs() { return std::make_unique<Ours>(); }

// Each call makes fresh instances, in the order lz4, zlib-1, zstd-1. The benchmark looks codecs up
// by these names.
std::vector<std::unique_ptr<Codec>> makePeers() {
    std::vector<std::unique_ptr<Codec>> peers;
    peers.push_back(std::make_unique<Lz4>());
    peers.push_back(std::make_unique<Zlib1>());
    peers.push_back(std::make_unique<Zstd1>());
    return peers;
}

}  // namespace bench
