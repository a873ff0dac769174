// Registers the services the interface uses.
#include "service_registration.h"

#include "link_opener.h"
#include "package_info.h"
#include "preferences.h"
#include "screens.h"
#include "service_registry.h"
#include "single_instance.h"
#include "standard_folders.h"
#include "tray_icon.h"
#include "window_control.h"

#include <QWindow>

void registerServices(ServiceRegistry &registry, QWindow &window, SingleInstance &instance)
{
    // The instance comes in as passed and keeps its owner. The services made below have the window
    // as their parent and are deleted with it.
    registry.add(instance);
    registry.add(*new PackageInfo(&window));
    registry.add(*new StandardFolders(&window));
    registry.add(*new Screens(&window));
    registry.add(*new Preferences(&window));
    registry.add(*new TrayIcon(&window));
    registry.add(*new LinkOpener(&window));
    // WindowControl takes the window by reference and makes it its parent itself. The add order
    // here is the order keys() reports.
    registry.add(*new WindowControl(window));
}
