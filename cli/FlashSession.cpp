#include "cli/FlashSession.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "cli/DeviceChoice.h"
#include "cli/Reporter.h"
#include "platform/Interrupt.h"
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

bool FlashSession::Stopped() const {
    return InterruptCount() >= m_options.interruptsToStop;
}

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
    m_session = std::make_unique<CUpdateSession>(static_cast<UpdateObserver&>(*this), services);
    m_engine = &m_session->Engine();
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
    m_usbChoice = UsbChoiceOf(m_options);
    if (!OpenLinkOnce())
        return ClassifyLinkFailure();
    if (m_options.link == LinkKind::usb)
        FollowUsbDevice();
    return AskForVersion().value_or(Outcome::success);
}

std::optional<Outcome> FlashSession::AskForVersion() {
    const LoaderRequest& version = RequestOf(UpdateStep::Connect);
    if (!m_session->StartConnect(&m_queue, version)) {
        m_reporter.Error(WORKER_FAILED);
        return Outcome::no_link;
    }
    ArmWatchdog(version.tries, version.timeoutMs);
    return std::nullopt;
}

bool FlashSession::OpenLinkOnce() {
    switch (m_options.link) {
    case LinkKind::usb:
        m_linkType = LINK_USB_HID;
        m_engine->SetUsbDeviceChoice(m_usbChoice);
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

void FlashSession::FollowUsbDevice() {
    const HidDeviceInfo& opened = m_engine->OpenedUsbDevice();
    m_opened = opened;
    size_t matching = 0;
    for (const HidDeviceInfo& device : FindHidDevices(HidBackendOrSystem(m_options.hidBackend),
                                                      m_options.vendorId, m_options.productId))
        matching += m_usbChoice.Matches(device) ? 1 : 0;
    if (matching > 1)
        m_reporter.Warning(SeveralUsbDevicesText(matching, opened, m_options));
    // A device reset into its bootloader may come back under another path, but keeps its
    // socket and, usually, its serial number. What the user chose by is looked for again; a
    // device taken by its path or as the first present is found again at its location.
    m_reconnectChoice = m_usbChoice;
    m_reconnectChoice.path.clear();
    if (m_reconnectChoice.Any()) {
        if (!opened.location.empty())
            m_reconnectChoice.location = opened.location;
        else
            m_reconnectChoice.path = m_usbChoice.path;
    }
}

Outcome FlashSession::ClassifyLinkFailure() {
    const LinkOpenResult result = m_engine->LastOpenResult(m_linkType);
    switch (m_options.link) {
    case LinkKind::usb:
        // The link's message has said which it was; the outcome names it too. A device that
        // is there but failed to open for another reason is present all the same.
        if (result.status != LinkOpenStatus::not_found)
            return Outcome::not_accessible;
        // A chosen device that is not there: what is there, so that the user can choose again.
        if (!m_usbChoice.Any())
            m_reporter.Error(
                PresentUsbDevicesText(FindHidDevices(HidBackendOrSystem(m_options.hidBackend),
                                                     m_options.vendorId, m_options.productId),
                                      m_options));
        else
            m_reporter.Error(NoDeviceAdvice(false));
        return Outcome::no_device;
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
    m_usbChoice = m_reconnectChoice;
    m_holdMessages = true;
    m_heldMessage.clear();
    const auto giveUp = Clock::now() + REOPEN_WINDOW;
    bool open = OpenLinkOnce();
    while (!open && Clock::now() < giveUp) {
        if (Stopped()) {
            m_holdMessages = false;
            return Interrupted();
        }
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

// Where an interrupt left the device: the state's name for scripts, what it means, and what
// to run next with the same link options (nothing when the device is as good as before).
Outcome FlashSession::Interrupted() {
    // In the order of DeviceState.
    struct Left {
        const char* name;
        const char* where;
        const char* next;
    };
    static constexpr const char* WRITE_AGAIN = "\"write\" to erase, program and verify it";
    static constexpr Left LEFT[] = {
        {"unchanged", "the device was not changed", nullptr},
        {"erasing", "the erase had been sent, so the device may hold no application", WRITE_AGAIN},
        {"erased", "the device was erased and holds no application", WRITE_AGAIN},
        {"partly_programmed", "the device is partly programmed", WRITE_AGAIN},
        {"not_verified", "the device was programmed but not verified",
         "\"verify\" to check it, or \"write\" to start again"},
        {"verified", "the device was programmed and verified", nullptr},
    };
    static_assert(std::size(LEFT) == static_cast<std::size_t>(DeviceState::verified) + 1);
    m_reporter.EndProgress();
    const Left& left = LEFT[static_cast<int>(m_device)];
    std::string text = std::string("interrupted: ") + left.where;
    if (m_device == DeviceState::programming) {
        int32_t position = 0;
        int32_t range = 0;
        m_engine->GetProgress(position, range);
        text += " (" + std::to_string(position) + " of " + std::to_string(range) + " records sent)";
    }
    if (left.next != nullptr)
        text += std::string("; run ") + left.next + ", with the same link options";
    m_reporter.Error(text, {{"device_state", left.name}});
    return Outcome::interrupted;
}

// ---- the main loop ---------------------------------------------------------------------------

Outcome FlashSession::Loop() {
    for (;;) {
        if (Stopped())
            return Interrupted();
        PostedMessage message;
        if (m_queue.Wait(message, POLL_INTERVAL)) {
            ArmWatchdog(0, 0);
            if (const std::optional<Outcome> done = Handle(message))
                return *done;
        }
        PollProgress(false);
        if (Clock::now() > m_deadline) {
            m_reporter.EndProgress();
            m_reporter.LogFailure(TEXT_NO_RESPONSE,
                                  EventFields(UpdateEvent::no_response, CurrentCommand()));
            return Outcome::no_response;
        }
    }
}

std::optional<Outcome> FlashSession::Handle(const PostedMessage& message) {
    if (message.message == WM_DEVICECHANGE)
        return OnDeviceChange(message);
    return OnEngineMessage(message);
}

// The session writes the lines; what the command line adds is where the run goes next.
std::optional<Outcome> FlashSession::OnEngineMessage(const PostedMessage& message) {
    const LoaderRequest* before = m_session->PlanStep();
    const std::optional<UpdateEvent> event = m_session->OnEngineMessage(message);
    // The event's lines have been written with its names; later lines are the command line's.
    m_eventFields = Json::object();
    if (!event)
        return std::nullopt;
    switch (*event) {
    case UpdateEvent::connected:
        // Only the first version answer is this event; a late copy is `version` and moves
        // nothing.
        return OnConnected();
    case UpdateEvent::no_response:
        return Outcome::no_response;
    case UpdateEvent::verify_failed:
        // Only the answer to the verify the plan waits for ends the run.
        if (before != nullptr && before->command == CMD_VERIFY)
            return Outcome::verification_failed;
        return std::nullopt;
    case UpdateEvent::programmed:
        if (before != nullptr && before->command == CMD_PROGRAM)
            m_programTime = Clock::now() - m_programStart;
        return FollowPlan(before);
    default:
        return FollowPlan(before);
    }
}

// The window's Load Hex File comes between the version answer and the first request.
std::optional<Outcome> FlashSession::OnConnected() {
    if (m_spec.usesFirmware) {
        if (!m_session->LoadFirmware())
            return Outcome::bad_input;
    }
    const std::span<const LoaderRequest> plan = PlanOf(m_spec, m_options);
    if (plan.empty())
        return Outcome::success;
    m_session->BeginPlan(plan);
    return FollowPlan(nullptr);
}

std::optional<Outcome> FlashSession::FollowPlan(const LoaderRequest* before) {
    if (m_session->PlanDone())
        return Outcome::success;
    const LoaderRequest* step = m_session->PlanStep();
    if (step == nullptr || step == before)
        return std::nullopt;
    if (!m_session->LastAdvanceStaged()) {
        // Only a program request can be refused, for a text that yields no record.
        m_reporter.Error(m_firmware.name + ": the firmware text holds no record to program");
        return Outcome::bad_input;
    }
    return OnStepStaged(*step);
}

std::optional<Outcome> FlashSession::OnStepStaged(const LoaderRequest& request) {
    if (request.command == CMD_ERASE)
        m_device = DeviceState::erasing;
    if (request.command == CMD_PROGRAM) {
        m_device = DeviceState::programming;
        m_programStart = Clock::now();
        m_lastPosition = -1;
    }
    ArmWatchdog(request.tries, request.timeoutMs);
    if (request.command == CMD_RUN_APPLICATION)
        return FinishRunApplication();
    return std::nullopt;
}

void FlashSession::OnLogLine(const std::string& line, bool failure) {
    if (failure) {
        m_reporter.EndProgress();
        m_reporter.LogFailure(line, m_eventFields);
    } else {
        m_reporter.Log(line, m_eventFields);
    }
}

// Scripts read an event's step and outcome from its lines' JSON instead of their English text.
void FlashSession::OnUpdateEvent(UpdateEvent event) {
    m_eventFields = EventFields(event, m_session->EventCommand());
    if (event == UpdateEvent::erased)
        m_device = DeviceState::erased;
    else if (event == UpdateEvent::programmed)
        m_device = DeviceState::programmed;
    else if (event == UpdateEvent::verified)
        m_device = DeviceState::verified;
    // The bar of the records ends before the line that says they are all written.
    if (event == UpdateEvent::programmed)
        m_reporter.EndProgress();
}

std::optional<Outcome> FlashSession::FinishRunApplication() {
    m_reporter.Log(TEXT_RUN_ISSUED);
    // No message follows the run request. Its one try is counted before the frame is written
    // in the same worker turn, and stopping the worker lets that turn finish, so once the try
    // shows as taken the frame is sure to go out.
    const auto limit = Clock::now() + RUN_SEND_LIMIT;
    while (Clock::now() < limit) {
        if (Stopped())
            return Interrupted();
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
    if (!m_session->IsRemovalOfOpenDevice(message))
        return std::nullopt;
    if (m_session->Connected()) {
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
    if (!m_session || !m_session->Connected())
        return CMD_BOOTLOADER_VER;
    const LoaderRequest* step = m_session->PlanStep();
    return step != nullptr ? step->command : 0;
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
    if (!m_session)
        return;
    m_engine->StopWorkerPromptly();
    if (m_engine->IsLinkOpen(m_linkType))
        m_engine->CloseLink();
    m_engine->ReleaseFirmware();
    m_engine->SetLinkTrace(nullptr);
    m_session->EndConnect();
}

Outcome RunDeviceCommand(const CommandSpec& spec, const Options& options, Reporter& reporter) {
    FlashSession session(spec, options, reporter);
    return session.Run();
}

} // namespace ostrel::cli
