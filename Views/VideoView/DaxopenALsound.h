#pragma once
#include "RunLoopTimer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <QPointer>
#include <memory>
#include <mutex>

// The live sound: one OpenAL source on the default device, one buffer per
// decoded frame (interleaved 16-bit stereo, 48000 Hz). A 0.1 s housekeeping
// timer removes played buffers and restarts the source after a gap. Queueing
// may happen on any thread; opening, closing and the timer belong to the
// thread that called initOpenAL(). Without a device there is no sound and no
// failure.
class DaxopenALsound final {
public:
    static constexpr ALsizei kSampleRate = 48000;
    static constexpr double kHousekeepingSeconds = 0.1;

    DaxopenALsound();   // idle: no device open
    ~DaxopenALsound();
    DaxopenALsound(const DaxopenALsound&) = delete;
    DaxopenALsound& operator=(const DaxopenALsound&) = delete;

    void initOpenAL();
    void cleanUpOpenAL();
    void openAudioFromQueue(const void* data, quint32 size);
    bool updataQueueBuffer();
    void playSound();
    void stopSound();

    // For tests and the owner.
    bool isOpen() const;
    ALint sourceState() const;
    ALint queuedBuffers() const;
    bool hasTimer() const;
    int devicesOpened() const { return m_devicesOpened; }

private:
    void cleanUpLocked();
    bool updateLocked();
    void playLocked();
    void removeProcessedLocked();

    struct DeviceCloser {
        void operator()(ALCdevice* d) const { alcCloseDevice(d); }
    };
    struct ContextDestroyer {
        void operator()(ALCcontext* c) const;
    };

    // Declared before the context: the context goes first on destruction.
    std::unique_ptr<ALCdevice, DeviceCloser> mDevice;
    std::unique_ptr<ALCcontext, ContextDestroyer> mContext;
    ALuint outSourceID = 0;
    ALuint buffID = 0;
    QPointer<RunLoopTimer> updataBufferTimer;
    mutable std::mutex m_lock;   // queueing, housekeeping, opening and closing
    int m_devicesOpened = 0;
};
