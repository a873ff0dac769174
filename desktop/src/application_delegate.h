// What the application does around its window: it keeps running when the window is closed, brings the
// window back when it is activated again (tray icon, a second launch), and when it quits it stops the
// background server named by the pid file in the app folder.
#pragma once

#include <QObject>

class QGuiApplication;
class QWindow;

class ApplicationDelegate : public QObject {
    Q_OBJECT

public:
    ApplicationDelegate(QGuiApplication &app, QWindow &window);

public slots:
    void activate();

private:
    QWindow &m_window;
};
