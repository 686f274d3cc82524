#include "ui/WindowMessageTarget.h"

#include <QCoreApplication>

QEvent::Type CPostedMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void CWindowMessageTarget::Post(const PostedMessage& message) {
    // The lock is held across postEvent, which only appends to the receiver's queue, so that
    // Disable cannot return while an event for the receiver is being queued.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_receiver != nullptr)
        QCoreApplication::postEvent(m_receiver, new CPostedMessageEvent(message));
}

void CWindowMessageTarget::Disable() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_receiver = nullptr;
}
