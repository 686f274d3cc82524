#pragma once
#include <QEvent>

#include <mutex>

#include "platform/MessageTarget.h"

class QObject;

// A message posted to a window, carried into the window's thread as a Qt event.
class CPostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    explicit CPostedMessageEvent(const PostedMessage& message)
        : QEvent(EventType()), m_message(message) {}
    const PostedMessage& Message() const { return m_message; }

private:
    PostedMessage m_message;
};

// The window handle that the engine and the removal monitor post to: each Post becomes a
// CPostedMessageEvent queued for the receiver and handled on the receiver's thread. Posting
// never waits for the receiver.
//
// A window disables its handle before it goes: after Disable returns, no event is queued for
// it any more, and whatever still posts (a worker in its last turn, the removal monitor) posts
// into nothing. Events already queued die with the receiver, as Qt discards the posted events
// of a destroyed object.
class CWindowMessageTarget final : public MessageTarget {
public:
    explicit CWindowMessageTarget(QObject* receiver) : m_receiver(receiver) {}

    void Post(const PostedMessage& message) override;
    void Disable();

private:
    std::mutex m_lock;
    QObject* m_receiver;
};
