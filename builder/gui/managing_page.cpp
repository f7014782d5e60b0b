/*
 * Shows the wizard's queue of build jobs and offers Add, Modify, Remove and Finish. Add, Modify
 * and Finish hand the decision to PageSequence and close the page with done(1), Add and Modify
 * only when the sequence accepts. Remove edits the queue and rebuilds the list in place. fill
 * rebuilds every row from the queue and reselects the job last touched, and updateButtons then
 * sets each button from the queue and the selection.
 */
#include "builder/gui/managing_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "builder/engine/engine_strings.h"
#include "builder/wizard/wizard_strings.h"

namespace builder::gui {

namespace {
QString caption(unsigned id) {
    return QString::fromStdString(wizard::kWizardStrings.format(id, {engine::kProductName}));
}
QString text(unsigned id) { return QString::fromStdString(wizard::kWizardStrings.text(id)); }
}  // namespace

CManagingPage::CManagingPage(wizard::PageSequence& sequence, QWidget* parent)
    : CWizardPage(caption(217), 2005, parent), m_sequence(sequence) {
    auto* intro = new QLabel(tr("These CDs are queued to be built. Add another CD, change or remove the one "
                                "selected, or choose Finish to build them all."));
    intro->setWordWrap(true);
    body()->addWidget(intro);
    m_list = new QTreeWidget;
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({text(122), text(123)});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->resizeSection(0, 110);
    m_list->header()->resizeSection(1, 145);
    m_list->setMinimumSize(300, 150);
    body()->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    m_add = new QPushButton(tr("&Add..."));
    m_modify = new QPushButton(tr("&Modify"));
    m_remove = new QPushButton(tr("&Remove"));
    for (QPushButton* b : {m_add, m_modify, m_remove}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    row->addStretch(1);
    body()->addLayout(row);

    // Finish takes Next's place.
    m_finish = new QPushButton(tr("&Finish >"));
    // Finish is inserted at Next's position before Next is hidden, so the button row keeps its
    // order; as the default button, it is triggered by Enter.
    buttonRow()->insertWidget(buttonRow()->indexOf(nextButton()), m_finish);
    nextButton()->hide();
    m_finish->setDefault(true);
    // Decided once at construction.
    backButton()->setEnabled(m_sequence.canGoBackFromManaging());

    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_sequence.add()) done(1);
    });
    connect(m_modify, &QPushButton::clicked, this, [this] {
        // Only reachable with a selected row, because updateButtons disables Modify when
        // selectedRow is -1.
        if (m_sequence.modify(static_cast<std::size_t>(selectedRow()))) done(1);
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        m_sequence.remove(static_cast<std::size_t>(selectedRow()));
        fill();
    });
    connect(m_finish, &QPushButton::clicked, this, [this] {
        m_sequence.finish();
        done(1);
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // A double-click goes through the Modify button, so it obeys that button's enabled state.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { m_modify->click(); });
    fill();
}

void CManagingPage::fill() {
    m_list->clear();
    for (std::size_t i = 0; i < m_sequence.queue().size(); ++i) {
        const engine::BuildJob& job = m_sequence.queue().at(i);
        const QString name = QString::fromStdString(job.disc.volumeLabel) + QString(" (%1:)").arg(job.letter());
        auto* item = new QTreeWidgetItem({name, QString::fromStdString(job.containerPath)});
        item->setToolTip(1, item->text(1));
        m_list->addTopLevelItem(item);
    }
    // The last touched job is reselected only while its index is still inside the queue, for
    // example after a Remove has shortened it.
    if (auto last = m_sequence.lastTouched(); last && *last < m_sequence.queue().size()) {
        QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(*last));
        m_list->setCurrentItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

// Returns -1 when nothing is selected; with single selection, at most one item comes back.
int CManagingPage::selectedRow() const {
    const auto selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

void CManagingPage::updateButtons() {
    const bool any = !m_sequence.queue().empty();
    // Modify and Remove need both a non-empty queue and a selection, while Finish needs only a
    // non-empty queue.
    const bool row = any && selectedRow() >= 0;
    m_modify->setEnabled(row);
    m_remove->setEnabled(row);
    m_finish->setEnabled(any);
    m_add->setEnabled(m_sequence.canAdd());
    // The tooltip explains why Add is disabled and is cleared when Add is enabled.
    m_add->setToolTip(m_sequence.canAdd() ? QString() : tr("The queue holds at most 23 CDs."));
}

}  // namespace builder::gui
