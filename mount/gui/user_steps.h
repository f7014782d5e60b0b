#pragma once
// Only included by tests.
// Steps of the mount manager's window tests as a user takes them: menu
// items, context menus on rows, dialogs worked through their widgets, and
// screenshots.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <functional>
#include <string>

#include "mount/gui/gui_fixture.h"
#include "mount/gui/image_view.h"

namespace mount::gui::testing {

inline QString plain(QString text) { return text.remove('&'); }

// The item `item` of the menu bar's menu `menu`, as the user finds it there.
inline QAction* menuItem(CMainFrame& frame, const QString& menu, const QString& item) {
    for (QAction* top : frame.menuBar()->actions()) {
        if (plain(top->text()) != menu || !top->menu()) continue;
        for (QAction* action : top->menu()->actions())
            if (plain(action->text()) == item) return action;
    }
    ADD_FAILURE() << "no menu item " << menu.toStdString() << " > " << item.toStdString();
    return nullptr;
}

// Chooses `item` with the mouse in the next popup menu that opens; `chosen`
// tells afterwards whether the menu offered it. `opened` (when given) sees
// the menu first, e.g. to photograph it.
inline void chooseInNextPopup(const QString& item, bool* chosen, std::function<void(QMenu&)> opened = {}) {
    *chosen = false;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, item, chosen, opened] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        timer->stop();
        timer->deleteLater();
        if (opened) opened(*menu);
        for (QAction* action : menu->actions())
            if (plain(action->text()) == item && action->isEnabled()) {
                *chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        menu->close();
    });
    timer->start(10);
}

// The row is clicked, then the context menu that a right click asks for
// opens over it (sent as the platform sends it, so that exactly one opens).
inline void rightClickRow(QAbstractItemView* view, int row) {
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
}

class UserTest : public WindowTest {
protected:
    // Runs the next dialog the frame shows through `body` (shown without a
    // modal loop); the dialog's result is what the body's buttons gave it.
    template <typename Dialog>
    void onNextDialog(std::function<void(Dialog&)> body) {
        onNextDialogResult<Dialog>([body](Dialog& dialog) {
            body(dialog);
            return dialog.result();
        });
    }
    static void clickButton(QDialog& dialog, QDialogButtonBox::StandardButton which) {
        auto* box = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(which), Qt::LeftButton);
    }
    void trigger(const QString& menu, const QString& item) {
        QAction* action = menuItem(*m_frame, menu, item);
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isVisible() && action->isEnabled()) << item.toStdString();
        action->trigger();
        QCoreApplication::processEvents();
    }
    QTreeView* report() { return m_frame->ImageView()->ReportView(); }
    void clickHeading(int column) {
        QHeaderView* header = report()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    }
    QString pathAt(int row) { return report()->model()->index(row, 1).data().toString(); }
    QPoint rowCentre(int row) { return report()->visualRect(report()->model()->index(row, 0)).center(); }
    QStringList selectedPaths() {
        QStringList paths;
        for (const QModelIndex& index : report()->selectionModel()->selectedRows()) paths << pathAt(index.row());
        return paths;
    }

    // A picture for a person to look at, in build/screenshots; at 200 % when
    // the test program runs with QT_SCALE_FACTOR=2 (see the screenshot test).
    void save(QWidget& widget, const std::string& name) {
        const char* scale = std::getenv("QT_SCALE_FACTOR");
        const std::string suffix = scale && std::string(scale) == "2" ? "_200.png" : "_100.png";
        const auto path = screenshotFolder() / (name + suffix);
        EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
    }
};

}  // namespace mount::gui::testing
