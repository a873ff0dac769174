// A named channel on which the interface calls the shell.
#include "method_channel.h"

#include <QJSValue>

#include <utility>

MethodChannel::MethodChannel(const QString &name, Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    setObjectName(name);
}

QVariant MethodChannel::invokeMethod(const QString &method, const QVariant &arguments)
{
    // The interface's objects and arrays arrive as QJSValue; the handler sees them decoded into plain
    // maps and lists, whoever made the call.
    if (arguments.metaType() == QMetaType::fromType<QJSValue>())
        return m_handler(method, arguments.value<QJSValue>().toVariant());
    return m_handler(method, arguments);
}

bool MethodChannel::isNotImplemented(const QVariant &reply) const
{
    return reply.metaType() == QMetaType::fromType<MethodNotImplemented>();
}

QVariant MethodChannel::notImplemented()
{
    return QVariant::fromValue(MethodNotImplemented{});
}
