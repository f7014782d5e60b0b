#pragma once
// The codecs behind a conversion stream. Every stream runs through 16-bit
// interleaved samples: a decoder turns the source bytes into samples at the
// source's rate and channels, a sample stage maps channels and rate, and an
// encoder turns samples into the destination's bytes. PCM is a codec like any
// other, so every pair of served formats converts through the same path.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/audio/wave_format.h"

namespace host::audio {

using Samples = std::vector<std::int16_t>;

class Decoder {
public:
    virtual ~Decoder() = default;
    // Bytes the decoder takes at a time (block align; 1 for MPEG Layer-3).
    virtual std::size_t blockBytes() const = 0;
    // Decodes `in` (whole blocks, or with `end` also a last partial block)
    // and appends the samples to `out`. False on data it cannot decode.
    virtual bool decode(std::span<const BYTE> in, bool end, Samples& out) = 0;
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // Takes all of `in` (interleaved frames) and appends every complete block
    // to `out`; a partial block waits for more samples. `flush`: samples
    // still waiting are completed with silence into a last block, and any
    // encoder delay is emptied; the encoder then starts afresh.
    // False when the codec library fails.
    virtual bool encode(std::span<const std::int16_t> in, bool flush, std::vector<BYTE>& out) = 0;
    // True while a flush would produce bytes.
    virtual bool hasPending() const = 0;
};

// A decoder / encoder for a served format (see servedLayout); null when the
// format is not served or its codec library refuses it.
std::unique_ptr<Decoder> makeDecoder(const WaveFormat& format);
std::unique_ptr<Encoder> makeEncoder(const WaveFormat& format);

// Codec factories, one per source file.
std::unique_ptr<Decoder> makePcmDecoder(const WaveFormat& format);
std::unique_ptr<Encoder> makePcmEncoder(const WaveFormat& format);
std::unique_ptr<Decoder> makeG711Decoder(const WaveFormat& format);
std::unique_ptr<Encoder> makeG711Encoder(const WaveFormat& format);
std::unique_ptr<Decoder> makeImaAdpcmDecoder(const WaveFormat& format);
std::unique_ptr<Encoder> makeImaAdpcmEncoder(const WaveFormat& format);
std::unique_ptr<Decoder> makeMsAdpcmDecoder(const WaveFormat& format);
std::unique_ptr<Encoder> makeMsAdpcmEncoder(const WaveFormat& format);
std::unique_ptr<Decoder> makeGsmDecoder(const WaveFormat& format);
std::unique_ptr<Encoder> makeGsmEncoder(const WaveFormat& format);
std::unique_ptr<Decoder> makeMp3Decoder(const WaveFormat& format);
std::unique_ptr<Encoder> makeMp3Encoder(const WaveFormat& format);

// Shared shape of the block codecs: samples gather until a block is full.
class BlockEncoder : public Encoder {
public:
    BlockEncoder(std::size_t framesPerBlock, std::size_t bytesPerBlock, unsigned channels);
    bool encode(std::span<const std::int16_t> in, bool flush, std::vector<BYTE>& out) override;
    bool hasPending() const override { return !m_pending.empty(); }

protected:
    // Encodes one block of framesPerBlock frames into bytesPerBlock bytes.
    virtual void encodeBlock(const std::int16_t* frames, BYTE* out) = 0;
    unsigned channels() const { return m_channels; }

private:
    std::size_t m_framesPerBlock;
    std::size_t m_bytesPerBlock;
    unsigned m_channels;
    Samples m_pending;
};

class BlockDecoder : public Decoder {
public:
    explicit BlockDecoder(std::size_t bytesPerBlock) : m_bytesPerBlock(bytesPerBlock) {}
    std::size_t blockBytes() const override { return m_bytesPerBlock; }
    bool decode(std::span<const BYTE> in, bool end, Samples& out) override;

protected:
    // Decodes one block of `size` bytes (size < bytesPerBlock only for a
    // last partial block) and appends its frames.
    virtual bool decodeBlock(const BYTE* in, std::size_t size, Samples& out) = 0;

private:
    std::size_t m_bytesPerBlock;
};

}  // namespace host::audio
