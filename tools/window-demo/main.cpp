// window-demo: the window of ostrel-update, the same application, with a simulated Ostrel
// behind the USB HID seam instead of the system's HID library, so that Connect, Load Hex File
// and Write Hex File run a whole update without a device. The device is paced as a USB device
// is (one report per millisecond each way, the erase's time), so the progress bar can be
// followed; what it receives is printed on standard output, one line per request and one for
// the program frames of an update.
//
//   window-demo
#include <QApplication>

#include <cstdio>

#include "app/GraphicalDisplay.h"
#include "app/QuorlinApp.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "wire/Protocol.h"

namespace {

// The device's frame log, told as the device takes each request. Program frames come one
// after the other in an update: they are counted, and their number is told with the next
// request. The log calls in on the engine's worker thread, one entry at a time.
class DeviceReport {
public:
    void Tell(const ostrel::sim::LogEntry& entry) {
        if (entry.direction != ostrel::sim::LogEntry::Direction::received)
            return;
        if (!entry.payload.empty() && entry.payload[0] == CMD_PROGRAM && entry.crcOk) {
            ++m_programFrames;
            return;
        }
        if (m_programFrames > 0) {
            std::printf("simulated Ostrel: %u program frames\n", m_programFrames);
            m_programFrames = 0;
        }
        std::printf("simulated Ostrel: %s\n", entry.note.c_str());
        std::fflush(stdout);
    }

private:
    unsigned m_programFrames = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    if (!HasGraphicalDisplay(argc, argv)) {
        ReportNoGraphicalDisplay("window-demo");
        return 1;
    }
    QApplication app(argc, argv);

    ostrel::sim::TimingModel usb;
    usb.enabled = true;
    usb.link = ostrel::sim::LinkKind::usb_hid;
    ostrel::sim::Device device;
    device.SetTiming(usb);
    DeviceReport report;
    device.SetLogObserver([&report](const ostrel::sim::LogEntry& entry) { report.Tell(entry); });
    ostrel::sim::HidEndpoint endpoint(device);
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);

    std::printf("The window with a simulated Ostrel behind USB: press Connect, then Load Hex "
                "File and Write Hex File.\n");
    std::fflush(stdout);
    theApp.SetEngineServices(EngineServices::WithHidBackend(&backend));
    theApp.InitInstance();
    // The backend goes with main(); the application object outlives it.
    theApp.SetEngineServices({});
    return 0;
}
