/*
 * Sends each line to the system log, to standard error if enabled, and to the registered sinks.
 * f() formats and passes on to write(), which does the delivery in the calling thread. One mutex
 * guards the sinks and the standard error switch; LogCapture is a sink that keeps its lines under
 * a mutex of its own.
 */
#include "Log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <syslog.h>

namespace {
std::mutex g_mutex;
std::map<int, Log::Sink> g_sinks;
int g_nextId = 1;
bool g_stderr = qEnvironmentVariableIsEmpty("TM_LOG_QUIET");
std::once_flag g_openlog;
}

void Log::write(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    std::call_once(g_openlog, [] { openlog("telmaron-sync", LOG_PID, LOG_USER); });
    // The line is passed as an argument, not as the format, so a percent sign in it stays plain
    // text.
    syslog(LOG_INFO, "%s", utf8.constData());
    std::map<int, Sink> sinks;
    bool toStderr;
    {
        // The sinks are copied and then called without the lock, so a sink may itself log or add
        // and remove sinks without a deadlock.
        std::lock_guard lock(g_mutex);
        sinks = g_sinks;
        toStderr = g_stderr;
    }
    if (toStderr)
        std::fprintf(stderr, "%s\n", utf8.constData());
    for (auto& [id, sink] : sinks)
        sink(line);
}

QString Log::maskedMac(const QString& mac)
{
    QString out = mac;
    int kept = 0;
    // Goes from the end, since the last four hex digits are the ones kept: "15:0A:00:01" becomes
    // "**:**:00:01".
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (!isxdigit(static_cast<unsigned char>(out.at(i).toLatin1())))
            continue;
        if (kept < 4)
            ++kept;
        else
            out[i] = QLatin1Char('*');
    }
    return out;
}

void Log::f(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const QString line = QString::vasprintf(fmt, ap);
    va_end(ap);
    write(line);
}

int Log::addSink(Sink sink)
{
    std::lock_guard lock(g_mutex);
    const int id = g_nextId++;
    g_sinks[id] = std::move(sink);
    return id;
}

void Log::removeSink(int id)
{
    std::lock_guard lock(g_mutex);
    g_sinks.erase(id);
}

void Log::setStderrEnabled(bool on)
{
    std::lock_guard lock(g_mutex);
    g_stderr = on;
}

LogCapture::LogCapture()
{
    m_id = Log::addSink([this](const QString& line) {
        std::lock_guard lock(m_mutex);
        m_lines << line;
    });
}

LogCapture::~LogCapture() { Log::removeSink(m_id); }

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& text) const { return count(text) > 0; }

int LogCapture::count(const QString& text) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const QString& l : m_lines)
        if (l.contains(text))
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}
