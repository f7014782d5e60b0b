/*
 * Drives the wizard as a state machine over a queue of build jobs. enter() turns the numeric state
 * into the page to show; the caller shows that page, then passes its result to finished(), which
 * picks the next state from the page and the result. m_current selects the job being edited,
 * m_mode records whether it was added, modified or is being finished, and some steps read builder
 * settings through common::readBuilderDword.
 */
#include "builder/wizard/page_sequence.h"

#include "common/product_key.h"

namespace builder::wizard {

namespace {
// Any state outside 1 to 9 reaches the default case and shows the End page.
constexpr int kEnd = 10;
}

PageSequence::PageSequence() = default;

engine::BuildJob* PageSequence::job() {
    // Null when no job is selected or the selected index no longer exists in the queue.
    if (!m_current || *m_current >= m_queue.size()) return nullptr;
    return &m_queue.at(*m_current);
}

const engine::BuildJob* PageSequence::job() const {
    if (!m_current || *m_current >= m_queue.size()) return nullptr;
    return &m_queue.at(*m_current);
}

// Going back from Managing sets state 1, which shows Welcome only while CacheQuickHelp reads 0.
bool PageSequence::canGoBackFromManaging() const { return common::readBuilderDword("CacheQuickHelp") == 0; }

bool PageSequence::add() {
    if (!canAdd()) return false;
    // The new job takes the CreateFolder setting and, being last in the queue, becomes both
    // current and last touched.
    m_queue.add(engine::NewJob(common::readBuilderDword("CreateFolder") != 0));
    m_current = m_lastTouched = m_queue.size() - 1;
    m_mode = Mode::Add;
    return true;
}

bool PageSequence::modify(std::size_t index) {
    if (index >= m_queue.size()) return false;
    m_current = m_lastTouched = index;
    m_mode = Mode::Modify;
    return true;
}

bool PageSequence::remove(std::size_t index) {
    if (index >= m_queue.size()) return false;
    m_queue.remove(index);
    m_current.reset();
    // Example: with job 3 last touched, removing job 1 shifts it to 2, and removing job 3 clears
    // it.
    if (m_lastTouched && *m_lastTouched >= index) {
        if (*m_lastTouched == index) m_lastTouched.reset();
        else --*m_lastTouched;
    }
    return true;
}

bool PageSequence::destinationAnalyses() const {
    const engine::BuildJob* j = job();
    // The destination page analyses the disc when the job has no container path yet, or when
    // binary search changed since the Source page was entered.
    return j && (j->containerPath.empty() || j->disc.binarySearch != m_sourceBinarySearch);
}

Page PageSequence::enter() {
    // States 1 and 2 may only change m_state without returning a page; the loop then runs the new
    // state.
    for (;;) {
        switch (m_state) {
        case 1:
            if (common::readBuilderDword("CacheQuickHelp") == 0) return m_page = Page::Welcome;
            m_state = 2;
            break;
        case 2:
            if (!m_queue.empty()) {
                m_current.reset();
                return m_page = Page::Managing;
            }
            add();
            m_state = 3;
            break;
        case 3:
            // Saved on entering Source so that afterSource and destinationAnalyses can detect a
            // changed drive or binary-search setting.
            m_sourceDrive = job()->disc.driveNumber;
            m_sourceBinarySearch = job()->disc.binarySearch;
            m_driveChanged = false;
            return m_page = Page::Source;
        case 4: return m_page = Page::Destination;
        case 5:
            if (job()->description.empty())
                job()->description = job()->disc.volumeLabel.substr(0, engine::kMaxDescription);
            return m_page = Page::ImageOptions;
        case 6: return m_page = Page::DataOptions;
        case 7: return m_page = Page::AudioOptions;
        case 8: return m_page = Page::BuildOptions;
        case 9:
            m_current.reset();
            return m_page = Page::Progress;
        default: return m_page = Page::End;
        }
    }
}

void PageSequence::finished(int result) {
    m_lastResult = result;
    // Cancel ends the wizard from any page.
    if (result == kCancel) {
        m_state = kEnd;
        return;
    }
    const bool next = result == kNext;
    engine::BuildJob* j = job();
    switch (m_page) {
    case Page::Welcome: m_state = 2; break;
    case Page::Managing:
        if (!next) m_state = 1;
        else m_state = m_mode == Mode::Finish ? 9 : 3;
        break;
    case Page::Source: afterSource(result); break;
    case Page::Destination: m_state = next ? 5 : 3; break;
    case Page::ImageOptions: afterImageOptions(result); break;
    // Back returns to image options; Next skips audio options when no audio is built.
    case Page::DataOptions: m_state = !next ? 5 : (j->buildAudio ? 7 : 8); break;
    case Page::AudioOptions: m_state = next ? 8 : (j->buildData ? 6 : 5); break;
    case Page::BuildOptions: m_state = next ? 2 : stepBackFromBuildOptions(); break;
    case Page::Progress:
        // Next on Progress ends the wizard and records that the build ran; Back returns to the
        // queue.
        m_built = next;
        m_state = next ? kEnd : 2;
        break;
    case Page::End: break;
    }
}

void PageSequence::afterSource(int result) {
    if (result == kNext) {
        m_driveChanged = job()->disc.driveNumber != m_sourceDrive;
        m_state = 4;
        return;
    }
    // Back from Source while adding drops the job just added, so an abandoned add leaves no job
    // behind; an empty queue restarts at Welcome.
    if (m_mode == Mode::Add && m_current) remove(*m_current);
    m_current.reset();
    m_state = m_queue.empty() ? 1 : 2;
}

void PageSequence::afterImageOptions(int result) {
    const engine::BuildJob* j = job();
    if (result != kNext) m_state = 4;
    else if (j->buildData) m_state = 6;
    else if (j->buildAudio) m_state = 7;
    else m_state = 2;
}

// Back retraces the forward order: audio options first, then data options, then image options.
int PageSequence::stepBackFromBuildOptions() const {
    const engine::BuildJob* j = job();
    if (j->buildAudio) return 7;
    return j->buildData ? 6 : 5;
}

}  // namespace builder::wizard
