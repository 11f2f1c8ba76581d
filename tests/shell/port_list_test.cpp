// The port box lists the system's ports after its six items and follows them as they come
// and go, without touching what the operator typed or picked.
#include <QLineEdit>

#include "window_fixture.h"

namespace shell::testing {
namespace {

using platform::DetectedPort;

const DetectedPort kFtdi{"/dev/ttyUSB0",
                         "FTDI",
                         "FT232R USB UART",
                         "A50285BI",
                         "0403",
                         "6001",
                         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                         ""};
const DetectedPort kCp2102{.path = "/dev/ttyUSB1",
                           .manufacturer = "<b>Silicon Labs</b>",
                           .product = "CP2102",
                           .vendorId = "10c4",
                           .productId = "ea60"};
const DetectedPort kArduino{
    .path = "/dev/ttyACM0", .manufacturer = "Arduino", .vendorId = "2341", .productId = "0043"};

QStringList items(const QComboBox& box) {
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
    return texts;
}

const QStringList kFixed = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};

class PortBoxTest : public WindowTest {
  protected:
    QComboBox& box() { return *ui().ComboBox1; }
    QString openedName() {
        click(ui().btnOpenCom);
        const auto names = fakePorts.openedNames();
        return names.empty() ? QString() : QString::fromStdString(names.back());
    }
};

TEST_F(PortBoxTest, DevicesComeAndGoAfterTheSixItemsWithWhatTheSystemKnows) {
    detectedPorts.plugIn(kFtdi);
    detectedPorts.plugIn(kArduino);
    EXPECT_EQ(items(box()), (kFixed + QStringList{"/dev/ttyACM0", "/dev/ttyUSB0"}));
    EXPECT_EQ(box().currentIndex(), 2);
    EXPECT_EQ(box().currentText(), "COM3");

    const int ftdi = box().findText("/dev/ttyUSB0");
    const QString described = box().itemData(ftdi, Qt::AccessibleDescriptionRole).toString();
    for (const char* fact : {"FTDI", "FT232R USB UART", "A50285BI", "0403:6001",
                             "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}) {
        EXPECT_TRUE(described.contains(fact)) << fact << " in " << described.toStdString();
        EXPECT_TRUE(box().itemData(ftdi, Qt::ToolTipRole).toString().contains(fact)) << fact;
    }
    // A device's strings are shown as text, never taken for markup.
    detectedPorts.plugIn(kCp2102);
    const QString tip = box().itemData(box().findText("/dev/ttyUSB1"), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;Silicon Labs&lt;/b&gt;")) << tip.toStdString();
    for (int fixed = 0; fixed < 6; ++fixed)
        EXPECT_FALSE(box().itemData(fixed, Qt::ToolTipRole).isValid()) << fixed;

    detectedPorts.setPorts({});
    EXPECT_EQ(items(box()), kFixed);
    EXPECT_EQ(box().currentText(), "COM3");
    EXPECT_EQ(openedName(), "COM3");
}

// Windows lists its own COM1 to COM6 among its ports: they describe the box's six items instead
// of coming twice, and go without taking the item along.
TEST_F(PortBoxTest, APortThatIsOneOfTheSixItemsDescribesItInsteadOfComingTwice) {
    const DetectedPort com3{.path = "COM3",
                            .manufacturer = "FTDI",
                            .vendorId = "0403",
                            .productId = "6001",
                            .friendlyName = "USB Serial Port (COM3)"};
    const DetectedPort com12{.path = "COM12", .friendlyName = "USB-SERIAL CH340 (COM12)"};
    detectedPorts.plugIn(com3);
    detectedPorts.plugIn(com12);
    EXPECT_EQ(items(box()), kFixed + QStringList{"COM12"});
    const QString described = box().itemData(2, Qt::AccessibleDescriptionRole).toString();
    EXPECT_TRUE(described.contains("USB Serial Port (COM3)")) << described.toStdString();
    EXPECT_TRUE(described.contains("0403:6001")) << described.toStdString();
    EXPECT_TRUE(box().itemData(6, Qt::ToolTipRole).toString().contains("USB-SERIAL CH340"));
    EXPECT_EQ(box().currentText(), "COM3");

    detectedPorts.unplug("COM3");
    EXPECT_EQ(items(box()), kFixed + QStringList{"COM12"});
    EXPECT_TRUE(box().itemData(2, Qt::AccessibleDescriptionRole).toString().isEmpty());
    EXPECT_TRUE(box().itemData(2, Qt::ToolTipRole).toString().isEmpty());
}

TEST_F(PortBoxTest, TypedTextStaysAsTyped) {
    box().lineEdit()->selectAll();
    QTest::keyClicks(&box(), "com3");
    detectedPorts.plugIn(kFtdi);
    detectedPorts.plugIn(kArduino);
    detectedPorts.unplug("/dev/ttyUSB0");
    EXPECT_EQ(box().currentText(), "com3");
    EXPECT_EQ(box().currentIndex(), 2);
}

TEST_F(PortBoxTest, SelectionFollowsItsDeviceAndOutlivesIt) {
    detectedPorts.setPorts({kFtdi, kCp2102});
    box().setCurrentIndex(box().findText("/dev/ttyUSB1"));  // picked from the list

    // An item before it goes: the selection stays on the same device.
    detectedPorts.unplug("/dev/ttyUSB0");
    EXPECT_EQ(box().currentText(), "/dev/ttyUSB1");
    EXPECT_EQ(box().currentIndex(), box().findText("/dev/ttyUSB1"));

    // One comes in before it while the operator is editing: text and caret stay put.
    QTest::keyClick(&box(), Qt::Key_End);
    QTest::keyClicks(&box(), "9");
    box().lineEdit()->setCursorPosition(5);
    detectedPorts.plugIn(kArduino);
    detectedPorts.unplug("/dev/ttyACM0");
    EXPECT_EQ(box().currentText(), "/dev/ttyUSB19");
    EXPECT_EQ(box().lineEdit()->cursorPosition(), 5);
    QTest::keyClick(box().lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(box().currentText(), "/devttyUSB19");

    // The selected device itself goes: its name stays, nothing else gets picked.
    box().setCurrentIndex(box().findText("/dev/ttyUSB1"));
    detectedPorts.unplug("/dev/ttyUSB1");
    EXPECT_EQ(items(box()), kFixed);
    EXPECT_EQ(box().currentText(), "/dev/ttyUSB1");
    EXPECT_EQ(box().currentIndex(), -1);
    EXPECT_EQ(openedName(), "/dev/ttyUSB1");

    // When it comes back it is an item again, and the name already in the field stays.
    detectedPorts.plugIn(kCp2102);
    EXPECT_EQ(box().currentText(), "/dev/ttyUSB1");
}

TEST_F(PortBoxTest, PortsPresentAtStartStillLeaveCom3Selected) {
    detectedPorts.setPorts({kArduino, kFtdi});
    {
        TForm1 second(
            WindowPlatform{ports, events, threads, boxes, pauser, desktop, detectedPorts});
        auto* box = control<QComboBox>(second, "ComboBox1");
        EXPECT_EQ(items(*box), (kFixed + QStringList{"/dev/ttyACM0", "/dev/ttyUSB0"}));
        EXPECT_EQ(box->currentText(), "COM3");
        EXPECT_EQ(box->currentIndex(), 2);
    }
    // A window that is gone is told nothing any more.
    EXPECT_FALSE(detectedPorts.subscribed());
    detectedPorts.unplug("/dev/ttyUSB0");
}

}  // namespace
}  // namespace shell::testing
