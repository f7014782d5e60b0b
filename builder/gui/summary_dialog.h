#pragma once
// The build summary (134): eight figures in four groups, "&Close"; below
// them, when the image holds less than the disc, the tracks cut short.

#include <QDialog>
#include <array>

#include "builder/engine/build_summary.h"

class QLabel;

namespace builder::gui {

class CSummaryDlg : public QDialog, public engine::SummaryTarget {
public:
    explicit CSummaryDlg(const engine::SummaryRecord& record, QWidget* parent = nullptr);
    // The field of a control id (1023 ... 1032); nullptr for another id.
    QLabel* field(int id) const;

    void setCaption(std::string_view caption) override;
    void setField(int id, std::string_view text) override;
    void addWarning(std::string_view text) override;
    // The tracks cut short, one a line (hidden when there are none).
    QLabel* warnings() const { return m_warnings; }

private:
    QLabel* m_warnings = nullptr;
    std::array<QLabel*, engine::kSummaryFigures> m_fields{};
};

}  // namespace builder::gui
