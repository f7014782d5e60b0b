#pragma once
// The image builder's wizard: runs the page sequence of the wizard core,
// showing each page as its dialog at the position the page before was left,
// until the build finished or a page was cancelled.

#include <QPoint>
#include <filesystem>
#include <functional>
#include <optional>

#include "builder/audio/audio_converter.h"
#include "builder/cd/cd_access.h"
#include "builder/gui/audio_page_windows.h"
#include "builder/gui/pumping_clock.h"
#include "builder/wizard/page_sequence.h"
#include "host/gui/qt_message_box.h"

class QDialog;

namespace builder::gui {

class CBuildWizard {
public:
    // `startDir`: the folder the program started in (the build log goes there).
    explicit CBuildWizard(std::filesystem::path startDir);

    // Runs the wizard; true when every queued job was built.
    bool run();

    // Called with each page once it shows (tests drive and photograph the pages).
    using PageHook = std::function<void(QDialog& page, wizard::Page which)>;
    void setPageHook(PageHook hook) { m_hook = std::move(hook); }
    wizard::PageSequence& sequence() { return m_sequence; }

private:
    int show(wizard::Page page);
    int runPage(QDialog& dialog, wizard::Page which, const std::function<int()>& exec);
    // The audio page runs over its own core, which the wizard gives the
    // current job and the windows behind the page's ports.
    int showAudioOptions();
    // After the source page: a job moved to another drive is tested anew.
    void afterPage(wizard::Page page);

    std::filesystem::path m_startDir;
    wizard::PageSequence m_sequence;
    host::QtMessageBox m_messages;
    PumpingClock m_clock;
    cd::CdAccess m_access;
    CDigitalTestBox m_testBox;
    CFormatChooser m_chooser;
    CConversionDialog m_conversion;
    audio::CAudioConverter m_converter;
    std::optional<QPoint> m_position;
    PageHook m_hook;
};

// solbuild's wizard, for main: a QApplication must exist. Exit status 0.
int RunWizard();

}  // namespace builder::gui
