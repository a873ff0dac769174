// Registers the eight services the interface uses, in a fixed order.
#pragma once

class QWindow;
class ServiceRegistry;
class SingleInstance;

// In order: single running instance, package name and version, standard folders, screens and cursor,
// preferences, tray icon and menu, opening links, the window's size, position and visibility. The
// single instance is claimed before the window exists and comes in ready; the others belong to window.
void registerServices(ServiceRegistry &registry, QWindow &window, SingleInstance &instance);
