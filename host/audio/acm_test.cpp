// Stream semantics: sizes, the block-align and end flags, header rules,
// impossible pairs; format names, descriptions, enumeration and suggestion.
#include <gtest/gtest.h>

#include <set>

#include "host/audio/acm.h"
#include "host/audio/convert_buffer.h"
#include "host/audio/format_catalog.h"
#include "host/audio/test_signal.h"

namespace host::audio {
namespace {

// An open stream with one prepared header over buffers of the given sizes.
struct Stream {
    // The destructor unprepares and closes, so every test leaves no stream behind.
    HACMSTREAM handle = nullptr;
    std::vector<BYTE> src, dst;
    ACMSTREAMHEADER header;
    Stream(const WaveFormat& from, const WaveFormat& to, DWORD srcLength, DWORD dstLength)
        : src(srcLength), dst(dstLength) {
        EXPECT_EQ(acmStreamOpen(&handle, from, to, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
        header.pbSrc = src.data();
        header.cbSrcLength = srcLength;
        header.pbDst = dst.data();
        header.cbDstLength = dstLength;
        // The lengths given here become the prepared lengths that every later convert must stay
        // within.
        EXPECT_EQ(acmStreamPrepareHeader(handle, &header, 0), MMSYSERR_NOERROR);
    }
    ~Stream() {
        // The lengths are restored because unpreparing fails unless they equal the prepared ones.
        header.cbSrcLength = static_cast<DWORD>(src.size());
        header.cbDstLength = static_cast<DWORD>(dst.size());
        acmStreamUnprepareHeader(handle, &header, 0);
        acmStreamClose(handle);
    }
    MMRESULT convert(std::size_t length, DWORD flags) {
        // Only the source length changes per call; lengths beyond the prepared size are refused.
        header.cbSrcLength = static_cast<DWORD>(length);
        return acmStreamConvert(handle, &header, flags);
    }
};

TEST(AcmStreamSize, CdAudioToItselfIsOneToOne) {
    Stream s(cdAudioFormat(), cdAudioFormat(), 4, 4);
    DWORD out = 0;
    // 32768 bytes are 8192 CD frames, and with no resampling or spare block they come back as
    // 32768 bytes both ways.
    ASSERT_EQ(acmStreamSize(s.handle, 32768, &out, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(out, 32768u);
    ASSERT_EQ(acmStreamSize(s.handle, 32768, &out, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(out, 32768u);
}

TEST(AcmStreamSize, ChunkSetUpGivesWholeSourceBlocksWhoseOutputFits) {
    for (const WaveFormat& to : formatsConvertibleFrom(cdAudioFormat())) {
        Stream s(cdAudioFormat(), to, 4, 4);
        DWORD dst = 0, src = 0;
        ASSERT_EQ(acmStreamSize(s.handle, 32768, &dst, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
        // The destination size is fed back to get the source chunk whose output fits it.
        ASSERT_EQ(acmStreamSize(s.handle, dst, &src, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
        EXPECT_GT(src, 0u);
        // The chunk is whole CD frames of 4 bytes each.
        EXPECT_EQ(src % 4, 0u);
        DWORD back = 0;
        ASSERT_EQ(acmStreamSize(s.handle, src, &back, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
        // Going forward again must not need more than the buffer first sized, for every format CD
        // audio converts to.
        EXPECT_LE(back, dst) << *formatTagName(to.formatTag) << " " << *formatDescription(to);
    }
}

TEST(AcmStreamConvert, BlockAlignTakesWholeBlocksAndEndCompletesTheRest) {
    const WaveFormat ima = imaAdpcmFormat(44100, 2);  // 2041 frames in 2048 bytes
    const std::vector<BYTE> cd = testing::cdTone(3000);
    Stream s(cdAudioFormat(), ima, 12000, 8192);
    std::copy(cd.begin(), cd.end(), s.src.begin());
    // With the source buffer sized at 12000 bytes the tone is taken as 3000 CD frames; 2041 of
    // them fill one IMA block and 959 stay in the encoder.
    ASSERT_EQ(s.convert(cd.size(), ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(s.header.cbSrcLengthUsed, cd.size());   // PCM frames are whole source blocks
    EXPECT_EQ(s.header.cbDstLengthUsed, 2048u);       // one full block; 959 frames wait
    // Ending with BLOCKALIGN delivers no partial block, and the 959 waiting frames are not
    // emitted.
    ASSERT_EQ(s.convert(0, ACM_STREAMCONVERTF_END | ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(s.header.cbDstLengthUsed, 0u);          // block-aligned: no partial block
    // Ending without BLOCKALIGN pads the 959 frames with silence to one full block of 2048 bytes.
    ASSERT_EQ(s.convert(0, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_EQ(s.header.cbDstLengthUsed, 2048u);       // the rest, completed with silence
    // Nothing remains after that, so a further end delivers no bytes.
    ASSERT_EQ(s.convert(0, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_EQ(s.header.cbDstLengthUsed, 0u);
}

TEST(AcmStreamConvert, PartialSourceBlockIsLeftUnusedUnlessEnding) {
    const WaveFormat ima = imaAdpcmFormat(22050, 1);
    std::vector<BYTE> encoded;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), ima, testing::cdTone(8000), &encoded), MMSYSERR_NOERROR);
    ASSERT_GT(encoded.size(), 2u * ima.blockAlign);
    const std::size_t length = ima.blockAlign + 100;
    // The header is prepared for one block plus 100 bytes, decoding to 16-bit mono PCM at the same
    // rate.
    Stream s(ima, pcmFormat(22050, 16, 1), static_cast<DWORD>(length), 65536);
    std::copy_n(encoded.begin(), length, s.src.begin());
    ASSERT_EQ(s.convert(length, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(s.header.cbSrcLengthUsed, ima.blockAlign);
    // One IMA block decodes to samplesPerBlock mono frames of 2 bytes each.
    EXPECT_EQ(s.header.cbDstLengthUsed, 2u * *samplesPerBlockField(ima));
    // This call takes the first 100 bytes of the buffer again, a block cut short, and ending
    // without BLOCKALIGN takes them all.
    ASSERT_EQ(s.convert(100, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    EXPECT_EQ(s.header.cbSrcLengthUsed, 100u);
    EXPECT_GT(s.header.cbDstLengthUsed, 0u);  // the cut block's whole groups
}

TEST(AcmStreamConvert, OutputBeyondTheDestinationWaitsAndIsNeverLost) {
    const std::vector<BYTE> cd = testing::cdTone(5000);
    const WaveFormat to = pcmFormat(22050, 8, 1);
    std::vector<BYTE> whole;
    ASSERT_EQ(convertBuffer(cdAudioFormat(), to, cd, &whole), MMSYSERR_NOERROR);
    // A 100-byte destination forces the output of one call out over many calls.
    Stream s(cdAudioFormat(), to, static_cast<DWORD>(cd.size()), 100);
    std::copy(cd.begin(), cd.end(), s.src.begin());
    std::vector<BYTE> pieces;
    // The first call converts the whole tone and ends; later calls pass no source and only collect
    // what waits.
    ASSERT_EQ(s.convert(cd.size(), ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    do {
        pieces.insert(pieces.end(), s.dst.begin(), s.dst.begin() + s.header.cbDstLengthUsed);
        ASSERT_EQ(s.convert(0, ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
    } while (s.header.cbDstLengthUsed > 0);
    // The collected pieces must equal a one-shot conversion byte for byte.
    EXPECT_EQ(pieces, whole);
}

TEST(AcmStreamHeader, PrepareConvertUnprepareRules) {
    HACMSTREAM stream = nullptr;
    ASSERT_EQ(acmStreamOpen(&stream, cdAudioFormat(), cdAudioFormat(), 0), MMSYSERR_NOERROR);
    std::vector<BYTE> src(64), dst(64);
    ACMSTREAMHEADER header;
    header.pbSrc = src.data();
    header.cbSrcLength = 64;
    header.pbDst = dst.data();
    header.cbDstLength = 64;
    // A header that was never prepared is refused before its lengths are looked at.
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), ACMERR_UNPREPARED);
    ACMSTREAMHEADER small = header;
    // 40 is below kAcmStreamHeaderSize, so preparation is refused.
    small.cbStruct = 40;
    EXPECT_EQ(acmStreamPrepareHeader(stream, &small, 0), MMSYSERR_INVALPARAM);
    ASSERT_EQ(acmStreamPrepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    // A prepared header keeps the stream from closing.
    EXPECT_EQ(acmStreamClose(stream), ACMERR_BUSY);
    header.cbSrcLength = 128;
    // 128 bytes exceed the 64 prepared.
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_INVALPARAM);
    // Still over length, but the unknown flag is reported first.
    EXPECT_EQ(acmStreamConvert(stream, &header, 0x1000), MMSYSERR_INVALFLAG);
    header.cbSrcLength = 32;  // a shorter chunk is fine to convert ...
    EXPECT_EQ(acmStreamConvert(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    // ... but the header must be unprepared with the lengths it was prepared with.
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_INVALPARAM);
    header.cbSrcLength = 64;
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamClose(stream), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamClose(nullptr), MMSYSERR_INVALHANDLE);
}

// Takes the format by value, so the catalog's result is altered only in this copy.
WaveFormat withField(WaveFormat f, void (*change)(WaveFormat&)) {
    change(f);
    return f;
}

TEST(AcmStreamOpen, ImpossiblePairsAreNotPossible) {
    const std::vector<std::pair<const char*, WaveFormat>> impossible = {
        {"12-bit PCM", withField(pcmFormat(44100, 16, 2), [](WaveFormat& f) { f.bitsPerSample = 12; f.blockAlign = 3; f.avgBytesPerSec = 132300; })},
        {"three channels", pcmFormat(44100, 16, 3)},
        {"PCM with a wrong block align", withField(pcmFormat(22050, 16, 2), [](WaveFormat& f) { f.blockAlign = 2; })},
        {"PCM with wrong bytes per second", withField(pcmFormat(22050, 16, 2), [](WaveFormat& f) { f.avgBytesPerSec = 1; })},
        {"rate 0", pcmFormat(0, 16, 2)},
        {"unknown tag", withField(pcmFormat(44100, 16, 2), [](WaveFormat& f) { f.formatTag = 0x1234; })},
        {"GSM stereo", withField(gsm610Format(8000), [](WaveFormat& f) { f.channels = 2; })},
        {"IMA without samples per block", withField(imaAdpcmFormat(22050, 1), [](WaveFormat& f) { f.extra.clear(); })},
        {"IMA with the wrong samples per block", withField(imaAdpcmFormat(22050, 1), [](WaveFormat& f) { f.extra[0] ^= 1; })},
        {"MS ADPCM with its coefficients cut", withField(msAdpcmFormat(22050, 1), [](WaveFormat& f) { f.extra.resize(10); })},
        {"MPEG Layer-3 at 44.1 kHz and 7 kbit/s", mp3Format(44100, 2, 7)},
        {"MPEG Layer-3 at 40 kHz", mp3Format(40000, 2, 128)},
    };
    for (const auto& [name, format] : impossible) {
        HACMSTREAM stream = nullptr;
        // Every listed format is refused as a destination from CD audio.
        EXPECT_EQ(acmStreamOpen(&stream, cdAudioFormat(), format, ACM_STREAMOPENF_NONREALTIME),
                  ACMERR_NOTPOSSIBLE) << name;
        // A refused open leaves the handle null.
        EXPECT_EQ(stream, nullptr) << name;
    }
    EXPECT_EQ(acmStreamOpen(nullptr, cdAudioFormat(), cdAudioFormat(), ACM_STREAMOPENF_QUERY),
              MMSYSERR_NOERROR);
    // Without QUERY a null handle pointer is invalid, even for a possible pair.
    EXPECT_EQ(acmStreamOpen(nullptr, cdAudioFormat(), cdAudioFormat(), 0), MMSYSERR_INVALPARAM);
}

TEST(AcmDetails, TagNamesAndDescriptions) {
    const std::vector<std::tuple<WaveFormat, const char*, const char*>> cases = {
        {cdAudioFormat(), "PCM", "44.100 kHz, 16 Bit, Stereo"},
        {pcmFormat(22050, 16, 2), "PCM", "22.050 kHz, 16 Bit, Stereo"},
        {pcmFormat(8000, 8, 1), "PCM", "8.000 kHz, 8 Bit, Mono"},
        {imaAdpcmFormat(44100, 2), "IMA ADPCM", "44.100 kHz, 4 Bit, Stereo"},
        {msAdpcmFormat(11025, 1), "MS ADPCM", "11.025 kHz, 4 Bit, Mono"},
        {g711Format(WAVE_FORMAT_ALAW, 8000, 1), "CCITT A-Law", "8.000 kHz, 8 Bit, Mono"},
        {g711Format(WAVE_FORMAT_MULAW, 22050, 2), "CCITT u-Law", "22.050 kHz, 8 Bit, Stereo"},
        {gsm610Format(8000), "GSM 6.10", "8.000 kHz, Mono"},
        {mp3Format(44100, 2, 128), "MPEG Layer-3", "128 kBit/s, 44.100 kHz, Stereo"},
    };
    for (const auto& [format, tag, description] : cases) {
        std::string name, text;
        // Both the tag name and the description must match the catalog's text exactly.
        EXPECT_EQ(acmFormatTagDetails(format.formatTag, &name), MMSYSERR_NOERROR);
        EXPECT_EQ(name, tag);
        EXPECT_EQ(acmFormatDetails(format, &text), MMSYSERR_NOERROR);
        EXPECT_EQ(text, description);
    }
    std::string untouched = "x";
    EXPECT_EQ(acmFormatTagDetails(0x1234, &untouched), ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmFormatDetails(pcmFormat(44100, 16, 3), &untouched), ACMERR_NOTPOSSIBLE);
    // Failed lookups leave the output string untouched.
    EXPECT_EQ(untouched, "x");
}

TEST(AcmEnum, EveryFormatOfferedForCdAudioOpensAndFitsTheBuilderBuffer) {
    std::vector<WaveFormat> formats;
    ASSERT_EQ(acmFormatEnum(cdAudioFormat(), &formats), MMSYSERR_NOERROR);
    std::set<WORD> tags;
    for (const WaveFormat& f : formats) {
        tags.insert(f.formatTag);
        // Each offered format's extra bytes stay within 64.
        EXPECT_LE(f.extra.size(), 64u);
        // Every offered format must open from CD audio, not only be listed.
        EXPECT_EQ(acmStreamOpen(nullptr, cdAudioFormat(), f, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR)
            << *formatDescription(f);
        if (f.formatTag == WAVE_FORMAT_PCM) {
            // PCM formats carry no extra bytes.
            EXPECT_TRUE(f.extra.empty());
        }
    }
    // Every served format tag is offered at least once for CD audio.
    EXPECT_EQ(tags.size(), servedFormatTags().size());
    EXPECT_NE(std::find(formats.begin(), formats.end(), pcmFormat(22050, 16, 2)), formats.end());
    EXPECT_EQ(acmFormatEnum(pcmFormat(44100, 16, 3), &formats), ACMERR_NOTPOSSIBLE);
}

TEST(AcmSuggest, PcmOfTheSourceRateAndChannels) {
    WaveFormat suggested;
    suggested.formatTag = WAVE_FORMAT_PCM;
    suggested.bitsPerSample = 16;
    // Tag and bits are fixed by the caller; rate and channels come from the IMA source.
    ASSERT_EQ(acmFormatSuggest(imaAdpcmFormat(22050, 1), &suggested,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE),
              MMSYSERR_NOERROR);
    EXPECT_EQ(suggested, pcmFormat(22050, 16, 1));
    // With no flags, GSM 8000 Hz mono becomes 16-bit PCM at the same rate and channels.
    ASSERT_EQ(acmFormatSuggest(gsm610Format(8000), &suggested, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(suggested, pcmFormat(8000, 16, 1));
    // A fixed GSM tag cannot be suggested, since only PCM destinations are.
    suggested.formatTag = WAVE_FORMAT_GSM610;
    EXPECT_EQ(acmFormatSuggest(cdAudioFormat(), &suggested, ACM_FORMATSUGGESTF_WFORMATTAG),
              ACMERR_NOTPOSSIBLE);
    // A three-channel source is not served, so nothing is suggested.
    EXPECT_EQ(acmFormatSuggest(pcmFormat(44100, 16, 3), &suggested, 0), ACMERR_NOTPOSSIBLE);
}

TEST(WaveFormatBytes, RoundTripAndShortInput) {
    const WaveFormat ms = msAdpcmFormat(44100, 2);
    const std::vector<BYTE> bytes = serializeWaveFormat(ms);
    // The 18-byte fixed part is followed by 32 extra bytes of MS ADPCM data.
    ASSERT_EQ(bytes.size(), 18u + 32u);
    // The 16-bit field at offset 16 holds the extra byte count.
    EXPECT_EQ(loadLe16(&bytes[16]), 32u);
    EXPECT_EQ(parseWaveFormat(bytes), ms);
    // 17 bytes cannot hold the fixed part.
    EXPECT_FALSE(parseWaveFormat(std::span(bytes).first(17)));
    // 49 bytes hold the fixed part but one byte fewer than the 32 extra bytes announced.
    EXPECT_FALSE(parseWaveFormat(std::span(bytes).first(49)));  // extra bytes cut
}

}  // namespace
}  // namespace host::audio
