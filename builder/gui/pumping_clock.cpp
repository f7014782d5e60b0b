/*
 * Waits by running a local Qt event loop until a single-shot timer quits it.
 */
#include "builder/gui/pumping_clock.h"

#include <QEventLoop>
#include <QTimer>

namespace builder::gui {

void PumpingClock::sleep(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace builder::gui
