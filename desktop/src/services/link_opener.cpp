// Opens links through QDesktopServices (xdg-open's handlers on Linux).
#include "link_opener.h"

#include <QDesktopServices>
#include <QUrl>

LinkOpener::LinkOpener(QObject *parent) : QObject(parent)
{
}

bool LinkOpener::open(const QString &url) const
{
    // Strict and absolute: a bare word would otherwise be taken for a file beside the application.
    const QUrl link(url, QUrl::StrictMode);
    return link.isValid() && !link.isRelative() && QDesktopServices::openUrl(link);
}
