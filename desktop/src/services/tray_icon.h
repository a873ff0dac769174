// The icon in the system tray (the menu bar on macOS) and its menu: Show, Pause input, Restart server,
// Quit. The icon only says what was chosen; the application and the interface decide what it does.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);

public slots:
    // A phone waits for an answer: the icon changes until none does.
    void setAttention(bool attention);
    // Follows the server's state, which a pause from elsewhere (norvane-remote) also changes, without
    // reporting it back as a choice.
    void setInputPaused(bool paused);

signals:
    // "Show" was chosen or the icon itself was clicked.
    void showRequested();
    void pauseInputToggled(bool paused);
    void restartServerRequested();
    void quitRequested();

private:
    QMenu m_menu;  // before the icon, which refers to it and so goes first
    QAction *m_pause = nullptr;
    QSystemTrayIcon m_icon;
};
