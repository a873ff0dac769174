// The application's name, package name and version, from what main() set on the application.
#include "package_info.h"

#include <QGuiApplication>

PackageInfo::PackageInfo(QObject *parent) : QObject(parent)
{
}

QString PackageInfo::appName() const
{
    return QCoreApplication::applicationName();
}

QString PackageInfo::packageName() const
{
    return QGuiApplication::desktopFileName();
}

QString PackageInfo::version() const
{
    return QCoreApplication::applicationVersion();
}
