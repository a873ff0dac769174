// The tray icon and its menu, through QSystemTrayIcon (a StatusNotifierItem on Linux desktops).
#include "tray_icon.h"

#include <QApplication>
#include <QStyle>

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    connect(m_menu.addAction(tr("Show")), &QAction::triggered, this, &TrayIcon::showRequested);
    QAction *pause = m_menu.addAction(tr("Pause input"));
    pause->setCheckable(true);
    connect(pause, &QAction::toggled, this, &TrayIcon::pauseInputToggled);
    connect(m_menu.addAction(tr("Restart server")), &QAction::triggered, this, &TrayIcon::restartServerRequested);
    m_menu.addSeparator();
    connect(m_menu.addAction(tr("Quit")), &QAction::triggered, this, &TrayIcon::quitRequested);

    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit showRequested();
    });
    m_icon.setIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    m_icon.setToolTip(QStringLiteral("Norvane"));
    m_icon.setContextMenu(&m_menu);
    m_icon.show();
}
