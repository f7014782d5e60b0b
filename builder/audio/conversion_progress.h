#pragma once
// The port of the small conversion dialogue: two text lines (what is being
// converted; how far it is), a Cancel button, and a pump that keeps the
// person's side alive between chunks. The Qt adapter lives with the GUI;
// here are the console adapter and the scripted one for tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace builder::audio {

class ConversionProgressPort {
public:
    virtual ~ConversionProgressPort() = default;
    // Shows the dialogue (no caption, the program's icon, "&Cancel").
    virtual void open() = 0;
    // The upper line: what is converted ("Converting PCM data to ...").
    virtual void setStatusText(std::string_view text) = 0;
    // The lower line: "Total converted: N%".
    virtual void setProgressText(std::string_view text) = 0;
    // Handles pending input; true when Cancel was pressed since the last call.
    virtual bool pump() = 0;
    // Ends the dialogue with 1 (done) or 255 (cancelled or failed).
    virtual void close(int result) = 0;
};

// Terminal adapter: prints the lines to `outFd`; Ctrl+C while the dialogue
// is open counts as Cancel (the previous SIGINT handling is restored when it
// closes).
class ConsoleConversionProgress : public ConversionProgressPort {
public:
    explicit ConsoleConversionProgress(int outFd = 2) : m_out(outFd) {}
    ~ConsoleConversionProgress() override;
    void open() override;
    void setStatusText(std::string_view text) override;
    void setProgressText(std::string_view text) override;
    bool pump() override;
    void close(int result) override;

private:
    void write(std::string_view text);
    int m_out;
    bool m_open = false;
};

// Test adapter: records the texts and the result; presses Cancel on the
// pump call with the given 1-based number (0: never).
class ScriptedConversionProgress : public ConversionProgressPort {
public:
    void cancelOnPump(std::size_t number) { m_cancelOn = number; }

    void open() override { ++m_opened; }
    void setStatusText(std::string_view text) override { m_status.emplace_back(text); }
    void setProgressText(std::string_view text) override { m_progress.emplace_back(text); }
    bool pump() override { return ++m_pumps == m_cancelOn; }
    void close(int result) override { m_results.push_back(result); }

    int opened() const { return m_opened; }
    std::size_t pumps() const { return m_pumps; }
    const std::vector<std::string>& statusTexts() const { return m_status; }
    const std::vector<std::string>& progressTexts() const { return m_progress; }
    const std::vector<int>& results() const { return m_results; }

private:
    std::size_t m_cancelOn = 0;
    std::size_t m_pumps = 0;
    int m_opened = 0;
    std::vector<std::string> m_status;
    std::vector<std::string> m_progress;
    std::vector<int> m_results;
};

}  // namespace builder::audio
