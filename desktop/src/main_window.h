// The application's window: hosts the QML interface and hands it the "launch_at_startup" channel and
// the shell's services.
#pragma once

#include "service_registry.h"

#include <QQuickView>
#include <QRect>
#include <QUrl>

class SingleInstance;

class MainWindow : public QQuickView {
    Q_OBJECT

public:
    // Opens at the given frame, whatever size the scene's root item would like. The extra objects go
    // into the scene's context as well, each under its objectName (the application's server client,
    // which the window does not own).
    MainWindow(const QRect &frame, SingleInstance &instance, const QList<QObject *> &extras = {},
               const QUrl &scene = QUrl(QStringLiteral("qrc:/ui/Main.qml")));

    ServiceRegistry &services();
    // One more object for the scene, under its objectName, for one made after the window (the
    // application delegate); the scene's bindings that name it are evaluated again.
    void addContextObject(QObject *object);

private:
    ServiceRegistry m_services;
};
