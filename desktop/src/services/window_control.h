// The main window's size, position and visibility for the interface, including staying hidden at launch
// (for a start at login, say) when the interface asks for it while its scene loads.
#pragma once

#include <QObject>
#include <QRect>

class QWindow;

class WindowControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QRect frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool hiddenAtLaunch READ hiddenAtLaunch WRITE setHiddenAtLaunch NOTIFY hiddenAtLaunchChanged)

public:
    // Belongs to the window it controls.
    explicit WindowControl(QWindow &window);

    QRect frame() const;
    void setFrame(const QRect &frame);
    bool isVisible() const;
    void setVisible(bool visible);
    bool hiddenAtLaunch() const;
    void setHiddenAtLaunch(bool hidden);

    // The application's first showing of the window, which the interface may have called off.
    void showAtLaunch();

signals:
    void frameChanged();
    void visibleChanged();
    void hiddenAtLaunchChanged();

private:
    QWindow &m_window;
    bool m_hiddenAtLaunch = false;
};
