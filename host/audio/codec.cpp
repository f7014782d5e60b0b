/*
 * Builds the decoder or encoder for a wave format and holds the block logic shared by the block
 * codecs. Both factories check the format with servedLayout before dispatching on its tag, so each
 * per-codec factory only sees fields the catalog accepted. BlockEncoder gathers interleaved
 * samples in m_pending until a whole block exists, then hands each block to the subclass's
 * encodeBlock. BlockDecoder slices its input into blockBytes pieces for decodeBlock.
 */
#include "host/audio/codec.h"

#include <algorithm>

#include "host/audio/format_catalog.h"

namespace host::audio {

std::unique_ptr<Decoder> makeDecoder(const WaveFormat& format) {
    if (!servedLayout(format)) return nullptr;
    switch (format.formatTag) {
        case WAVE_FORMAT_PCM: return makePcmDecoder(format);
        case WAVE_FORMAT_ADPCM: return makeMsAdpcmDecoder(format);
        // A-law and µ-law share one factory. Any tag not listed here yields null, as does a layout
        // that servedLayout rejects.
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW: return makeG711Decoder(format);
        case WAVE_FORMAT_IMA_ADPCM: return makeImaAdpcmDecoder(format);
        case WAVE_FORMAT_GSM610: return makeGsmDecoder(format);
        case WAVE_FORMAT_MPEGLAYER3: return makeMp3Decoder(format);
        default: return nullptr;
    }
}

std::unique_ptr<Encoder> makeEncoder(const WaveFormat& format) {
    if (!servedLayout(format)) return nullptr;
    switch (format.formatTag) {
        case WAVE_FORMAT_PCM: return makePcmEncoder(format);
        case WAVE_FORMAT_ADPCM: return makeMsAdpcmEncoder(format);
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW: return makeG711Encoder(format);
        case WAVE_FORMAT_IMA_ADPCM: return makeImaAdpcmEncoder(format);
        case WAVE_FORMAT_GSM610: return makeGsmEncoder(format);
        case WAVE_FORMAT_MPEGLAYER3: return makeMp3Encoder(format);
        default: return nullptr;
    }
}

BlockEncoder::BlockEncoder(std::size_t framesPerBlock, std::size_t bytesPerBlock,
                           unsigned channels)
    : m_framesPerBlock(framesPerBlock), m_bytesPerBlock(bytesPerBlock), m_channels(channels) {}

bool BlockEncoder::encode(std::span<const std::int16_t> in, bool flush, std::vector<BYTE>& out) {
    // A block is counted in interleaved samples, not frames. With 1017 frames per block in stereo,
    // one block is 2034 values.
    const std::size_t blockSamples = m_framesPerBlock * m_channels;
    auto emit = [&](const std::int16_t* block) {
        const std::size_t at = out.size();
        out.resize(at + m_bytesPerBlock);
        encodeBlock(block, out.data() + at);
    };
    std::size_t pos = 0;
    if (!m_pending.empty()) {
        // A partial block is topped up first so that sample order is kept. For example, with 1000
        // of 1017 samples pending and 3000 new ones, this takes 17, emits that block and leaves
        // pos at 17.
        const std::size_t take = std::min(blockSamples - m_pending.size(), in.size());
        m_pending.insert(m_pending.end(), in.begin(), in.begin() + take);
        pos = take;
        if (m_pending.size() == blockSamples) {
            emit(m_pending.data());
            m_pending.clear();
        }
    }
    // Whole blocks straight from the input, without copying.
    for (; m_pending.empty() && in.size() - pos >= blockSamples; pos += blockSamples)
        emit(in.data() + pos);
    // The direct loop is skipped while m_pending is still partial, so input that could not fill it
    // lands here. In the example, blocks are emitted straight from positions 17 and 1034, and the
    // last 949 samples wait here for the next call.
    m_pending.insert(m_pending.end(), in.begin() + pos, in.end());
    if (flush && !m_pending.empty()) {
        // The padding uses zero samples, so a flushed stream ends in silence. Clearing afterwards
        // makes hasPending false and starts the next call afresh.
        m_pending.resize(blockSamples, 0);
        emit(m_pending.data());
        m_pending.clear();
    }
    return true;
}

// The first block that fails stops decoding with false, but samples from earlier blocks stay
// appended to out. Without end, bytes past the last whole block are neither decoded nor reported.
// With end, they go to decodeBlock as one short final block.
bool BlockDecoder::decode(std::span<const BYTE> in, bool end, Samples& out) {
    std::size_t pos = 0;
    for (; in.size() - pos >= m_bytesPerBlock; pos += m_bytesPerBlock)
        if (!decodeBlock(in.data() + pos, m_bytesPerBlock, out)) return false;
    if (end && pos < in.size()) return decodeBlock(in.data() + pos, in.size() - pos, out);
    return true;
}

}  // namespace host::audio
