/*
 * Plays blocks of sound by queueing each as its own buffer on one OpenAL source. initOpenAL() must
 * come first: it opens the device, context and source and starts the timer that calls
 * updataQueueBuffer(). openAudioFromQueue() then adds buffers and starts the source when it is not
 * playing, and both it and the timer free played buffers. m_lock is not recursive, so the helpers
 * ending in Locked expect it held and never take it.
 */
#include "DaxopenALsound.h"

#include "Log.h"

void DaxopenALsound::ContextDestroyer::operator()(ALCcontext* c) const
{
    // A context must not be destroyed while it is current, so it is detached first.
    if (alcGetCurrentContext() == c)
        alcMakeContextCurrent(nullptr);
    alcSuspendContext(c);
    alcProcessContext(c);
    alcDestroyContext(c);
}

DaxopenALsound::DaxopenALsound() = default;

DaxopenALsound::~DaxopenALsound() { cleanUpOpenAL(); }

void DaxopenALsound::initOpenAL()
{
    std::lock_guard lock(m_lock);
    // A repeated call starts over: the old source, context and device are closed before new ones
    // open.
    cleanUpLocked();
    mDevice.reset(alcOpenDevice(nullptr));
    if (!mDevice) {
        Log::write(QStringLiteral("OpenAL: no default device, no sound"));
        return;
    }
    ++m_devicesOpened;
    mContext.reset(alcCreateContext(mDevice.get(), nullptr));
    if (!mContext) {
        Log::write(QStringLiteral("OpenAL: no context, no sound"));
        mDevice.reset();
        return;
    }
    alcMakeContextCurrent(mContext.get());
    if (outSourceID)
        alDeleteSources(1, &outSourceID);
    outSourceID = 0;
    alGenSources(1, &outSourceID);
    alSourcei(outSourceID, AL_LOOPING, AL_FALSE);

    RunLoopTimer::invalidateAndClear(updataBufferTimer);
    updataBufferTimer = RunLoopTimer::schedule(kHousekeepingSeconds, true, RunLoopTimer::DefaultMode,
                                               [this](RunLoopTimer*) { updataQueueBuffer(); });
}

void DaxopenALsound::cleanUpOpenAL()
{
    std::lock_guard lock(m_lock);
    cleanUpLocked();
}

// The order matters: the timer stops first, the source and its buffers go while their context is
// current, then the context, and last the device, which cannot close with a context left on it.
void DaxopenALsound::cleanUpLocked()
{
    RunLoopTimer::invalidateAndClear(updataBufferTimer);
    if (!mContext) {
        outSourceID = 0;
        buffID = 0;
        mDevice.reset();
        return;
    }
    alcMakeContextCurrent(mContext.get());
    if (outSourceID) {
        alSourceStop(outSourceID);
        // A stopped source has processed its whole queue: free those buffers
        // too instead of leaving them to the device.
        ALint processed = 0;
        alGetSourcei(outSourceID, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(outSourceID, 1, &b);
            alDeleteBuffers(1, &b);
        }
        alDeleteSources(1, &outSourceID);
    }
    if (buffID)
        alDeleteBuffers(1, &buffID);
    outSourceID = 0;
    buffID = 0;
    alcMakeContextCurrent(nullptr);
    mContext.reset();
    mDevice.reset();
}

// Without an open source, or with no data, the block is dropped silently.
void DaxopenALsound::openAudioFromQueue(const void* data, quint32 size)
{
    std::lock_guard lock(m_lock);
    if (!mContext || !outSourceID || !data || size == 0)
        return;
    ALuint buffer = 0;
    // Clears any older error, so that the check below judges alGenBuffers() alone.
    alGetError();
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR || buffer == 0)
        return;
    // alBufferData() copies the samples, so data need only live through this call. At 4 bytes per
    // stereo sample, 4096 bytes last 1024 / 48000 s, about 21 ms.
    alBufferData(buffer, AL_FORMAT_STEREO16, data, static_cast<ALsizei>(size), kSampleRate);
    // A stopped source counts every queued buffer as processed, the new one
    // too: clear out what was played before queueing.
    ALint state = 0;
    alGetSourcei(outSourceID, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED)
        removeProcessedLocked();
    alSourceQueueBuffers(outSourceID, 1, &buffer);
    // Start with the first buffer (or after a gap) instead of waiting for the timer.
    if (state != AL_PLAYING)
        playLocked();
    else
        removeProcessedLocked();
}

void DaxopenALsound::removeProcessedLocked()
{
    ALint processed = 0;
    alGetSourcei(outSourceID, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        // The buffer's name stays in buffID only until it is deleted; zeroing it keeps
        // cleanUpLocked() from deleting the same name again.
        alSourceUnqueueBuffers(outSourceID, 1, &buffID);
        alDeleteBuffers(1, &buffID);
        buffID = 0;
    }
}

bool DaxopenALsound::updataQueueBuffer()
{
    std::lock_guard lock(m_lock);
    return updateLocked();
}

// Returns true only if the source was already playing; a restart made here still returns false.
bool DaxopenALsound::updateLocked()
{
    if (!mContext || !outSourceID)
        return false;
    // Played buffers go first: restarting a stopped source would otherwise
    // play them all over again after every gap.
    removeProcessedLocked();
    ALint state = 0;
    alGetSourcei(outSourceID, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {
        ALint queued = 0;
        alGetSourcei(outSourceID, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0)
            playLocked();
        return false;
    }
    return true;
}

void DaxopenALsound::playSound()
{
    std::lock_guard lock(m_lock);
    playLocked();
}

// Playing a source that already plays would begin its queue again, so queueing and housekeeping
// test for AL_PLAYING before they call this.
void DaxopenALsound::playLocked()
{
    if (outSourceID)
        alSourcePlay(outSourceID);
}

// Stopping marks the whole queue as processed, so the next housekeeping or queueing call discards
// what was not yet heard.
void DaxopenALsound::stopSound()
{
    std::lock_guard lock(m_lock);
    if (outSourceID)
        alSourceStop(outSourceID);
}

bool DaxopenALsound::isOpen() const
{
    std::lock_guard lock(m_lock);
    return mContext != nullptr && outSourceID != 0;
}

// Returns 0 without a source, which is none of OpenAL's source states.
ALint DaxopenALsound::sourceState() const
{
    std::lock_guard lock(m_lock);
    ALint state = 0;
    if (outSourceID)
        alGetSourcei(outSourceID, AL_SOURCE_STATE, &state);
    return state;
}

ALint DaxopenALsound::queuedBuffers() const
{
    std::lock_guard lock(m_lock);
    ALint n = 0;
    if (outSourceID)
        alGetSourcei(outSourceID, AL_BUFFERS_QUEUED, &n);
    return n;
}

bool DaxopenALsound::hasTimer() const
{
    std::lock_guard lock(m_lock);
    return updataBufferTimer && updataBufferTimer->isValid();
}
