#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

// Free-form diagnostic lines, without levels: the system log and standard error.
// Never pass a password or a session key.
class Log {
public:
    static void write(const QString& line);
    // printf-style convenience: Log::f("Logout %s.", ok ? "success" : "fail")
    static void f(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    using Sink = std::function<void(const QString&)>;
    static int addSink(Sink sink);   // returns an id for removeSink
    static void removeSink(int id);
    static void setStderrEnabled(bool on);

    // A MAC text as it may be logged: only its last two bytes (the last four
    // hex digits) stay, every other hex digit becomes "*", separators stay
    // ("150A0001" -> "****0001"). The whole MAC would be enough to derive a
    // camera's factory password.
    static QString maskedMac(const QString& mac);
};

// Collects every line logged while it lives (tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList lines() const;
    bool contains(const QString& text) const;   // any line containing text
    int count(const QString& text) const;       // lines containing text
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    int m_id;
};
