#pragma once
#include <QString>

// A transport fault that the simulated camera injects into its replies.
// pathPrefix limits it to requests whose path starts with it (empty: every
// request); times is how many requests it hits (-1: until cleared).
struct SimFault {
    enum class Kind {
        Stall,      // send the header and `bytes` body bytes, then nothing; the connection stays open
        Cut,        // send the header (full Content-Length) and `bytes` body bytes, then close
        NoBody,     // answer 200 with Content-Length 0
        Trickle,    // send the body `bytes` bytes at a time, one piece every `intervalMs`
        Silent,     // accept and read the request, never answer, keep the connection open
        Delay,      // answer normally after `intervalMs`
        HangUp,     // act on the request, then close without sending a byte
        Close,      // read the request, then close the connection without a reply (nothing is acted on)
        Unframed,   // no Content-Length; `bytes` body bytes, then a reset (the close is the only end)
        Endless,    // no Content-Length; the body, then filler that never ends
    };
    Kind kind = Kind::Stall;
    QString pathPrefix;
    qint64 bytes = 0;
    int intervalMs = 0;
    int times = -1;
    int skip = 0;   // matching requests that pass untouched before it hits

    static SimFault stall(qint64 afterBytes, const QString& path = {}, int times = -1)
    {
        return {Kind::Stall, path, afterBytes, 0, times};
    }
    static SimFault cut(qint64 afterBytes, const QString& path = {}, int times = -1)
    {
        return {Kind::Cut, path, afterBytes, 0, times};
    }
    static SimFault noBody(const QString& path = {}, int times = -1) { return {Kind::NoBody, path, 0, 0, times}; }
    static SimFault trickle(qint64 bytesPerPiece, int intervalMs, const QString& path = {}, int times = -1)
    {
        return {Kind::Trickle, path, bytesPerPiece, intervalMs, times};
    }
    static SimFault silent(const QString& path = {}, int times = -1) { return {Kind::Silent, path, 0, 0, times}; }
    static SimFault hangUp(const QString& path = {}, int times = -1) { return {Kind::HangUp, path, 0, 0, times}; }
    static SimFault delay(int ms, const QString& path = {}, int times = -1)
    {
        return {Kind::Delay, path, 0, ms, times};
    }
    static SimFault close(const QString& path = {}, int times = -1) { return {Kind::Close, path, 0, 0, times}; }
    static SimFault unframed(qint64 resetAfterBytes, const QString& path = {}, int times = -1)
    {
        return {Kind::Unframed, path, resetAfterBytes, 0, times};
    }
    static SimFault endless(const QString& path = {}, int times = -1) { return {Kind::Endless, path, 0, 0, times}; }
    // The same fault, hitting only after `n` matching requests went through.
    SimFault after(int n) const
    {
        SimFault f = *this;
        f.skip = n;
        return f;
    }
};
