#pragma once
// One interface over our block codec and its peers, so every codec runs on
// exactly the same blocks in the same run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class Codec {
public:
    virtual ~Codec() = default;
    virtual std::string name() const = 0;
    // Compresses one block; returns the payload size, or a value >= n when
    // the block should be stored plain.
    virtual std::size_t compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) = 0;
    // Decodes a payload into exactly `n` bytes; false on failure.
    virtual bool decompress(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t n) = 0;
    virtual std::size_t bound(std::size_t n) const = 0;
};

std::unique_ptr<Codec> makeOurs();
std::vector<std::unique_ptr<Codec>> makePeers();

}  // namespace bench
