#pragma once
#include <QEvent>
#include <QObject>

#include <mutex>

#include "platform/MessageRing.h"
#include "platform/MessageTarget.h"
#include "platform/WakePipe.h"

class QSocketNotifier;

// A message posted to a window, handed to the window on its own thread as a Qt event.
class CPostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    explicit CPostedMessageEvent(const PostedMessage& message)
        : QEvent(EventType()), m_message(message) {}
    const PostedMessage& Message() const { return m_message; }

private:
    PostedMessage m_message;
};

// The window handle that the engine and the removal monitor post to. Post copies the message
// into a fixed ring and wakes the window's thread through a pipe, so posting allocates nothing
// and never waits for the receiver; on the window's thread each message is then sent to the
// receiver as a CPostedMessageEvent, in the order posted.
//
// Made and disabled on the receiver's thread. A window disables its handle before it goes:
// after Disable returns, nothing more reaches the receiver, and whatever still posts (a worker
// in its last turn, the removal monitor) posts into nothing.
class CWindowMessageTarget final : public QObject, public MessageTarget {
public:
    explicit CWindowMessageTarget(QObject* receiver);
    ~CWindowMessageTarget() override;

    void Post(const PostedMessage& message) override;
    void Disable();

private:
    void Deliver();

    std::mutex m_lock;
    QObject* m_receiver;
    CMessageRing m_ring;
    CWakePipe m_wake;
    QSocketNotifier* m_notifier = nullptr;
};
