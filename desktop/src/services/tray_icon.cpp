// The tray icon and its menu, through QSystemTrayIcon (a StatusNotifierItem on Linux desktops).
#include "tray_icon.h"

#include "app_icon.h"

#include <QSignalBlocker>

#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#endif

namespace {

// Marked maybe_unused because its only uses are compiled out on macOS.
[[maybe_unused]] const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// 24 × 3600 × 1000 = 86,400,000 ms, well within int.
constexpr int kAttentionMs = 24 * 3600 * 1000;  // as long as the phone waits; ended by making the icon anew
// Ordinary notices fade after 10 s.
constexpr int kNoticeMs = 10000;

// Maps the tray's state to the icon's look. Idle breaks out of the switch to the shared final
// return.
AppIconState iconState(TrayIcon::State state)
{
    switch (state) {
    case TrayIcon::State::Attention: return AppIconState::Attention;
    case TrayIcon::State::Paused: return AppIconState::Paused;
    case TrayIcon::State::Stopped: return AppIconState::Stopped;
    case TrayIcon::State::Idle: break;
    }
    return AppIconState::Idle;
}

} // namespace

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    // The menu is built once and kept in m_menu, so every icon made later, after a tray returns,
    // shows the same actions.
    connect(m_menu.addAction(tr("Show")), &QAction::triggered, this, &TrayIcon::showRequested);
    m_pause = m_menu.addAction(tr("Pause input"));
    m_pause->setCheckable(true);
    // Fires only for the user's own click, because setInputPaused() blocks the action's signals
    // while it sets the check.
    connect(m_pause, &QAction::toggled, this, &TrayIcon::pauseInputToggled);
    connect(m_menu.addAction(tr("Restart server")), &QAction::triggered, this, &TrayIcon::restartServerRequested);
    m_menu.addSeparator();
    connect(m_menu.addAction(tr("Quit")), &QAction::triggered, this, &TrayIcon::quitRequested);
#ifdef Q_OS_MACOS
    makeIcon();  // the menu bar is always there
#else
    // Elsewhere no icon is made until the bus watcher is seen.
    watchForTray();
#endif
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::watchForTray()
{
#ifndef Q_OS_MACOS
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus no watcher exists and no icon is ever made, so available() stays
    // false.
    if (!bus.isConnected())
        return;
    // Parented to this, so it goes with the tray icon object.
    m_watcher = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayIcon::makeIcon);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayIcon::dropIcon);
    // serviceRegistered does not fire for a tray that was there before watching began, so that
    // case makes the icon here.
    if (bus.interface()->isServiceRegistered(kWatcher))
        makeIcon();
#endif
}

bool TrayIcon::available() const
{
    return m_icon != nullptr;
}

void TrayIcon::makeIcon()
{
    // Read before the replacement. Remaking an existing icon keeps available() true and emits
    // nothing; only the first icon emits availableChanged.
    const bool was = available();
    // Assigning destroys the previous icon along with its connections, so handlers are never
    // doubled.
    m_icon = std::make_unique<QSystemTrayIcon>(appIcon(iconState(m_state)));
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click (Trigger) shows the window; the context click opens the menu instead.
        if (reason == QSystemTrayIcon::Trigger)
            emit showRequested();
    });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &TrayIcon::showRequested);
    m_icon->setToolTip(m_title.isEmpty() ? QStringLiteral("Norvane") : m_title);
    m_icon->setContextMenu(&m_menu);
    m_icon->show();
    // A remade icon during Attention issues the message again, so the new bus item is marked too.
    if (m_state == State::Attention)
        m_icon->showMessage(m_title, m_text, appIcon(AppIconState::Attention), kAttentionMs);
    if (!was)
        emit availableChanged();
}

void TrayIcon::dropIcon()
{
    // Only the icon goes; the menu and m_state stay for the icon made when a tray returns.
    m_icon.reset();
    emit availableChanged();
}

void TrayIcon::setState(State state, const QString &title, const QString &text)
{
    // An unchanged triple returns early, since the tray host redraws on every change.
    if (state == m_state && title == m_title && text == m_text)
        return;
    // Worked out before m_state is overwritten below.
    const bool attentionBegins = m_state != State::Attention && state == State::Attention;
    const bool attentionEnds = m_state == State::Attention && state != State::Attention;
    m_state = state;
    m_title = title;
    m_text = text;
    // With no icon the state is only stored, and makeIcon() shows it later. The start of Attention
    // still notifies, through notify()'s bus path.
    if (!m_icon) {
        if (attentionBegins)
            notify(title, text);
        return;
    }
    if (attentionEnds) {
        // makeIcon() reads m_state, already updated above, so the new icon carries the new state.
        makeIcon();  // the bus item's status goes back to Active only with a new item
        return;
    }
    m_icon->setIcon(appIcon(iconState(state)));
    m_icon->setToolTip(title.isEmpty() ? QStringLiteral("Norvane") : title);
    // Marks the item as needing attention, and notifies, once; later phones are notified on arrival.
    if (attentionBegins)
        m_icon->showMessage(title, text, appIcon(AppIconState::Attention), kAttentionMs);
}

void TrayIcon::setInputPaused(bool paused)
{
    // The blocker stops toggled, so a pause that came from the server is not sent back as
    // pauseInputToggled.
    if (m_pause->isChecked() == paused)
        return;
    const QSignalBlocker quiet(m_pause);
    m_pause->setChecked(paused);
    m_pause->setText(paused ? tr("Resume input") : tr("Pause input"));
}

void TrayIcon::notify(const QString &title, const QString &text)
{
#ifdef Q_OS_MACOS
    if (m_icon)
        m_icon->showMessage(title, text, appIcon(), kNoticeMs);
#else
    // During Attention the tray message is left to the attention notice, and notices go over the
    // bus instead.
    if (m_icon && m_state != State::Attention) {
        m_icon->showMessage(title, text, appIcon(), kNoticeMs);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify's arguments: application name, replaces id 0 (a new notification), icon name,
    // summary, body, no actions, no hints, and the timeout in ms.
    call << QStringLiteral("Norvane") << uint(0) << QStringLiteral("norvane") << title << text << QStringList()
         << QVariantMap() << kNoticeMs;
    // The reply is never waited for.
    QDBusConnection::sessionBus().asyncCall(call);  // no notification daemon: nothing to tell anyone
#endif
}
