#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/FirmwareSource.h"
#include "cli/LinkTrace.h"
#include "runner/FlashSession.h"

namespace ostrel::cli {

class Reporter;

// ostrel-flash's side of one device's run: reads and checks the firmware text (before the link
// opens: nothing goes to the device unless the whole text is fit to be sent), makes the run's
// set-up from the target and the options every device shares, and writes what the run tells
// through the Reporter. `options` must outlive the command.
class DeviceCommand final : private runner::RunObserver {
public:
    DeviceCommand(const CommandSpec& spec, const Options& options, DeviceTarget target,
                  Reporter& reporter)
        : m_spec(spec), m_options(options), m_target(std::move(target)), m_reporter(reporter),
          m_run(*this) {}
    // On the options' one target (TargetOf).
    DeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter)
        : DeviceCommand(spec, options, TargetOf(options), reporter) {}
    DeviceCommand(const DeviceCommand&) = delete;
    DeviceCommand& operator=(const DeviceCommand&) = delete;

    Outcome Run();

    // Where the engine and the removal monitor post; a test may post here as they would.
    MessageTarget& Target() { return m_run.Target(); }
    // After Run: the firmware text the run read and checked (empty for a command that sends
    // none), and the USB device it opened first (empty on other links).
    const FirmwareText& Firmware() const { return m_firmware; }
    const HidDeviceInfo& OpenedUsbDevice() const { return m_run.OpenedUsbDevice(); }
    runner::DeviceLeft Left() const { return m_run.Left(); }
    std::string BootloaderVersion() const { return m_run.BootloaderVersion(); }

private:
    void OnLine(const std::string& line, bool failure, std::optional<UpdateEvent> event,
                uint8_t command) override;
    void OnError(const std::string& text, std::string_view deviceState) override;
    void OnWarning(const std::string& text) override;
    void OnProgress(int32_t position, int32_t range) override;
    void OnEndProgress() override;
    void OnSummary(uint32_t bytes, double seconds) override;
    void OnUsbNotFound(bool chosen) override;

    const CommandSpec& m_spec;
    const Options& m_options;
    const DeviceTarget m_target;
    Reporter& m_reporter;
    FirmwareText m_firmware;
    std::unique_ptr<LinkTracer> m_tracer;
    runner::DeviceSetup m_setup;
    // Last: destroyed first, so its worker is gone before the text and tracer it uses.
    runner::FlashSession m_run;
};

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter);

} // namespace ostrel::cli
