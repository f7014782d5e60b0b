// GSM 6.10 through libgsm in the WAV49 layout: two 160-sample frames packed
// into one 65-byte block (the first frame in 32.5 bytes).
#include <gsm.h>

#include "host/audio/codec.h"

namespace host::audio {
namespace {

// Owns one libgsm state and switches on WAV49 at creation, so frames use the paired 65-byte
// layout. Copying is deleted because two copies would destroy the same state.
struct GsmHandle {
    gsm handle = nullptr;
    GsmHandle() : handle(gsm_create()) {
        int one = 1;
        if (handle) gsm_option(handle, GSM_OPT_WAV49, &one);
    }
    ~GsmHandle() {
        if (handle) gsm_destroy(handle);
    }
    GsmHandle(const GsmHandle&) = delete;
    GsmHandle& operator=(const GsmHandle&) = delete;
};

class GsmDecoder : public BlockDecoder {
public:
    GsmDecoder() : BlockDecoder(65) {}
    bool valid() const { return m_gsm.handle != nullptr; }

protected:
    bool decodeBlock(const BYTE* in, std::size_t size, Samples& out) override {
        // A short final block produces no samples and no error.
        if (size < 65) return true;  // a cut block cannot be decoded
        gsm_byte frame[65];
        std::copy(in, in + 65, frame);
        const std::size_t at = out.size();
        out.resize(at + 320);
        // The second frame is read from byte 33 here but written at byte 32 by the encoder. libgsm
        // keeps which half of the pair comes next in its own state, so both calls must stay in
        // this order on one handle.
        if (gsm_decode(m_gsm.handle, frame, out.data() + at) < 0 ||
            gsm_decode(m_gsm.handle, frame + 33, out.data() + at + 160) < 0)
            return false;
        return true;
    }

private:
    GsmHandle m_gsm;
};

class GsmEncoder : public BlockEncoder {
public:
    // Each block takes 320 mono frames and yields 65 bytes.
    GsmEncoder() : BlockEncoder(320, 65, 1) {}
    bool valid() const { return m_gsm.handle != nullptr; }

protected:
    void encodeBlock(const std::int16_t* frames, BYTE* out) override {
        gsm_signal signal[320];
        std::copy(frames, frames + 320, signal);
        gsm_encode(m_gsm.handle, signal, out);
        gsm_encode(m_gsm.handle, signal + 160, out + 32);
    }

private:
    GsmHandle m_gsm;
};

// valid() is false when gsm_create failed; the factories then return null rather than a codec
// without a state.
template <typename T>
std::unique_ptr<T> validOrNull(std::unique_ptr<T> codec) {
    return codec->valid() ? std::move(codec) : nullptr;
}

}  // namespace

std::unique_ptr<Decoder> makeGsmDecoder(const WaveFormat&) {
    return validOrNull(std::make_unique<GsmDecoder>());
}
std::unique_ptr<Encoder> makeGsmEncoder(const WaveFormat&) {
    return validOrNull(std::make_unique<GsmEncoder>());
}

}  // namespace host::audio
