/*
 * The welcome page shows a heading, an explanation and a "Don't show this again" box. The box
 * starts from the CacheQuickHelp setting, and Back is disabled. Next always accepts and writes the
 * box's state back.
 */
#include "builder/gui/welcome_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "builder/wizard/wizard_strings.h"
#include "common/product_key.h"

namespace builder::gui {

CWelcomePage::CWelcomePage(QWidget* parent) : CWizardPage(wizard::kWelcomeCaption, 2001, parent) {
    auto* heading = new QLabel(tr("Welcome to the Solvane image builder"));
    QFont font = heading->font();
    font.setBold(true);
    // The heading is 1.3 times the default size, so a 9-point font becomes 11.7 points.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    body()->addWidget(heading);
    auto* text = new QLabel(
        tr("This wizard copies CDs into image files that Solvane's virtual drives can hold.\n\n"
           "You choose the CD-ROM drive holding the disc, where its image goes and how its data and "
           "audio tracks are stored. You may queue several discs; they are built one after the other "
           "when you choose Finish.\n\n"
           "Choose Next to begin."));
    text->setWordWrap(true);
    text->setMinimumWidth(340);
    body()->addWidget(text);
    body()->addStretch(1);
    m_dontShow = new QCheckBox(tr("Don't show this again"));
    // The setting is read with readBuilderDword and written with writeProductDword in acceptNext.
    m_dontShow->setChecked(common::readBuilderDword("CacheQuickHelp") != 0);
    body()->addWidget(m_dontShow);
    backButton()->setEnabled(false);
}

bool CWelcomePage::acceptNext() {
    // The value is written on every Next: 1 when checked, 0 when not.
    common::writeProductDword("CacheQuickHelp", m_dontShow->isChecked() ? 1 : 0);
    return true;
}

}  // namespace builder::gui
