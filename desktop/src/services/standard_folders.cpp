// The user's standard folders, through QStandardPaths.
#include "standard_folders.h"

#include <QStandardPaths>

#include <iterator>
#include <utility>

namespace {

// The names QML passes to path(). Matching is exact and case-sensitive: "Home" finds nothing.
const std::pair<QStringView, QStandardPaths::StandardLocation> kFolders[] = {
    {u"home", QStandardPaths::HomeLocation},
    {u"documents", QStandardPaths::DocumentsLocation},
    {u"downloads", QStandardPaths::DownloadLocation},
    {u"temporary", QStandardPaths::TempLocation},
    {u"appData", QStandardPaths::AppDataLocation},
    {u"cache", QStandardPaths::CacheLocation},
};

} // namespace

StandardFolders::StandardFolders(QObject *parent) : QObject(parent)
{
}

QString StandardFolders::path(const QString &name) const
{
    for (const auto &[folderName, location] : kFolders)
        if (folderName == name)
            return QStandardPaths::writableLocation(location);
    // A name that is not in the table.
    return QString();
}
