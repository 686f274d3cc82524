#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "firmware/FirmwareImage.h"
#include "links/HidLink.h"
#include "links/SerialLink.h"
#include "links/UdpLink.h"
#include "platform/MessageTarget.h"
#include "platform/WorkerThread.h"
#include "protocol/LinkTarget.h"
#include "wire/Protocol.h"

// Messages the worker posts to the window. wParam is the command code; the response data
// travel as a copy inside the message (PostedMessage::data); lParam is the number of the
// connection (Connection()) the message belongs to, so that what a connection that has since
// ended left in the window's queue can be told apart. The numbers are
// WM_USER + 1 and WM_USER + 2, written out so that this header needs no system names.
constexpr uint32_t WM_LOADER_RESPONSE = 0x0401;
constexpr uint32_t WM_LOADER_NO_RESPONSE = 0x0402;
// A request that was still outstanding when another was staged over it: it will get no answer
// and no failure of its own, so this ends it (wParam its command code). The update session
// logs that the request was abandoned, so that a verification never goes missing unsaid.
constexpr uint32_t WM_LOADER_SUPERSEDED = 0x0403;

// A link read asks for at most this many bytes.
constexpr uint32_t LINK_READ_SIZE = 245;

// Observer of the bytes the worker writes to and reads from the link, for diagnosing a link
// (ostrel-flash --trace). Called on the worker thread, outside the engine lock, after each
// write and after each read that returned bytes; it must not call back into the engine.
class LinkTraceSink {
public:
    virtual ~LinkTraceSink() = default;
    virtual void OnLinkBytes(bool outgoing, const uint8_t* data, uint16_t length) = 0;
};

// What an engine is given when it is made. Each has today's default, so that an engine made
// without any runs as the window always has; nothing of it is shared with other engines.
struct EngineServices {
    // Shows the links' failures; empty: the program's own presenter (ShowMessageBox).
    MessageBoxPresenter presenter;
    // The USB HID backend; null: the system's HID library. It must outlive the engine.
    HidBackend* hidBackend = nullptr;
    // How a USB HID open waits between its tries at a refused device; empty: it sleeps.
    HidOpenRetryWait openRetryWait;
    // The firmware text LoadFirmware copies (the bytes must outlive the engine); none: the
    // built-in resource TEXT 132.
    std::optional<ResourceView> firmware;

    // Today's defaults but for the HID backend.
    static EngineServices WithHidBackend(HidBackend* backend) {
        EngineServices services;
        services.hidBackend = backend;
        return services;
    }
};

// The protocol engine: holds one request at a time, sends it over the selected link, resends
// it after each time-out until a response arrives or its tries are used up, decodes responses
// on a worker thread and tells the window the outcome by posting a message.
class CLoaderEngine {
public:
    explicit CLoaderEngine(const EngineServices& services = {});
    ~CLoaderEngine();
    CLoaderEngine(const CLoaderEngine&) = delete;
    CLoaderEngine& operator=(const CLoaderEngine&) = delete;

    // Window-thread operations.
    void OpenLink(int32_t linkType, int portIndex, int baudIndex, uint32_t vendorId,
                  uint32_t productId, uint16_t udpPort, uint32_t ipv4Address,
                  MessageTarget* hNotifyWnd);
    // Opens the serial link at a device path outside the port table.
    void OpenSerialPath(const char* path, int baudIndex);
    // Which USB device with the IDs the next USB HID opens may take (see HidDeviceChoice); the
    // window never sets one and gets the first that opens. Set while the link is closed.
    void SetUsbDeviceChoice(const HidDeviceChoice& choice) { m_hid.SetDeviceChoice(choice); }
    // The USB device the last successful USB HID open took.
    const HidDeviceInfo& OpenedUsbDevice() const { return m_hid.OpenedDevice(); }
    bool IsLinkOpen(int32_t linkType) const;
    // How the last open of that link ended, beside the message box it showed.
    LinkOpenResult LastOpenResult(int32_t linkType) const;
    void CloseLink();
    // Returns whether a worker runs afterwards: false only when the system could not start a
    // thread, in which case staged requests are never sent and the caller must say so. A new
    // worker starts a new connection: the messages posted from then on carry its number.
    bool StartWorker(MessageTarget* hNotifyWnd);
    // The number of the connection the last started worker began (never 0 once one started).
    uint32_t Connection() const { return m_connection; }
    // Waits its fixed 1000 ms, as the window's Disconnect and close always have.
    void StopWorker();
    // Waits only until the worker has left, at most those 1000 ms: for a front end that has
    // no fixed wait to keep (the command line ends its process as soon as its work is done).
    void StopWorkerPromptly();
    // Stages the request and ends the worker's pending link wait, so that it goes out at once.
    // A request still outstanding is ended first with an outcome of its own: the failure that
    // its last try has already earned (WM_LOADER_NO_RESPONSE), or WM_LOADER_SUPERSEDED.
    bool StageRequest(uint8_t command, uint16_t tries, uint16_t timeoutMs);
    void GetProgress(int32_t& position, int32_t& range) const;
    uint16_t ImageCrc();
    // Judges a verify response (its data: the device's CRC of the range, low byte first):
    // true only when it equals the tool's CRC over a range that is not empty and that holds
    // every record of the text. An empty range proves nothing, and a text the image reader
    // could not read to its end has records that programming sent and the range leaves out.
    bool VerifyMatches(const uint8_t* responseData);
    bool LoadFirmware() { return m_image.LoadFirmware(); }
    bool ReleaseFirmware() { return m_image.ReleaseFirmware(); }
    bool IsRemovedDevice(int32_t linkType, const char* path) const;
    // Set while no worker runs; null turns tracing off.
    void SetLinkTrace(LinkTraceSink* sink) { m_trace = sink; }

    // Worker-thread steps, public so that tests can drive a turn by hand.
    static unsigned WorkerLoop(void* engine);
    // One turn of that loop, for a system without threads, where the loop cannot run (see
    // platform/WorkerTurns.h): a stop asked for ends the worker instead. Says whether the turn
    // moved bytes.
    static bool WorkerTurnOf(void* engine);
    // ReceiveStep, then TransmitStep; true when either moved bytes.
    bool WorkerTurn();
    // Each says whether it moved bytes: read some, or wrote a frame.
    bool ReceiveStep();
    bool TransmitStep();
    void DecodeBytes(const uint8_t* data, uint16_t length);
    // Frames the first payloadLength bytes of m_payload into m_txFrame behind m_txLength.
    void EncodeFrame(uint32_t payloadLength);

    // Fields, in the order the engine has always had them.
    std::unique_ptr<CWorkerThread> m_pWorker;
    // Replaced by StartWorker also while a worker runs, hence atomic.
    std::atomic<MessageTarget*> m_hNotifyWnd{nullptr};
    uint8_t m_txFrame[TX_FRAME_SIZE] = {};
    uint16_t m_txLength = 0;
    uint8_t m_rxFrame[RX_FRAME_SIZE] = {};
    uint16_t m_rxIndex = 0;
    // Read by the progress query without the lock: atomics, relaxed.
    std::atomic<uint16_t> m_triesLeft{0};
    bool m_frameReady = false;
    std::atomic<uint8_t> m_command{0};
    bool m_noResponse = false;
    // A request staged from outside the worker (or its next program frame) that has not yet
    // ended in an answer, a failure, or the stop of the worker. Guarded by m_lock.
    bool m_outstanding = false;
    int32_t m_txState = 0;
    std::atomic<uint16_t> m_maxTries{0};
    uint16_t m_timeoutMs = 0;
    CFirmwareImage m_image;
    bool m_rewindOnProgram = true;
    int32_t m_linkType = LINK_USB_HID;
    std::atomic<bool> m_stopWorker{false};
    std::atomic<bool> m_workerExited{false};
    CSerialLink m_serial;
    CHidLink m_hid;
    CUdpLink m_udp;
    // The request payload being staged, with room for the two CRC bytes behind it.
    uint8_t m_payload[PAYLOAD_SIZE] = {};
    // The decoder has seen a DLE whose escaped byte has not arrived yet.
    bool m_rxEscape = false;
    // Tick count at which the resend of the outstanding request falls due.
    uint32_t m_txDeadline = 0;

private:
    bool StageLocked(uint8_t command, uint16_t tries, uint16_t timeoutMs);
    bool StageProgramPayload(uint32_t& payloadLength);
    void StageVerifyPayload();
    void DispatchResponse();
    // Posts the failure the last try earned, for the request's own command (1 to 4 only).
    void PostNoResponseLocked();
    void PostToWindow(uint32_t message, uintptr_t wParam, const uint8_t* data, uint16_t length);
    // The link of that type; null for any other value, which the engine then leaves alone.
    CLink* LinkOf(int32_t linkType);
    const CLink* LinkOf(int32_t linkType) const;
    void StopWorkerAfter(bool fixedWait);

    LinkTraceSink* m_trace = nullptr;
    // The current connection's number, put in every posted message's lParam.
    std::atomic<uint32_t> m_connection{0};
    // The worker's copy of the frame it writes after releasing the lock.
    uint8_t m_txCopy[TX_FRAME_SIZE] = {};

    // Guards the request between the window thread and the worker; re-entrant because the
    // worker stages the next program frame while it holds the lock for the response.
    mutable std::recursive_mutex m_lock;
};
