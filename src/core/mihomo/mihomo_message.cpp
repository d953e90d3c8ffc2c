/*
 * Carries core events from whoever posts them to the registered listeners. post queues a message
 * on the application object, and dispatch later decodes it and calls the listener method for its
 * type. Two flags link dispatch with addListener and removeListener, so that a change of the list
 * during a dispatch is noticed.
 */
#include "core/mihomo/mihomo_message.h"

#include "common/async/unhandled_error.h"

#include <QCoreApplication>

#include <stdexcept>

namespace kestivo {

MihomoMessage& MihomoMessage::instance()
{
    static MihomoMessage bus;
    return bus;
}

MihomoMessage& clashMessage()
{
    return MihomoMessage::instance();
}

// Keeps a plain pointer and does not own it, so a listener must be removed before it is destroyed.
// One added twice is called twice and needs two removals.
void MihomoMessage::addListener(AppMessageListener* listener)
{
    m_listeners.append(listener);
    // Becomes true only during a dispatch; dispatch checks it after each listener returns.
    m_modified = m_dispatching;
}

void MihomoMessage::removeListener(AppMessageListener* listener)
{
    m_listeners.removeOne(listener);
    m_modified = m_dispatching;
}

void MihomoMessage::post(Json message)
{
    // Posted events of one receiver are delivered in the order they were
    // posted, which keeps the messages in order.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, message = std::move(message)] { dispatch(message); },
        Qt::QueuedConnection);
}

void MihomoMessage::dispatch(const Json& message)
{
    if (message.is_null() || message.empty())
        return;
    m_dispatching = true;
    m_modified = false;
    runGuarded([&] {
        const AppMessage decoded = AppMessage::fromJson(message);
        // Walks a copy, so a listener may change m_listeners without upsetting the loop. If the
        // second of three listeners removes itself, the first two have had the message and the
        // third does not get it.
        for (AppMessageListener* listener : QList(m_listeners)) {
            switch (decoded.type) {
            case AppMessageType::log:
                listener->onLog(Log::fromJson(decoded.data));
                break;
            case AppMessageType::delay:
                listener->onDelay(Delay::fromJson(decoded.data));
                break;
            case AppMessageType::request:
                listener->onRequest(Connection::fromJson(decoded.data));
                break;
            case AppMessageType::loaded:
                listener->onLoaded(decoded.data.is_string() ? QString::fromStdString(decoded.data.get<std::string>())
                                                            : QString::fromStdString(decoded.data.dump()));
                break;
            }
            if (m_modified)
                throw std::logic_error("listeners of the core message bus changed during a dispatch");
        }
    });
    m_dispatching = false;
    m_modified = false;
}

} // namespace kestivo
