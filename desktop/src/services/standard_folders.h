// The user's standard folders (home, documents, downloads, temporary, app data, cache) by name.
#pragma once

#include <QObject>

class StandardFolders : public QObject {
    Q_OBJECT

public:
    explicit StandardFolders(QObject *parent = nullptr);

    // The folder's path, or an empty string for a name that is not one of the above or a folder the
    // platform does not have.
    Q_INVOKABLE QString path(const QString &name) const;
};
