// What the application does around its window: it keeps running when the window is closed into the
// tray, brings the window back from any state (hidden, minimised, behind others) when it is activated
// again (a waiting phone, the tray icon, a second launch), and when it quits it stops the background
// server it started. Without a tray a closed window could not come back, so closing then quits, and
// the first time the interface says so and offers to minimise instead.
#pragma once

#include <QObject>

class QGuiApplication;
class QWindow;
class ServerLauncher;
class TrayIcon;

class ApplicationDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closeQuitsAsked READ closeQuitsAsked WRITE setCloseQuitsAsked NOTIFY closeQuitsAskedChanged)

public:
    // tray and launcher may be none (tests): then closing only hides, and quitting stops nothing.
    ApplicationDelegate(QGuiApplication &app, QWindow &window, TrayIcon *tray = nullptr,
                        ServerLauncher *launcher = nullptr);

    // Whether the user has been told, once, that closing without a tray quits (kept in the preferences).
    bool closeQuitsAsked() const;
    void setCloseQuitsAsked(bool asked);

public slots:
    void activate();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void quit();

signals:
    // The window was closed while there is no tray, for the first time: the interface asks what to do.
    void closeWithoutTray();
    void closeQuitsAskedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow &m_window;
    TrayIcon *m_tray;
    ServerLauncher *m_launcher;
};
