// The /sys scan against a tree laid out as the kernel lays out sysfs: class entries that
// are links into /sys/devices, a `device` link from each terminal to its parent device, USB
// descriptors on the USB device above the interface, and udev's by-id links in /dev.
#include "platform/posix/sysfs_port_scan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "platform/posix/detected_port_printer.h"

namespace {

namespace fs = std::filesystem;
using platform::DetectedPort;

// Gives each test a fake root to pass to the scan. Paths handed to these methods must be relative:
// with `root_ / path`, an absolute `path` would replace the root and the write would land in the
// real system.
class SysfsTree {
  public:
    SysfsTree() : root_(dir_.path().toStdString()) {}
    const fs::path& root() const { return root_; }

    void file(const fs::path& path, const std::string& text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    // The target is stored as given and is not resolved, so a relative one counts from the link's
    // own directory. create_symlink throws if the link already exists, so each can be made only
    // once per tree.
    void link(const fs::path& path, const fs::path& target) {
        fs::create_directories((root_ / path).parent_path());
        fs::create_symlink(target, root_ / path);
    }
    // A terminal at /sys/devices/<parent>/tty/<name> (or under the port directory <name>
    // itself, as usb-serial does), its class link and its `device` link.
    void terminal(const std::string& parent, const std::string& name, bool portDirectory = false) {
        const fs::path device = fs::path("sys/devices") / parent;
        // Decides how far the USB device lies above the `device` link. For ttyACM0 the link leads
        // to 1-2:1.0, one level below 1-2; for ttyUSB0 it leads to 1-1:1.0/ttyUSB0, two levels
        // below 1-1.
        const fs::path owner = portDirectory ? device / name : device;
        const fs::path dir = owner / "tty" / name;
        file(dir / "dev", "188:0\n");
        // For ttyS0 this yields ../../devices/pnp0/00:05/tty/ttyS0, relative as in real sysfs, so
        // it resolves inside the scratch root and not in the machine's own /sys.
        link(fs::path("sys/class/tty") / name, fs::relative(root_ / dir, root_ / "sys/class/tty"));
        link(dir / "device", fs::relative(root_ / owner, root_ / dir));
    }
    void node(const std::string& name) { file(fs::path("dev") / name, ""); }
    void usbDevice(const std::string& path, const std::string& vendor, const std::string& product,
                   const std::string& manufacturer, const std::string& productName,
                   const std::string& serial) {
        const fs::path dir = fs::path("sys/devices") / path;
        file(dir / "idVendor", vendor + "\n");
        file(dir / "idProduct", product + "\n");
        // An empty argument leaves the file out altogether, as for a device that lacks that
        // string, instead of writing a blank one.
        if (!manufacturer.empty()) file(dir / "manufacturer", manufacturer + "\n");
        if (!productName.empty()) file(dir / "product", productName + "\n");
        if (!serial.empty()) file(dir / "serial", serial + "\n");
    }

  private:
    // Must stay declared before root_, which is initialised from its path; members are built in
    // declaration order.
    QTemporaryDir dir_;
    fs::path root_;
};

// A PC with an FTDI adapter, an Arduino (CDC-ACM), one real and one placeholder 8250 port,
// virtual terminals and a USB adapter whose node this container was not given.
void buildPc(SysfsTree& tree) {
    const std::string hub = "pci0000:00/0000:00:14.0/usb1";
    // The root hub carries descriptors of its own, so a search that climbs past the adapter to the
    // topmost USB device would report 1d6b instead of 0403.
    tree.usbDevice("pci0000:00/0000:00:14.0/usb1", "1d6b", "0002", "Linux 6.1 xhci-hcd",
                   "xHCI Host Controller", "0000:00:14.0");
    tree.usbDevice(hub + "/1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    tree.file("sys/devices/" + hub + "/1-1/1-1:1.0/bInterfaceNumber", "00\n");
    tree.terminal(hub + "/1-1/1-1:1.0", "ttyUSB0", true);
    tree.node("ttyUSB0");
    // Counted from dev/serial/by-id, the target is dev/ttyUSB0. No other terminal gets such a
    // link, which is why their by-id field is expected empty.
    tree.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");

    tree.usbDevice(hub + "/1-2", "2341", "0043", "Arduino (www.arduino.cc)", "", "75833353");
    tree.terminal(hub + "/1-2/1-2:1.0", "ttyACM0");
    tree.node("ttyACM0");

    tree.terminal("pnp0/00:05", "ttyS0");
    tree.file("sys/devices/pnp0/00:05/tty/ttyS0/type", "4\n");
    tree.node("ttyS0");
    tree.terminal("platform/serial8250", "ttyS1");
    // ttyS1 has a node like ttyS0, so it cannot be dropped for lacking one; type 0 marks the
    // placeholder, while type 4 is expected back as 16550A.
    tree.file("sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");
    tree.node("ttyS1");

    for (const std::string name : {"tty0", "console", "ttyprintk"}) {
        // These have nodes and class links but no `device` link, since terminal() is not used for
        // them.
        tree.file("sys/devices/virtual/tty/" + name + "/dev", "5:1\n");
        tree.link("sys/class/tty/" + name, "../../devices/virtual/tty/" + name);
        tree.node(name);
    }

    tree.usbDevice(hub + "/1-3", "10c4", "ea60", "Silicon Labs", "CP2102", "0001");
    // No node() call follows: the adapter is in sysfs with full descriptors, yet must be left out
    // because /dev/ttyUSB1 does not exist.
    tree.terminal(hub + "/1-3/1-3:1.0", "ttyUSB1", true);
}

TEST(SysfsPortScan, ListsAdaptersAcmDevicesAndRealUartsWithWhatTheSystemKnows) {
    SysfsTree tree;
    buildPc(tree);
    const std::vector<DetectedPort> expected = {
        {"/dev/ttyACM0", "Arduino (www.arduino.cc)", "", "75833353", "2341", "0043", "", ""},
        {"/dev/ttyS0", "", "", "", "", "", "", "16550A"},
        {"/dev/ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI", "0403", "6001",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", ""},
    };
    EXPECT_EQ(platform::scanSysfsPorts(tree.root()), expected);
}

TEST(SysfsPortScan, AdaptersInNaturalOrderAndWithoutStringsStillListed) {
    SysfsTree tree;
    for (const std::string name : {"ttyUSB10", "ttyUSB2", "ttyUSB0"}) {
        // ttyUSB10 gives "10", hence device usb2/2-10; below, substr(5) cuts "usb2/" off again to
        // form the interface directory 2-10:1.0.
        const std::string device = "usb2/2-" + name.substr(6);
        tree.usbDevice(device, "067b", "2303", "", "", "");
        tree.terminal(device + "/" + device.substr(5) + ":1.0", name, true);
        tree.node(name);
    }
    const auto ports = platform::scanSysfsPorts(tree.root());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], (DetectedPort{"/dev/ttyUSB0", "", "", "", "067b", "2303", "", ""}));
    EXPECT_EQ(ports[1].path, "/dev/ttyUSB2");
    // Plain string order would put ttyUSB10 ahead of ttyUSB2; the numbers have to be compared as
    // numbers.
    EXPECT_EQ(ports[2].path, "/dev/ttyUSB10");
}

TEST(SysfsPortScan, NoSysfsNoPorts) {
    SysfsTree tree;
    EXPECT_TRUE(platform::scanSysfsPorts(tree.root()).empty());
    EXPECT_TRUE(platform::scanSysfsPorts(tree.root() / "missing").empty());
}

}  // namespace
