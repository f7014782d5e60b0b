/*
 * Builds the build options page over the sequence's BuildOptions, which it holds by reference and
 * edits in place. Each check box writes its flag into the options as soon as it toggles. The start
 * time is written only when the page is left, by Next or Back, through StoreStartTime. Choosing
 * Delayed presets hour, minute and day from the local clock. switchStart keeps the three spins
 * enabled and filled only while Delayed is chosen, and shows them blank otherwise.
 */
#include "builder/gui/build_options_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <ctime>

#include "builder/engine/engine_strings.h"
#include "builder/wizard/page_texts.h"
#include "builder/wizard/wizard_strings.h"

namespace builder::gui {

namespace {

// The minute field: two digits.
class MinuteSpin : public QSpinBox {
protected:
    // Only the display goes through MinuteText; typed text is still parsed by QSpinBox's default
    // valueFromText.
    QString textFromValue(int value) const override { return QString::fromStdString(wizard::MinuteText(value)); }
};

// The day field: the day's name, Sunday (1) to Saturday (7).
class DaySpin : public QSpinBox {
protected:
    QString textFromValue(int value) const override {
        return QString::fromStdString(std::string(engine::DayName(value)));
    }
    // A name DayFromName does not recognise leaves the current day unchanged.
    int valueFromText(const QString& text) const override {
        return engine::DayFromName(text.toStdString()).value_or(value());
    }
    // Unknown text is Intermediate rather than Invalid, so a partly typed name such as "Wed" can
    // still be edited into a full one.
    QValidator::State validate(QString& text, int&) const override {
        return engine::DayFromName(text.toStdString()) ? QValidator::Acceptable : QValidator::Intermediate;
    }
};

// With wrapping on, stepping past an end continues at the other, for example 59 up to 0 for
// minutes and Saturday (7) up to Sunday (1).
QSpinBox* wrappingSpin(QSpinBox* spin, int min, int max) {
    spin->setRange(min, max);
    spin->setWrapping(true);
    return spin;
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX, thread-safe form; `local` is zero-initialised, so a failed
    // conversion leaves all fields 0.
    localtime_r(&now, &local);
    return local;
}

}  // namespace

CBuildOptionsPage::CBuildOptionsPage(wizard::PageSequence& sequence, QWidget* parent)
    : CWizardPage(QString::fromStdString(wizard::kWizardStrings.format(219, {engine::kProductName})), 2006, parent),
      m_options(sequence.options()) {
    auto* after = new QGroupBox(tr("After each image"));
    auto* afterLayout = new QVBoxLayout(after);
    m_summary = new QCheckBox(tr("Display &summary"));
    m_log = new QCheckBox(tr("&Append to Log"));
    m_priority = new QCheckBox(tr("&Lower CPU priority"));
    m_summary->setChecked(m_options.has(engine::kDisplaySummary));
    m_log->setChecked(m_options.has(engine::kAppendToLog));
    m_priority->setChecked(m_options.has(engine::kLowerPriority));
    for (QCheckBox* box : {m_summary, m_log, m_priority}) afterLayout->addWidget(box);
    body()->addWidget(after);

    auto* start = new QGroupBox(tr("Start the build"));
    auto* grid = new QGridLayout(start);
    m_immediate = new QRadioButton(tr("&Immediate"));
    m_delayed = new QRadioButton(tr("&Delayed"));
    grid->addWidget(m_immediate, 0, 0, 1, 4);
    grid->addWidget(m_delayed, 1, 0, 1, 4);
    m_hour = wrappingSpin(new QSpinBox, 0, 23);
    m_minute = wrappingSpin(new MinuteSpin, 0, 59);
    m_day = wrappingSpin(new DaySpin, 1, 7);
    // "Wednesday" is the longest day name; the extra 48 pixels leave room for the spin's arrows.
    m_day->setMinimumWidth(m_day->fontMetrics().horizontalAdvance("Wednesday") + 48);
    grid->addWidget(fixedLabel(tr("Time:")), 2, 1);
    grid->addWidget(m_hour, 2, 2);
    grid->addWidget(fixedLabel(":"), 2, 3);
    grid->addWidget(m_minute, 2, 4);
    grid->addWidget(fixedLabel(tr("Day:")), 3, 1);
    grid->addWidget(m_day, 3, 2, 1, 3);
    grid->setColumnMinimumWidth(0, 16);
    grid->setColumnStretch(5, 1);
    body()->addWidget(start);
    body()->addStretch(1);

    // Delayed is the default whenever the immediate-start flag is clear.
    const bool delayed = !m_options.has(engine::kStartImmediately);
    (delayed ? m_delayed : m_immediate)->setChecked(true);
    // Hour, minute and day all 0 count as no time set; day 0 lies outside the spin's range of 1 to
    // 7. Only that case is preset, so a stored time is kept.
    if (delayed && m_options.hour == 0 && m_options.minute == 0 && m_options.day == 0)
        wizard::PresetDelayedStart(m_options, localNow());
    // Runs after the radio is set so the spins match it. The toggled connections are made below,
    // so this initial setChecked triggers no preset or flag change.
    switchStart();

    connect(m_summary, &QCheckBox::toggled, this, [this](bool on) { setFlag(engine::kDisplaySummary, on); });
    connect(m_log, &QCheckBox::toggled, this, [this](bool on) { setFlag(engine::kAppendToLog, on); });
    connect(m_priority, &QCheckBox::toggled, this, [this](bool on) { setFlag(engine::kLowerPriority, on); });
    // Toggled fires both when Delayed is checked and when it is unchecked, so switchStart runs
    // both ways. Each new choice of Delayed re-presets the time from the clock and overwrites
    // earlier values.
    connect(m_delayed, &QRadioButton::toggled, this, [this](bool on) {
        if (on) wizard::PresetDelayedStart(m_options, localNow());
        switchStart();
    });
}

void CBuildOptionsPage::setFlag(std::uint32_t flag, bool on) {
    if (on) m_options.flags |= flag;
    else m_options.flags &= ~flag;
}

void CBuildOptionsPage::switchStart() {
    const bool delayed = m_delayed->isChecked();
    for (QSpinBox* spin : {m_hour, m_minute, m_day}) spin->setEnabled(delayed);
    if (delayed) {
        // An empty special text lets the minimum show as a number again, for example hour 0 as 0.
        for (QSpinBox* spin : {m_hour, m_minute, m_day}) spin->setSpecialValueText({});
        m_hour->setValue(m_options.hour);
        m_minute->setValue(m_options.minute);
        m_day->setValue(m_options.day);
    } else {
        // Empty fields while "&Immediate" is chosen.
        for (QSpinBox* spin : {m_hour, m_minute, m_day}) {
            // With a special text set, a spin at its minimum displays that text, so setting the
            // value to the minimum shows a blank field.
            spin->setSpecialValueText(" ");
            spin->setValue(spin->minimum());
        }
    }
}

void CBuildOptionsPage::store() {
    // The spins are read even when Immediate is chosen, and then hold their minimums;
    // StoreStartTime receives the Immediate state along with them.
    wizard::StoreStartTime(m_options, m_immediate->isChecked(), m_hour->value(), m_minute->value(), m_day->value());
}

bool CBuildOptionsPage::acceptNext() {
    store();
    return true;
}

// Back stores as well, so the time survives a return to this page.
void CBuildOptionsPage::acceptBack() { store(); }

}  // namespace builder::gui
