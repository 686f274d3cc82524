#pragma once
#include <string>

// The application: starts the main window, runs it modally and ends the program when it
// closes. The Qt application object itself is main()'s, made before InitInstance runs.
class CQuorlinApp {
public:
    CQuorlinApp();
    ~CQuorlinApp();

    // Runs the program's one window. Returns false: the program ends after it.
    bool InitInstance();

    // The name the settings would be kept under. Nothing is stored; the name is only
    // recorded.
    const std::string& RegistryKey() const { return m_strRegistryKey; }

private:
    void SetRegistryKey(const char* key) { m_strRegistryKey = key; }

    std::string m_strRegistryKey;
};

extern CQuorlinApp theApp;
