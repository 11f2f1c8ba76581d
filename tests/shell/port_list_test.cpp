// The port box lists the system's ports after its six items and follows them as they come
// and go, without touching what the operator typed or picked.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>

#include "platform/system_serial_ports.h"
#include "shell/deferred_port_enumerator.h"
#include "shell/port_choices.h"
#include "shell/port_list.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using platform::DetectedPort;

// What the system's own ports say a name opens: /dev/ttyS2 for COM3 on Linux, COM3 itself on
// Windows.
QString systemDevice(const QString& item) {
    return QString::fromStdString(
        platform::systemSerialPorts()->systemDevicePath(item.toStdString()));
}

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
// Built-in UARTs by the device that COM1 and COM3 open: /dev/ttyS0 and /dev/ttyS2 on Linux,
// the ports themselves on Windows.
const DetectedPort kUart0{.path = systemDevice("COM1"), .uartType = "16550A"};
const DetectedPort kUart2{.path = systemDevice("COM3"), .uartType = "16550A"};
const DetectedPort kPlatformUart{.path = "/dev/ttyAMA0", .uartType = "PL011"};
// A USB adapter as a scan without udev sees it: no descriptors, only the driver's name.
const DetectedPort kBareUsb{.path = "/dev/ttyUSB3"};

QStringList items(const QComboBox& box) {
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
    return texts;
}

const QStringList kFixed = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};

class PortBoxTest : public WindowTest {
  protected:
    // The window asks the ports it opens with what an item opens; here they answer as the
    // system's would.
    PortBoxTest() {
        fakePorts.answerDevicePaths([](const std::string& name) {
            return platform::systemSerialPorts()->systemDevicePath(name);
        });
    }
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
    // COM3's device as the system names it (/dev/ttyS2 on Linux, COM3 itself on Windows).
    const DetectedPort com3{.path = systemDevice("COM3"),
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

    detectedPorts.unplug(com3.path);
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

// Which item a window starts on, with the ports the system has at start: COM3 where its device
// is there (or nothing is detected, where nobody can tell), otherwise the first USB device.
TEST_F(PortBoxTest, TheBoxStartsOnAPortThatExists) {
    struct Case {
        const char* what;
        std::vector<DetectedPort> ports;
        QString selected;
    };
    const Case cases[] = {
        {"nothing detected", {}, "COM3"},
        {"COM3 is a real UART", {kUart2, kFtdi}, "COM3"},
        {"adapters only", {kArduino, kFtdi}, "/dev/ttyACM0"},
        {"a built-in UART and an adapter", {kUart0, kCp2102}, "/dev/ttyUSB1"},
        {"an adapter seen without udev", {kPlatformUart, kBareUsb}, "/dev/ttyUSB3"},
        {"no USB device", {kUart0, kPlatformUart}, "COM3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        detectedPorts.setPorts(c.ports);
        {
            TForm1 second(
                WindowPlatform{ports, events, threads, boxes, pauser, desktop, detectedPorts});
            auto* box = control<QComboBox>(second, "ComboBox1");
            EXPECT_EQ(box->currentText(), c.selected);
            EXPECT_EQ(box->itemText(box->currentIndex()), c.selected);
            EXPECT_EQ(box->lineEdit()->text(), c.selected);
        }
        // A window that is gone is told nothing any more.
        EXPECT_FALSE(detectedPorts.subscribed());
    }
}

// The ports looked for only after the window's first frame: until then the box shows its six
// items on COM3; when the list comes it moves to a port that exists as it would have at
// start, unless the operator has picked or typed by then; later changes never move it.
TEST_F(PortBoxTest, PortsListedAfterTheStartMoveTheBoxUnlessTheOperatorActedFirst) {
    enum class Before { Nothing, Typed, Picked };
    struct Case {
        const char* what;
        Before before;
        QString selected;
    };
    const Case cases[] = {
        {"nothing done before the list", Before::Nothing, "/dev/ttyACM0"},
        {"typed before the list", Before::Typed, "COM5"},
        {"picked before the list", Before::Picked, "COM6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        detectedPorts.setPorts({kArduino, kFtdi});
        shell::DeferredPortEnumerator later([this] {
            auto fake = std::make_unique<platform::fakes::FakePortEnumerator>();
            fake->setPorts(detectedPorts.ports());
            return fake;
        });
        TForm1 second(WindowPlatform{ports, events, threads, boxes, pauser, desktop, later});
        auto* box = control<QComboBox>(second, "ComboBox1");
        EXPECT_EQ(items(*box), kFixed);
        EXPECT_EQ(box->currentText(), "COM3");
        if (c.before == Before::Typed) {
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), "COM5");
        } else if (c.before == Before::Picked) {
            box->setCurrentIndex(5);
            emit box->activated(5);
        }
        later.start();
        EXPECT_EQ(items(*box), (kFixed + QStringList{"/dev/ttyACM0", "/dev/ttyUSB0"}));
        EXPECT_EQ(box->currentText(), c.selected);
        EXPECT_EQ(box->lineEdit()->text(), c.selected);
    }
}

// The scan is made from the event loop once the window has been painted, never before.
TEST(DeferredPortEnumerator, LooksForThePortsOnlyAfterTheWindowsFirstPaint) {
    class Window : public QWidget {
      public:
        bool painted = false;

      protected:
        void paintEvent(QPaintEvent*) override { painted = true; }
    };
    Window window;
    bool paintedWhenMade = false;
    int made = 0;
    shell::DeferredPortEnumerator later([&] {
        ++made;
        paintedWhenMade = window.painted;
        auto fake = std::make_unique<platform::fakes::FakePortEnumerator>();
        fake->setPorts({kFtdi});
        return fake;
    });
    int changes = 0;
    later.subscribe([&] { ++changes; });
    later.startAfterFirstPaint(window);
    EXPECT_FALSE(later.listed());
    EXPECT_TRUE(later.ports().empty());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.started(); }));
    EXPECT_TRUE(paintedWhenMade);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(later.listed());
    EXPECT_EQ(later.ports(), std::vector<DetectedPort>{kFtdi});
    // Its first list came as a change.
    EXPECT_EQ(changes, 1);
    // Started once, however often asked.
    later.start();
    later.startAfterFirstPaint(window);
    QTest::qWait(0);
    EXPECT_EQ(made, 1);
}

// A built-in UART that a COM item opens is listed once, as that item, with what the system
// knows of it; the others after the six items by their paths.
TEST_F(PortBoxTest, ABuiltInUartIsListedOnceAsItsComItem) {
    detectedPorts.setPorts({kUart0, kPlatformUart, kFtdi});
    EXPECT_EQ(items(box()), (kFixed + QStringList{"/dev/ttyAMA0", "/dev/ttyUSB0"}));
    EXPECT_TRUE(box().itemData(0, Qt::AccessibleDescriptionRole).toString().contains("16550A"));
    EXPECT_EQ(box().itemData(0, kPortSummaryRole).toString(), "built-in UART 16550A");
    EXPECT_FALSE(box().itemData(1, Qt::ToolTipRole).isValid());

    detectedPorts.unplug(kUart0.path);
    EXPECT_EQ(items(box()), (kFixed + QStringList{"/dev/ttyAMA0", "/dev/ttyUSB0"}));
    EXPECT_FALSE(box().itemData(0, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(box().itemData(0, kPortSummaryRole).isValid());
}

TEST(PortItems, DedupeFollowsTheSystemsNamingOfTheFixedItems) {
    const QStringList fixed = {"COM1", "COM2", "COM3"};
    const DetectedPort friendlyCom3{.path = "COM3", .product = "USB Serial Port"};
    struct Case {
        const char* what;
        DeviceOfItem deviceOf;
        std::vector<DetectedPort> detected;
        QStringList texts;
        int describedFixed;  // the fixed item that carries a detected port; -1: none
        int start;
    };
    const Case cases[] = {
        {"Linux: COMn opens /dev/ttyS{n-1}",
         [](const QString& item) {
             return item.startsWith("COM") ? "/dev/ttyS" + QString::number(item.mid(3).toInt() - 1)
                                           : item;
         },
         {DetectedPort{.path = "/dev/ttyS0", .uartType = "16550A"}, kFtdi},
         {"COM1", "COM2", "COM3", "/dev/ttyUSB0"},
         0,
         3},
        {"a COM name that is the device itself",
         [](const QString& item) { return item; },
         {friendlyCom3},
         {"COM1", "COM2", "COM3"},
         2,
         2},
        {"nothing detected", systemDevice, {}, {"COM1", "COM2", "COM3"}, -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto listed = portItems(fixed, c.detected, c.deviceOf);
        QStringList texts;
        for (const auto& item : listed) texts << item.text;
        EXPECT_EQ(texts, c.texts);
        for (int i = 0; i < fixed.size(); ++i)
            EXPECT_EQ(listed[static_cast<std::size_t>(i)].detected.has_value(),
                      i == c.describedFixed)
                << i;
        EXPECT_EQ(startItem(listed, 2), c.start);
    }
}

TEST(PortItems, TheSummaryNamesProductAndMakerOrTheUartKind) {
    EXPECT_EQ(portSummary(kFtdi), "FT232R USB UART, FTDI");
    EXPECT_EQ(portSummary(kArduino), "Arduino");
    EXPECT_EQ(portSummary(kUart0), "built-in UART 16550A");
    EXPECT_EQ(portSummary(kBareUsb), "");
}

// The drop-down list shows each device's summary beside its path; the edit field keeps the
// path that opens.
TEST_F(PortBoxTest, TheListShowsWhatEachDeviceIsBesideItsPath) {
    detectedPorts.setPorts({kFtdi, kCp2102});
    const int ftdi = box().findText("/dev/ttyUSB0");
    EXPECT_EQ(box().itemData(ftdi, kPortSummaryRole).toString(), "FT232R USB UART, FTDI");

    QAbstractItemView* list = box().view();
    QStyleOptionViewItem option;
    option.initFrom(list);
    const auto width = [&](int row) {
        return list->itemDelegate()->sizeHint(option, box().model()->index(row, 0)).width();
    };
    const int summaryWidth = option.fontMetrics.horizontalAdvance("FT232R USB UART, FTDI");
    EXPECT_GT(width(ftdi), width(2) + summaryWidth);
    EXPECT_GE(list->minimumWidth(), width(ftdi));

    // Painted: the summary is on the list, right of the path.
    box().showPopup();
    QImage shot(list->viewport()->size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    list->viewport()->render(&shot);
    box().hidePopup();
    const QRect row = list->visualRect(box().model()->index(ftdi, 0));
    const int pathRight = row.left() + option.fontMetrics.horizontalAdvance("/dev/ttyUSB0");
    bool inkRightOfPath = false;
    for (int x = pathRight + 12; x < shot.width() && !inkRightOfPath; ++x)
        for (int y = row.top(); y <= row.bottom() && !inkRightOfPath; ++y)
            inkRightOfPath = QColor(shot.pixel(x, y)).lightness() < 200;
    EXPECT_TRUE(inkRightOfPath);

    box().setCurrentIndex(ftdi);
    EXPECT_EQ(box().lineEdit()->text(), "/dev/ttyUSB0");
    EXPECT_EQ(openedName(), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace shell::testing
