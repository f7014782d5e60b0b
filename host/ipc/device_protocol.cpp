/*
 * Serializes device requests and answers into the little-endian payloads carried inside frames,
 * and refuses any payload whose fields or buffer sizes break the protocol before a caller can act
 * on it.
 */
#include "host/ipc/device_protocol.h"

#include "host/ipc/wire.h"

namespace host::device_protocol {

// A fixed 12-byte head (id, code, output capacity) comes before the raw input, so 5 input bytes
// give a 17-byte payload.
std::string encode(const Request& request) {
    std::string out;
    wire::putU32(out, request.id);
    wire::putU32(out, request.code);
    wire::putU32(out, request.outputCapacity);
    out.append(request.input);
    return out;
}

std::string encodeAnswerHead(std::uint32_t id, std::uint32_t kind, LONG status) {
    std::string out;
    wire::putU32(out, id);
    wire::putU32(out, kind);
    wire::putU32(out, static_cast<std::uint32_t>(status));
    return out;
}

std::string encode(const Answer& answer) { return encodeAnswerHead(answer.id, answer.kind, answer.status) + answer.output; }

std::optional<Request> decodeRequest(std::string_view payload) {
    wire::Reader in(payload);
    Request request;
    request.id = in.u32();
    request.code = in.u32();
    request.outputCapacity = in.u32();
    // Fails when the reader ran short of a field; a capacity or input above kMaxBuffer is refused,
    // not truncated.
    if (!in.ok() || request.outputCapacity > kMaxBuffer || in.remaining() > kMaxBuffer) return std::nullopt;
    request.input = std::string(in.bytes(in.remaining()));
    return request;
}

std::optional<Answer> decodeAnswer(std::string_view payload) {
    wire::Reader in(payload);
    Answer answer;
    answer.id = in.u32();
    answer.kind = in.u32();
    answer.status = static_cast<LONG>(in.u32());
    if (!in.ok() || answer.kind > kClosing || in.remaining() > kMaxBuffer) return std::nullopt;
    // Only a final answer may carry output: a pending or closing answer with trailing bytes is
    // malformed.
    if (answer.kind != kFinal && in.remaining() != 0) return std::nullopt;
    answer.output = std::string(in.bytes(in.remaining()));
    return answer;
}

}  // namespace host::device_protocol
