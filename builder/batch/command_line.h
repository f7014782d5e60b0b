#pragma once
// The command line of batch builds:
//   solbuild --batch [BUILD OPTIONS] --job DRIVE:|IMAGE PATH [JOB OPTIONS] [--job ...]
// The arguments are split at each "--job"; what comes before the first is
// the build options (they hold for the whole queue, as the wizard's build
// options page does), each later part one job. Values left out take the
// wizard's defaults when the job is prepared (registry values, the volume
// label), so they stay unset here.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/batch/audio_format_names.h"
#include "builder/engine/build_options.h"
#include "host/audio/wave_format.h"

namespace builder::batch {

struct JobRequest {
    char letter = 0;   // source drive, upper case; 0 when the source is an image file
    std::filesystem::path image;  // the disc image file to read as a source drive (absolute)
    std::string path;  // destination as typed (the destination page's rules apply)
    std::optional<std::string> description;
    bool compress = false;
    bool noData = false;
    bool noAudio = false;
    bool ignoreErrors = false;
    bool acceptXa = false;                 // answer Yes to the XA-sector warning
    std::optional<bool> binarySearch;      // default: "BinaryScanMethod"
    std::optional<bool> makeFolder;        // default: "CreateFolder"
    std::optional<host::audio::WaveFormat> audioFormat;  // default: the saved target format
    std::optional<bool> analog;            // --audio-method; default: "AudioMethod"
};

struct BatchCommand {
    bool batch = false;  // --batch was given
    engine::BuildOptions options;
    std::vector<JobRequest> jobs;
};

// The outcome of parsing: a command to run, or an exit status with the text
// for stdout (--help) or stderr (a usage error, naming the bad value).
struct ParseOutcome {
    std::optional<BatchCommand> command;
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Parses the arguments after the program name. Usage errors (unknown
// option, bad drive, bad start time or audio format, no job, more than 23
// jobs) give exit status 2; --help gives 0 and the full help,
// --list-audio-formats 0 and the audio formats this machine offers.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// The full help text (build options, then the job options).
std::string HelpText();

// "DAY HH:MM" (day names Sunday..Saturday or their first three letters, any
// case; 24-hour time) into the options' delayed start.
bool ParseStartTime(const std::string& text, engine::BuildOptions& options);

}  // namespace builder::batch
