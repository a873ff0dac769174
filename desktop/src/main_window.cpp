// The application's window and the QML scene in it.
#include "main_window.h"

#include "launch_at_startup_channel.h"
#include "method_channel.h"
#include "service_registration.h"

#include <QQmlContext>

MainWindow::MainWindow(const QRect &frame, SingleInstance &instance, const QList<QObject *> &extras,
                       const QUrl &scene)
    : m_services(*rootContext())
{
    setTitle(QStringLiteral("Norvane"));
    // The scene takes the window's size, never the other way round: the window keeps the given frame
    // once the scene is in (a view adopts its root item's size only when it has none of its own).
    setResizeMode(QQuickView::SizeRootObjectToView);
    setGeometry(frame);

    // The interface's code runs as soon as its scene loads, so the channel and the services are in its
    // context before that.
    MethodChannel *channel = createLaunchAtStartupChannel(this);
    rootContext()->setContextProperty(channel->objectName(), channel);
    registerServices(m_services, *this, instance);
    for (QObject *extra : extras)
        rootContext()->setContextProperty(extra->objectName(), extra);
    setSource(scene);
}

ServiceRegistry &MainWindow::services()
{
    return m_services;
}

void MainWindow::addContextObject(QObject *object)
{
    rootContext()->setContextProperty(object->objectName(), object);
}
