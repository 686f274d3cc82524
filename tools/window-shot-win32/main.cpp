// window-shot.exe: runs the real Windows window against the simulated device behind the USB
// HID seam, connects, loads and writes the firmware, and once the verification has succeeded
// and the progress bar stands full saves a picture of the whole window, frame and caption
// included, as a 24-bit BMP. window-shot.sh runs it under Wine, on a Wine desktop that draws
// the frame, and makes the PNG.
//
//   window-shot.exe OUTPUT.bmp
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialog/Resource.h"
#include "platform/MessageBox.h"
#include "sim/Device.h"
#include "sim/HidEndpoint.h"
#include "sim/SimHidBackend.h"
#include "win/QuorlinDlgWin32.h"

namespace {
using namespace std::chrono_literals;

bool WaitUntil(CQuorlinDlg& dlg, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        while (dlg.PumpMessage()) {
        }
        Sleep(2);
    }
    return true;
}

void Click(const CQuorlinDlg& dlg, int id) {
    SendMessageW(GetDlgItem(dlg.GetHwnd(), id), BM_CLICK, 0, 0);
}

bool ProgressFull(const CQuorlinDlg& dlg) {
    HWND bar = GetDlgItem(dlg.GetHwnd(), IDC_PROGRESS);
    const LRESULT upper = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    return upper > 0 && SendMessageW(bar, PBM_GETPOS, 0, 0) == upper;
}

int Fail(const CQuorlinDlg& dlg, const char* step) {
    std::fprintf(stderr, "window-shot: %s did not happen; the log reads:\n%s\n", step,
                 dlg.m_strLog.c_str());
    return 1;
}

// The window as the system draws it, frame and caption included, into a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const char* path) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // What the screen shows there: the window is the only one on its desktop.
    const bool drawn =
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height; // bottom-up rows, as BMP files keep them
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<char> pixels(stride * static_cast<std::size_t>(height));
    const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!drawn || rows != height)
        return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    std::printf("window-shot: %dx%d written to %s\n", width, height, path);
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-shot OUTPUT.bmp\n");
        return 2;
    }
    // A message box would wait for a click nobody gives: report it and go on.
    SetMessageBoxPresenter([](const std::string& text, const std::string&, unsigned) {
        std::fprintf(stderr, "window-shot: message box: %s\n", text.c_str());
        return IDOK;
    });

    ostrel::sim::Device device;
    ostrel::sim::HidEndpoint endpoint(device);
    ostrel::sim::SimHidBackend backend;
    backend.AddDevice(endpoint);

    int result = 0;
    {
        CQuorlinDlg dlg(EngineServices::WithHidBackend(&backend));
        if (!dlg.Create()) {
            std::fprintf(stderr, "window-shot: the dialog could not be created (no display?)\n");
            return 1;
        }
        Click(dlg, IDC_CONNECT);
        if (!WaitUntil(
                dlg, [&] { return dlg.m_bConnected == 1; }, 10s))
            return Fail(dlg, "the connection");
        Click(dlg, IDC_LOAD_HEX_FILE);
        Click(dlg, IDC_WRITE_HEX_FILE);
        if (!WaitUntil(
                dlg,
                [&] {
                    return dlg.m_strLog.find("Verification successfull\r\n") != std::string::npos;
                },
                60s))
            return Fail(dlg, "the verification");
        if (!WaitUntil(
                dlg, [&] { return ProgressFull(dlg); }, 2s))
            return Fail(dlg, "the full progress bar");
        // Let the window paint what the last messages changed.
        WaitUntil(
            dlg, [] { return false; }, 300ms);
        if (!SaveWindowPicture(dlg.GetHwnd(), argv[1])) {
            std::fprintf(stderr, "window-shot: cannot write %s\n", argv[1]);
            result = 1;
        }
    }
    SetMessageBoxPresenter(nullptr);
    return result;
}
