// The application's life around its window, and stopping the server on quit.
#include "application_delegate.h"

#include "server_shutdown.h"

#include <QGuiApplication>
#include <QWindow>

ApplicationDelegate::ApplicationDelegate(QGuiApplication &app, QWindow &window)
    : m_window(window)
{
    app.setQuitOnLastWindowClosed(false);
    // aboutToQuit comes inside exec(), before the application returns from it.
    connect(&app, &QCoreApplication::aboutToQuit, this, [] { stopServer(serverPidFile()); });
}

void ApplicationDelegate::activate()
{
    if (!m_window.isVisible())
        m_window.show();
    // macOS brings a reopened application to the front itself; other desktops leave it to the program.
    m_window.raise();
    m_window.requestActivate();
}
