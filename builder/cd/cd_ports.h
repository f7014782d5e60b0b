#pragma once
// What CD access and disc analysis need from their surroundings: a clock for
// the one-second retries and the ten-second settle (tests run it fast), and
// the destination page's size field, the "Calculating CD track sizes" box
// and the wait cursor.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace builder::cd {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// Really waits.
class SystemClock : public Clock {
public:
    void sleep(std::chrono::milliseconds duration) override;
};

// Adds every pause to a total without waiting (tests).
class FastClock : public Clock {
public:
    void sleep(std::chrono::milliseconds duration) override {
        m_slept += duration;
        m_pauses.push_back(duration);
    }
    std::chrono::milliseconds slept() const { return m_slept; }
    const std::vector<std::chrono::milliseconds>& pauses() const { return m_pauses; }

private:
    std::chrono::milliseconds m_slept{0};
    std::vector<std::chrono::milliseconds> m_pauses;
};

class AnalysisProgress {
public:
    virtual ~AnalysisProgress() = default;
    // The destination page's size field.
    virtual void setSizeField(std::string_view text) = 0;
    // The modeless box 107 with its text; closed by closeSizingBox.
    virtual void openSizingBox(std::string_view text) = 0;
    virtual void closeSizingBox() = 0;
    virtual void setWaitCursor(bool on) = 0;
};

// Records what was shown (tests, and callers without a window).
class RecordingProgress : public AnalysisProgress {
public:
    void setSizeField(std::string_view text) override { sizeField.emplace_back(text); }
    void openSizingBox(std::string_view text) override { boxes.emplace_back(text), boxOpen = true; }
    void closeSizingBox() override { boxOpen = false; }
    void setWaitCursor(bool on) override { waitCursor = on; }
    std::vector<std::string> sizeField;
    std::vector<std::string> boxes;
    bool boxOpen = false;
    bool waitCursor = false;
};

}  // namespace builder::cd
