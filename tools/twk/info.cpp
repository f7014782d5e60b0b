// twk info: the header and track table in text or JSON.

#include <cstdio>
#include <string>

#include "container/reader.h"
#include "tools/twk/commands.h"

namespace twk {

namespace {

using container::ContainerReader;

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            // The six characters and the terminator fit the eight-byte buffer, since an unsigned
            // char never fills more than two of the four hex digits.
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Only the plain and compressed format values get a single-track name; every other value, unknown
// ones included, is reported as multi-track.
std::string layoutText(std::uint16_t format) {
    switch (format) {
        case container::kFormatPlain: return "single track, plain";
        case container::kFormatCompressed: return "single track, compressed";
        default: return "multi-track";
    }
}

// Prints one JSON object on one line. Every text value goes through jsonString and numbers go out
// bare; which fields follow leadOut depends on whether the header is multi-track.
void printJson(const ContainerReader& r) {
    const auto& h = r.header();
    std::printf("{\"file\": %s, \"format\": %u, \"layout\": %s, \"description\": %s, \"blockSize\": %u, "
                "\"imageSize\": %u, \"firstTrack\": %u, \"lastTrack\": %u, \"leadOut\": %u",
                jsonString(r.path().string()).c_str(), h.format, jsonString(layoutText(h.format)).c_str(),
                jsonString(h.description).c_str(), h.blockSize, h.imageSize, h.firstTrack, h.lastTrack, h.leadOut);
    if (h.isMultiTrack())
        std::printf(", \"discKind\": %u, \"discKindText\": %s, \"extraStart\": %u", h.discKind,
                    jsonString(std::string(container::discKindText(h.discKind))).c_str(), h.extraStart);
    else
        std::printf(", \"firstStoredSector\": %u, \"control\": %u", h.firstStoredSector, h.control);
    std::printf(", \"tracks\": [");
    // Tracks are numbered from 1, and a comma goes before every element but the first. Audio
    // tracks carry their file name, the others their data offset and stored end.
    for (std::size_t k = 0; k < r.tracks().size(); ++k) {
        const auto& t = r.tracks()[k];
        std::printf("%s{\"number\": %zu, \"type\": %u, \"typeText\": %s, \"start\": %u, \"end\": %u", k ? ", " : "",
                    k + 1, t.entry.type, jsonString(std::string(container::trackTypeText(t.entry.type))).c_str(),
                    t.entry.start, t.entry.end);
        if (t.entry.isAudio())
            std::printf(", \"file\": %s}", jsonString(t.entry.name).c_str());
        else
            std::printf(", \"dataOffset\": %u, \"storedEnd\": %u}", t.entry.dataOffset, t.storedEnd);
    }
    std::printf("]}\n");
}

void printText(const ContainerReader& r) {
    const auto& h = r.header();
    std::printf("File:         %s\n", r.path().c_str());
    std::printf("Format:       %u (%s)\n", h.format, layoutText(h.format).c_str());
    if (h.isMultiTrack()) std::printf("Disc kind:    %u (%s)\n", h.discKind, std::string(container::discKindText(h.discKind)).c_str());
    std::printf("Description:  %s\n", h.description.c_str());
    std::printf("Image size:   %u bytes\n", h.imageSize);
    std::printf("Block size:   %u\n", h.blockSize);
    std::printf("Tracks:       first %u, last %u\n", h.firstTrack, h.lastTrack);
    if (h.isMultiTrack()) {
        // A multi-track lead-out is held packed in Red Book form, so it is shown both unpacked and
        // as the raw word; single-track headers keep it as a plain number.
        std::printf("Lead-out:     %lld (Red Book 0x%08X)\n", static_cast<long long>(container::unpackRedBook(h.leadOut)), h.leadOut);
        if (h.discKind == container::kDiscCdExtra) std::printf("Data session: %u\n", h.extraStart);
    } else {
        std::printf("Lead-out:     %u\n", h.leadOut);
        std::printf("Control:      0x%02X\n", h.control);
    }
    std::printf("\n  #  type               start        end  data\n");
    for (std::size_t k = 0; k < r.tracks().size(); ++k) {
        const auto& t = r.tracks()[k];
        std::printf("%3zu  %-17s %6u %10u  ", k + 1, std::string(container::trackTypeText(t.entry.type)).c_str(),
                    t.entry.start, t.entry.end);
        if (t.entry.isAudio()) {
            std::printf("%s\n", t.entry.name.c_str());
        } else {
            std::printf("offset %u", t.entry.dataOffset);
            // Shown only when the stored sectors stop before the table's end, the short-stored
            // track that verify and extract also report.
            if (t.storedEnd < t.entry.end) std::printf(", stored to %u", t.storedEnd);
            std::printf("\n");
        }
    }
}

}  // namespace

int runInfo(const InfoOptions& options) {
    auto reader = ContainerReader::open(options.file);
    // An open failure prints the reader's message and exits 1; the printers return nothing, so
    // every file that opens exits 0.
    if (!reader) {
        std::fprintf(stderr, "twk info: %s\n", reader.message().c_str());
        return 1;
    }
    if (options.json)
        printJson(**reader);
    else
        printText(**reader);
    return 0;
}

}  // namespace twk
