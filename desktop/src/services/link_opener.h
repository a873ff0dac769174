// Opens links (web pages, mail addresses, files) in the user's other applications.
#pragma once

#include <QObject>

class LinkOpener : public QObject {
    Q_OBJECT

public:
    explicit LinkOpener(QObject *parent = nullptr);

    // False for text that is not an absolute URL, or when no application took it.
    Q_INVOKABLE bool open(const QString &url) const;
};
