#pragma once
// The files a build writes under their final names, asked for before
// anything is written: the batch refuses a job whose files exist, the
// wizard's destination page asks before replacing them. One rule for both,
// so neither can forget a WAV file the other knows about.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "builder/engine/build_job.h"

namespace builder::engine {

// The DOS paths a build of `job` writes: the container, then, with the
// multi-track layout and its audio built, each audio track's WAV file
// (WavPath). The job's entries carry the disc's control bytes, as before
// a build. Not listed: the autorun icon beside the container (replaced
// without asking) and the build log (appended to).
std::vector<std::string> BuildTargets(const BuildJob& job);

// Those of BuildTargets(job) that exist already as anything but a folder
// (a file, a link, ...), in the same order.
std::vector<std::string> ExistingTargets(const BuildJob& job);

// The first of BuildTargets(job) that is also a target of `other`
// (compared ignoring ASCII case, as DOS names are), or empty.
std::string SharedTarget(const BuildJob& job, const BuildJob& other);

// The first of BuildTargets(job) that a job of `queue` also writes, the job
// at index `self` (`job`'s own place, when it is queued) left out; empty
// when none. Batch builds refuse such a job, the wizard's destination page
// keeps it open.
std::string QueuedTarget(const BuildJob& job, const JobQueue& queue, std::optional<std::size_t> self = std::nullopt);

}  // namespace builder::engine
