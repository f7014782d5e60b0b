// MPEG Layer-3: encoding through LAME, decoding through mpg123. The stream
// holds bare frames (no tag frame), as a WAV data chunk of this tag does.
#include <lame/lame.h>
#include <mpg123.h>

#include <algorithm>
#include <iterator>
#include <mutex>

#include "host/audio/codec.h"

namespace host::audio {
namespace {

class Mp3Encoder : public Encoder {
public:
    explicit Mp3Encoder(const WaveFormat& f)
        : m_channels(f.channels), m_rate(f.samplesPerSec), m_kbit(f.avgBytesPerSec * 8 / 1000) {}
    ~Mp3Encoder() override { close(); }

    bool open() {
        m_lame = lame_init();
        if (!m_lame) return false;
        lame_set_in_samplerate(m_lame, static_cast<int>(m_rate));
        lame_set_out_samplerate(m_lame, static_cast<int>(m_rate));
        lame_set_num_channels(m_lame, static_cast<int>(m_channels));
        lame_set_mode(m_lame, m_channels == 1 ? MONO : JOINT_STEREO);
        lame_set_brate(m_lame, static_cast<int>(m_kbit));
        lame_set_VBR(m_lame, vbr_off);
        lame_set_bWriteVbrTag(m_lame, 0);
        if (lame_init_params(m_lame) < 0) {
            close();
            return false;
        }
        return true;
    }

    bool encode(std::span<const std::int16_t> in, bool flush, std::vector<BYTE>& out) override {
        if (!m_lame && !open()) return false;
        const int frames = static_cast<int>(in.size() / m_channels);
        if (frames > 0) {
            const std::size_t at = out.size();
            out.resize(at + frames * 5 / 4 + 7200);
            short* pcm = const_cast<short*>(in.data());  // LAME does not write its input
            const int n =
                m_channels == 1
                    ? lame_encode_buffer(m_lame, pcm, nullptr, frames, out.data() + at,
                                         static_cast<int>(out.size() - at))
                    : lame_encode_buffer_interleaved(m_lame, pcm, frames, out.data() + at,
                                                     static_cast<int>(out.size() - at));
            if (n < 0) return false;
            out.resize(at + n);
            m_pending = true;
        }
        if (flush && m_pending) {
            const std::size_t at = out.size();
            out.resize(at + 7200);
            const int n = lame_encode_flush(m_lame, out.data() + at, 7200);
            if (n < 0) return false;
            out.resize(at + n);
            close();  // the next audio starts a fresh stream
        }
        return true;
    }
    bool hasPending() const override { return m_pending; }

private:
    void close() {
        if (m_lame) lame_close(m_lame);
        m_lame = nullptr;
        m_pending = false;
    }
    lame_t m_lame = nullptr;
    unsigned m_channels;
    DWORD m_rate;
    DWORD m_kbit;
    bool m_pending = false;
};

// A stream of bare frames carries no tag that states its delay: the frames
// decode to LAME's encoder delay (576 samples) and the decoder's own (529)
// of silence before the audio, 25 ms at 44.1 kHz and 138 ms at 8 kHz. Both
// are fixed, so the decoder drops them; a stream entered mid-way (a player's
// start position) is shifted by the same amount.
constexpr std::size_t kStreamDelayFrames = 576 + 529;

class Mp3Decoder : public Decoder {
public:
    explicit Mp3Decoder(const WaveFormat& f)
        : m_channels(f.channels), m_rate(f.samplesPerSec), m_skip(kStreamDelayFrames * f.channels) {}
    ~Mp3Decoder() override {
        if (m_handle) mpg123_delete(m_handle);
    }

    bool open() {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        m_handle = mpg123_new(nullptr, nullptr);
        if (!m_handle) return false;
        mpg123_param(m_handle, MPG123_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(m_handle);
        // The stream's own rate and channels, so no hidden conversion happens here.
        if (mpg123_format(m_handle, static_cast<long>(m_rate),
                          m_channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
        return mpg123_open_feed(m_handle) == MPG123_OK;
    }

    std::size_t blockBytes() const override { return 1; }

    bool decode(std::span<const BYTE> in, bool, Samples& out) override {
        if (!in.empty() && mpg123_feed(m_handle, in.data(), in.size()) != MPG123_OK) return false;
        for (;;) {
            unsigned char buffer[16384];
            std::size_t done = 0;
            const int rc = mpg123_read(m_handle, buffer, sizeof buffer, &done);
            const std::size_t skipped = std::min(m_skip, done / 2);
            m_skip -= skipped;
            const std::size_t at = out.size();
            out.resize(at + done / 2 - skipped);
            for (std::size_t i = skipped; i < done / 2; ++i)
                out[at + i - skipped] = static_cast<std::int16_t>(loadLe16(buffer + 2 * i));
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return true;
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(m_handle, &rate, &channels, &encoding);
                if (channels != static_cast<int>(m_channels)) return false;
                continue;
            }
            if (rc != MPG123_OK) return false;
        }
    }

private:
    mpg123_handle* m_handle = nullptr;
    unsigned m_channels;
    DWORD m_rate;
    std::size_t m_skip;  // samples of the stream's delay still to drop
};

}  // namespace

std::unique_ptr<Decoder> makeMp3Decoder(const WaveFormat& f) {
    auto codec = std::make_unique<Mp3Decoder>(f);
    return codec->open() ? std::move(codec) : nullptr;
}

std::unique_ptr<Encoder> makeMp3Encoder(const WaveFormat& f) {
    // Only the bit rates the MPEG version defines; LAME would quietly pick another.
    static constexpr int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    const bool mpeg1 = f.samplesPerSec >= 32000;
    const DWORD kbit = f.avgBytesPerSec * 8 / 1000;
    if (kbit * 1000 / 8 != f.avgBytesPerSec) return nullptr;
    const auto& rates = mpeg1 ? kMpeg1 : kMpeg2;
    if (std::find(std::begin(rates), std::end(rates), static_cast<int>(kbit)) == std::end(rates))
        return nullptr;
    auto codec = std::make_unique<Mp3Encoder>(f);
    return codec->open() ? std::move(codec) : nullptr;
}

}  // namespace host::audio
