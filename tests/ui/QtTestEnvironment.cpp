// One QApplication for the whole test program, made when the tests start (not when they are
// listed) and gone after the last one.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The test runner sets the offscreen platform; a test started by hand gets it too.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt warns on every start without a private runtime directory.
        if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
            char dir[] = "/tmp/ui-tests-XXXXXX";
            if (mkdtemp(dir) != nullptr) {
                m_runtimeDir = dir;
                setenv("XDG_RUNTIME_DIR", dir, 1);
            }
        }
        m_app = new QApplication(m_argc, m_argv);
    }

    void TearDown() override {
        delete m_app;
        m_app = nullptr;
        if (!m_runtimeDir.empty())
            rmdir(m_runtimeDir.c_str());
    }

private:
    int m_argc = 1;
    char m_name[9] = "ui_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
    std::string m_runtimeDir;
};

[[maybe_unused]] ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace
