// Conversion streams: decoder → sample stage → encoder, with the
// stream-header rules described in acm.h.
#include <algorithm>

#include "host/audio/acm.h"
#include "host/audio/codec.h"
#include "host/audio/format_catalog.h"
#include "host/audio/sample_stage.h"

namespace host::audio {

// Holds one conversion: the two formats and their block layouts, the three stages, and scratch
// sample buffers that are reused on every call.
struct AcmStream {
    WaveFormat source;
    WaveFormat destination;
    BlockLayout sourceLayout;
    BlockLayout destinationLayout;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<SampleStage> stage;
    std::unique_ptr<Encoder> encoder;
    Samples decoded;
    Samples mapped;
    // Grows by each call's encoded output and loses its consumed front only on the next call, so
    // bytes that did not fit the destination are kept.
    std::vector<BYTE> waiting;  // encoded bytes not yet handed out
    std::size_t waitingPos = 0;
    // Counts prepared headers; closing is refused while it is above 0.
    int preparedHeaders = 0;
};

namespace {

// Frames a resampler may deliver beyond the proportional share in one call.
constexpr std::uint64_t kResampleSlack = 64;

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Destination blocks held beyond the proportional share: a partial block
// waiting in the encoder, and for frames of varying size one more frame.
std::uint64_t spareBlocks(const BlockLayout& layout) {
    // For example, IMA ADPCM with 2041 frames per block holds 1 spare block, and one-frame PCM
    // blocks hold none.
    return (layout.framesPerBlock > 1 ? 1 : 0) + (layout.variable ? 1 : 0);
}

std::uint64_t variableBytesPerSec(const WaveFormat& f) {
    // With no average rate given, 1000 bytes per second is assumed, which keeps the divisions
    // below from dividing by zero.
    return f.avgBytesPerSec ? f.avgBytesPerSec : 1000;
}

// Estimates from above: whole source blocks become frames, are scaled to the destination rate with
// slack when resampling, then rounded up to whole destination blocks plus spares; e.g. CD audio
// 32768 bytes is 8192 frames, which to IMA stereo at 2041 frames per block is 5 blocks plus 1
// spare, 12288 bytes.
std::uint64_t sourceToDestination(const AcmStream& s, std::uint64_t bytes) {
    const BlockLayout& in = s.sourceLayout;
    const BlockLayout& out = s.destinationLayout;
    const std::uint64_t frames =
        in.variable ? bytes * s.source.samplesPerSec / variableBytesPerSec(s.source) +
                          in.framesPerBlock
                    : ceilDiv(bytes, in.bytesPerBlock) * in.framesPerBlock;
    const bool resampling = s.source.samplesPerSec != s.destination.samplesPerSec;
    const std::uint64_t outFrames =
        ceilDiv(frames * s.destination.samplesPerSec, s.source.samplesPerSec) +
        (resampling ? kResampleSlack : 0);
    return (ceilDiv(outFrames, out.framesPerBlock) + spareBlocks(out)) * out.bytesPerBlock;
}

// The inverse, rounded down: spare blocks and slack come off first, and the frames are cut to
// whole source blocks; e.g. 12288 IMA bytes are 6 blocks, 5 after the spare, 10205 frames, 40820
// CD bytes, whose forward estimate is 12288 again.
std::uint64_t destinationToSource(const AcmStream& s, std::uint64_t bytes) {
    const BlockLayout& in = s.sourceLayout;
    const BlockLayout& out = s.destinationLayout;
    const std::uint64_t blocks = bytes / out.bytesPerBlock;
    if (blocks <= spareBlocks(out)) return 0;
    std::uint64_t outFrames = (blocks - spareBlocks(out)) * out.framesPerBlock;
    if (s.source.samplesPerSec != s.destination.samplesPerSec) {
        if (outFrames <= kResampleSlack) return 0;
        outFrames -= kResampleSlack;
    }
    const std::uint64_t frames = outFrames * s.source.samplesPerSec / s.destination.samplesPerSec;
    // A variable-size source is not cut to blocks, since its blocks have no fixed length.
    if (in.variable) return frames * variableBytesPerSec(s.source) / s.source.samplesPerSec;
    return frames / in.framesPerBlock * in.bytesPerBlock;
}

bool headerPrepared(const ACMSTREAMHEADER* header) {
    return header && (header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
}

// Runs `input` through the three stages into the stream's waiting bytes.
bool runStages(AcmStream& s, std::span<const BYTE> input, bool end, bool pad) {
    s.decoded.clear();
    if (!s.decoder->decode(input, pad, s.decoded)) return false;
    const Samples* samples = &s.decoded;
    // A pass-through stage is still run when ending so that whatever it holds is emptied.
    if (!s.stage->passThrough() || end) {
        s.mapped.clear();
        if (!s.stage->process(s.decoded, end, s.mapped)) return false;
        samples = &s.mapped;
    }
    // Bytes already handed out are dropped before new output is appended, so waiting output stays
    // ahead of the new.
    s.waiting.erase(s.waiting.begin(), s.waiting.begin() + static_cast<std::ptrdiff_t>(s.waitingPos));
    s.waitingPos = 0;
    return s.encoder->encode(*samples, pad, s.waiting);
}

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, const WaveFormat& source,
                       const WaveFormat& destination, DWORD flags) {
    if (flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME | ACM_STREAMOPENF_ASYNC))
        return MMSYSERR_INVALFLAG;
    if (flags & ACM_STREAMOPENF_ASYNC) return MMSYSERR_INVALFLAG;
    // Only a query may pass a null stream.
    if (!(flags & ACM_STREAMOPENF_QUERY) && !stream) return MMSYSERR_INVALPARAM;
    const auto sourceLayout = servedLayout(source);
    const auto destinationLayout = servedLayout(destination);
    if (!sourceLayout || !destinationLayout) return ACMERR_NOTPOSSIBLE;
    // The unique_ptr frees the stream on every early return and in query mode, so *stream is
    // written only by a successful real open.
    auto s = std::make_unique<AcmStream>();
    s->source = source;
    s->destination = destination;
    s->sourceLayout = *sourceLayout;
    s->destinationLayout = *destinationLayout;
    s->decoder = makeDecoder(source);
    s->encoder = makeEncoder(destination);
    s->stage = SampleStage::create(source.channels, source.samplesPerSec, destination.channels,
                                   destination.samplesPerSec);
    // A null stage or codec means its factory refused the format.
    if (!s->decoder || !s->encoder || !s->stage) return ACMERR_NOTPOSSIBLE;
    if (!(flags & ACM_STREAMOPENF_QUERY)) *stream = s.release();
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (stream->preparedHeaders > 0) return ACMERR_BUSY;
    delete stream;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!output) return MMSYSERR_INVALPARAM;
    if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION)
        return MMSYSERR_INVALFLAG;
    const std::uint64_t size = flags == ACM_STREAMSIZEF_SOURCE
                                   ? sourceToDestination(*stream, input)
                                   : destinationToSource(*stream, input);
    // A zero answer for non-zero input means no whole block fits, e.g. a destination smaller than
    // its spare blocks.
    if (input > 0 && size == 0) return ACMERR_NOTPOSSIBLE;
    // Sizes that overflow a DWORD are refused rather than truncated.
    if (size > 0xFFFFFFFFu) return MMSYSERR_INVALPARAM;
    *output = static_cast<DWORD>(size);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || flags != 0 || header->cbStruct < kAcmStreamHeaderSize || !header->pbSrc ||
        !header->pbDst || header->cbSrcLength == 0 || header->cbDstLength == 0)
        return MMSYSERR_INVALPARAM;
    // Preparing again succeeds without counting the header twice.
    if (headerPrepared(header)) return MMSYSERR_NOERROR;
    // The status is replaced outright, which also clears any earlier DONE.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    header->preparedSrcLength = header->cbSrcLength;
    header->preparedDstLength = header->cbDstLength;
    ++stream->preparedHeaders;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || flags != 0) return MMSYSERR_INVALPARAM;
    if (!headerPrepared(header)) return ACMERR_UNPREPARED;
    // The current lengths must match those recorded at preparation, even when conversions used
    // shorter ones.
    if (header->cbSrcLength != header->preparedSrcLength ||
        header->cbDstLength != header->preparedDstLength)
        return MMSYSERR_INVALPARAM;
    // The header is uncounted here, which lets acmStreamClose succeed once every header is
    // unprepared.
    header->fdwStatus = 0;
    --stream->preparedHeaders;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    // Flags are checked before the header, so an unknown bit wins over an unprepared header or
    // oversized lengths.
    if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START |
                  ACM_STREAMCONVERTF_END))
        return MMSYSERR_INVALFLAG;
    if (!headerPrepared(header)) return ACMERR_UNPREPARED;
    if (header->cbSrcLength > header->preparedSrcLength ||
        header->cbDstLength > header->preparedDstLength)
        return MMSYSERR_INVALPARAM;
    AcmStream& s = *stream;
    const bool end = flags & ACM_STREAMCONVERTF_END;
    const bool pad = end && !(flags & ACM_STREAMCONVERTF_BLOCKALIGN);
    const std::size_t unit = s.decoder->blockBytes();
    // Without padding the source is cut to whole decoder blocks; e.g. with 4-byte blocks, 10 bytes
    // take 8, and the 2 left are reported unused.
    const std::size_t take = pad ? header->cbSrcLength : header->cbSrcLength / unit * unit;
    // DONE is cleared first, so a failing conversion leaves it clear and the used lengths
    // unchanged.
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
    if (!runStages(s, {header->pbSrc, take}, end, pad)) return MMSYSERR_ERROR;
    // At most the destination's length is copied; the rest stays waiting for a later call.
    const std::size_t give = std::min<std::size_t>(s.waiting.size() - s.waitingPos,
                                                   header->cbDstLength);
    std::copy_n(s.waiting.begin() + static_cast<std::ptrdiff_t>(s.waitingPos), give,
                header->pbDst);
    s.waitingPos += give;
    header->cbSrcLengthUsed = static_cast<DWORD>(take);
    header->cbDstLengthUsed = static_cast<DWORD>(give);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

}  // namespace host::audio
