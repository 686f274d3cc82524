#include "web/WebFrontEnd.h"

#include "firmware/FirmwareFile.h"
#include "platform/Resources.h"
#include "platform/WorkerTurns.h"
#include "protocol/UpdateSequence.h"
#include "web/PageCalls.h"
#include "web/WebHidBackend.h"

namespace {
// A turn reads one report; a frame's answer is a few, and a device that floods the page
// cannot hold it here: what is left waits for the next report or tick.
constexpr int MAX_TURNS_A_PUMP = 64;

EngineServices PageServices(WebHidBackend& backend) {
    EngineServices services;
    services.hidBackend = &backend;
    services.presenter = [](const std::string& text, const std::string&, unsigned) {
        ostrel_page_message(text.c_str());
        return 1; // IDOK: the links only ever show an error to acknowledge
    };
    return services;
}
} // namespace

CWebFrontEnd::CWebFrontEnd(WebHidBackend& backend)
    // Nothing waits in the page: a worker's stop ends as soon as the worker has left.
    : m_backend(backend), m_session(*this, PageServices(backend), ConnectionPolicy{false}) {}

void CWebFrontEnd::OnLogLine(const std::string& line, bool failure) {
    ostrel_page_log_line(line.c_str(), failure ? 1 : 0);
}

void CWebFrontEnd::OnUpdateEvent(UpdateEvent event) {
    ostrel_page_event(std::string(NameOf(event)).c_str());
}

void CWebFrontEnd::LoadHexFile() {
    if (m_session.LoadFirmware())
        ostrel_page_event("loaded");
}

void CWebFrontEnd::WriteHexFile() {
    m_session.BeginPlan(WRITE_SEQUENCE);
    Pump();
}

bool CWebFrontEnd::FirmwareFileFits(const std::string& name, double size) {
    if (size <= static_cast<double>(MAX_FIRMWARE_FILE))
        return true;
    ostrel_page_message(CannotReadFirmwareText(name, FirmwareTooLargeReason()).c_str());
    return false;
}

bool CWebFrontEnd::UseFirmwareFile(const std::string& name, const uint8_t* bytes,
                                   std::size_t size) {
    if (!FirmwareFileFits(name, static_cast<double>(size)))
        return false;
    // Prepared as the command line prepares --firmware, with its words: a file it refuses is
    // never loaded, so nothing of it can be sent.
    PreparedFirmware prepared = PrepareFirmwareFile(name, std::vector<uint8_t>(bytes, bytes + size),
                                                    std::nullopt, FirmwareTaker::page);
    if (!prepared.Ok()) {
        std::string text;
        for (const FirmwareFileProblem& problem : prepared.problems)
            text += (text.empty() ? "" : "\n") + problem.text;
        ostrel_page_message(text.c_str());
        return false;
    }
    m_firmwareFile = std::move(prepared.text);
    m_session.Engine().m_image.SetFirmwareSource(
        ResourceView{m_firmwareFile.data(), static_cast<uint32_t>(m_firmwareFile.size())});
    return true;
}

void CWebFrontEnd::InputReport(const uint8_t* data, std::size_t length) {
    m_backend.QueueInputReport(data, length);
    Pump();
}

void CWebFrontEnd::Pump() {
    for (int turns = 0; turns < MAX_TURNS_A_PUMP; ++turns) {
        const bool worked = RunWorkerTurns();
        // A message handled may stage the next request, which the next turn sends.
        bool handled = false;
        PostedMessage message;
        while (m_messages.Take(message)) {
            handled = true;
            m_session.OnPosted(message);
        }
        if (!worked && !handled)
            return;
    }
}

void CWebFrontEnd::Progress(int32_t& position, int32_t& range) const {
    m_session.Engine().GetProgress(position, range);
}
