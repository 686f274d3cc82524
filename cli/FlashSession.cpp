#include "cli/FlashSession.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/Reporter.h"
#include "platform/SystemError.h"
#include "platform/SystemNames.h"
#include "protocol/UpdateSequence.h"

namespace ostrel::cli {

namespace {

using namespace std::chrono_literals;

// The main loop wakes at least this often to follow the progress and the watchdog.
constexpr auto POLL_INTERVAL = 100ms;
// A try's wait ends only at the worker's next turn, which on USB HID can be 100 ms later.
constexpr auto TURN_ALLOWANCE = 150ms;
// Beyond the request's own tries: the engine posts one message per request, so the watchdog
// fires only when one was lost, and then late rather than early.
constexpr auto WATCHDOG_MARGIN = 3000ms;
// How long the run request may take to be handed to the link before the run gives up.
constexpr auto RUN_SEND_LIMIT = 2000ms;
// A USB device reset to invoke its bootloader leaves and comes back; it is looked for again
// this long before the tool gives up.
constexpr auto REOPEN_WINDOW = 5000ms;
constexpr auto REOPEN_STEP = 250ms;
constexpr const char* WORKER_FAILED = "cannot start the link's worker thread (out of resources?)";

std::string SummaryText(uint32_t bytes, double seconds) {
    char text[128];
    const double rate = seconds > 0 ? bytes / 1024.0 / seconds : 0.0;
    std::snprintf(text, sizeof text, "Wrote %u bytes in %.2f s (%.1f KiB/s)",
                  static_cast<unsigned>(bytes), seconds, rate);
    return text;
}

} // namespace

FlashSession::FlashSession(const CommandSpec& spec, const Options& options, Reporter& reporter)
    : m_spec(spec), m_options(options), m_reporter(reporter) {}

FlashSession::~FlashSession() {
    Shutdown();
}

void FlashSession::MakeEngine() {
    EngineServices services;
    // Links tell their failures through message boxes: here each becomes one error line.
    // While a reset device is being looked for again, the failures of the attempts are held
    // back and only the last one is shown.
    services.presenter = [this](const std::string& text, const std::string&, unsigned style) {
        if (m_holdMessages)
            m_heldMessage = text;
        else
            m_reporter.Error(text);
        return (style & MB_YESNO) != 0 ? IDNO : IDOK;
    };
    services.hidBackend = m_options.hidBackend;
    if (!m_firmware.bytes.empty())
        services.firmware =
            ResourceView{m_firmware.bytes.data(), static_cast<uint32_t>(m_firmware.bytes.size())};
    m_engine = std::make_unique<CLoaderEngine>(services);
}

Outcome FlashSession::Run() {
    const Outcome connected = Connect();
    if (connected != Outcome::success)
        return connected;
    const Outcome outcome = Loop();
    m_reporter.EndProgress();
    if (outcome == Outcome::success)
        ReportSummary();
    return outcome;
}

// ---- connecting ------------------------------------------------------------------------------

Outcome FlashSession::Connect() {
    // A firmware file is read and checked before the link opens: nothing goes to the device
    // unless the whole text is fit to be sent.
    if (m_spec.usesFirmware) {
        if (const Outcome outcome = PrepareFirmware(m_options, m_reporter, m_firmware);
            outcome != Outcome::success)
            return outcome;
    }
    MakeEngine();
    if (m_options.trace) {
        m_tracer = std::make_unique<LinkTracer>(m_reporter.ErrFd());
        m_engine->SetLinkTrace(m_tracer.get());
    }
    if (!OpenLinkOnce())
        return ClassifyLinkFailure();
    return AskForVersion().value_or(Outcome::success);
}

std::optional<Outcome> FlashSession::AskForVersion() {
    if (!m_engine->StartWorker(&m_queue)) {
        m_reporter.Error(WORKER_FAILED);
        return Outcome::no_link;
    }
    const LoaderRequest& version = RequestOf(UpdateStep::Connect);
    m_engine->StageRequest(version.command, version.tries, version.timeoutMs);
    m_reporter.Log(TEXT_RESET_DEVICE);
    ArmWatchdog(version.tries, version.timeoutMs);
    return std::nullopt;
}

bool FlashSession::OpenLinkOnce() {
    switch (m_options.link) {
    case LinkKind::usb:
        m_linkType = LINK_USB_HID;
        m_engine->OpenLink(LINK_USB_HID, 0, 0, m_options.vendorId, m_options.productId, 0, 0,
                           &m_queue);
        break;
    case LinkKind::serial:
        m_linkType = LINK_SERIAL;
        m_engine->OpenSerialPath(m_options.serialPath.c_str(), SerialRateIndex(m_options.baud));
        break;
    case LinkKind::udp:
        m_linkType = LINK_UDP;
        m_engine->OpenLink(LINK_UDP, 0, 0, 0, 0, m_options.udpPort, m_options.udpAddress, &m_queue);
        break;
    }
    return m_engine->IsLinkOpen(m_linkType);
}

Outcome FlashSession::ClassifyLinkFailure() {
    const LinkOpenResult result = m_engine->LastOpenResult(m_linkType);
    switch (m_options.link) {
    case LinkKind::usb:
        // The link's message has said which it was; the outcome names it too. A device that
        // is there but failed to open for another reason is present all the same.
        return result.status == LinkOpenStatus::not_found ? Outcome::no_device
                                                          : Outcome::not_accessible;
    case LinkKind::serial: {
        // The link's own text does not say which port or why; its result does.
        std::string text = "serial port \"" + m_options.serialPath + "\" could not be opened";
        text += result.error != 0 ? ": " + SystemErrorText(result.error)
                                  : " (is another program using it?)";
        m_reporter.Error(text);
        return Outcome::no_link;
    }
    case LinkKind::udp:
        return Outcome::no_link;
    }
    return Outcome::no_link;
}

std::optional<Outcome> FlashSession::Reconnect() {
    m_engine->StopWorkerPromptly();
    if (m_engine->IsLinkOpen(m_linkType))
        m_engine->CloseLink();
    m_holdMessages = true;
    m_heldMessage.clear();
    const auto giveUp = Clock::now() + REOPEN_WINDOW;
    bool open = OpenLinkOnce();
    while (!open && Clock::now() < giveUp) {
        std::this_thread::sleep_for(REOPEN_STEP);
        open = OpenLinkOnce();
    }
    m_holdMessages = false;
    if (!open) {
        if (!m_heldMessage.empty())
            m_reporter.Error(m_heldMessage);
        return ClassifyLinkFailure();
    }
    return AskForVersion();
}

// ---- the main loop ---------------------------------------------------------------------------

Outcome FlashSession::Loop() {
    for (;;) {
        PostedMessage message;
        if (m_queue.Wait(message, POLL_INTERVAL)) {
            ArmWatchdog(0, 0);
            if (const std::optional<Outcome> done = Handle(message))
                return *done;
        }
        PollProgress(false);
        if (Clock::now() > m_deadline) {
            m_reporter.EndProgress();
            m_reporter.LogFailure(TEXT_NO_RESPONSE);
            return Outcome::no_response;
        }
    }
}

std::optional<Outcome> FlashSession::Handle(const PostedMessage& message) {
    switch (message.message) {
    case WM_LOADER_RESPONSE:
        return OnResponse(static_cast<uint8_t>(message.wParam), message);
    case WM_LOADER_NO_RESPONSE:
        if (message.wParam < CMD_BOOTLOADER_VER || message.wParam > CMD_VERIFY)
            return std::nullopt;
        m_reporter.EndProgress();
        m_reporter.LogFailure(TEXT_NO_RESPONSE);
        return Outcome::no_response;
    case WM_DEVICECHANGE:
        return OnDeviceChange(message);
    default:
        return std::nullopt;
    }
}

// Each response writes the window's line for it. Only the response to the request that is
// outstanding moves the command on: a late duplicate (a second version answer, say) is logged
// as the window logs it and changes nothing else.
std::optional<Outcome> FlashSession::OnResponse(uint8_t command, const PostedMessage& message) {
    const bool expected = command == CurrentCommand();
    switch (command) {
    case CMD_BOOTLOADER_VER:
        return OnVersion(message);
    case CMD_ERASE:
        m_reporter.Log(TEXT_ERASED);
        break;
    case CMD_PROGRAM:
        if (expected) {
            m_programTime = Clock::now() - m_programStart;
            m_reporter.EndProgress();
        }
        m_reporter.Log(TEXT_PROGRAMMED);
        break;
    case CMD_VERIFY: {
        if (m_engine->VerifyMatches(message.data)) {
            m_reporter.Log(TEXT_VERIFIED);
        } else {
            m_reporter.LogFailure(TEXT_VERIFY_FAILED);
            if (expected)
                return Outcome::verification_failed;
        }
        break;
    }
    default:
        return std::nullopt;
    }
    return expected ? Advance() : std::nullopt;
}

std::optional<Outcome> FlashSession::OnVersion(const PostedMessage& message) {
    if (!m_connected)
        m_reporter.Log(TEXT_CONNECTED);
    m_reporter.Log(BootloaderVersionText(message.data));
    if (m_connected)
        return std::nullopt;
    m_connected = true;
    // The window's Load Hex File comes between the version answer and the first request.
    if (m_spec.usesFirmware) {
        if (!m_engine->LoadFirmware()) {
            m_reporter.LogFailure(TEXT_HEX_FAILED);
            return Outcome::bad_input;
        }
        m_reporter.Log(TEXT_HEX_LOADED);
    }
    m_step = 0;
    return StageCurrent();
}

std::optional<Outcome> FlashSession::Advance() {
    ++m_step;
    return StageCurrent();
}

std::optional<Outcome> FlashSession::StageCurrent() {
    if (m_step >= m_spec.requests.size())
        return Outcome::success;
    const LoaderRequest& request = m_spec.requests[m_step];
    if (request.command == CMD_PROGRAM) {
        m_programStart = Clock::now();
        m_lastPosition = -1;
    }
    if (!m_engine->StageRequest(request.command, request.tries, request.timeoutMs)) {
        // Only a program request can be refused, for a text that yields no record.
        m_reporter.Error(m_firmware.name + ": the firmware text holds no record to program");
        return Outcome::bad_input;
    }
    ArmWatchdog(request.tries, request.timeoutMs);
    if (request.command == CMD_RUN_APPLICATION)
        return FinishRunApplication();
    return std::nullopt;
}

std::optional<Outcome> FlashSession::FinishRunApplication() {
    m_reporter.Log(TEXT_RUN_ISSUED);
    // No message follows the run request. Its one try is counted before the frame is written
    // in the same worker turn, and stopping the worker lets that turn finish, so once the try
    // shows as taken the frame is sure to go out.
    const auto limit = Clock::now() + RUN_SEND_LIMIT;
    while (Clock::now() < limit) {
        int32_t position = 0;
        int32_t range = 0;
        m_engine->GetProgress(position, range);
        if (range > 0 && position >= range)
            return Outcome::success;
        std::this_thread::sleep_for(5ms);
    }
    m_reporter.Error("the run request could not be handed to the link");
    return Outcome::no_link;
}

std::optional<Outcome> FlashSession::OnDeviceChange(const PostedMessage& message) {
    const char* path = reinterpret_cast<const char*>(message.data);
    if (message.dataLength == 0 || message.dataLength >= PostedMessage::DATA_CAPACITY ||
        path[message.dataLength] != '\0' || !m_engine->IsRemovedDevice(m_linkType, path))
        return std::nullopt;
    if (m_connected) {
        m_reporter.EndProgress();
        m_reporter.LogFailure(TEXT_DISCONNECTED);
        return Outcome::device_removed;
    }
    // Still waiting for the bootloader: the device was reset as asked and is coming back.
    // The window connects again in this case, and so does the command line.
    return Reconnect();
}

// ---- progress, watchdog, end -----------------------------------------------------------------

void FlashSession::PollProgress(bool force) {
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastPoll < POLL_INTERVAL)
        return;
    m_lastPoll = now;
    if (CurrentCommand() != CMD_PROGRAM || m_programTime)
        return;
    int32_t position = 0;
    int32_t range = 0;
    m_engine->GetProgress(position, range);
    if (position != m_lastPosition) {
        // Records still moving: the programming sequence is alive.
        m_lastPosition = position;
        ArmWatchdog(0, 0);
    }
    m_reporter.Progress("records", position, range);
}

// Arms the watchdog for a new request (tries and time-out given) or pushes the current one
// back (0, 0) after a sign of life.
void FlashSession::ArmWatchdog(uint16_t tries, uint16_t timeoutMs) {
    if (tries != 0)
        m_watchdogBudget =
            tries * (std::chrono::milliseconds(timeoutMs) + TURN_ALLOWANCE) + WATCHDOG_MARGIN;
    m_deadline = Clock::now() + m_watchdogBudget;
}

uint8_t FlashSession::CurrentCommand() const {
    if (m_step == CONNECTING)
        return CMD_BOOTLOADER_VER;
    if (m_step < m_spec.requests.size())
        return m_spec.requests[m_step].command;
    return 0;
}

void FlashSession::ReportSummary() {
    if (!m_programTime)
        return;
    const double seconds = std::chrono::duration<double>(*m_programTime).count();
    const uint32_t bytes = m_firmware.summary.dataBytes;
    m_reporter.Line("summary", SummaryText(bytes, seconds),
                    {{"bytes", bytes}, {"seconds", seconds}});
}

void FlashSession::Shutdown() {
    if (!m_engine)
        return;
    m_engine->StopWorkerPromptly();
    if (m_engine->IsLinkOpen(m_linkType))
        m_engine->CloseLink();
    m_engine->ReleaseFirmware();
    m_engine->SetLinkTrace(nullptr);
}

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter) {
    FlashSession session(spec, options, reporter);
    return session.Run();
}

} // namespace ostrel::cli
