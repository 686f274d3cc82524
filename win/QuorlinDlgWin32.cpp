// The Windows dialog's frame: creation from the template, initialisation, the message loop,
// the dialog procedure that carries commands, timer ticks and posted messages to the dialog
// logic, the window menu, and painting while minimised.
#include "win/QuorlinDlgWin32.h"

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <cstddef>
#include <cwchar>

#include "dialog/Resource.h"
#include "platform/WideText.h"
#include "win/AboutDlgWin32.h"

struct CQuorlinDlgProcedure {
    static INT_PTR CALLBACK Run(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto* dlg = reinterpret_cast<CQuorlinDlg*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            dlg->m_hWnd = window;
            dlg->m_wndTarget.Attach(window);
        }
        auto* dlg = reinterpret_cast<CQuorlinDlg*>(GetWindowLongPtrW(window, DWLP_USER));
        if (dlg == nullptr)
            return FALSE;
        return static_cast<INT_PTR>(dlg->HandleMessage(message, wParam, lParam));
    }
};

namespace {
HINSTANCE Module() {
    return GetModuleHandleW(nullptr);
}

// A device-change notification as the logic takes it: the device type, and for a device
// interface its path.
bool ReadDeviceChangeRecord(LPARAM lParam, DeviceChangeRecord& record) {
    if (lParam == 0)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    record.deviceType = header->dbch_devicetype;
    // A Unicode window is told the path in UTF-16.
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        const std::size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
        const std::size_t room =
            header->dbch_size > nameOffset ? (header->dbch_size - nameOffset) / sizeof(wchar_t) : 0;
        record.devicePath =
            Narrow(std::wstring(device->dbcc_name, wcsnlen(device->dbcc_name, room)));
    }
    return true;
}
// Waits on the window thread without freezing the window: painting, timers and posted
// messages go on, while keyboard and mouse input waits in the queue until the caller is done
// (a click now would re-enter the handler that is waiting). The cursor shows the wait.
void WaitKeepingWindowPainted(uint32_t ms) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514))); // IDC_WAIT
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed,
                                  QS_PAINT | QS_TIMER | QS_POSTMESSAGE | QS_SENDMESSAGE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0,
                            PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE))
            DispatchMessageW(&message);
    }
    SetCursor(previous);
}

// A USB device that refuses access is tried again for a while: the window keeps painting
// meanwhile instead of freezing.
EngineServices WithPaintingWait(EngineServices services) {
    services.openRetryWait = &WaitKeepingWindowPainted;
    return services;
}
} // namespace

CQuorlinDlg::CQuorlinDlg(EngineServices services)
    : CQuorlinDlgLogic(static_cast<DialogWindow&>(*this), WithPaintingWait(std::move(services))) {
    // Both control classes the template uses beyond the standard ones.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&classes);
    m_hIcon = LoadIconW(Module(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CQuorlinDlg::~CQuorlinDlg() {
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    // From here on whatever still posts to the window (the worker until the engine stops it,
    // the removal monitor until the link goes) posts into nothing.
    m_wndTarget.Detach();
}

bool CQuorlinDlg::Create() {
    if (m_hWnd != nullptr)
        return true;
    // The template makes the dialog visible; WM_INITDIALOG runs OnInitDialog before it shows.
    return CreateDialogParamW(Module(), MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr,
                              CQuorlinDlgProcedure::Run, reinterpret_cast<LPARAM>(this)) != nullptr;
}

// A loop of its own around a modeless dialog rather than the system's modal one, so that the
// tests can drive the same dialog message by message. Without an owner there is no window for
// a modal loop to disable, so the two behave the same.
int CQuorlinDlg::DoModal() {
    if (!Create())
        return -1;
    while (m_hWnd != nullptr) {
        MSG message;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0)
            break;
        if (m_hWnd == nullptr || !IsDialogMessageW(m_hWnd, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return m_nResult;
}

bool CQuorlinDlg::PumpMessage() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (m_hWnd == nullptr || !IsDialogMessageW(m_hWnd, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

bool CQuorlinDlg::OnInitDialog() {
    UpdateData(false);

    if (HMENU pSysMenu = GetSystemMenu(m_hWnd, FALSE)) {
        wchar_t aboutMenu[128] = {};
        if (LoadStringW(Module(), IDS_ABOUTBOX, aboutMenu, static_cast<int>(std::size(aboutMenu))) >
            0) {
            AppendMenuW(pSysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(pSysMenu, MF_STRING, IDM_ABOUTBOX, aboutMenu);
        }
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    InitControls();
    // The dialog gives the focus to its first tab stop, Connect.
    return true;
}

void CQuorlinDlg::OnSysCommand(unsigned nID, intptr_t /*lParam*/) {
    // Modal to the main window, as a dialog without a parent of its own is to the
    // application's main window.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(m_hWnd);
        about.DoModal();
    }
}

// While minimised the window shows the program icon in the middle of its client area.
void CQuorlinDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

void CQuorlinDlg::OnDestroy() {
    KillTimer(m_hWnd, IDT_PROGRESS);
    m_wndTarget.Detach();
    m_hWnd = nullptr;
}

intptr_t CQuorlinDlg::HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog() ? TRUE : FALSE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) != IDM_ABOUTBOX)
            return FALSE; // the system's own: moving, closing (as IDCANCEL) and the rest
        OnSysCommand(static_cast<unsigned>(wParam), lParam);
        return TRUE;
    case WM_PAINT:
        if (!IsIconic(m_hWnd))
            return FALSE;
        OnPaint();
        return TRUE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<intptr_t>(m_hIcon);
    case WM_COMMAND:
        // Clicks of buttons and boxes, and IDOK and IDCANCEL from the keyboard and the close
        // box; the notifications of edit and combo boxes have no handler.
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        // A close that arrives while Connect opens the link (the taskbar's Close, dispatched by
        // the message loop of the box that says no device was found) asks once Connect is done:
        // a Yes inside Connect would destroy the window that Connect goes on with.
        if (LOWORD(wParam) == IDCANCEL && DeferCloseWhileOpening())
            return TRUE;
        SendCommand(LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        OnTimer(wParam);
        return TRUE;
    case WM_POSTED_MESSAGE: {
        // A handler may run a loop of its own (a message box) that takes later notices and
        // their messages first; the ring keeps them in the order posted either way.
        PostedMessage posted;
        while (m_wndTarget.Take(posted))
            OnPostedMessage(posted);
        return TRUE;
    }
    case WM_DEVICECHANGE: {
        DeviceChangeRecord record;
        const bool hasRecord = ReadDeviceChangeRecord(lParam, record);
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT,
                          OnDeviceChange(wParam, hasRecord ? &record : nullptr));
        return TRUE;
    }
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}
