/*
 * Installs a presenter that hands each message box to Present, which stores it, runs the test's
 * action and returns the set answer. One mutex guards the boxes, the answer and the action, so a
 * test may read or change them while another thread shows a box. The readers return copies.
 */
#include "tests/support/MessageBoxRecorder.h"

#include "platform/SystemNames.h"

namespace ostrel::test {

MessageBoxRecorder::MessageBoxRecorder() : MessageBoxRecorder(IDOK) {}

MessageBoxRecorder::MessageBoxRecorder(int answer) : m_answer(answer) {
    // The presenter holds this, so the destructor has to take it out before the members go.
    SetMessageBoxPresenter([this](const std::string& text, const std::string& caption,
                                  unsigned style) { return Present(text, caption, style); });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxPresenter(nullptr);
}

void MessageBoxRecorder::SetAnswer(int answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_answer = answer;
}

std::vector<MessageBoxRecorder::Box> MessageBoxRecorder::Boxes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_boxes;
}

std::vector<std::string> MessageBoxRecorder::Texts() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> texts;
    for (const Box& box : m_boxes)
        texts.push_back(box.text);
    return texts;
}

std::size_t MessageBoxRecorder::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_boxes.size();
}

void MessageBoxRecorder::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_boxes.clear();
}

void MessageBoxRecorder::WhileShown(std::function<void(const Box&)> action) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_whileShown = std::move(action);
}

int MessageBoxRecorder::Present(const std::string& text, const std::string& caption,
                                unsigned style) {
    std::function<void(const Box&)> whileShown;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_boxes.push_back(Box{text, caption, style});
        // Copied so that WhileShown may replace the action while this one runs.
        whileShown = m_whileShown;
    }
    // Outside the lock: what runs meanwhile may show boxes of its own.
    if (whileShown)
        whileShown(Box{text, caption, style});
    // The answer is read only now, so an action that calls SetAnswer decides the reply to its own
    // box.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_answer;
}

} // namespace ostrel::test
