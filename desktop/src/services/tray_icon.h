// The icon in the system tray (the menu bar on macOS) and its menu: Show, Pause input, Restart server,
// Quit; and the desktop notifications. The icon only says what was chosen; the application and the
// interface decide what it does.
//
// On Linux the tray is a StatusNotifierWatcher on the session bus, which may come after the application
// (a panel that starts later at login) or go away: the icon is made when one is there and made again
// when one comes back. Qt decides once per process whether the bus tray exists, at the first icon, so no
// icon is made before the watcher is seen. Without a tray, notifications go straight to
// org.freedesktop.Notifications.
#pragma once

#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QDBusServiceWatcher;

class TrayIcon : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    enum class State { Idle, Attention, Paused, Stopped };

    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether an icon is in a tray now: without one, a closed window cannot be brought back.
    bool available() const;

public slots:
    // What the icon shows; the icon, its status and its tooltip change only when this does (a tray
    // host redraws on every change signal). Entering Attention (a phone waits) also marks the item as
    // needing attention and notifies with title and text.
    void setState(TrayIcon::State state, const QString &title = QString(), const QString &text = QString());
    // Follows the server's state, which a pause from elsewhere (norvane-remote) also changes, without
    // reporting it back as a choice.
    void setInputPaused(bool paused);
    // A desktop notification, through the tray when there is one.
    void notify(const QString &title, const QString &text);

signals:
    // "Show" was chosen or the icon itself was clicked.
    void showRequested();
    void pauseInputToggled(bool paused);
    void restartServerRequested();
    void quitRequested();
    void availableChanged();

private:
    void watchForTray();
    void makeIcon();
    void dropIcon();

    QMenu m_menu;  // before the icon, which refers to it and so goes first
    QAction *m_pause = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QDBusServiceWatcher *m_watcher = nullptr;  // Linux: the bus tray's comings and goings
    State m_state = State::Idle;
    QString m_title;
    QString m_text;
};
