// The tray icon and its menu, through QSystemTrayIcon (a StatusNotifierItem on Linux desktops).
#include "tray_icon.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QStyle>

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    connect(m_menu.addAction(tr("Show")), &QAction::triggered, this, &TrayIcon::showRequested);
    m_pause = m_menu.addAction(tr("Pause input"));
    m_pause->setCheckable(true);
    connect(m_pause, &QAction::toggled, this, &TrayIcon::pauseInputToggled);
    connect(m_menu.addAction(tr("Restart server")), &QAction::triggered, this, &TrayIcon::restartServerRequested);
    m_menu.addSeparator();
    connect(m_menu.addAction(tr("Quit")), &QAction::triggered, this, &TrayIcon::quitRequested);

    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit showRequested();
    });
    setAttention(false);
    m_icon.setContextMenu(&m_menu);
    m_icon.show();
}

void TrayIcon::setAttention(bool attention)
{
    m_icon.setIcon(QApplication::style()->standardIcon(attention ? QStyle::SP_MessageBoxWarning
                                                                 : QStyle::SP_ComputerIcon));
    m_icon.setToolTip(attention ? tr("Norvane: a phone asks to control this computer") : QStringLiteral("Norvane"));
}

void TrayIcon::setInputPaused(bool paused)
{
    const QSignalBlocker quiet(m_pause);
    m_pause->setChecked(paused);
    m_pause->setText(paused ? tr("Resume input") : tr("Pause input"));
}
