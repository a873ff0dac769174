// Norvane, the desktop application: one instance per user, a window with the interface, a tray icon, and
// the server stopped when the application quits.
#include "application_delegate.h"
#include "app_icon.h"
#include "host_addresses.h"
#include "log_tail.h"
#include "main_window.h"
#include "server_client.h"
#include "server_launcher.h"
#include "single_instance.h"
#include "termination_signals.h"
#include "tray_icon.h"
#include "window_control.h"

#include <QApplication>
#include <QQuickStyle>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace {

// Where the window opens: 960 by 640 when the screen's free area has room, else that area less a
// margin (a small screen, or a large scale factor), centred on it.
QRect defaultFrame()
{
    QRect frame(0, 0, 960, 640);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        frame.setSize(frame.size().boundedTo(free.size() - QSize(32, 64)));
        frame.moveCenter(free.center());
    }
    return frame;
}

// What the tray shows, from what the server reports.
void showServerInTray(TrayIcon &tray, const ServerClient &client)
{
    const int waiting = int(client.pendingPhones().size());
    if (waiting > 0) {
        const QVariantMap first = client.pendingPhones().first().toMap();
        tray.setState(TrayIcon::State::Attention,
                      waiting == 1 ? QObject::tr("Norvane: a phone asks to control this computer")
                                   : QObject::tr("Norvane: %1 phones ask to control this computer").arg(waiting),
                      QObject::tr("%1 at %2 is waiting for your answer.")
                          .arg(first.value(QStringLiteral("identity")).toString(),
                               first.value(QStringLiteral("address")).toString()));
    } else if (!client.running()) {
        tray.setState(TrayIcon::State::Stopped, QObject::tr("Norvane: the server is not running"));
    } else if (client.inputPaused()) {
        tray.setState(TrayIcon::State::Paused, QObject::tr("Norvane: input paused"));
    } else if (!client.inputActive()) {
        tray.setState(TrayIcon::State::Paused, QObject::tr("Norvane: input inactive, nothing can post it"));
    } else {
        tray.setState(TrayIcon::State::Idle);
    }
    tray.setInputPaused(client.inputPaused());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);  // not QGuiApplication: the tray menu is a widget
    QApplication::setApplicationName(QStringLiteral("Norvane"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setApplicationVersion(QStringLiteral(NV_DESKTOP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvane"));
    QApplication::setWindowIcon(appIcon());
    // Fusion draws with the application's palette, which the desktop's platform theme sets: light or dark
    // as the user chose (the default style keeps its own light colours).
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (!instance.claim())
        return 0;  // the running instance shows its window instead
    TerminationSignals termination;
    ServerLauncher launcher;
    if (!launcher.ensureRunning())
        qWarning("Norvane: could not start the server; the window says what the log knows");
    ServerClient client(launcher.httpListener(), &launcher);
    HostAddresses addresses;
    LogTail logTail;
    launcher.setObjectName(QStringLiteral("serverLauncher"));
    client.setObjectName(QStringLiteral("serverClient"));
    addresses.setObjectName(QStringLiteral("hostAddresses"));
    logTail.setObjectName(QStringLiteral("logTail"));
    MainWindow window(defaultFrame(), instance, {&launcher, &client, &addresses, &logTail});
    window.setMinimumSize(QSize(360, 320));  // below this the pages cannot reflow any further
    TrayIcon *tray = window.services().find<TrayIcon>();
    ApplicationDelegate delegate(app, window, tray, &launcher);
    delegate.setObjectName(QStringLiteral("applicationDelegate"));
    window.addContextObject(&delegate);

    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &ApplicationDelegate::activate);
    QObject::connect(tray, &TrayIcon::showRequested, &delegate, &ApplicationDelegate::activate);
    QObject::connect(tray, &TrayIcon::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(tray, &TrayIcon::pauseInputToggled, &client, [&client](bool paused) {
        paused ? client.pause() : client.resume();
    });
    QObject::connect(tray, &TrayIcon::restartServerRequested, &client, &ServerClient::restartServer);
    // The settings may have moved the HTTP listener, and a restart is when they apply.
    QObject::connect(&launcher, &ServerLauncher::restarted, &client, [&client, &launcher] {
        client.setAddress(launcher.httpListener());
        client.refresh();
    });
    // A phone waiting for an answer brings the window, with its prompt, in front of the user; the first
    // one is notified by the tray's change to attention, each later one here.
    QObject::connect(&client, &ServerClient::pendingArrived, &delegate, &ApplicationDelegate::activate);
    bool notified = false;  // the phones waiting now have been notified (by the tray's change to attention)
    QObject::connect(&client, &ServerClient::changed, tray, [&client, &notified] {
        if (client.pendingPhones().isEmpty())
            notified = false;
    });
    QObject::connect(&client, &ServerClient::pendingArrived, tray, [&client, tray, &notified] {
        const QVariantMap last = client.pendingPhones().last().toMap();
        if (std::exchange(notified, true))
            tray->notify(QObject::tr("Norvane: another phone asks to control this computer"),
                         QObject::tr("%1 at %2 is waiting for your answer.")
                             .arg(last.value(QStringLiteral("identity")).toString(),
                                  last.value(QStringLiteral("address")).toString()));
    });
    QObject::connect(&client, &ServerClient::changed, tray, [&client, tray] { showServerInTray(*tray, client); });
    QObject::connect(&client, &ServerClient::stopped, tray, [tray, &launcher] {
        if (!launcher.restarting())
            tray->notify(QObject::tr("The Norvane server stopped"),
                         QObject::tr("Phones cannot control this computer until it runs again."));
    });
    showServerInTray(*tray, client);

    // Started at login with "Start in the tray" chosen, and a tray to come back from: no window yet.
    const bool autostart = app.arguments().contains(QStringLiteral("--autostart"));
    WindowControl *control = window.services().find<WindowControl>();
    if (autostart && tray->available() && QSettings().value(QStringLiteral("login/startInTray")).toBool())
        control->setHiddenAtLaunch(true);
    control->showAtLaunch();
    return app.exec();
}
