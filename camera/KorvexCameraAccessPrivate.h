#pragma once
#include "KorvexCameraAccess.h"

#include <QIODevice>
#include <atomic>
#include <mutex>
#include <thread>

// The command gate: a real mutual exclusion with a bounded wait that knows
// its owner, so that a nested command on the owning thread fails instead of
// waiting for itself.
class KorvexCameraAccess::Gate {
public:
    // cancel: gives up once raised; userInput: the main thread's wait lets
    // user input through (a modal window's buttons).
    bool acquire(double seconds, const std::atomic<bool>* cancel = nullptr, bool userInput = false);
    void release();

private:
    std::timed_mutex mutex;
    std::atomic<std::thread::id> owner{};
};

// Passes a streamed body on to a file and keeps its beginning, which is all
// the error-code check needs.
class KorvexCameraAccess::PrefixSink final : public QIODevice {
public:
    static constexpr qsizetype kKeep = 64 * 1024;

    explicit PrefixSink(QIODevice* target) : m_target(target) { open(QIODevice::WriteOnly); }
    QByteArray prefix() const { return m_prefix; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_prefix.size() < kKeep)
            m_prefix.append(data, qMin<qint64>(len, kKeep - m_prefix.size()));
        return m_target->write(data, len);
    }

private:
    QIODevice* m_target;
    QByteArray m_prefix;
};
