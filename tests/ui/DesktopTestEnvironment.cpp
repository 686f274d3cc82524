// The desktop tests' world: a virtual X server with a window manager of their own, started
// when the tests start and ended after the last one, and one QApplication on it for the
// windows the tests make themselves.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

#include "tests/ui/XDesktop.h"

namespace {
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt warns on every start without a private runtime directory; the programs the
        // tests start inherit it.
        char dir[] = "/tmp/ui-desktop-tests-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            m_runtimeDir = dir;
            setenv("XDG_RUNTIME_DIR", dir, 1);
        }
        try {
            m_desktop = std::make_unique<ostrel::test::XDesktop>();
        } catch (const std::exception& e) {
            FAIL() << "no desktop for the tests: " << e.what();
        }
        // The test desktop has no session bus. Without an address D-Bus would try to start
        // one for the X display, for the tests' windows and for the programs they start.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        // The real X server, whatever the test runner chose for the other window tests.
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }

    void TearDown() override {
        m_app.reset();
        m_desktop.reset();
        if (!m_runtimeDir.empty())
            rmdir(m_runtimeDir.c_str());
    }

private:
    int m_argc = 1;
    char m_name[17] = "ui_desktop_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<ostrel::test::XDesktop> m_desktop;
    std::unique_ptr<QApplication> m_app;
    std::string m_runtimeDir;
};

[[maybe_unused]] ::testing::Environment* const g_desktopEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);
} // namespace
