/*
 * The summary dialog lays out four group boxes of selectable labels, one label per figure, taking
 * titles and ranges from kGroups and captions from kSummaryLabels. Afterwards engine::FillSummary
 * writes the caption, the figures and any warnings back through the SummaryTarget overrides. A
 * control id finds its label by its position in kSummaryFieldIds, so that list, kSummaryLabels and
 * m_fields share one order.
 */
#include "builder/gui/summary_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "builder/gui/wizard_page.h"

namespace builder::gui {

namespace {

struct Group {
    const char* title;
    // `first` and `count` index kSummaryLabels and m_fields; the four groups take slots 0, 1-3,
    // 4-5 and 6-7 in order.
    std::size_t first, count;  // figures, in field order
};
constexpr Group kGroups[] = {{"Total Data on CD", 0, 1}, {"Data", 1, 3}, {"Audio", 4, 2}, {"Time", 6, 2}};

}  // namespace

CSummaryDlg::CSummaryDlg(const engine::SummaryRecord& record, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Build Summary for"));
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    for (const Group& group : kGroups) {
        auto* box = new QGroupBox(tr(group.title));
        auto* grid = new QGridLayout(box);
        for (std::size_t i = group.first; i < group.first + group.count; ++i) {
            // Shows "0" until FillSummary sets the figure.
            auto* value = new QLabel("0");
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // At least as wide as ten digits, so large figures fit without the layout shifting.
            value->setMinimumWidth(value->fontMetrics().horizontalAdvance("0000000000"));
            value->setFrameShape(QFrame::StyledPanel);
            value->setFrameShadow(QFrame::Sunken);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_fields[i] = value;
            const int row = static_cast<int>(i - group.first);
            grid->addWidget(value, row, 0);
            grid->addWidget(new QLabel(QString::fromUtf8(engine::kSummaryLabels[i].data(),
                                                         static_cast<int>(engine::kSummaryLabels[i].size()))),
                            row, 1);
        }
        grid->setColumnStretch(1, 1);
        layout->addWidget(box);
    }
    m_warnings = new QLabel;
    m_warnings->setWordWrap(true);
    m_warnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warnings->setVisible(false);
    layout->addWidget(m_warnings);
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(tr("&Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    // Close ends the dialog with 1.
    connect(close, &QPushButton::clicked, this, [this] { done(1); });
    layout->addWidget(buttons);
    // This call must come last, because it writes into labels that only exist once the loop above
    // has run.
    engine::FillSummary(record, *this);
}

QLabel* CSummaryDlg::field(int id) const {
    const auto& ids = engine::kSummaryFieldIds;
    const auto at = std::find(ids.begin(), ids.end(), id);
    // An id's index in the list is its slot: the id at index 5 fills m_fields[5], the second row
    // of the Audio group.
    return at == ids.end() ? nullptr : m_fields[static_cast<std::size_t>(at - ids.begin())];
}

void CSummaryDlg::setCaption(std::string_view caption) {
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
}

void CSummaryDlg::addWarning(std::string_view text) {
    QString lines = m_warnings->text();
    // Warnings build up one per line, with no newline before the first.
    if (!lines.isEmpty()) lines += '\n';
    m_warnings->setText(lines + QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    m_warnings->setVisible(true);
}

void CSummaryDlg::setField(int id, std::string_view text) {
    // An id not in the list is ignored.
    if (QLabel* label = field(id)) label->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

}  // namespace builder::gui
