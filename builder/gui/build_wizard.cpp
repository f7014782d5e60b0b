/*
 * Runs the image builder's wizard as a loop. PageSequence picks each page, a dialogue is built for
 * that visit, shown modally, and its result reported back, until the sequence answers Page::End.
 * The message box, CD access, clock, converter and port windows are members, so every page shares
 * them across visits, while each page dialogue lives only for its visit. After the Source page, a
 * changed drive clears the job's digital-test results so the audio page tests again. A hook set by
 * tests runs once each page's event loop starts.
 */
#include "builder/gui/build_wizard.h"

#include <QTimer>
#include <system_error>

#include "builder/gui/audio_options_page.h"
#include "builder/gui/build_options_page.h"
#include "builder/gui/data_options_page.h"
#include "builder/gui/destination_page.h"
#include "builder/gui/image_options_page.h"
#include "builder/gui/managing_page.h"
#include "builder/gui/progress_page.h"
#include "builder/gui/source_page.h"
#include "builder/gui/welcome_page.h"

namespace builder::gui {

using wizard::Page;

// m_access and m_converter are built from m_messages, m_clock and m_conversion, which are declared
// before them in the class and so already exist.
CBuildWizard::CBuildWizard(std::filesystem::path startDir)
    : m_startDir(std::move(startDir)), m_access(m_messages, m_clock), m_converter(m_messages, m_conversion) {}

bool CBuildWizard::run() {
    for (Page page = m_sequence.enter(); page != Page::End; page = m_sequence.enter()) {
        // Results from show are passed back in order; afterPage runs only after the sequence has
        // seen the result.
        m_sequence.finished(show(page));
        afterPage(page);
    }
    return m_sequence.built();
}

void CBuildWizard::afterPage(Page page) {
    if (page != Page::Source || !m_sequence.driveChanged()) return;
    engine::BuildJob* job = m_sequence.job();
    if (!job) return;
    // Both flags are cleared, so the audio page neither skips the digital test nor forces analog
    // for the new drive.
    job->digitalTested = false;
    job->digitalImpossible = false;
}

int CBuildWizard::runPage(QDialog& dialog, Page which, const std::function<int()>& exec) {
    // A zero-delay timer fires only once exec's event loop is running, so the hook sees the page
    // shown. Because the dialogue is the timer's context, the call is dropped if the dialogue is
    // destroyed first.
    if (m_hook) QTimer::singleShot(0, &dialog, [this, &dialog, which] { m_hook(dialog, which); });
    return exec();
}

int CBuildWizard::show(Page page) {
    auto wizardPage = [this, page](CWizardPage& dialog) {
        return runPage(dialog, page, [this, &dialog] { return dialog.run(m_position); });
    };
    switch (page) {
    case Page::Welcome: {
        CWelcomePage dialog;
        return wizardPage(dialog);
    }
    case Page::Managing: {
        CManagingPage dialog(m_sequence);
        return wizardPage(dialog);
    }
    case Page::Source: {
        CSourcePage dialog(m_sequence);
        // If the scan fails, the page is never shown and the wizard is cancelled.
        if (!dialog.scan()) return wizard::kCancel;
        return wizardPage(dialog);
    }
    case Page::Destination: {
        CDestinationPage dialog(m_sequence, m_access);
        return wizardPage(dialog);
    }
    case Page::ImageOptions: {
        CImageOptionsPage dialog(m_sequence);
        return wizardPage(dialog);
    }
    case Page::DataOptions: {
        CDataOptionsPage dialog(m_sequence, m_access);
        return wizardPage(dialog);
    }
    case Page::AudioOptions: return showAudioOptions();
    case Page::BuildOptions: {
        CBuildOptionsPage dialog(m_sequence);
        return wizardPage(dialog);
    }
    case Page::Progress: {
        CBuildProgressPage dialog(m_sequence.queue(), m_sequence.options(), m_startDir);
        return runPage(dialog, page, [this, &dialog] { return dialog.run(m_position); });
    }
    case Page::End: break;
    }
    return wizard::kCancel;
}

int CBuildWizard::showAudioOptions() {
    engine::BuildJob* job = m_sequence.job();
    // With no current job the audio page is not shown; the sequence decides the result through
    // passThrough.
    if (!job) return m_sequence.passThrough();
    AudioOptionsPageCore core(*job, m_sequence.mode() == wizard::Mode::Modify,
                              {m_messages, m_chooser, m_testBox, m_access, m_converter, nullptr});
    CAudioOptionsPage dialog(core);
    return runPage(dialog, Page::AudioOptions, [this, &dialog] { return dialog.run(m_position); });
}

int RunWizard() {
    std::error_code ec;
    // On error current_path(ec) returns an empty path, and that empty path is used as the start
    // folder.
    CBuildWizard wizard(std::filesystem::current_path(ec));
    // run's result is not used; the exit status is 0 either way.
    wizard.run();
    return 0;
}

}  // namespace builder::gui
