// mkdisc: writes test discs as cue/bin images, of every kind the disc
// analysis tells apart, with optional damaged sectors.

#include <CLI/CLI.hpp>

#include <cstdio>

#include "tools/mkdisc/disc_layout.h"

// Each `--damaged` value goes in as one line of text, so the parser's line numbers map back to the
// arguments.
int main(int argc, char** argv) {
    CLI::App app{"Writes a test CD as a cue sheet and one .bin file of 2352-byte sectors (OUT.cue, OUT.bin).\n"
                 "Kinds: data (one ISO 9660 data track), mixed (data, then audio), audio, cd-extra (audio\n"
                 "session, then a data session), cdi-bridge (CD-i Bridge data track, raw XA sectors),\n"
                 "multi-data (two data tracks). Audio is a synthesised, reproducible music-like signal;\n"
                 "the same options always give the same files.",
                 "mkdisc"};
    mkdisc::Options options;
    std::string kind = "data", output;
    std::vector<std::string> damaged;
    std::string folder;
    app.add_option("-k,--kind", kind, "disc kind")->check(CLI::IsMember({"data", "mixed", "audio", "cd-extra", "cdi-bridge", "multi-data"}));
    app.add_option("-o,--output", output, "the cue sheet to write (OUT.cue; OUT.bin beside it)")->required();
    app.add_option("--folder", folder, "folder whose files make the data track (default: a small generated tree)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--label", options.label, "volume label of the data track");
    app.add_flag("--autorun", options.autorun, "add AUTORUN.INF naming DISC.ICO, and the icon");
    app.add_option("--audio-tracks", options.audioTracks, "number of audio tracks (default by kind)")->check(CLI::Range(0, 99));
    app.add_option("--track-seconds", options.trackSeconds, "length of each audio track in seconds")->check(CLI::Range(0.1, 4440.0));
    app.add_option("--filler-mib", options.fillerMiB, "add a FILLER.BIN of this many MiB to the file system")->check(CLI::Range(0, 900));
    app.add_option("--damaged", damaged, "unreadable sectors: LBA or FIRST-LAST (repeatable); written to OUT.cue.damaged");
    CLI11_PARSE(app, argc, argv);

    // The IsMember check only admits the six names that the header lists for kindFromName, so the
    // optional is dereferenced here without a test.
    options.kind = *mkdisc::kindFromName(kind);
    options.cuePath = output;
    if (!folder.empty()) options.folder = folder;
    std::string text;
    for (const auto& d : damaged) text += d + "\n";
    host::cd::CueError parseError;
    auto ranges = host::cd::parseDamagedRanges(text, &parseError);
    if (!ranges) {
        // parseError.line counts from 1, while the vector index counts from 0.
        std::fprintf(stderr, "mkdisc: --damaged %s: %s\n", damaged[static_cast<std::size_t>(parseError.line - 1)].c_str(),
                     parseError.message.c_str());
        // Exit status 2 marks bad input found before anything is written. A failure while writing
        // the disc exits with 1 below.
        return 2;
    }
    options.damaged = *ranges;
    std::string error;
    std::vector<mkdisc::TrackPlan> plan;
    // writeDisc fills plan only when it succeeds, so the listing below prints nothing after a
    // failure.
    if (!mkdisc::writeDisc(options, &plan, &error)) {
        std::fprintf(stderr, "mkdisc: %s\n", error.c_str());
        return 1;
    }
    // Tracks are numbered from 1, so the first line reads like "track 1: …, session 1, start 0, N
    // sectors".
    for (std::size_t i = 0; i < plan.size(); ++i)
        std::printf("track %zu: %s, session %d, start %u, %u sectors\n", i + 1,
                    std::string(host::cd::trackModeName(plan[i].mode)).c_str(), plan[i].session, plan[i].startLba,
                    plan[i].sectors);
    return 0;
}
