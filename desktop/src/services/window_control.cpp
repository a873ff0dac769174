// The main window's size, position and visibility, on the QWindow itself.
#include "window_control.h"

#include <QWindow>

// The window is the parent, so m_window outlives this object.
WindowControl::WindowControl(QWindow &window) : QObject(&window), m_window(window)
{
    // Four signals feed one frameChanged, so a move that changes both x and y emits it twice.
    connect(&window, &QWindow::xChanged, this, &WindowControl::frameChanged);
    connect(&window, &QWindow::yChanged, this, &WindowControl::frameChanged);
    connect(&window, &QWindow::widthChanged, this, &WindowControl::frameChanged);
    connect(&window, &QWindow::heightChanged, this, &WindowControl::frameChanged);
    connect(&window, &QWindow::visibleChanged, this, &WindowControl::visibleChanged);
}

QRect WindowControl::frame() const
{
    return m_window.geometry();
}

void WindowControl::setFrame(const QRect &frame)
{
    // QWindow geometry is the client area without the window manager's decorations, so frame() and
    // setFrame() speak of that area.
    m_window.setGeometry(frame);
}

bool WindowControl::isVisible() const
{
    return m_window.isVisible();
}

void WindowControl::setVisible(bool visible)
{
    m_window.setVisible(visible);
}

bool WindowControl::hiddenAtLaunch() const
{
    return m_hiddenAtLaunch;
}

void WindowControl::setHiddenAtLaunch(bool hidden)
{
    // Emits only on a real change.
    if (hidden == m_hiddenAtLaunch)
        return;
    m_hiddenAtLaunch = hidden;
    emit hiddenAtLaunchChanged();
}

void WindowControl::showAtLaunch()
{
    // The flag is read only at this call; setting hiddenAtLaunch afterwards does not change the
    // first showing.
    if (!m_hiddenAtLaunch)
        m_window.show();
}
