#pragma once
#include <string>
#include <utility>

#include "protocol/LoaderEngine.h"

// The application: starts the main window, runs it modally and ends the program when it
// closes. The Qt application object itself is main()'s, made before InitInstance runs.
class CQuorlinApp {
public:
    CQuorlinApp();
    ~CQuorlinApp();

    // Runs the program's one window. Returns false: the program ends after it.
    bool InitInstance();

    // What the window's engine is made with: ostrel-update leaves the defaults (the system's
    // HID library, the built-in firmware); the window's demonstration puts a simulated device
    // behind the USB HID seam. Set before InitInstance.
    void SetEngineServices(EngineServices services) { m_services = std::move(services); }

    // The name the settings would be kept under. Nothing is stored; the name is only
    // recorded.
    const std::string& RegistryKey() const { return m_strRegistryKey; }

private:
    void SetRegistryKey(const char* key) { m_strRegistryKey = key; }

    std::string m_strRegistryKey;
    EngineServices m_services;
};

extern CQuorlinApp theApp;
