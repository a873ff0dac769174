// The end of the server's log, read for the reason it stopped, could not start (a port in use, say) or
// runs without discovery, which the interface quotes rather than guess at.
#pragma once

#include <QObject>
#include <QString>

class LogTail : public QObject {
    Q_OBJECT

public:
    explicit LogTail(QObject *parent = nullptr);

    // Among the last 16 KiB of the file, and of the server's latest start only (an old run's failure
    // no longer applies): the last ERROR or FATAL line, else the discovery warning; empty when neither.
    Q_INVOKABLE QString lastTrouble(const QString &path) const;
};
