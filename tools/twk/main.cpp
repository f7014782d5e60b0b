// twk: inspect, verify, extract and create container files.

#include <CLI/CLI.hpp>

#include "tools/twk/commands.h"

// Parses exactly one verb with CLI11, checks its file arguments, then hands over to that verb's
// run function. The exit code is the verb's own, 1 for a refused file, 2 for a parse error and 0
// for help.
int main(int argc, char** argv) {
    CLI::App app{"twk: inspect, verify, extract and create container (.TWK) files"};
    // With no verb, parsing throws and main exits 2.
    app.require_subcommand(1);

    twk::InfoOptions info;
    auto* infoCmd = app.add_subcommand("info", "Show the header fields, disc kind and track table of a container");
    infoCmd->add_option("FILE", info.file, "container file")->required();
    infoCmd->add_flag("--json", info.json, "print the fields as one JSON object");

    // This help text is shared by the four --workers options. The Range check refuses 0 on the
    // command line, so 0 in a variable means the option was not given; extract and verify then use
    // defaultWorkerCount().
    const std::string workersHelp = "threads that work on blocks at once (default: one per processor)";
    std::string verifyFile;
    unsigned verifyWorkers = 0, extractWorkers = 0;
    auto* verifyCmd = app.add_subcommand(
        "verify", "Check every index entry and decode every block; exit 0 when sound, 1 at the first fault");
    verifyCmd->add_option("FILE", verifyFile, "container file")->required();
    verifyCmd->add_option("--workers", verifyWorkers, workersHelp)->check(CLI::Range(1u, 256u));

    std::string extractFile, extractOut;
    bool extractForce = false;
    auto* extractCmd = app.add_subcommand(
        "extract", "Write the first data track as a plain 2048-byte-sector image from sector 0 "
                   "(sectors below the first stored one are zeros)");
    extractCmd->add_option("FILE", extractFile, "container file")->required();
    extractCmd->add_option("OUT", extractOut, "image file to write")->required();
    extractCmd->add_option("--workers", extractWorkers, workersHelp)->check(CLI::Range(1u, 256u));
    extractCmd->add_flag("--force", extractForce, "replace OUT when it already exists");

    twk::CreateOptions create;
    auto* createCmd = app.add_subcommand("create", "Make a single-track container from a plain ISO image");
    createCmd->add_option("IN", create.input, "plain image of 2048-byte sectors")->required();
    createCmd->add_option("OUT", create.output, "container file to write")->required();
    createCmd->add_flag("--compress", create.compress, "store the track in compressed blocks");
    createCmd->add_option("--description", create.description, "description (at most 127 bytes)");
    createCmd->add_option("--workers", create.workers, workersHelp)->check(CLI::Range(1u, 256u));

    twk::ExportOptions exportOptions;
    auto* exportCmd = app.add_subcommand(
        "export", "Write the disc as a cue sheet and one .bin file beside it (OUT.cue, OUT.bin): data tracks as raw "
                  "2352-byte sectors with sync, header, EDC and ECC, audio tracks as CD audio decoded from their WAV "
                  "files, with the disc's sessions and pregaps");
    exportCmd->add_option("FILE", exportOptions.file, "container file")->required();
    exportCmd->add_option("OUT", exportOptions.cue, "cue sheet to write (must end in .cue)")->required();
    exportCmd->add_flag("--data-2048", exportOptions.data2048,
                        "write data tracks as 2048-byte sectors (MODE1/2048) for programs that want those");
    exportCmd->add_flag("--force", exportOptions.force, "replace OUT.cue and OUT.bin when they exist");
    exportCmd->add_option("--workers", exportOptions.workers, workersHelp)->check(CLI::Range(1u, 256u));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error and returns its code. A code of 0, as after
        // --help, stays 0, and every other parse failure becomes 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // Every verb first insists that its input is a regular file. A missing file passes that check
    // so the verb can name it itself.
    if (infoCmd->parsed()) return twk::isRegularInput("info", info.file) ? twk::runInfo(info) : 1;
    if (verifyCmd->parsed()) return twk::isRegularInput("verify", verifyFile) ? twk::runVerify(verifyFile, verifyWorkers) : 1;
    // The && runs the input check first, so a bad input is reported before an existing OUT, and
    // runExtract runs only when both checks pass.
    if (extractCmd->parsed())
        return twk::isRegularInput("extract", extractFile) && twk::mayWriteOutput("extract", extractOut, extractForce)
                   ? twk::runExtract(extractFile, extractOut, extractWorkers)
                   : 1;
    if (exportCmd->parsed()) return twk::isRegularInput("export", exportOptions.file) ? twk::runExport(exportOptions) : 1;
    // create needs no parsed() test: since exactly one verb is required, reaching this line means
    // none of the other four matched.
    return twk::isRegularInput("create", create.input) ? twk::runCreate(create) : 1;
}
