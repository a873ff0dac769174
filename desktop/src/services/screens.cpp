// The computer's screens and the cursor position, from QGuiApplication and QCursor.
#include "screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>

Screens::Screens(QObject *parent) : QObject(parent)
{
    auto *app = qGuiApp;
    // All three application signals feed the one changed(), after which the interface reads all()
    // again. A resolution change on an existing screen is not among them.
    connect(app, &QGuiApplication::screenAdded, this, &Screens::changed);
    connect(app, &QGuiApplication::screenRemoved, this, &Screens::changed);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &Screens::changed);
}

QVariantList Screens::all() const
{
    QVariantList list;
    const QScreen *primary = QGuiApplication::primaryScreen();
    // The primary flag is found by comparing pointers, and the list keeps
    // QGuiApplication::screens() order.
    for (const QScreen *screen : QGuiApplication::screens())
        list.append(QVariantMap{
            {QStringLiteral("name"), screen->name()},
            {QStringLiteral("geometry"), screen->geometry()},
            {QStringLiteral("availableGeometry"), screen->availableGeometry()},
            {QStringLiteral("devicePixelRatio"), screen->devicePixelRatio()},
            {QStringLiteral("primary"), screen == primary},
        });
    // An empty list when Qt reports no screens.
    return list;
}

QPoint Screens::cursorPosition() const
{
    // Global coordinates, spanning all screens, so the point can be matched against any screen's
    // geometry from all().
    return QCursor::pos();
}
