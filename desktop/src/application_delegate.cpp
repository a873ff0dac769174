// The application's life around its window, and stopping the server on quit.
#include "application_delegate.h"

#include "server_launcher.h"
#include "tray_icon.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QSettings>
#include <QWindow>

namespace {

const QString kAskedKey = QStringLiteral("window/closeWithoutTrayAsked");

} // namespace

ApplicationDelegate::ApplicationDelegate(QGuiApplication &app, QWindow &window, TrayIcon *tray,
                                         ServerLauncher *launcher)
    : m_window(window), m_tray(tray), m_launcher(launcher)
{
    app.setQuitOnLastWindowClosed(false);
    window.installEventFilter(this);
    // aboutToQuit comes inside exec(), before the application returns from it.
    connect(&app, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_launcher)
            m_launcher->stopOwn();
    });
}

bool ApplicationDelegate::closeQuitsAsked() const
{
    return QSettings().value(kAskedKey).toBool();
}

void ApplicationDelegate::setCloseQuitsAsked(bool asked)
{
    QSettings().setValue(kAskedKey, asked);
    emit closeQuitsAskedChanged();
}

void ApplicationDelegate::activate()
{
    // A minimised window is still "visible" to Qt: it has to be taken out of that state, or it stays
    // an icon while a phone waits.
    m_window.setWindowStates(m_window.windowStates() & ~Qt::WindowMinimized);
    m_window.show();
    // macOS brings a reopened application to the front itself; other desktops leave it to the program.
    m_window.raise();
    m_window.requestActivate();
}

void ApplicationDelegate::minimize()
{
    m_window.showMinimized();
}

void ApplicationDelegate::quit()
{
    QCoreApplication::quit();
}

bool ApplicationDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window || event->type() != QEvent::Close || !m_tray || m_tray->available())
        return QObject::eventFilter(watched, event);
    // No tray to come back from: closing quits, once the user has been told so.
    event->ignore();
    if (closeQuitsAsked())
        quit();
    else
        emit closeWithoutTray();
    return true;
}
