// The user's app folder, found by the server's rule.
#include "app_folder.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

// The folder under the home folder: the user's Library on macOS, the XDG data folder elsewhere.
#ifdef __APPLE__
const char k_subfolder[] = "/Library/Norvane";
#else
const char k_subfolder[] = "/.local/share/Norvane";
#endif

} // namespace

QString appFolder()
{
    if (const QString dir = qEnvironmentVariable("NV_APP_DIR"); !dir.isEmpty())
        return dir;
    // Not $HOME: the server reads the password database, and both must name the same folder.
    const passwd *pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0')
        return QString();
    return QFile::decodeName(pw->pw_dir) + QLatin1String(k_subfolder);
}
