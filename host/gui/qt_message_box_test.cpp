#include "host/gui/qt_message_box.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host/gui/test_application.h"
#include "tests/test_support.h"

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
        seen->text = host::shownText(*box);
        seen->caption = box->windowTitle();
        seen->icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen->buttons << b->text().remove('&');
        if (box->defaultButton()) seen->defaultButton = box->defaultButton()->text().remove('&');
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == label) b->click();
    });
}

TEST(QtMessageBox, ShowsExactTextsButtonsIconAndDefaultAndReturnsTheChosenButton) {
    host::gui::testApplication("test");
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

// The screen of a 1280 x 800 desktop for the offscreen platform (its own
// default is 800 x 600); set before the application is made.
void useDesktopScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) != "offscreen") return;
    const auto config = testsupport::scratch() / "offscreen_1280x800.json";
    testsupport::writeFile(config, R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1280,
                                       "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

std::filesystem::path screenshot(const char* scale) {
    const auto dir = std::filesystem::path(SOLVANE_TEST_BIN_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return dir / (std::string("message_box_long_path@") + scale + "x.png");
}

// Message 108 for an image with a 240-character name: the box wraps the path
// within a width the screen has room for (it was as wide as Qt allows, 800
// pixels, with the path running off its edge), every line of the text fits
// the label, and the text reads as it was given. Checked at 100 % and, in a
// second run of this test, at 200 %.
TEST(QtMessageBox, ALongPathWrapsWithinABoxThatFitsTheScreen) {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const bool scaled = scale && *scale;
    if (!scaled) useDesktopScreen();
    QApplication& app = host::gui::testApplication("test");
    const std::string name(240, 'N');
    const std::string text = "Unable to open file, C:\\IMAGES\\" + name + "\\" + name + ".TWK.";
    struct Seen {
        QString text;
        QSize box, screen;
        QRect label, needed;
        qreal ratio = 1;
    } seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("seen").toBool()) return;
        box->setProperty("seen", true);
        QApplication::processEvents();
        seen.text = host::shownText(*box);
        seen.box = box->frameGeometry().size();
        seen.screen = box->screen()->availableGeometry().size();
        seen.ratio = box->devicePixelRatioF();
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
            seen.label = QRect(label->mapTo(box, label->contentsRect().topLeft()), label->contentsRect().size());
            seen.needed = label->fontMetrics().boundingRect(QRect(0, 0, seen.label.width(), 100000),
                                                            int(label->alignment()) | Qt::TextWordWrap, label->text());
        }
        box->grab().save(QString::fromStdString(screenshot(scaled ? scale : "1").string()));
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    host::QtMessageBox port;
    EXPECT_EQ(port.show(text, "solbuild", host::MB_OK | host::MB_ICONEXCLAMATION), host::IDOK);
    poll.stop();

    EXPECT_EQ(seen.text.toStdString(), text);
    EXPECT_GT(seen.screen.width(), 0);
    EXPECT_LE(seen.box.width(), seen.screen.width());
    EXPECT_LE(seen.box.width() * seen.ratio, 1280);
    EXPECT_LT(seen.box.width(), 800) << "the width Qt gives a box whose text cannot wrap";
    ASSERT_FALSE(seen.label.isEmpty());
    EXPECT_LE(seen.needed.width(), seen.label.width()) << "a line of the text is wider than the label";
    EXPECT_LE(seen.needed.height(), seen.label.height()) << "lines of the text are cut off";
    EXPECT_LE(seen.label.right(), seen.box.width());
    EXPECT_GE(seen.needed.height(), 5 * QFontMetrics(app.font()).height()) << "the path wraps over several lines";

    if (scaled) return;
    // 200 %: the scale applies from the application's start, so this test
    // runs again in a process of its own.
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    const auto run = testsupport::runCommand({std::filesystem::read_symlink("/proc/self/exe").string(),
                                              "--gtest_filter=QtMessageBox.ALongPathWrapsWithinABoxThatFitsTheScreen"});
    ::unsetenv("QT_SCALE_FACTOR");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const QImage doubled(QString::fromStdString(screenshot("2").string()));
    ASSERT_FALSE(doubled.isNull());
    EXPECT_LE(doubled.width(), 1280);
}

}  // namespace
