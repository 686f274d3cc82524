#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/LinkTarget.h"
#include "protocol/LoaderEngine.h"
#include "protocol/UpdateSequence.h"

// What became of a request or of the connection, as every front end sees it.
enum class UpdateEvent : uint8_t {
    connected,     // the first answer to the version request since the link opened
    version,       // a later answer to a version request
    erased,        // the erase was answered
    programmed,    // the last program frame was answered
    verified,      // the device's CRC of the range equals the tool's
    verify_failed, // it differs, or the range cannot vouch for every record
    no_response,   // a request of commands 1 to 4 used up its tries
    superseded,    // a request was ended by another staged over it
    removed,       // the open USB device went away after its bootloader had answered
    reopened,      // the USB device reset while awaited came back: its link is open again
    reopen_failed, // it did not come back in time: the link is closed, LastOpenResult says why
};
// The event's name in scripts' terms ("connected", "verify_failed", ...).
std::string_view NameOf(UpdateEvent event);
// The step a request of this command is, in scripts' terms and as ostrel-flash's commands are
// named: "version", "erase", "program", "verify", "run"; empty for any other code.
std::string_view StepNameOf(uint8_t command);

// Hears what a session reports. Called on the thread that hands the session the engine's
// messages (the window thread, the command line's main loop).
class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    // One line of the log, word for word; `failure` marks a line that reports a failure.
    virtual void OnLogLine(const std::string& line, bool failure) = 0;
    // An event, told before the lines that go with it.
    virtual void OnUpdateEvent(UpdateEvent /*event*/) {}
};

// How a front end wants its connection kept. The defaults are the window's.
struct ConnectionPolicy {
    // Disconnect, and a Connect over a link still open, wait the engine's fixed 1000 ms for the
    // worker, as the window always has; false: only until the worker has left.
    bool fixedStopWait = true;
    // A USB device that leaves while its bootloader is awaited (the user reset it, as asked)
    // is opened again at once. When that fails the session goes on trying for this long, on
    // every Tick at least reopenStepMs apart and on every arrival notice, and only the last
    // try's failure is shown; 0: the one try at once.
    uint32_t reopenWindowMs = 0;
    uint32_t reopenStepMs = 250;
};

// How Connect ended.
enum class ConnectResult : uint8_t {
    waiting,     // the link is open and the version request staged: the bootloader is awaited
    link_failed, // the link did not open; it has told the user why (LastOpenResult)
    no_worker,   // the system refused the worker's thread; the link is closed again
};

// The one update flow below every front end: it owns the engine and the connection (the link
// opened to a target, the worker, the version request), keeps whether the bootloader has
// answered, turns the engine's messages into events and the log's lines (the no-response
// filter and the verify judgment included), and runs a plan of requests, each staged on the
// answer to the one before.
//
// A front end calls Connect and Disconnect, hands every message posted to its message target
// to OnPosted (or, where it dispatches by message itself, asks Accepts first), and hears
// everything through its UpdateObserver: an event, then the lines that go with it. Nothing
// of a connection that has ended reaches it: each posted message carries its connection's
// number, and the session drops what does not belong to the current one.
//
// The session does not care how the engine's worker runs: Connect starts it through the
// engine, and the messages it posts may be handed in whenever the front end's loop gets to
// them (a window's queue, a command line's wait, a page's turn). A front end whose device
// comes back on its own schedule posts the arrival (WM_DEVICECHANGE, DBT_DEVICEARRIVAL) and
// needs no loop of its own; one that has a loop calls Tick from it while Reopening.
//
//     CUpdateSession session(observer, services, ConnectionPolicy{false, 5000});
//     if (session.Connect(LinkTarget::Usb(vid, pid), &queue) != ConnectResult::waiting) ...
//     while (waiting for the outcome) { session.OnPosted(next message); session.Tick(); }
//     session.Disconnect();
class CUpdateSession {
public:
    explicit CUpdateSession(UpdateObserver& observer, const EngineServices& services = {},
                            const ConnectionPolicy& policy = {});
    CUpdateSession(const CUpdateSession&) = delete;
    CUpdateSession& operator=(const CUpdateSession&) = delete;

    CLoaderEngine& Engine() { return m_engine; }
    const CLoaderEngine& Engine() const { return m_engine; }
    bool Connected() const { return m_connected; }
    // The version the bootloader answered last ("1.2"), empty before its first answer; set
    // before the event that reports it.
    const std::string& BootloaderVersion() const { return m_bootloaderVersion; }

    // Ends any connection before (its worker stopped, its link closed), opens the target's
    // link with `notify` as the link's message target, starts the worker, stages the version
    // request and logs the invitation to reset the device.
    // `onOpened`, when given, is called once the link is open, before the worker starts, for a
    // front end that tells about the device it opened before the invitation.
    ConnectResult Connect(const LinkTarget& target, MessageTarget* notify,
                          const std::function<void()>& onOpened = {});
    // The window's Disconnect: the worker stopped, the link closed, the firmware released.
    // Whatever the ended connection left in the queue is dropped from now on.
    void Disconnect();
    // What the connection opens; after a USB device has reset, what finds that device again.
    const LinkTarget& Target() const { return m_target; }
    // How the last open of the target's link ended.
    LinkOpenResult LastOpenResult() const;
    // The USB device the last successful USB HID open took.
    const HidDeviceInfo& OpenedUsbDevice() const { return m_engine.OpenedUsbDevice(); }
    // While a device reset as asked is looked for again.
    bool Reopening() const { return m_reopenUntil != 0; }
    // Tries the reopen again when its step has come, and gives up when its time is up.
    void Tick();

    // Load Hex File: reads the firmware text into the engine's image and logs whether it
    // could. True when it could.
    bool LoadFirmware();

    // Stages one request outside any plan; false when nothing could be staged.
    bool Stage(const LoaderRequest& request);
    // Runs `plan` (which must outlive it): stages its first request; each expected answer
    // stages the next. False when the first could not be staged.
    bool BeginPlan(std::span<const LoaderRequest> plan);
    // Stops following the plan; a later answer stages nothing.
    void EndPlan() { m_plan = {}; }
    // The plan's request that is outstanding; null when no plan runs or it has ended.
    const LoaderRequest* PlanStep() const;
    bool PlanDone() const { return m_plan.data() != nullptr && m_step >= m_plan.size(); }

    // The one entry point of what was posted to the front end's message target: the engine's
    // messages of the current connection, and the device changes (the removal of the open USB
    // device, an arrival while it is looked for again). Anything else is left alone.
    void OnPosted(const PostedMessage& message);
    // Whether an engine message belongs to the current connection (or, with lParam 0, to none
    // in particular, as a message a front end posts itself).
    bool Accepts(const PostedMessage& message) const;

    // An answer (its command code and at least two data bytes), a failure or the end of a
    // superseded request: each reports its event and lines, nothing for a message that tells
    // nothing (a no-response for another command, an answer of another code). An event that
    // answers the plan's step stages the next step first; LastAdvanceStaged then says whether
    // that worked.
    void OnResponse(uint8_t command, const uint8_t* data);
    void OnNoResponse(uint8_t command);
    void OnSuperseded(uint8_t command);
    // Whether the last advance of the plan (or its start) staged its request.
    bool LastAdvanceStaged() const { return m_advanceStaged; }
    // The command of the request that the last event reports on.
    uint8_t EventCommand() const { return m_eventCommand; }

    // Whether a device-change message's path is that of the USB device last opened, with
    // `linkType` the link in use (serial ports and UDP peers have no device paths).
    bool IsRemovalOf(int32_t linkType, const PostedMessage& message) const;
    bool IsRemovalOf(int32_t linkType, const char* path) const;

private:
    void Report(UpdateEvent event, uint8_t command, std::initializer_list<std::string> lines,
                bool failure);
    void AdvanceOn(uint8_t command);
    void EndConnection();
    void StopWorker();
    bool OpenTarget();
    // After a USB open: what finds the same device again once it has reset.
    void FollowUsbDevice();
    ConnectResult StartConnection();
    void OnDeviceChange(const PostedMessage& message);
    void TryReopen();
    int ShowBox(const std::string& text, const std::string& caption, unsigned style);

    CLoaderEngine m_engine;
    UpdateObserver& m_observer;
    const ConnectionPolicy m_policy;
    MessageBoxPresenter m_presenter;
    LinkTarget m_target;
    MessageTarget* m_notify = nullptr;
    // The connection whose messages are taken; 0 while there is none.
    uint32_t m_connection = 0;
    bool m_connected = false;
    std::string m_bootloaderVersion;
    // While a reset device is looked for again: the tick count it is given up at (0: not
    // looking), when the next try is due, and the failure the last try showed, held back.
    uint32_t m_reopenUntil = 0;
    uint32_t m_nextReopen = 0;
    bool m_holdBoxes = false;
    std::string m_heldText;
    std::string m_heldCaption;
    unsigned m_heldStyle = 0;
    HidDeviceChoice m_reopenChoice;
    std::span<const LoaderRequest> m_plan;
    std::size_t m_step = 0;
    bool m_advanceStaged = true;
    uint8_t m_eventCommand = 0;
};
