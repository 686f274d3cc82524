#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace ostrel::test {

// While it lives, every message box is recorded instead of shown and answered with a fixed
// button; the default presenter comes back when it goes. One at a time per process.
class MessageBoxRecorder {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned style = 0;
    };

    // `answer` is what every box returns (IDOK, IDYES, IDNO, ...); IDOK without one.
    MessageBoxRecorder();
    explicit MessageBoxRecorder(int answer);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void SetAnswer(int answer);
    // Run for each box as it is shown, on the thread that shows it, before it is answered: a
    // test does there what the user or a real box's own message loop would do meanwhile.
    void WhileShown(std::function<void(const Box&)> action);
    std::vector<Box> Boxes() const;
    // The texts alone, oldest first.
    std::vector<std::string> Texts() const;
    std::size_t Count() const;
    void Clear();

private:
    int Present(const std::string& text, const std::string& caption, unsigned style);

    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
    int m_answer;
    std::function<void(const Box&)> m_whileShown;
};

} // namespace ostrel::test
