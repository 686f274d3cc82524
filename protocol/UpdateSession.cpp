#include "protocol/UpdateSession.h"

#include "platform/SystemNames.h"

namespace {
// The line for a request that another request ended before its answer came; none for the run
// request, which is never answered.
const char* AbandonedText(uint8_t command) {
    switch (command) {
    case CMD_BOOTLOADER_VER:
        return TEXT_VERSION_ABANDONED;
    case CMD_ERASE:
        return TEXT_ERASE_ABANDONED;
    case CMD_PROGRAM:
        return TEXT_PROGRAM_ABANDONED;
    case CMD_VERIFY:
        return TEXT_VERIFY_ABANDONED;
    default:
        return nullptr;
    }
}
} // namespace

std::string_view NameOf(UpdateEvent event) {
    switch (event) {
    case UpdateEvent::connected:
        return "connected";
    case UpdateEvent::version:
        return "version";
    case UpdateEvent::erased:
        return "erased";
    case UpdateEvent::programmed:
        return "programmed";
    case UpdateEvent::verified:
        return "verified";
    case UpdateEvent::verify_failed:
        return "verify_failed";
    case UpdateEvent::no_response:
        return "no_response";
    case UpdateEvent::superseded:
        return "superseded";
    case UpdateEvent::removed:
        return "removed";
    case UpdateEvent::reopened:
        return "reopened";
    case UpdateEvent::reopen_failed:
        return "reopen_failed";
    }
    return "?";
}

std::string_view StepNameOf(uint8_t command) {
    switch (command) {
    case CMD_BOOTLOADER_VER:
        return "version";
    case CMD_ERASE:
        return "erase";
    case CMD_PROGRAM:
        return "program";
    case CMD_VERIFY:
        return "verify";
    case CMD_RUN_APPLICATION:
        return "run";
    default:
        return {};
    }
}

bool CUpdateSession::LoadFirmware() {
    const bool loaded = m_engine.LoadFirmware();
    m_observer.OnLogLine(loaded ? TEXT_HEX_LOADED : TEXT_HEX_FAILED, !loaded);
    return loaded;
}

bool CUpdateSession::Stage(const LoaderRequest& request) {
    return m_engine.StageRequest(request.command, request.tries, request.timeoutMs);
}

bool CUpdateSession::BeginPlan(std::span<const LoaderRequest> plan) {
    m_plan = plan;
    m_step = 0;
    if (plan.empty())
        return true;
    m_advanceStaged = Stage(plan.front());
    return m_advanceStaged;
}

const LoaderRequest* CUpdateSession::PlanStep() const {
    return m_step < m_plan.size() ? &m_plan[m_step] : nullptr;
}

void CUpdateSession::Report(UpdateEvent event, uint8_t command,
                            std::initializer_list<std::string> lines, bool failure) {
    m_eventCommand = command;
    m_observer.OnUpdateEvent(event);
    for (const std::string& line : lines)
        m_observer.OnLogLine(line, failure);
}

// Only the answer to the plan's outstanding request moves the plan on: a late copy of an
// earlier answer is reported and changes nothing else.
void CUpdateSession::AdvanceOn(uint8_t command) {
    const LoaderRequest* step = PlanStep();
    if (step == nullptr || step->command != command)
        return;
    ++m_step;
    if (const LoaderRequest* next = PlanStep())
        m_advanceStaged = Stage(*next);
}

void CUpdateSession::OnResponse(uint8_t command, const uint8_t* data) {
    switch (command) {
    case CMD_BOOTLOADER_VER: {
        const bool first = !m_connected;
        m_connected = true;
        m_bootloaderVersion = BootloaderVersionNumber(data);
        if (first)
            Report(UpdateEvent::connected, command, {TEXT_CONNECTED, BootloaderVersionText(data)},
                   false);
        else
            Report(UpdateEvent::version, command, {BootloaderVersionText(data)}, false);
        AdvanceOn(command);
        return;
    }
    case CMD_ERASE:
        Report(UpdateEvent::erased, command, {TEXT_ERASED}, false);
        AdvanceOn(command);
        return;
    case CMD_PROGRAM:
        // The verify that follows is staged first: its request leaves while the line is written.
        AdvanceOn(command);
        Report(UpdateEvent::programmed, command, {TEXT_PROGRAMMED}, false);
        return;
    case CMD_VERIFY:
        if (!m_engine.VerifyMatches(data)) {
            // A failed verification ends the plan: nothing after it may run on such a device.
            Report(UpdateEvent::verify_failed, command, {TEXT_VERIFY_FAILED}, true);
            if (const LoaderRequest* step = PlanStep(); step != nullptr && step->command == command)
                EndPlan();
            return;
        }
        Report(UpdateEvent::verified, command, {TEXT_VERIFIED}, false);
        AdvanceOn(command);
        return;
    default:
        return;
    }
}

void CUpdateSession::OnNoResponse(uint8_t command) {
    // Only the requests that are waited for fail this way; a run request is never answered.
    if (command < CMD_BOOTLOADER_VER || command > CMD_VERIFY)
        return;
    EndPlan();
    Report(UpdateEvent::no_response, command, {TEXT_NO_RESPONSE}, true);
}

// A request staged over one still outstanding ends that one: its answer, should it come, is
// no longer taken. The log says so, so that a verification never just goes missing.
void CUpdateSession::OnSuperseded(uint8_t command) {
    if (const LoaderRequest* step = PlanStep(); step != nullptr && step->command == command)
        EndPlan();
    const char* text = AbandonedText(command);
    if (text != nullptr)
        Report(UpdateEvent::superseded, command, {text}, true);
    else
        Report(UpdateEvent::superseded, command, {}, false);
}

bool CUpdateSession::Accepts(const PostedMessage& message) const {
    return message.lParam == 0 || message.lParam == static_cast<intptr_t>(m_connection);
}

void CUpdateSession::OnPosted(const PostedMessage& message) {
    const auto command = static_cast<uint8_t>(message.wParam);
    switch (message.message) {
    case WM_LOADER_RESPONSE:
        if (Accepts(message) && message.wParam <= 0xFF)
            OnResponse(command, message.data);
        return;
    case WM_LOADER_NO_RESPONSE:
        if (Accepts(message) && message.wParam <= 0xFF)
            OnNoResponse(command);
        return;
    case WM_LOADER_SUPERSEDED:
        if (Accepts(message) && message.wParam <= 0xFF)
            OnSuperseded(command);
        return;
    case WM_DEVICECHANGE:
        OnDeviceChange(message);
        return;
    default:
        return;
    }
}

bool CUpdateSession::IsRemovalOf(int32_t linkType, const PostedMessage& message) const {
    if (message.message != WM_DEVICECHANGE)
        return false;
    const char* path = reinterpret_cast<const char*>(message.data);
    // The path must be a whole string inside the message's data.
    if (message.dataLength == 0 || message.dataLength >= PostedMessage::DATA_CAPACITY ||
        path[message.dataLength] != '\0')
        return false;
    return IsRemovalOf(linkType, path);
}

bool CUpdateSession::IsRemovalOf(int32_t linkType, const char* path) const {
    return m_engine.IsRemovedDevice(linkType, path);
}
