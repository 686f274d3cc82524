#include "ui/WindowMessageTarget.h"

#include <QCoreApplication>
#include <QSocketNotifier>

QEvent::Type CPostedMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CWindowMessageTarget::CWindowMessageTarget(QObject* receiver) : m_receiver(receiver) {
    if (m_wake.Fd() >= 0) {
        m_notifier = new QSocketNotifier(m_wake.Fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CWindowMessageTarget::Deliver);
    }
}

CWindowMessageTarget::~CWindowMessageTarget() {
    Disable();
}

void CWindowMessageTarget::Post(const PostedMessage& message) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_receiver == nullptr)
            return;
    }
    const bool stored = m_ring.Push(message);
    // The pipe is woken even when the ring had to drop a notice: a full ring has messages
    // waiting, and one wake-up more costs nothing.
    if (m_notifier != nullptr)
        m_wake.Wake();
    else if (stored) // the system gave no pipe: a queued call carries the wake-up instead
        QMetaObject::invokeMethod(this, &CWindowMessageTarget::Deliver, Qt::QueuedConnection);
}

// Runs on the receiver's thread whenever the pipe has been woken. A handler may run an event
// loop of its own (a message box); a message posted meanwhile is delivered from that loop, in
// order, as the ring is always taken from the front.
void CWindowMessageTarget::Deliver() {
    m_wake.Take();
    PostedMessage message;
    while (m_ring.Pop(message)) {
        QObject* receiver = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            receiver = m_receiver;
        }
        if (receiver == nullptr)
            return;
        CPostedMessageEvent event(message);
        QCoreApplication::sendEvent(receiver, &event);
    }
}

void CWindowMessageTarget::Disable() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_receiver = nullptr;
    }
    if (m_notifier != nullptr)
        m_notifier->setEnabled(false);
    m_ring.Clear();
}
