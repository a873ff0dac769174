// The shell's services as context properties of the QML scene.
#include "service_registry.h"

#include <QQmlContext>

ServiceRegistry::ServiceRegistry(QQmlContext &context) : m_context(context)
{
}

void ServiceRegistry::add(QObject &service)
{
    QString name = QString::fromLatin1(service.metaObject()->className());
    // Class "TrayIcon" becomes the context property "trayIcon".
    name[0] = name[0].toLower();
    m_context.setContextProperty(name, &service);
    m_services.append(&service);
}

QStringList ServiceRegistry::keys() const
{
    QStringList keys;
    for (const QObject *service : m_services)
        keys.append(QString::fromLatin1(service->metaObject()->className()));
    return keys;
}
