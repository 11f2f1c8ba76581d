// The real window with the real notice boxes: an operator, or a tool clicking for them, who
// keeps pressing open on a port that cannot be opened while its notice is up.
#include <QMessageBox>
#include <functional>

#include "platform/qt/qt_boxes.h"
#include "support/captured_stderr.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

QList<QMessageBox*> noticesUp() {
    QList<QMessageBox*> up;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) up << box;
    return up;
}

using testsupport::CapturedStderr;

TEST(NoticeStacking, ThousandsOfFailingOpensWhileTheNoticeIsUpStackNothing) {
    platform::QtBoxes boxes(QStringLiteral("KX620M 串口工具V1.0"));
    const auto ports = platform::systemSerialPorts();
    platform::fakes::FailingEventFactory events;
    platform::fakes::FakeThreadStarter threads;
    platform::fakes::RecordingPauser pauser;
    platform::fakes::FakeDesktopServices desktop;
    platform::fakes::FakePortEnumerator detectedPorts;
    TForm1 form(WindowPlatform{*ports, events, threads, boxes, pauser, desktop, detectedPorts});
    form.show();
    WindowControls ui(form);

    // More than the program once survived: each stacked notice cost a few KB of stack.
    constexpr int kClicks = 2500;
    int clicks = 0;
    qsizetype mostUp = 0;
    // Each click comes from a timer of its own, as each mouse click is an event of its own:
    // a click may run inside the loop of a notice that an earlier click put up.
    std::function<void()> clickOpen = [&] {
        const auto up = noticesUp();
        mostUp = std::max(mostUp, up.size());
        if (clicks == kClicks) {
            for (auto* box : up) box->close();
            return;
        }
        ++clicks;
        QTimer::singleShot(0, clickOpen);
        // Other names fail for other reasons; the notice's text is the same.
        ui.ComboBox1->setCurrentText(clicks % 2 ? "/nonexistent/kx-port" : "no-such-port");
        ui.StatusBar1->clearMessage();
        ui.btnOpenCom->click();
        EXPECT_EQ(ui.StatusBar1->currentMessage(), "Open Failed");
    };

    CapturedStderr stderrText;
    ui.ComboBox1->setCurrentText("no-such-port");
    QTimer::singleShot(0, clickOpen);
    ui.btnOpenCom->click();  // its notice's loop runs the clicks
    const QString reported = stderrText.text();

    EXPECT_EQ(clicks, kClicks);
    // One box per reason: the two names fail for two reasons, each box naming its own.
    EXPECT_EQ(mostUp, 2);
    EXPECT_TRUE(noticesUp().empty());
    // Every failure is still on record, with its reason.
    EXPECT_EQ(reported.count("kx620m: Open Failed! "), kClicks + 1);
    EXPECT_EQ(reported.count("/nonexistent/kx-port"), kClicks / 2);
    EXPECT_TRUE(ui.btnOpenCom->isEnabled());
    EXPECT_TRUE(threads.joinAll());
}

}  // namespace
}  // namespace shell::testing
