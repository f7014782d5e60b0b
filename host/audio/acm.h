#pragma once
// The audio compression manager: format details, suggestions and conversion
// streams with the semantics the programs were written against.
//
// A stream converts between any two served formats (format_catalog.h):
// source bytes are decoded to 16-bit samples, mapped to the destination's
// channels and rate, and encoded. Conversions follow the stream-header rules:
//  - only whole source blocks are taken (cbSrcLengthUsed tells how many
//    bytes); without ACM_STREAMCONVERTF_BLOCKALIGN and with
//    ACM_STREAMCONVERTF_END a last partial source block is taken as well;
//  - the destination receives whole destination blocks; samples that do not
//    yet fill a block wait in the stream for the next call;
//  - ACM_STREAMCONVERTF_END empties what the stream holds (resampler delay,
//    encoder delay); without BLOCKALIGN it also completes a waiting partial
//    block with silence. The stream then starts afresh;
//  - what does not fit into the destination waits for the next call, so no
//    output is ever lost; a call with no source bytes delivers it.

#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/wave_format.h"

namespace host::audio {

using MMRESULT = UINT;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;
inline constexpr MMRESULT ACMERR_CANCELED = 515;

inline constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;

inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;

inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;

inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

inline constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

// Size the programs put into cbStruct.
inline constexpr DWORD kAcmStreamHeaderSize = 84;

struct ACMSTREAMHEADER {
    DWORD cbStruct = kAcmStreamHeaderSize;
    DWORD fdwStatus = 0;
    std::uintptr_t dwUser = 0;
    BYTE* pbSrc = nullptr;
    DWORD cbSrcLength = 0;
    DWORD cbSrcLengthUsed = 0;
    std::uintptr_t dwSrcUser = 0;
    BYTE* pbDst = nullptr;
    DWORD cbDstLength = 0;
    DWORD cbDstLengthUsed = 0;
    std::uintptr_t dwDstUser = 0;
    // Lengths recorded when the header was prepared (the manager's own use).
    DWORD preparedSrcLength = 0;
    DWORD preparedDstLength = 0;
};

struct AcmStream;
using HACMSTREAM = AcmStream*;

// The name of a format tag (e.g. "PCM"). ACMERR_NOTPOSSIBLE for a tag this
// manager does not serve; MMSYSERR_INVALPARAM for a null `name`.
MMRESULT acmFormatTagDetails(WORD formatTag, std::string* name);

// The description of a whole format (e.g. "22.050 kHz, 16 Bit, Stereo").
// ACMERR_NOTPOSSIBLE when the format is not served or malformed.
MMRESULT acmFormatDetails(const WaveFormat& format, std::string* description);

// The formats that `input` can be converted into (the chooser's list when
// CD audio is the source). ACMERR_NOTPOSSIBLE when `input` is not served.
MMRESULT acmFormatEnum(const WaveFormat& input, std::vector<WaveFormat>* formats);

// Suggests a destination for `source`. `flags` name the fields of
// `*destination` that are fixed (ACM_FORMATSUGGESTF_*); the others are taken
// from the source. Only PCM destinations are suggested: tag PCM and 16 bits
// unless fixed otherwise. ACMERR_NOTPOSSIBLE when the result is not served
// or the source cannot be decoded.
MMRESULT acmFormatSuggest(const WaveFormat& source, WaveFormat* destination, DWORD flags);

// Opens a stream from `source` to `destination`. ACMERR_NOTPOSSIBLE when
// either format is not served or its codec refuses it. With
// ACM_STREAMOPENF_QUERY only the test is made and *stream is left alone.
// ACM_STREAMOPENF_ASYNC is not supported (MMSYSERR_INVALFLAG).
MMRESULT acmStreamOpen(HACMSTREAM* stream, const WaveFormat& source,
                       const WaveFormat& destination, DWORD flags);
// Closes the stream; MMSYSERR_INVALHANDLE for null, ACMERR_BUSY while a
// header is still prepared.
MMRESULT acmStreamClose(HACMSTREAM stream);

// ACM_STREAMSIZEF_SOURCE: the destination bytes that `input` source bytes
// may produce (a buffer this large never leaves output waiting in steady
// use). ACM_STREAMSIZEF_DESTINATION: the source bytes, in whole source
// blocks, whose output fits into `input` destination bytes.
// ACMERR_NOTPOSSIBLE when the answer would be 0 for a non-zero input.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);

// Prepares a header for conversions: both buffers present and non-empty,
// cbStruct at least kAcmStreamHeaderSize. Records the two lengths.
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Unprepares it; MMSYSERR_INVALPARAM when the lengths differ from those it
// was prepared with, ACMERR_UNPREPARED when it is not prepared.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);

// Converts cbSrcLength bytes of pbSrc (at most the prepared length) into
// pbDst, as the rules at the top say; sets cbSrcLengthUsed and
// cbDstLengthUsed. ACMERR_UNPREPARED for a header that is not prepared,
// MMSYSERR_INVALPARAM for lengths beyond the prepared ones, MMSYSERR_ERROR
// when the source data cannot be decoded or a codec library fails.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);

}  // namespace host::audio
