// The channel "launch_at_startup": the interface's way to the launch-at-login facility.
#include "launch_at_startup_channel.h"

#include "launch_at_login.h"
#include "method_channel.h"

#include <QVariantMap>

namespace {

// Replies a bool for "launchAtStartupIsEnabled" whatever the arguments; only
// "launchAtStartupSetEnabled" goes on past here.
QVariant handleCall(const QString &method, const QVariant &arguments)
{
    if (method == u"launchAtStartupIsEnabled")
        return launchAtLoginIsEnabled();
    if (method != u"launchAtStartupSetEnabled")
        return MethodChannel::notImplemented();
    // Only a map whose "setEnabledValue" is a real bool acts; {"setEnabledValue": 1} holds an
    // integer, so it changes nothing and still replies nil.
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariant value = arguments.toMap().value(QStringLiteral("setEnabledValue"));
        if (value.typeId() == QMetaType::Bool)
            launchAtLoginSetEnabled(value.toBool());
    }
    return QVariant();
}

} // namespace

MethodChannel *createLaunchAtStartupChannel(QObject *parent)
{
    // The name becomes the objectName under which the window puts the channel into the scene's
    // context.
    return new MethodChannel(QStringLiteral("launch_at_startup"), handleCall, parent);
}
