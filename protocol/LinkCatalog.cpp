#include "protocol/LinkCatalog.h"

#include "links/HidBackend.h"
#include "links/HidLink.h"
#include "links/SerialLink.h"
#include "protocol/UpdateSequence.h"

static_assert(CSerialLink::BAUD_RATES[DEFAULT_BAUD_INDEX] == DEFAULT_SERIAL_RATE);

std::span<const uint32_t> SerialRates() {
    return CSerialLink::BAUD_RATES;
}

const char* SerialPortExample() {
    return CSerialLink::EXAMPLE_PORT;
}

const char* SerialPortExamples() {
    return CSerialLink::PORT_EXAMPLES;
}

std::string SerialPortKey(const std::string& path) {
    return CSerialLink::PortKey(path.c_str());
}

std::vector<SerialPortInfo> ListSerialPorts() {
    return SystemSerialPorts();
}

std::vector<HidDeviceEntry> ListUsbDevices(HidBackend* backend, uint32_t vendorId,
                                           uint32_t productId) {
    return ListHidDevices(backend != nullptr ? *backend : SystemHidBackend(), vendorId, productId);
}

std::vector<HidDeviceInfo> FindUsbDevices(HidBackend* backend, uint32_t vendorId,
                                          uint32_t productId) {
    return FindHidDevices(backend != nullptr ? *backend : SystemHidBackend(), vendorId, productId);
}

std::unique_ptr<DeviceChangeRegistration> WatchUsbDevices(HidBackend* backend,
                                                          MessageTarget* target) {
    return (backend != nullptr ? *backend : SystemHidBackend()).WatchDevices(target);
}

std::string UsbNotFoundText(uint32_t vendorId, uint32_t productId, const HidDeviceChoice& choice) {
    return HidNotFoundText(vendorId, productId, choice);
}

std::string UsbAccessAdvice() {
    return HidAccessAdvice();
}
