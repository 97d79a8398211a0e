#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora {

// Turns SIGINT and SIGTERM into the quitRequested signal on the main thread. The handler only
// writes the signal's number into a pipe; everything else happens in the event loop. One instance
// per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velmora
