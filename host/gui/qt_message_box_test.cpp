#include "host/gui/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Seen {
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Answers the next message box by clicking the button with `label`, after
// recording what it showed.
void answerNextBox(Seen* seen, const QString& label) {
    QTimer::singleShot(0, [seen, label] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen->text = box->text();
        seen->caption = box->windowTitle();
        seen->icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen->buttons << b->text().remove('&');
        if (box->defaultButton()) seen->defaultButton = box->defaultButton()->text().remove('&');
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == label) b->click();
    });
}

TEST(QtMessageBox, ShowsExactTextsButtonsIconAndDefaultAndReturnsTheChosenButton) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    host::QtMessageBox port;
    Seen seen;
    answerNextBox(&seen, "No");
    int answer = port.show("Möchten Sie die Containerdatei löschen?", "Bitte bestätigen",
                           host::MB_YESNO | host::MB_ICONQUESTION | host::MB_DEFBUTTON2);
    EXPECT_EQ(answer, host::IDNO);
    EXPECT_EQ(seen.text, QString::fromUtf8("Möchten Sie die Containerdatei löschen?"));
    EXPECT_EQ(seen.caption, QString::fromUtf8("Bitte bestätigen"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_EQ(seen.defaultButton, "No");

    Seen retry;
    answerNextBox(&retry, "Retry");
    EXPECT_EQ(port.show("Error reading", "solbuild", host::MB_RETRYCANCEL | host::MB_ICONSTOP), host::IDRETRY);
    EXPECT_EQ(retry.icon, QMessageBox::Critical);
    EXPECT_EQ(port.show("x", "y", 0x0F), 0);  // unknown button set: no box
}

}  // namespace
