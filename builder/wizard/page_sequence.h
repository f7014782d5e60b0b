#pragma once
// The build wizard's page sequence: which page comes next after a page ended
// with Next (1), Back (-1) or Cancel (255), the job queue the pages fill, the
// mode (Finish, adding or modifying a job) and the build options. No window
// is involved: a runner shows the page that `enter` names, hands the page's
// result to `finished`, and repeats until `enter` says End.
//
// Decisions where the rules leave a gap:
//  - Add with 23 jobs queued does nothing and says so (false); the Managing
//    Images page disables its Add button then.
//  - Back on Managing Images goes to the welcome page; the page offers Back
//    only while the welcome page is enabled, as it would otherwise come back
//    at once.
//  - A page that is not available (the audio track options page until it is
//    built in) is passed in the direction of travel: `passThrough` is the
//    result to hand to `finished` for it.

#include <cstddef>
#include <optional>

#include "builder/engine/build_job.h"
#include "builder/engine/build_options.h"

namespace builder::wizard {

// The pages, numbered as the states that show them.
enum class Page {
    Welcome = 1,
    Managing = 2,
    Source = 3,
    Destination = 4,
    ImageOptions = 5,
    DataOptions = 6,
    AudioOptions = 7,
    BuildOptions = 8,
    Progress = 9,
    End = 10,
};

// How a page ends.
inline constexpr int kNext = 1;
inline constexpr int kBack = -1;
inline constexpr int kCancel = 255;

// What Managing Images chose: build the queue, add a job or modify one.
enum class Mode { Finish = 0, Add = 1, Modify = 2 };

class PageSequence {
public:
    PageSequence();

    // Moves through the states that show no page (the welcome page when it is
    // switched off, a new job when the queue is empty, the description
    // preset) and returns the page to show; End when the wizard is over.
    Page enter();
    // The page `enter` returned ended with `result` (kNext, kBack, kCancel).
    void finished(int result);
    // The result that passes an unavailable page in the direction of travel.
    int passThrough() const { return m_lastResult == kBack ? kBack : kNext; }
    Page page() const { return m_page; }
    // True when the progress page ended with Next: every job was built.
    bool built() const { return m_built; }

    engine::JobQueue& queue() { return m_queue; }
    const engine::JobQueue& queue() const { return m_queue; }
    engine::BuildOptions& options() { return m_options; }
    Mode mode() const { return m_mode; }
    // The job the source to build options pages work on (nullptr on the
    // welcome, Managing Images and progress pages).
    engine::BuildJob* job();
    const engine::BuildJob* job() const;
    std::optional<std::size_t> jobIndex() const { return m_current; }

    // Managing Images: the row to select (the job last added or modified).
    std::optional<std::size_t> lastTouched() const { return m_lastTouched; }
    bool canAdd() const { return m_queue.size() < engine::kMaxJobs; }
    // Managing Images may go back to the welcome page only while it shows.
    bool canGoBackFromManaging() const;
    // The buttons of Managing Images; each but remove ends the page with kNext.
    bool add();
    bool modify(std::size_t index);
    bool remove(std::size_t index);
    void finish() { m_mode = Mode::Finish; }

    // The destination page repeats the disc analysis when the binary search
    // option differs from what it was when the source page opened, or when
    // the job has no container path yet.
    bool destinationAnalyses() const;
    // The source page's drive changed: the job's drive-bound audio state
    // (the digital read test) no longer holds. True once after such a change.
    bool driveChanged() const { return m_driveChanged; }

private:
    void afterSource(int result);
    void afterImageOptions(int result);
    int stepBackFromBuildOptions() const;

    engine::JobQueue m_queue;
    engine::BuildOptions m_options;
    Mode m_mode = Mode::Finish;
    int m_state = 1;
    Page m_page = Page::Welcome;
    int m_lastResult = kNext;
    std::optional<std::size_t> m_current;
    std::optional<std::size_t> m_lastTouched;
    std::uint8_t m_sourceDrive = 0;
    bool m_sourceBinarySearch = false;
    bool m_driveChanged = false;
    bool m_built = false;
};

}  // namespace builder::wizard
