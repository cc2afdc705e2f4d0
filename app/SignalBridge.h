#pragma once

#include <QObject>

class QSocketNotifier;

namespace nimra::app {

// Turns SIGTERM (a logout), SIGINT and SIGHUP into a Qt signal on the window's thread, so the
// window closes the normal way and the texts are still stored.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace nimra::app
