#include "runner/FlashSession.h"

#include <iterator>
#include <string>
#include <thread>

#include "platform/Interrupt.h"
#include "platform/SystemError.h"
#include "platform/SystemNames.h"
#include "protocol/UpdateSequence.h"

namespace ostrel::runner {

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
// this long, this often, before the tool gives up.
constexpr uint32_t REOPEN_WINDOW_MS = 5000;
constexpr uint32_t REOPEN_STEP_MS = 250;
constexpr const char* WORKER_FAILED = "cannot start the link's worker thread (out of resources?)";

} // namespace

bool FlashSession::Stopped() const {
    return InterruptCount() >= m_setup->interruptsToStop;
}

FlashSession::~FlashSession() {
    Shutdown();
}

void FlashSession::MakeEngine() {
    EngineServices services;
    // Links tell their failures through message boxes: here each becomes one error line. While
    // a reset device is looked for again, the session holds the attempts' failures back and
    // shows only the last one.
    services.presenter = [this](const std::string& text, const std::string&, unsigned style) {
        m_observer.OnError(text);
        return (style & MB_YESNO) != 0 ? IDNO : IDOK;
    };
    services.hidBackend = m_setup->hidBackend;
    if (!m_setup->firmware.empty())
        services.firmware =
            ResourceView{m_setup->firmware.data(), static_cast<uint32_t>(m_setup->firmware.size())};
    ConnectionPolicy policy;
    // The process ends as soon as its work is done; a reset device is looked for a while.
    policy.fixedStopWait = false;
    policy.reopenWindowMs = REOPEN_WINDOW_MS;
    policy.reopenStepMs = REOPEN_STEP_MS;
    m_session =
        std::make_unique<CUpdateSession>(static_cast<UpdateObserver&>(*this), services, policy);
    m_engine = &m_session->Engine();
}

Outcome FlashSession::Run(const DeviceSetup& setup) {
    m_setup = &setup;
    const Outcome connected = Connect();
    if (connected != Outcome::success)
        return connected;
    const Outcome outcome = Loop();
    m_observer.OnEndProgress();
    if (outcome == Outcome::success)
        ReportSummary();
    SayWhereFailureLeft(outcome);
    return outcome;
}

// ---- connecting ------------------------------------------------------------------------------

Outcome FlashSession::Connect() {
    MakeEngine();
    m_engine->SetLinkTrace(m_setup->trace);
    const ConnectResult result = m_session->Connect(m_setup->target, &m_queue, [this] {
        if (m_setup->target.type == LINK_USB_HID)
            FollowUsbDevice();
    });
    if (result == ConnectResult::link_failed)
        return ClassifyLinkFailure();
    if (result == ConnectResult::no_worker) {
        m_observer.OnError(WORKER_FAILED);
        return Outcome::no_link;
    }
    const LoaderRequest& version = RequestOf(UpdateStep::Connect);
    ArmWatchdog(version.tries, version.timeoutMs);
    return Outcome::success;
}

// After the first USB open: the device it took, for the run's end.
void FlashSession::FollowUsbDevice() {
    m_opened = m_session->OpenedUsbDevice();
}

Outcome FlashSession::ClassifyLinkFailure() {
    const LinkOpenResult result = m_session->LastOpenResult();
    switch (m_setup->target.type) {
    case LINK_USB_HID:
        // The link's message has said which it was; the outcome names it too. A device that
        // is there but failed to open for another reason is present all the same.
        if (result.status != LinkOpenStatus::not_found)
            return Outcome::not_accessible;
        // A chosen device that is not there: what is there, so that the user can choose again.
        // (After a reset the device is looked for by what found it first.)
        m_observer.OnUsbNotFound(!m_session->Target().usbChoice.Any());
        return Outcome::no_device;
    case LINK_SERIAL: {
        // The link's own text does not say which port or why; its result does.
        std::string text = "serial port \"" + m_setup->target.serialPath + "\" could not be opened";
        text += result.error != 0 ? ": " + SystemErrorText(result.error)
                                  : " (is another program using it?)";
        m_observer.OnError(text);
        return Outcome::no_link;
    }
    case LINK_UDP:
        return Outcome::no_link;
    }
    return Outcome::no_link;
}

// Where an interrupt left the device, and what to run next with the same link options.
Outcome FlashSession::Interrupted() {
    m_observer.OnEndProgress();
    const DeviceLeft left = Left();
    m_observer.OnError(WhereLeftText("interrupted", left.state, left.recordsSent, left.records),
                       DescribeDeviceState(left.state).name);
    return Outcome::interrupted;
}

// A failure before anything changed the device needs no word on it: the device is as it was.
void FlashSession::SayWhereFailureLeft(Outcome outcome) {
    if (outcome == Outcome::success || outcome == Outcome::interrupted ||
        m_device == DeviceState::unchanged)
        return;
    m_observer.OnEndProgress();
    const DeviceLeft left = Left();
    m_observer.OnError(WhereLeftText("failed", left.state, left.recordsSent, left.records),
                       DescribeDeviceState(left.state).name);
}

DeviceLeft FlashSession::Left() const {
    DeviceLeft left;
    left.state = m_device;
    if (m_device == DeviceState::programming && m_engine != nullptr)
        m_engine->GetProgress(left.recordsSent, left.records);
    return left;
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
        if (m_session->Reopening()) {
            if (const std::optional<Outcome> done = Tick())
                return *done;
        }
        PollProgress(false);
        if (Clock::now() > m_deadline) {
            m_observer.OnEndProgress();
            m_observer.OnLine(TEXT_NO_RESPONSE, true, UpdateEvent::no_response, CurrentCommand());
            return Outcome::no_response;
        }
    }
}

// The session writes the lines; what the command line adds is where the run goes next.
std::optional<Outcome> FlashSession::Handle(const PostedMessage& message) {
    const LoaderRequest* before = m_session->PlanStep();
    m_event.reset();
    m_session->OnPosted(message);
    // The event's lines have been told with it; later lines are the run's own.
    m_lineEvent.reset();
    return OnEvent(before);
}

// While a reset device is looked for again: the next try, and the watchdog held back.
std::optional<Outcome> FlashSession::Tick() {
    m_event.reset();
    m_session->Tick();
    if (const std::optional<Outcome> done = OnEvent(nullptr))
        return done;
    if (m_session->Reopening())
        ArmWatchdog(0, 0);
    return std::nullopt;
}

std::optional<Outcome> FlashSession::OnEvent(const LoaderRequest* before) {
    if (!m_event)
        return std::nullopt;
    switch (*m_event) {
    case UpdateEvent::connected:
        // Only the first version answer is this event; a late copy is `version` and moves
        // nothing.
        return OnConnected();
    case UpdateEvent::no_response:
        return Outcome::no_response;
    case UpdateEvent::verify_failed:
        // Only the answer to the verify the plan waits for ends the run.
        if (before != nullptr && before->command == CMD_VERIFY) {
            m_device = DeviceState::verification_failed;
            return Outcome::verification_failed;
        }
        return std::nullopt;
    case UpdateEvent::programmed:
        if (before != nullptr && before->command == CMD_PROGRAM)
            m_programTime = Clock::now() - m_programStart;
        return FollowPlan(before);
    case UpdateEvent::removed:
        m_observer.OnEndProgress();
        m_observer.OnLine(TEXT_DISCONNECTED, true, std::nullopt, 0);
        return Outcome::device_removed;
    case UpdateEvent::reopened: {
        // The reset device is back: its bootloader is asked for again.
        const LoaderRequest& version = RequestOf(UpdateStep::Connect);
        ArmWatchdog(version.tries, version.timeoutMs);
        return std::nullopt;
    }
    case UpdateEvent::reopen_failed:
        if (m_session->LastOpenResult().status == LinkOpenStatus::opened) {
            m_observer.OnError(WORKER_FAILED);
            return Outcome::no_link;
        }
        return ClassifyLinkFailure();
    default:
        return FollowPlan(before);
    }
}

// The window's Load Hex File comes between the version answer and the first request.
std::optional<Outcome> FlashSession::OnConnected() {
    if (m_setup->usesFirmware) {
        if (!m_session->LoadFirmware())
            return Outcome::bad_input;
    }
    const std::span<const LoaderRequest> plan = m_setup->plan;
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
        m_observer.OnError(m_setup->firmwareName +
                           ": the firmware text holds no record to program");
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
    if (failure)
        m_observer.OnEndProgress();
    m_observer.OnLine(line, failure, m_lineEvent, m_lineCommand);
}

// The event's lines go out with it, so that scripts can read its step and outcome.
void FlashSession::OnUpdateEvent(UpdateEvent event) {
    m_event = event;
    // The connection's own events have no lines of their own here.
    if (event == UpdateEvent::removed || event == UpdateEvent::reopened ||
        event == UpdateEvent::reopen_failed)
        return;
    m_lineEvent = event;
    m_lineCommand = m_session->EventCommand();
    if (event == UpdateEvent::erased)
        m_device = DeviceState::erased;
    else if (event == UpdateEvent::programmed)
        m_device = DeviceState::programmed;
    else if (event == UpdateEvent::verified)
        m_device = DeviceState::verified;
    // The bar of the records ends before the line that says they are all written.
    if (event == UpdateEvent::programmed)
        m_observer.OnEndProgress();
}

std::optional<Outcome> FlashSession::FinishRunApplication() {
    // The window's line starts with a line feed of its own, which a terminal has no use for.
    std::string_view issued = TEXT_RUN_ISSUED;
    while (!issued.empty() && issued.front() == '\n')
        issued.remove_prefix(1);
    m_observer.OnLine(std::string(issued), false, std::nullopt, 0);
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
    m_observer.OnError("the run request could not be handed to the link");
    return Outcome::no_link;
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
    m_observer.OnProgress(position, range);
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
    m_observer.OnSummary(m_setup->firmwareDataBytes, seconds);
}

void FlashSession::Shutdown() {
    if (!m_session)
        return;
    m_session->Disconnect();
    m_engine->SetLinkTrace(nullptr);
}

} // namespace ostrel::runner
