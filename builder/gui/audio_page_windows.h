#pragma once
// The windows behind the audio options page's ports when the wizard shows
// it: the box shown while the drive is tested for digital reads, the format
// chooser, and the conversion dialogue of pre-cached recordings.

#include <QDialog>
#include <memory>

#include "builder/audio/audio_extraction.h"
#include "builder/audio/conversion_progress.h"
#include "host/audio/format_chooser.h"

class QLabel;

namespace builder::gui {

// A modeless box with the text only; it stays up while the test reads.
class CDigitalTestBox : public audio::DigitalTestBoxPort {
public:
    void open(std::string_view text) override;
    void close() override { m_box.reset(); }

private:
    std::unique_ptr<QDialog> m_box;
};

// The formats as a list to pick one from.
class CFormatChooser : public host::audio::FormatChooserPort {
public:
    host::audio::MMRESULT choose(std::string_view title, const std::vector<host::audio::FormatChoice>& choices,
                                 std::optional<std::size_t> current, host::audio::WaveFormat* chosen) override;
};

// Two lines and Cancel, kept alive by the converter's pump.
class CConversionDialog : public audio::ConversionProgressPort {
public:
    void open() override;
    void setStatusText(std::string_view text) override;
    void setProgressText(std::string_view text) override;
    bool pump() override;
    void close(int result) override;

private:
    std::unique_ptr<QDialog> m_dialog;
    QLabel* m_status = nullptr;
    QLabel* m_progress = nullptr;
    bool m_cancelled = false;
};

}  // namespace builder::gui
