// twk create: a single-track container from a plain ISO image, through the
// same writer the build engine uses.

#include <cstdio>
#include <system_error>

#include "container/writer.h"
#include "tools/twk/commands.h"

namespace twk {

using namespace container;

namespace {

// Reports the failure, deletes whatever the writer has put at `output` and returns exit code 1.
// The error_code overload of remove keeps a missing or unremovable file from throwing, so the
// original message is the only one printed.
int failCreate(const std::string& output, const std::string& message) {
    std::fprintf(stderr, "twk create: %s\n", message.c_str());
    std::error_code ec;
    std::filesystem::remove(output, ec);  // no half-written container stays behind
    return 1;
}

}  // namespace

int runCreate(const CreateOptions& options) {
    // Checked before anything is opened, and answered with 2 as a usage error.
    if (options.description.size() >= kDescriptionBytes) {
        std::fprintf(stderr, "twk create: description of %zu bytes is too long (at most 127)\n",
                     options.description.size());
        return 2;
    }
    auto source = ImageFileSource::open(options.input);
    if (!source) {
        std::fprintf(stderr, "twk create: %s\n", source.message().c_str());
        return 1;
    }
    std::error_code ec;
    // The error_code overload returns false without throwing when the output does not exist yet,
    // so only an existing file that is the input itself is refused.
    if (std::filesystem::equivalent(options.input, options.output, ec)) {
        std::fprintf(stderr, "twk create: %s is the input image itself\n", options.output.c_str());
        return 2;
    }
    const std::uint64_t size = std::filesystem::file_size(options.input, ec);
    // A size such as 2049 bytes leaves a remainder and is refused; a failed file_size sets ec and
    // is refused the same way.
    if (ec || size % kSectorBytes != 0) {
        std::fprintf(stderr, "twk create: %s: size is not a whole number of 2048-byte sectors\n",
                     options.input.c_str());
        return 1;
    }
    const std::uint64_t sectors = size / kSectorBytes;
    // The upper bound keeps `size` within 32 bits, so the casts to imageSize and leadOut below
    // cannot truncate.
    if (sectors <= kFirstStoredSector || size > 0xFFFFFFFFull - kSectorBytes + 1) {
        std::fprintf(stderr, "twk create: %s: %llu sectors; an image needs more than 16 and at most 4 GiB\n",
                     options.input.c_str(), static_cast<unsigned long long>(sectors));
        return 1;
    }
    Header header;
    header.format = options.compress ? kFormatCompressed : kFormatPlain;
    header.imageSize = static_cast<std::uint32_t>(size);
    header.description = options.description;
    header.leadOut = static_cast<std::uint32_t>(sectors);
    auto writer = ContainerWriter::create(options.output, header);
    if (!writer) return failCreate(options.output, writer.message());
    (*writer)->setCompressWorkers(options.workers);
    Progress progress("create");
    // The callback always returns true, so progress never stops the write.
    auto track = (*writer)->writeDataTrack(0, *source, [&](std::uint64_t done, std::uint64_t total) {
        progress.update(done, total);
        return true;
    });
    progress.finish();
    if (!track) return failCreate(options.output, track.message());
    // Reading the source stopped before its end; storedEnd names the sector where it stopped.
    if (track->stoppedEarly)
        return failCreate(options.output, "cannot read " + options.input + " at sector " +
                                              std::to_string(track->storedEnd));
    // A failed finish also removes the output, like every failure after the writer was created.
    if (Status s = (*writer)->finish(); !s) return failCreate(options.output, s.message());
    return 0;
}

}  // namespace twk
