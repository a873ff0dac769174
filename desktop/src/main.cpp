// Norvane, the desktop application: one instance per user, a window with the interface, a tray icon, and
// the server stopped when the application quits.
#include "application_delegate.h"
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
#include <QScreen>
#include <QStandardPaths>

namespace {

// Where the window opens: a fixed size, centred on the primary screen's free area.
QRect defaultFrame()
{
    QRect frame(0, 0, 960, 640);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        frame.moveCenter(screen->availableGeometry().center());
    return frame;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);  // not QGuiApplication: the tray menu is a widget
    QApplication::setApplicationName(QStringLiteral("Norvane"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setApplicationVersion(QStringLiteral(NV_DESKTOP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvane"));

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
    ApplicationDelegate delegate(app, window);

    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &ApplicationDelegate::activate);
    TrayIcon *tray = window.services().find<TrayIcon>();
    QObject::connect(tray, &TrayIcon::showRequested, &delegate, &ApplicationDelegate::activate);
    QObject::connect(tray, &TrayIcon::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(tray, &TrayIcon::pauseInputToggled, &client, [&client](bool paused) {
        paused ? client.pause() : client.resume();
    });
    QObject::connect(tray, &TrayIcon::restartServerRequested, &client, &ServerClient::restartServer);
    // The settings may have moved the HTTP listener, and a restart is when they apply.
    QObject::connect(&launcher, &ServerLauncher::restarted, &client,
                     [&client, &launcher] { client.setAddress(launcher.httpListener()); });
    // A phone waiting for an answer brings the window, with its prompt, in front of the user.
    QObject::connect(&client, &ServerClient::pendingArrived, &delegate, &ApplicationDelegate::activate);
    QObject::connect(&client, &ServerClient::changed, tray, [&client, tray] {
        tray->setAttention(!client.pendingPhones().isEmpty());
        tray->setInputPaused(client.inputPaused());
    });

    window.services().find<WindowControl>()->showAtLaunch();
    return app.exec();
}
