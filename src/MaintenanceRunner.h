#pragma once

#include "Maintenance.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <optional>
#include <string>

Q_DECLARE_METATYPE(MaintenanceStep)
Q_DECLARE_METATYPE(MaintenanceOutcome)

class MaintenanceWorker;
class MonitorWorker;

// Runs one maintenance job at a time on a worker thread that has the data
// module's connection to itself while the job runs, so the window stays
// alive. While a step shrinks, a second thread reads the server's own
// percentage over a short-lived connection of its own. The window only
// receives what happens, through queued signals.
class MaintenanceRunner : public QObject {
    Q_OBJECT

public:
    explicit MaintenanceRunner(QObject* parent = nullptr);
    // Cancels a job still running and waits for its end.
    ~MaintenanceRunner() override;

    // Starts `job`. `connectionText` is the one the job's connection was
    // opened with, for the monitor's connection. Only while not running.
    void start(std::unique_ptr<MaintenanceJob> job, std::string connectionText);
    bool running() const noexcept { return job_ != nullptr; }
    // Asks the running job to stop (the server is sent an attention); the
    // job still puts back what it changed, then finishes as usual.
    void cancel();

signals:
    void stepStarted(MaintenanceStep step);
    // The server's percentage for the step that shrinks, about once a second.
    void percentComplete(double percent);
    // The percentage cannot be read (no rights, no second connection): the
    // bar only shows that work goes on.
    void percentUnknown();
    void finished(const MaintenanceOutcome& outcome);

private:
    void onStepStarted(MaintenanceStep step, std::optional<int> sessionId);
    void onDone(const MaintenanceOutcome& outcome);
    void stopMonitor();

    QThread workerThread_;
    QThread monitorThread_;
    MaintenanceWorker* worker_ = nullptr;
    MonitorWorker* monitor_ = nullptr;
    std::unique_ptr<MaintenanceJob> job_;
    std::string connectionText_;
};
