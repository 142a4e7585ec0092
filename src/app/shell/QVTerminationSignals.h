#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT reach the event loop through a self-pipe: the handler
// only writes a byte, the main thread then stops, saves and exits.
class QVTerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit QVTerminationSignals(QObject *parent = nullptr);
    ~QVTerminationSignals() override;

    // Installs the handlers; false when the pipe could not be made.
    bool install();

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
