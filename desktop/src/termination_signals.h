// SIGTERM and SIGINT end the application through QCoreApplication::quit(), as the Quit item does, so
// that logging out (the session sends SIGTERM) also stops the server. Without this they would end the
// process at once, and the server would outlive it.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // One at a time; restores the signals' default actions when destroyed.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    int m_pipe[2] = {-1, -1};  // written by the handler, read on the main thread
    std::unique_ptr<QSocketNotifier> m_notifier;
};
