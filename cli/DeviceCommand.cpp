#include "cli/DeviceCommand.h"

#include <cstdio>

#include "cli/DeviceChoice.h"
#include "cli/Reporter.h"
#include "links/HidBackend.h"
#include "links/HidDeviceList.h"

namespace ostrel::cli {

namespace {

// Scripts read an event's step and outcome from its lines' JSON instead of their English text.
Json EventFields(UpdateEvent event, uint8_t command) {
    return {{"step", StepNameOf(command)}, {"outcome", NameOf(event)}};
}

std::string SummaryText(uint32_t bytes, double seconds) {
    char text[128];
    const double rate = seconds > 0 ? bytes / 1024.0 / seconds : 0.0;
    std::snprintf(text, sizeof text, "Wrote %u bytes in %.2f s (%.1f KiB/s)",
                  static_cast<unsigned>(bytes), seconds, rate);
    return text;
}

} // namespace

Outcome DeviceCommand::Run() {
    // Several boards on a bench: writing whichever came first would be a guess.
    if (const std::string problem =
            SeveralUsbDevicesProblem(m_target.link, m_options.first, m_options.hidBackend);
        !problem.empty()) {
        m_reporter.Error(problem);
        return Outcome::bad_usage;
    }
    // A firmware file is read and checked before the link opens: nothing goes to the device
    // unless the whole text is fit to be sent.
    if (m_spec.usesFirmware) {
        if (const Outcome outcome = PrepareFirmware(m_options, m_reporter, m_firmware);
            outcome != Outcome::success)
            return outcome;
    }
    if (m_options.trace) {
        const Reporter::Settings& output = m_reporter.Output();
        m_tracer = std::make_unique<LinkTracer>(output.errFd, output.device, output.sharedLock,
                                                output.traceStart == LinkTracer::Clock::time_point{}
                                                    ? LinkTracer::Clock::now()
                                                    : output.traceStart);
    }
    m_setup.target = m_target.link;
    m_setup.plan = PlanOf(m_spec, m_options);
    m_setup.usesFirmware = m_spec.usesFirmware;
    m_setup.firmware = m_firmware.bytes;
    m_setup.firmwareName = m_firmware.name;
    m_setup.firmwareDataBytes = m_firmware.summary.dataBytes;
    m_setup.hidBackend = m_options.hidBackend;
    m_setup.trace = m_tracer.get();
    m_setup.interruptsToStop = m_target.interruptsToStop;
    return m_run.Run(m_setup);
}

void DeviceCommand::OnLine(const std::string& line, bool failure, std::optional<UpdateEvent> event,
                           uint8_t command) {
    Json fields = event ? EventFields(*event, command) : Json::object();
    if (event == UpdateEvent::connected || event == UpdateEvent::version)
        fields["bootloader_version"] = m_run.BootloaderVersion();
    if (failure)
        m_reporter.LogFailure(line, fields);
    else
        m_reporter.Log(line, fields);
}

void DeviceCommand::OnError(const std::string& text, std::string_view deviceState) {
    if (deviceState.empty())
        m_reporter.Error(text);
    else
        m_reporter.Error(text, {{"device_state", deviceState}});
}

void DeviceCommand::OnWarning(const std::string& text) {
    m_reporter.Warning(text);
}

void DeviceCommand::OnProgress(int32_t position, int32_t range) {
    m_reporter.Progress("records", position, range);
}

void DeviceCommand::OnEndProgress() {
    m_reporter.EndProgress();
}

void DeviceCommand::OnSummary(uint32_t bytes, double seconds) {
    m_reporter.Line("summary", SummaryText(bytes, seconds),
                    {{"bytes", bytes}, {"seconds", seconds}});
}

// A chosen device that is not there: what is there, so that the user can choose again.
void DeviceCommand::OnUsbNotFound(bool chosen) {
    if (chosen)
        m_reporter.Error(
            PresentUsbDevicesText(FindHidDevices(HidBackendOrSystem(m_options.hidBackend),
                                                 m_options.vendorId, m_options.productId),
                                  m_options));
    else
        m_reporter.Error(NoDeviceAdvice(false));
}

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter) {
    DeviceCommand command(spec, options, reporter);
    return command.Run();
}

} // namespace ostrel::cli
