/*
 * Builds the audio options page's widgets as a view of an AudioOptionsPageCore. Every click is
 * forwarded to the core and followed by showView, which copies the core's view into the widgets.
 * The constructor opens the core, and a single-shot 500 ms timer then runs the core's onTimer
 * check once. The test button opens the analog or digital test dialogue, chosen by the job's
 * method, and refreshes the core afterwards.
 */
#include "builder/gui/audio_options_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "builder/gui/analog_test_dlg.h"

namespace builder::gui {

namespace {
constexpr int kHelpContext = 2039;

// A read-only field framed as a sunken panel at least 120 pixels wide, used for the format and the
// four sizes.
QLabel* sunken() {
    auto* l = new QLabel;
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(120);
    return l;
}
}  // namespace

CAudioOptionsPage::CAudioOptionsPage(AudioOptionsPageCore& core, QWidget* parent)
    : CWizardPage(QString(), kHelpContext, parent), m_core(core) {
    // The method above the format: side by side they do not fit beside the picture.
    auto* top = new QVBoxLayout;
    auto* method = new QGroupBox(tr("Audio Extraction Method"));
    auto* methodLayout = new QVBoxLayout(method);
    m_digital = new QRadioButton(tr("Digital"));
    m_analog = new QRadioButton(tr("Analog"));
    m_preCache = new QCheckBox(tr("PreCache WAV File"));
    for (QWidget* w : {static_cast<QWidget*>(m_digital), static_cast<QWidget*>(m_analog), static_cast<QWidget*>(m_preCache)})
        methodLayout->addWidget(w);
    top->addWidget(method);
    auto* format = new QGroupBox(tr("WAV Format"));
    auto* formatLayout = new QVBoxLayout(format);
    m_format = sunken();
    // This text is replaced by the core's format text at the first showView in this constructor.
    m_format->setText(tr("PCM, 22.0125 kHz, 16-bit, stereo"));
    m_change = new QPushButton(tr("&Change Wav Fmt"));
    m_test = new QPushButton(tr("&Test Recording Fmt"));
    formatLayout->addWidget(m_format);
    auto* formatButtons = new QHBoxLayout;
    formatButtons->addWidget(m_change);
    formatButtons->addWidget(m_test);
    formatLayout->addLayout(formatButtons);
    top->addWidget(format, 1);

    auto* sizes = new QFormLayout;
    m_actual = sunken(), m_compressed = sunken(), m_total = sunken(), m_free = sunken();
    sizes->addRow(tr("Actual Audio Size:"), m_actual);
    sizes->addRow(tr("Compressed Size:"), m_compressed);
    sizes->addRow(tr("Total Size (data + audio)"), m_total);
    sizes->addRow(tr("Available Disk Space:"), m_free);

    body()->addLayout(top);
    body()->addLayout(sizes);
    body()->addStretch(1);

    // clicked passes the button's new checked state; the core updates the job and the view, and
    // showView redraws from it.
    connect(m_digital, &QRadioButton::clicked, this, [this](bool on) { m_core.digitalClicked(on), showView(); });
    connect(m_analog, &QRadioButton::clicked, this, [this](bool on) { m_core.analogClicked(on), showView(); });
    connect(m_preCache, &QCheckBox::clicked, this, [this](bool on) { m_core.preCacheClicked(on), showView(); });
    connect(m_change, &QPushButton::clicked, this, [this] { m_core.changeFormat(), showView(); });
    connect(m_test, &QPushButton::clicked, this, &CAudioOptionsPage::openTest);

    m_core.open();
    showView();
    // Started after open and the first showView, so the check runs half a second after
    // construction.
    m_check.setSingleShot(true);
    m_check.setInterval(500);
    connect(&m_check, &QTimer::timeout, this, &CAudioOptionsPage::runCheck);
    m_check.start();
}

void CAudioOptionsPage::runCheck() {
    // Stopping first keeps the timer from firing the check again after a direct call, as tests
    // make.
    m_check.stop();
    m_core.onTimer();
    showView();
}

void CAudioOptionsPage::showView() {
    const auto& v = m_core.view();
    setWindowTitle(QString::fromStdString(v.title));
    m_digital->setChecked(v.digital);
    m_analog->setChecked(v.analog);
    m_digital->setEnabled(v.digitalEnabled);
    m_preCache->setChecked(v.preCache);
    m_preCache->setEnabled(v.preCacheEnabled);
    m_format->setText(QString::fromStdString(v.format));
    m_actual->setText(QString::fromStdString(v.actualSize));
    m_compressed->setText(QString::fromStdString(v.compressedSize));
    m_total->setText(QString::fromStdString(v.totalSize));
    m_free->setText(QString::fromStdString(v.freeSpace));
}

void CAudioOptionsPage::openTest() {
    std::unique_ptr<CDigitalTestDlg> dlg;
    // The job's method picks the dialogue; both are used through the CDigitalTestDlg interface.
    if (m_core.job().audioMethod == engine::AudioMethod::Analog) dlg = std::make_unique<CAnalogTestDlg>(m_core, this);
    else dlg = std::make_unique<CDigitalTestDlg>(m_core, this);
    // A dialogue that fails to initialise is never shown, but the core is refreshed and the page
    // redrawn either way.
    if (dlg->initialise()) dlg->exec();
    m_core.refresh();
    showView();
}

}  // namespace builder::gui
