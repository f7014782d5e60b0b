#pragma once
// The progress page's two drawn controls: the track time display (205),
// a time in large type over the label of its mode, a click moving to the
// next mode; and an input level meter (206, 207) of 25 steps.

#include <QWidget>

#include "builder/wizard/progress_display.h"

namespace builder::gui {

class CTrackTimeWidget : public QWidget {
public:
    explicit CTrackTimeWidget(wizard::TrackTimeDisplay& display, QWidget* parent = nullptr);
    // Redraws when the text changed.
    void refresh();
    // The time it shows (empty while hidden).
    const QString& text() const { return m_shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    wizard::TrackTimeDisplay& m_display;
    QString m_shown;
    int m_shownMode = -1;
};

class CLevelMeter : public QWidget {
public:
    explicit CLevelMeter(QWidget* parent = nullptr);
    // A peak value 0..32767; redraws only when the frame changes.
    void SetLevel(int value);
    int frame() const { return m_frame; }
    QSize sizeHint() const override { return {14, 51}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_frame = 0;
};

}  // namespace builder::gui
