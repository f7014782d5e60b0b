/*
 * Builds the data-track options page for the job that the page sequence holds, and writes every
 * choice straight into that job. The compression box sets the job's compression flag, and the
 * read-error box sets or clears one option bit. The size texts are formatted once, from the job
 * and its container path, when the page is built. The estimate button runs the compressed-size
 * estimate on the GUI thread under a wait cursor, and cancelling it closes the page with 255.
 */
#include "builder/gui/data_options_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "builder/engine/engine_strings.h"
#include "builder/wizard/compression_estimate.h"
#include "builder/wizard/page_texts.h"
#include "builder/wizard/wizard_strings.h"

namespace builder::gui {

namespace {
// Converts the wizard's std::string texts, read as UTF-8, to QString.
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

CDataOptionsPage::CDataOptionsPage(wizard::PageSequence& sequence, cd::CdAccess& access, QWidget* parent)
    : CWizardPage(qs(wizard::kWizardStrings.format(214, {engine::kProductName})), 2038, parent),
      m_job(*sequence.job()),
      m_access(access) {
    auto* compression = new QGroupBox(tr("Compression"));
    auto* grid = new QGridLayout(compression);
    m_compress = new QCheckBox(tr("&Use data compression"));
    m_compress->setChecked(m_job.compression != 0);
    grid->addWidget(m_compress, 0, 0);
    m_estimate = new QPushButton(tr("&Estimate"));
    // Not auto-default, so Enter goes to the page's default button instead of starting an
    // estimate.
    m_estimate->setAutoDefault(false);
    grid->addWidget(m_estimate, 0, 1, Qt::AlignRight);
    grid->addWidget(fixedLabel(tr("Actual Data Size:")), 1, 0);
    grid->addWidget(fixedLabel(qs(wizard::ActualDataSizeText(m_job))), 1, 1, Qt::AlignRight);
    grid->addWidget(fixedLabel(tr("Estimated compressed size:")), 2, 0);
    m_estimated = fixedLabel({});
    // Wide enough for a five-digit megabyte figure, so the grid does not shift when the estimate
    // arrives.
    m_estimated->setMinimumWidth(m_estimated->fontMetrics().horizontalAdvance("00000 MB"));
    m_estimated->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_estimated, 2, 1, Qt::AlignRight);
    body()->addWidget(compression);
    // Raw tracks (CD-i Bridge, CD-Extra) are never compressed.
    if (m_job.rawDataTracks()) {
        // This runs before the toggled handler is connected, so the job's compression is zeroed
        // directly here.
        m_compress->setChecked(false);
        m_compress->setEnabled(false);
        m_estimate->setEnabled(false);
        m_job.compression = 0;
    }
    m_ignore = new QCheckBox(tr("&Ask to ignore read errors"));
    m_ignore->setChecked(m_job.ignoreErrors());
    body()->addWidget(m_ignore);

    auto* sizes = new QGroupBox(tr("Size"));
    auto* sizeGrid = new QGridLayout(sizes);
    sizeGrid->addWidget(fixedLabel(tr("Available Disk Space:")), 0, 0);
    sizeGrid->addWidget(fixedLabel(qs(wizard::PathFreeText(m_job.containerPath))), 0, 1, Qt::AlignRight);
    sizeGrid->addWidget(fixedLabel(tr("Total Size (data + audio)")), 1, 0);
    sizeGrid->addWidget(fixedLabel(qs(wizard::TotalSizeText(m_job))), 1, 1, Qt::AlignRight);
    body()->addWidget(sizes);
    body()->addStretch(1);

    // Connected only after the raw-track override, so building the page never fires these
    // handlers.
    connect(m_compress, &QCheckBox::toggled, this, [this](bool on) { m_job.compression = on ? 1 : 0; });
    connect(m_ignore, &QCheckBox::toggled, this, [this](bool on) {
        if (on) m_job.options |= engine::kIgnoreErrorsOption;
        else m_job.options &= ~engine::kIgnoreErrorsOption;
    });
    connect(m_estimate, &QPushButton::clicked, this, [this] { estimate(); });
}

void CDataOptionsPage::estimate() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Runs to completion on this thread; the cursor is restored before any outcome is handled,
    // cancel included.
    const wizard::EstimateOutcome outcome = wizard::EstimateCompressedSize(m_access, m_job);
    QApplication::restoreOverrideCursor();
    if (outcome.cancelled) {
        done(255);
        return;
    }
    // An outcome with no megabyte figure blanks the field instead of keeping an older estimate.
    m_estimated->setText(outcome.megabytes ? qs(wizard::EstimateText(*outcome.megabytes)) : QString());
}

}  // namespace builder::gui
