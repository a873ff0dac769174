// Norvane, the desktop application: one instance per user, a window with the interface, a tray icon, and
// the server stopped when the application quits.
#include "application_delegate.h"
#include "main_window.h"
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
    MainWindow window(defaultFrame(), instance);
    ApplicationDelegate delegate(app, window);

    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &ApplicationDelegate::activate);
    TrayIcon *tray = window.services().find<TrayIcon>();
    QObject::connect(tray, &TrayIcon::showRequested, &delegate, &ApplicationDelegate::activate);
    QObject::connect(tray, &TrayIcon::quitRequested, &app, &QCoreApplication::quit);

    window.services().find<WindowControl>()->showAtLaunch();
    return app.exec();
}
