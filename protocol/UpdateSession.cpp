#include "protocol/UpdateSession.h"

#include "platform/SystemNames.h"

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

bool CUpdateSession::StartConnect(MessageTarget* target, const LoaderRequest& version) {
    m_connected = false;
    EndPlan();
    if (!m_engine.StartWorker(target))
        return false;
    m_engine.StageRequest(version.command, version.tries, version.timeoutMs);
    m_observer.OnLogLine(TEXT_RESET_DEVICE, false);
    return true;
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

std::optional<UpdateEvent> CUpdateSession::OnResponse(uint8_t command, const uint8_t* data) {
    switch (command) {
    case CMD_BOOTLOADER_VER: {
        const bool first = !m_connected;
        m_connected = true;
        m_bootloaderVersion = std::to_string(data[0]) + "." + std::to_string(data[1]);
        if (first)
            Report(UpdateEvent::connected, command, {TEXT_CONNECTED, BootloaderVersionText(data)},
                   false);
        else
            Report(UpdateEvent::version, command, {BootloaderVersionText(data)}, false);
        AdvanceOn(command);
        return first ? UpdateEvent::connected : UpdateEvent::version;
    }
    case CMD_ERASE:
        Report(UpdateEvent::erased, command, {TEXT_ERASED}, false);
        AdvanceOn(command);
        return UpdateEvent::erased;
    case CMD_PROGRAM:
        // The verify that follows is staged first: its request leaves while the line is written.
        AdvanceOn(command);
        Report(UpdateEvent::programmed, command, {TEXT_PROGRAMMED}, false);
        return UpdateEvent::programmed;
    case CMD_VERIFY: {
        const bool verified = m_engine.VerifyMatches(data);
        if (!verified) {
            // A failed verification ends the plan: nothing after it may run on such a device.
            Report(UpdateEvent::verify_failed, command, {TEXT_VERIFY_FAILED}, true);
            if (const LoaderRequest* step = PlanStep(); step != nullptr && step->command == command)
                EndPlan();
            return UpdateEvent::verify_failed;
        }
        Report(UpdateEvent::verified, command, {TEXT_VERIFIED}, false);
        AdvanceOn(command);
        return UpdateEvent::verified;
    }
    default:
        return std::nullopt;
    }
}

std::optional<UpdateEvent> CUpdateSession::OnNoResponse(uint8_t command) {
    // Only the requests that are waited for fail this way; a run request is never answered.
    if (command < CMD_BOOTLOADER_VER || command > CMD_VERIFY)
        return std::nullopt;
    EndPlan();
    Report(UpdateEvent::no_response, command, {TEXT_NO_RESPONSE}, true);
    return UpdateEvent::no_response;
}

std::optional<UpdateEvent> CUpdateSession::OnEngineMessage(const PostedMessage& message) {
    switch (message.message) {
    case WM_LOADER_RESPONSE:
        return OnResponse(static_cast<uint8_t>(message.wParam), message.data);
    case WM_LOADER_NO_RESPONSE:
        return OnNoResponse(static_cast<uint8_t>(message.wParam));
    case WM_LOADER_SUPERSEDED:
        m_eventCommand = static_cast<uint8_t>(message.wParam);
        m_observer.OnUpdateEvent(UpdateEvent::superseded);
        return UpdateEvent::superseded;
    default:
        return std::nullopt;
    }
}

bool CUpdateSession::IsRemovalOfOpenDevice(const PostedMessage& message) const {
    if (message.message != WM_DEVICECHANGE)
        return false;
    const char* path = reinterpret_cast<const char*>(message.data);
    // The path must be a whole string inside the message's data.
    if (message.dataLength == 0 || message.dataLength >= PostedMessage::DATA_CAPACITY ||
        path[message.dataLength] != '\0')
        return false;
    return m_engine.IsRemovedDevice(m_engine.m_linkType, path);
}
