// Reading the end of the server's log.
#include "log_tail.h"

#include <QFile>

namespace {

constexpr qint64 kTailBytes = 16 * 1024;

// The server's first line of each start, its format's level tags, and its warning about discovery.
const QLatin1String kStartLine("Server starting with config file");
const QLatin1String kError("] [ERROR] ");
const QLatin1String kFatal("] [FATAL] ");
const QLatin1String kDiscovery("] [WARN] Discovery port");

} // namespace

LogTail::LogTail(QObject *parent) : QObject(parent)
{
}

QString LogTail::lastTrouble(const QString &path) const
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    file.seek(qMax<qint64>(0, file.size() - kTailBytes));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QString warning;
    for (auto it = lines.crbegin(); it != lines.crend() && !it->contains(kStartLine); ++it) {
        if (it->contains(kError) || it->contains(kFatal))
            return it->trimmed();
        if (warning.isEmpty() && it->contains(kDiscovery))
            warning = it->trimmed();
    }
    return warning;
}
