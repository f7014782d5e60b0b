/*
 * Builds the image-options wizard page, which edits the sequence's job in place with no separate
 * apply step. The description field and the two build checkboxes write straight into the job, and
 * the total-size label is recomputed from the job whenever either checkbox toggles. Which
 * checkboxes are enabled, and the fixed texts for format, track counts and free space, come from
 * the view OpenImageOptions computes, given whether the sequence is modifying a job.
 */
#include "builder/gui/image_options_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "builder/engine/engine_strings.h"
#include "builder/wizard/page_texts.h"
#include "builder/wizard/wizard_strings.h"

namespace builder::gui {

namespace {
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

CImageOptionsPage::CImageOptionsPage(wizard::PageSequence& sequence, QWidget* parent)
    : CWizardPage(qs(wizard::kWizardStrings.format(218, {engine::kProductName})), 2004, parent),
      m_job(*sequence.job()) {
    // The view is computed once, so the free space and the disc texts are not refreshed while the
    // page is open.
    const wizard::ImageOptionsView view = wizard::OpenImageOptions(m_job, sequence.mode() == wizard::Mode::Modify);
    body()->addWidget(fixedLabel(tr("Description:")));
    m_description = new QLineEdit(qs(m_job.description));
    // The field limits typing; the handler below also cuts the stored text to
    // engine::kMaxDescription bytes of its UTF-8 form.
    m_description->setMaxLength(128);
    body()->addWidget(m_description);

    auto* disc = new QGroupBox(tr("CD"));
    auto* grid = new QGridLayout(disc);
    grid->addWidget(fixedLabel(tr("Disc format:")), 0, 0);
    grid->addWidget(fixedLabel(qs(view.discFormat)), 0, 1);
    m_data = new QCheckBox(tr("&Build Data Tracks"));
    m_data->setEnabled(view.dataEnabled);
    m_data->setChecked(m_job.buildData);
    grid->addWidget(m_data, 1, 0);
    grid->addWidget(fixedLabel(tr("Data tracks: %1").arg(qs(view.dataTracks))), 1, 1);
    m_audio = new QCheckBox(tr("Build &Audio Tracks"));
    m_audio->setEnabled(view.audioEnabled);
    m_audio->setChecked(m_job.buildAudio);
    grid->addWidget(m_audio, 2, 0);
    grid->addWidget(fixedLabel(tr("Audio tracks: %1").arg(qs(view.audioTracks))), 2, 1);
    grid->setColumnStretch(1, 1);
    body()->addWidget(disc);

    auto* sizes = new QGroupBox(tr("Size"));
    auto* sizeGrid = new QGridLayout(sizes);
    sizeGrid->addWidget(fixedLabel(tr("Available Disk Space:")), 0, 0);
    sizeGrid->addWidget(fixedLabel(qs(view.freeSpace)), 0, 1, Qt::AlignRight);
    sizeGrid->addWidget(fixedLabel(tr("Total Size (data + audio)")), 1, 0);
    m_total = fixedLabel(qs(wizard::TotalSizeText(m_job)));
    sizeGrid->addWidget(m_total, 1, 1, Qt::AlignRight);
    body()->addWidget(sizes);
    body()->addStretch(1);

    connect(m_description, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_job.description = t.toStdString().substr(0, engine::kMaxDescription);
    });
    // Both checkboxes share one handler that rereads both states, so the job and the total stay
    // consistent whichever one toggled.
    auto changed = [this] {
        m_job.buildData = m_data->isChecked();
        m_job.buildAudio = m_audio->isChecked();
        m_total->setText(qs(wizard::TotalSizeText(m_job)));
    };
    connect(m_data, &QCheckBox::toggled, this, changed);
    connect(m_audio, &QCheckBox::toggled, this, changed);
}

}  // namespace builder::gui
