#include "MaintenanceRunner.h"

#include "ShrinkMonitor.h"

#include "odbc/Error.h"

#include <QTimer>

// Lives on the worker thread: runs the job there and reports what happens.
class MaintenanceWorker : public QObject, private ProgressSink {
    Q_OBJECT

public:
    void run(MaintenanceJob* job) {
        const MaintenanceOutcome outcome = job->run(*this);
        emit done(outcome);
    }

signals:
    void stepBegan(MaintenanceStep step, int sessionId); // -1: none
    void done(const MaintenanceOutcome& outcome);

private:
    void stepStarted(MaintenanceStep step, std::optional<int> sessionId) override {
        emit stepBegan(step, sessionId.value_or(-1));
    }
};

// Lives on the monitor thread: polls the server's percentage about once a
// second while a shrink runs.
class MonitorWorker : public QObject {
    Q_OBJECT

public:
    void begin(const QString& connectionText, int sessionId) {
        end();
        sessionId_ = sessionId;
        connectionText_ = connectionText;
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(1000);
            connect(timer_, &QTimer::timeout, this, &MonitorWorker::poll);
        }
        // The second connection opens with the first reading, a second in:
        // a shrink that is over by then never needs it.
        timer_->start();
    }

    void end() {
        if (timer_)
            timer_->stop();
        monitor_.reset(); // closes the second connection at once
        connectionText_.clear();
    }

signals:
    void percent(double value);
    void unknown();

private:
    void poll() {
        if (!monitor_) {
            if (connectionText_.isEmpty())
                return;
            try {
                monitor_ = std::make_unique<ShrinkMonitor>(connectionText_.toStdString());
            } catch (const odbc::Error&) {
                end();
                emit unknown();
                return;
            }
        }
        try {
            if (const auto value = monitor_->percentComplete(sessionId_))
                emit percent(*value);
        } catch (const odbc::Error&) {
            // No right to read it (300), or the monitor lost its link.
            end();
            emit unknown();
        }
    }

    std::unique_ptr<ShrinkMonitor> monitor_;
    QString connectionText_; // while a shrink is watched
    QTimer* timer_ = nullptr;
    int sessionId_ = 0;
};

MaintenanceRunner::MaintenanceRunner(QObject* parent) : QObject(parent) {
    qRegisterMetaType<MaintenanceStep>();
    qRegisterMetaType<MaintenanceOutcome>();

    worker_ = new MaintenanceWorker;
    worker_->moveToThread(&workerThread_);
    connect(&workerThread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &MaintenanceWorker::stepBegan, this,
            [this](MaintenanceStep step, int sessionId) {
                onStepStarted(step, sessionId >= 0 ? std::optional(sessionId) : std::nullopt);
            });
    connect(worker_, &MaintenanceWorker::done, this, &MaintenanceRunner::onDone);

    monitor_ = new MonitorWorker;
    monitor_->moveToThread(&monitorThread_);
    connect(&monitorThread_, &QThread::finished, monitor_, &QObject::deleteLater);
    connect(monitor_, &MonitorWorker::percent, this, &MaintenanceRunner::percentComplete);
    connect(monitor_, &MonitorWorker::unknown, this, &MaintenanceRunner::percentUnknown);

    workerThread_.start();
    monitorThread_.start();
}

MaintenanceRunner::~MaintenanceRunner() {
    if (job_)
        job_->cancel();
    stopMonitor();
    workerThread_.quit();
    monitorThread_.quit();
    workerThread_.wait();
    monitorThread_.wait();
}

void MaintenanceRunner::start(std::unique_ptr<MaintenanceJob> job, std::string connectionText) {
    job_ = std::move(job);
    connectionText_ = std::move(connectionText);
    MaintenanceJob* raw = job_.get();
    QMetaObject::invokeMethod(worker_, [worker = worker_, raw] { worker->run(raw); },
                              Qt::QueuedConnection);
}

void MaintenanceRunner::cancel() {
    if (job_)
        job_->cancel();
}

void MaintenanceRunner::onStepStarted(MaintenanceStep step, std::optional<int> sessionId) {
    const bool shrinking =
        step == MaintenanceStep::Shrink || step == MaintenanceStep::LegacyLogShrink;
    if (shrinking && sessionId) {
        QMetaObject::invokeMethod(
            monitor_,
            [monitor = monitor_, text = QString::fromStdString(connectionText_), id = *sessionId] {
                monitor->begin(text, id);
            },
            Qt::QueuedConnection);
    } else {
        stopMonitor();
        if (shrinking)
            emit percentUnknown();
    }
    emit stepStarted(step);
}

void MaintenanceRunner::onDone(const MaintenanceOutcome& outcome) {
    stopMonitor();
    job_.reset();
    emit finished(outcome);
}

void MaintenanceRunner::stopMonitor() {
    QMetaObject::invokeMethod(monitor_, [monitor = monitor_] { monitor->end(); },
                              Qt::QueuedConnection);
}

#include "MaintenanceRunner.moc"
