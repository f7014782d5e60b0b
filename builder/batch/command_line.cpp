/*
 * Turns solbuild's argument vector into a BatchCommand with CLI11. ParseCommandLine first answers
 * --help and --list-audio-formats wherever they appear. It then parses the arguments before the
 * first "--job" as build options, and each run between successive "--job" tokens as one job
 * through parseJob. CLI11 writes into the plain BuildArgs and JobArgs holders, and toBuildOptions
 * and toJob check those values and copy them into the engine's options and a JobRequest, leaving
 * unset whatever was not given. The first error stops parsing and becomes a usage error with exit
 * status 2.
 */
#include "builder/batch/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "builder/batch/digits.h"
#include "builder/engine/build_job.h"
#include "host/drives/dos_path.h"

namespace builder::batch {

namespace {

// Every argument equal to this starts a new job, so no option value inside a job can be this text.
constexpr const char* kJobToken = "--job";

// The cast to unsigned char keeps std::toupper defined for bytes above 127, which are negative as
// plain char.
std::string upperCopy(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// CLI11 writes into these; the defaults are what an option left out leaves, and toBuildOptions
// acts only on values that differ from them.
struct BuildArgs {
    bool batch = false, noSummary = false, noLog = false, lowerPriority = false;
    std::string start;
};

// Settings with a registry default come as a pair of flags, so toJob can tell "off" from "not
// given"; hasDescription is filled from CLI11's count after parsing, not by a flag.
struct JobArgs {
    std::string drive, path, description, audioFormat, audioMethod;
    bool hasDescription = false, compress = false, noData = false, noAudio = false, binarySearch = false,
         noBinarySearch = false, ignoreErrors = false, makeFolder = false, noMakeFolder = false, acceptXa = false;
};

void describeBuildOptions(CLI::App& app, BuildArgs& a) {
    app.add_flag("--batch", a.batch, "build from the command line (the default when there is no display)");
    app.add_flag("--no-summary", a.noSummary, "do not print the summary of each built image");
    app.add_flag("--no-log", a.noLog, "do not append to \"Solvane build.log\" in the current folder");
    app.add_flag("--lower-priority", a.lowerPriority, "build at a lower CPU priority");
    app.add_option("--start", a.start,
                   "delayed start, \"DAY HH:MM\": the next such weekday and time (day names Sunday..Saturday "
                   "or their first three letters; default: start immediately)");
}

void describeJobOptions(CLI::App& app, JobArgs& a) {
    // SOURCE and PATH are positional and required, filled in this order; a missing one raises a
    // CLI11 ParseError that parseJob turns into a message naming the job.
    app.add_option("SOURCE", a.drive,
                   "source CD-ROM drive, e.g. G:, or a disc image file read as if it sat in one: a cue sheet "
                   "with its files (GAME.cue) or an ISO image (GAME.iso)")
        ->required();
    app.add_option("PATH", a.path,
                   "the image file, e.g. 'C:\\IMAGES\\GAMES' (quoted, or the shell removes the backslashes; \".TWK\" "
                   "is added; a bare name goes to the root of the first drive that takes files)")
        ->required();
    app.add_option("--description", a.description, "description stored in the image (default: the volume label)");
    app.add_flag("--compress", a.compress, "store data tracks compressed (not for CD-i Bridge and CD-Extra discs)");
    app.add_flag("--no-data", a.noData, "do not build the data tracks");
    app.add_flag("--no-audio", a.noAudio, "do not build the audio tracks");
    app.add_flag("--binary-search", a.binarySearch,
                 "find exact track ends by binary search (default: the registry's BinaryScanMethod)");
    app.add_flag("--no-binary-search", a.noBinarySearch, "take the first unreadable sector as a track's end");
    app.add_flag("--ignore-errors", a.ignoreErrors, "offer Ignore (zero-filled sectors) for read errors");
    app.add_flag("--make-folder", a.makeFolder, "put the image into a folder of its own name (default: CreateFolder)");
    app.add_flag("--no-make-folder", a.noMakeFolder, "put the image directly into PATH's folder");
    app.add_option("--audio-format", a.audioFormat,
                   "audio tracks' WAV format (default: the saved target format), one of " + AudioFormatSpellings() +
                       "; e.g. pcm:22050:16:2 or ima-adpcm:22050:2. solbuild --list-audio-formats shows every "
                       "format this machine offers");
    // IsMember refuses any other text during parsing, so toJob only has to compare with "analog".
    app.add_option("--audio-method", a.audioMethod,
                   "how audio tracks are taken: digital (read from the disc) or analog (played by the drive and "
                   "recorded through the sound card; pre-cached when PreCacheAnalog is 1); default: AudioMethod")
        ->check(CLI::IsMember({"digital", "analog"}));
    app.add_flag("--accept-xa", a.acceptXa,
                 "answer Yes when asked whether to read XA sectors of CD-i Bridge and CD-Extra discs on NT");
}

// CLI11 takes its argument vector in reverse order.
void parseInto(CLI::App& app, std::vector<std::string> args) {
    // args is a copy taken by value, so reversing it leaves the caller's vector as it was.
    std::reverse(args.begin(), args.end());
    app.parse(args);
}

std::string usageError(const std::string& message) {
    return "solbuild: " + message + "\nRun 'solbuild --help' for the options.\n";
}

// Only the bits an option names are cleared or set, so the other default flags are kept; a bad
// --start returns its message with the flags already changed.
std::optional<std::string> toBuildOptions(const BuildArgs& a, engine::BuildOptions& options) {
    if (a.noSummary) options.flags &= ~engine::kDisplaySummary;
    if (a.noLog) options.flags &= ~engine::kAppendToLog;
    if (a.lowerPriority) options.flags |= engine::kLowerPriority;
    if (!a.start.empty() && !ParseStartTime(a.start, options))
        return "--start " + a.start + ": expected \"DAY HH:MM\", e.g. \"Monday 22:30\"";
    return std::nullopt;
}

// A source of one or two characters is a drive letter; anything longer is an image file.
bool namesDrive(const std::string& source) { return !source.empty() && source.size() <= 2; }

std::optional<std::string> toJob(const JobArgs& a, JobRequest& job) {
    const std::string drive = upperCopy(a.drive);
    // "--job G: ..." with the drive as typed, one colon after it either way.
    const std::string named = "--job " + a.drive + (a.drive.ends_with(':') ? " " : ": ");
    // Anything of three or more characters, such as "/dumps/GAME.cue", is taken as an image; its
    // extension is not looked at here.
    if (!namesDrive(drive)) {
        std::error_code ec;
        job.image = std::filesystem::absolute(a.drive, ec);
        if (ec || a.drive.empty()) return named + "the source must be a drive letter such as G: or a disc image file";
    } else if (drive[0] < 'A' || drive[0] > 'Z' || (drive.size() == 2 && drive[1] != ':')) {
        return named + "the drive must be a drive letter such as G:";
    }
    // Giving both flags of a pair is refused; otherwise the copies below would quietly take the
    // positive flag's value.
    if (a.binarySearch && a.noBinarySearch) return named + "--binary-search and --no-binary-search together";
    if (a.makeFolder && a.noMakeFolder) return named + "--make-folder and --no-make-folder together";
    if (a.noData && a.noAudio) return named + "--no-data and --no-audio leave nothing to build";
    if (host::DosPath::lostBackslashes(a.path))
        return named + a.path +
               " is not a complete DOS path: the shell removed its backslashes; put it in single quotes, e.g. "
               "'C:\\IMAGES\\GAMES'";
    // An image source leaves letter at 0, which is how a JobRequest tells the two kinds of source
    // apart.
    if (job.image.empty()) job.letter = drive[0];
    job.path = a.path;
    // Testing hasDescription rather than emptiness keeps an explicit --description "" as an empty
    // description instead of falling back to the volume label.
    if (a.hasDescription) job.description = a.description;
    job.compress = a.compress;
    job.noData = a.noData;
    job.noAudio = a.noAudio;
    job.ignoreErrors = a.ignoreErrors;
    job.acceptXa = a.acceptXa;
    // The optional gets a value only when one flag of the pair was given; otherwise the registry
    // default applies when the job is prepared.
    if (a.binarySearch || a.noBinarySearch) job.binarySearch = a.binarySearch;
    if (a.makeFolder || a.noMakeFolder) job.makeFolder = a.makeFolder;
    if (!a.audioMethod.empty()) job.analog = a.audioMethod == "analog";
    if (!a.audioFormat.empty()) {
        // ParseAudioFormat also checks what this machine can convert CD audio into, so the same
        // text can pass on one machine and fail on another.
        job.audioFormat = ParseAudioFormat(a.audioFormat);
        if (!job.audioFormat)
            return named + "--audio-format " + a.audioFormat + ": expected one of " +
                   AudioFormatSpellings() +
                   " (RATE 8000..48000, BITS 8 or 16, CHANNELS 1 or 2) that this machine offers; "
                   "solbuild --list-audio-formats lists them";
    }
    return std::nullopt;
}

// Parses one job's arguments; an error message naming it, or nothing.
std::optional<std::string> parseJob(const std::vector<std::string>& args, JobRequest& job) {
    // A fresh app for each job, so one job's options never carry into the next.
    CLI::App app{"", kJobToken};
    JobArgs a;
    describeJobOptions(app, a);
    try {
        parseInto(app, args);
    } catch (const CLI::ParseError& e) {
        // The message repeats the job's own arguments so that, among several jobs, the failing one
        // can be found.
        std::string what = "--job";
        for (const auto& arg : args) what += " " + arg;
        return what + ": " + e.what();
    }
    // The count is read after parsing because the bound string alone cannot tell an absent
    // --description from an empty one.
    a.hasDescription = app.count("--description") > 0;
    return toJob(a, job);
}

}  // namespace

// Both apps exist only to render help; b and j are throw-away targets that the option bindings
// need.
std::string HelpText() {
    CLI::App build{"Builds CD images (.TWK containers) from CD-ROM drives without the wizard (run without\n"
                   "arguments on a desktop, solbuild opens the build wizard).\n"
                   "  solbuild --batch [BUILD OPTIONS] --job DRIVE:|IMAGE PATH [JOB OPTIONS] [--job ...]\n"
                   "  solbuild --list-audio-formats   the audio formats this machine offers\n"
                   "Each --job images one disc (at most 23), from a CD-ROM drive or from a disc image file\n"
                   "(.cue, .iso) as if it sat in one; the jobs are built in order. Ctrl-C cancels\n"
                   "the build: the image being built is deleted. Every job is checked before the first is\n"
                   "built; a job that cannot be built is left out and the others are built. Exit status:\n"
                   "0 every job built, 1 the build was cancelled or a job failed, 2 a job had a usage\n"
                   "error, 3 every image was built but a track ended early (at an unreadable sector, or\n"
                   "where --binary-search found the disc's end of it; each such track is named with its\n"
                   "stored and expected sectors).",
                   "solbuild"};
    BuildArgs b;
    describeBuildOptions(build, b);
    CLI::App job{"One disc to image. Defaults as in the wizard.", "--job"};
    JobArgs j;
    describeJobOptions(job, j);
    std::string text = build.help();
    text += "\nJOB (after each --job):\n" + job.help();
    return text;
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseOutcome outcome;
    // Help wins over everything else, even a bad option or a -h among a job's arguments, and
    // leaves exitCode at its default 0.
    if (std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
        args.end()) {
        outcome.out = HelpText();
        return outcome;
    }
    if (std::find(args.begin(), args.end(), "--list-audio-formats") != args.end()) {
        outcome.out = ListAudioFormats();
        return outcome;
    }
    // Without any --job, firstJob is end(): every argument is a build option, the loop below does
    // not run, and "no job given" follows.
    auto firstJob = std::find(args.begin(), args.end(), kJobToken);
    BatchCommand command;
    CLI::App build{"", "solbuild"};
    BuildArgs b;
    describeBuildOptions(build, b);
    try {
        parseInto(build, std::vector<std::string>(args.begin(), firstJob));
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = 2;
        outcome.err = usageError(e.what());
        return outcome;
    }
    command.batch = b.batch;
    std::optional<std::string> error = toBuildOptions(b, command.options);
    // The loop stops at the first error, including one from toBuildOptions, so later jobs are not
    // parsed; a failed job is still pushed, but any error discards the whole command.
    for (auto it = firstJob; !error && it != args.end();) {
        // it points at a "--job"; for example "--job G: X --job H: Y" gives the jobs {"G:", "X"}
        // and {"H:", "Y"}.
        auto next = std::find(it + 1, args.end(), kJobToken);
        JobRequest job;
        error = parseJob(std::vector<std::string>(it + 1, next), job);
        command.jobs.push_back(job);
        it = next;
    }
    // Only the first error is reported, so a build-option error hides a missing job.
    if (!error && command.jobs.empty()) error = "no job given: add --job DRIVE: PATH for each disc to image";
    if (!error && command.jobs.size() > engine::kMaxJobs)
        error = std::to_string(command.jobs.size()) + " jobs given; a batch builds at most " +
                std::to_string(engine::kMaxJobs);
    if (error) {
        outcome.exitCode = 2;
        outcome.err = usageError(*error);
        return outcome;
    }
    outcome.command = std::move(command);
    return outcome;
}

bool ParseStartTime(const std::string& text, engine::BuildOptions& options) {
    std::istringstream in(text);
    std::string dayName, time, rest;
    // The second extraction must fail: any third word, as in "Mon 10:00 x", refuses the text.
    if (!(in >> dayName >> time) || (in >> rest)) return false;
    const auto day = engine::DayFromName(dayName);
    const std::size_t colon = time.find(':');
    if (!day || colon == std::string::npos) return false;
    auto hour = digitsValue(time.substr(0, colon)), minute = digitsValue(time.substr(colon + 1));
    // Only the hour's value is checked, while the minute must also be exactly two characters, so
    // "0:00" passes and "10:5" fails.
    if (!hour || !minute || *hour > 23 || *minute > 59 || time.size() - colon - 1 != 2) return false;
    // Nothing is written to options until every check has passed, so a refused text leaves the
    // start immediate.
    options.flags &= ~engine::kStartImmediately;
    options.day = *day;
    options.hour = static_cast<int>(*hour);
    options.minute = static_cast<int>(*minute);
    return true;
}

}  // namespace builder::batch
