// USB ordering of two boards: the port name inside a board path, the location found in a fake
// device tree, and the order of measurers by location.
#include <gtest/gtest.h>

#include "common/qt_print.h"

#include "device_tree_test_support.h"
#include "tarnix_q/oscilloscope/usb_ordering.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"

using namespace tarnixq;
using tarnixq::testing::FakeDeviceTree;

namespace {

// The table works on text alone: the naming style is an argument rather than the platform of the
// run, so the Windows rows are checked on Linux as well. A path of the wrong style and a path with
// an empty port name both give nullopt.
TEST(UsbOrdering, PortNameOfABoardPath) {
    struct Case {
        QString url;
        PortNaming naming;
        std::optional<QString> port;
    };
    const Case cases[] = {
        {"com:///dev/ttyACM0", PortNaming::LINUX, QString("ttyACM0")},
        {"com:///dev/serial/by-id/x", PortNaming::LINUX, QString("serial/by-id/x")},
        {"com:///dev/", PortNaming::LINUX, std::nullopt},
        {"com://dev/ttyACM0", PortNaming::LINUX, std::nullopt},
        {"xcom:///dev/ttyACM0", PortNaming::LINUX, std::nullopt},
        {"virtual", PortNaming::LINUX, std::nullopt},
        {"com:\\\\.\\COM3", PortNaming::LINUX, std::nullopt},
        {"com:\\\\.\\COM3", PortNaming::WINDOWS, QString("COM3")},
        {"com:\\\\?\\COM12", PortNaming::WINDOWS, QString("COM12")},
        {"com:\\\\.\\", PortNaming::WINDOWS, std::nullopt},
        {"com:\\.\\COM3", PortNaming::WINDOWS, std::nullopt},
        {"com:///dev/ttyACM0", PortNaming::WINDOWS, std::nullopt},
        {"com:///dev/ttyACM0", PortNaming::OTHER, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_port(c.url, c.naming), c.port) << c.url.toStdString();
    }
    // The device folder is the tree's: tests and emulated runs use one of their own.
    EXPECT_EQ(get_port("com:///tmp/x/ttyACM1", PortNaming::LINUX, "/tmp/x"), QString("ttyACM1"));
    // A folder given by the caller replaces /dev and is not added to it, so a path under the real
    // /dev stops matching here.
    EXPECT_EQ(get_port("com:///dev/ttyACM1", PortNaming::LINUX, "/tmp/x"), std::nullopt);
}

TEST(UsbOrdering, PortsAndLocationsOfTheDeviceTree) {
    FakeDeviceTree fake;
    fake.add_usb_tty("ttyACM1", "1-1.2");
    fake.add_usb_tty("ttyACM10", "1-1.10");
    fake.add_usb_tty("ttyUSB0", "2-3", /*nested=*/true);
    fake.add_platform_tty("ttyS0");
    fake.add_virtual_tty("tty1");

    // The indexes below rely on the list being in name order: ttyUSB0 was added to the tree before
    // ttyS0, yet it is expected last.
    const auto ports = list_serial_ports(fake.tree());
    ASSERT_EQ(ports.size(), 4u);  // the virtual console is no serial port
    EXPECT_EQ(ports[0].device, fake.dev_dir() + "/ttyACM1");
    EXPECT_EQ(ports[0].hardware_id, "USB VID:PID=0483:5740 LOCATION=1-1.2");
    EXPECT_EQ(ports[3].device, fake.dev_dir() + "/ttyUSB0");
    EXPECT_EQ(ports[2].hardware_id, "n/a");  // ttyS0

    struct Case {
        QString url;
        std::optional<QString> location;
    };
    // The rows without a location fail for different reasons: ttyS0 is a listed port that has no
    // USB location, tty1 is not listed as a serial port, ttyACM2 was not added to the tree, and
    // "virtual" names no port.
    const Case cases[] = {
        {fake.url("ttyACM1"), QString("1-1.2")},
        {fake.url("ttyACM10"), QString("1-1.10")},
        {fake.url("ttyUSB0"), QString("2-3")},
        {fake.url("ttyS0"), std::nullopt},
        {fake.url("tty1"), std::nullopt},
        {fake.url("ttyACM2"), std::nullopt},
        {"com:///dev/ttyACM1", std::nullopt},  // another device folder
        {"virtual", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_address_in_usb_hubs_tree(c.url, fake.tree()), c.location)
            << c.url.toStdString();
    }
}

TEST(UsbOrdering, APortIsFoundByItsWholeName) {
    // Only ttyACM10 exists: ttyACM1 must not be taken for it.
    FakeDeviceTree fake;
    fake.add_usb_tty("ttyACM10", "1-1.10");
    // The text ttyACM1 is contained in ttyACM10, so a lookup by prefix or substring would answer
    // 1-1.10 here.
    EXPECT_EQ(find_address_in_usb_hubs_tree(fake.url("ttyACM1"), fake.tree()), std::nullopt);
    EXPECT_EQ(find_address_in_usb_hubs_tree(fake.url("ttyACM10"), fake.tree()), QString("1-1.10"));
}

// Opening is deferred by the last constructor argument, because the sort needs just the url of a
// measurer and these paths have no device behind them.
Measurers measurers_at(const std::vector<QString>& urls) {
    Measurers list;
    for (const QString& url : urls) {
        list.push_back(std::make_unique<txcore::IVMeasurerVirtual>(url.toStdString(), "", true));
    }
    return list;
}

// The measurers are held by unique_ptr and are moved through the sort, so the tests compare the
// order of their urls and not the pointers.
std::vector<QString> urls_of(const Measurers& measurers) {
    std::vector<QString> urls;
    for (const auto& m : measurers) {
        urls.push_back(QString::fromStdString(m->url()));
    }
    return urls;
}

TEST(UsbOrdering, MeasurersSortByLocationText) {
    FakeDeviceTree fake;
    fake.add_usb_tty("ttyACM1", "1-1.2");
    fake.add_usb_tty("ttyACM10", "1-1.10");
    fake.add_usb_tty("ttyACM3", "1-1.3");
    fake.add_platform_tty("ttyS0");
    const QString acm1 = fake.url("ttyACM1"), acm10 = fake.url("ttyACM10"),
                  acm3 = fake.url("ttyACM3");
    struct Case {
        std::vector<QString> in;
        bool reverse;
        std::vector<QString> out;
    };
    // The texts 1-1.10 and 1-1.2 first differ at the fifth character, where '1' is less than '2',
    // so 1-1.10 comes first although 10 is greater than 2. With reverse set the same pair comes
    // out as 1-1.2, 1-1.10.
    const Case cases[] = {
        // 1-1.10 sorts before 1-1.2: text, not numbers.
        {{acm1, acm10}, false, {acm10, acm1}},
        {{acm10, acm1}, false, {acm10, acm1}},
        {{acm10, acm1}, true, {acm1, acm10}},
        {{acm3, acm1, acm10}, false, {acm10, acm1, acm3}},
        // Any measurer without a location: the incoming order.
        {{acm1, fake.url("ttyS0")}, false, {acm1, fake.url("ttyS0")}},
        {{fake.url("ttyS0"), acm10}, false, {fake.url("ttyS0"), acm10}},
        {{acm1, ""}, false, {acm1, ""}},
        {{"", acm1}, false, {"", acm1}},
    };
    for (const Case& c : cases) {
        // A new list is built for every row, since the sort takes over the measurers it is given.
        EXPECT_EQ(urls_of(sort_devices_by_usb_numbers(measurers_at(c.in), c.reverse, fake.tree())),
                  c.out);
    }
}

}  // namespace
