#pragma once
// The frame every wizard page shares: the side picture on the left, the
// page's controls, and the row of "&Help", "< &Back", "&Next >" and
// "&Cancel". A page ends with 1 (Next), -1 (Back) or 255 (Cancel, Escape or
// closing the window) and takes over the screen position of the page before.

#include <QDialog>
#include <QPoint>
#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QLabel;

namespace builder::gui {

// The width every page of the wizard has at least (device-independent pixels).
inline constexpr int kPageWidth = 540;

class CWizardPage : public QDialog {
public:
    CWizardPage(const QString& title, int helpContext, QWidget* parent = nullptr);

    // Shows the page modally at `position` (when known) and stores where it
    // was left. Returns 1, -1 or 255.
    int run(std::optional<QPoint>& position);

    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* helpButton() const { return m_help; }

protected:
    // The area for the page's own controls.
    QVBoxLayout* body() const { return m_body; }
    // A row of the buttons area, left of Back (the Managing Images page's buttons).
    QHBoxLayout* buttonRow() const { return m_buttons; }
    // Next: the page's checks and stores; false keeps the page open.
    virtual bool acceptNext() { return true; }
    // Back: what the page stores before it goes.
    virtual void acceptBack() {}
    // Cancel, Escape and closing the window.
    void reject() override { done(255); }

    // A label that keeps its text on one line at any scale.
    static QLabel* fixedLabel(const QString& text);

private:
    void showHelp();

    int m_helpContext;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    QPushButton* m_help;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_cancel;
};

// The program's icon: a CD.
QIcon ProgramIcon();
// The side picture of every page (bitmap 139's place).
QPixmap SidePicture(int width, int height);

}  // namespace builder::gui
