#pragma once
// What the benchmarks share: waiting in a real event loop (a polling loop
// would itself burn the CPU being measured) and reading CPU time.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <ctime>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

inline void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Looks at pred every 20 ms, asleep in between.
inline bool spinUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        spinFor(20);
    return pred();
}

// This process, every thread: user + system, in milliseconds.
inline double selfCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// The calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// utime + stime from a /proc/.../stat line, in milliseconds; -1 when unreadable.
inline double statCpuMs(const QByteArray& line)
{
    // Fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Another process (a player), user + system, in milliseconds; -1 when gone.
inline double processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return statCpuMs(f.readAll());
}

// CPU time and context switches of this process's threads so far, by
// thread name ("main" for the main thread). Threads that end between two
// looks take theirs along, so a name's difference is a lower bound for
// short-lived threads.
struct ThreadUse {
    double cpuMs = 0;
    double switches = 0;   // a thread's wake-ups and preemptions
};

inline std::map<QByteArray, ThreadUse> threadsUse()
{
    std::map<QByteArray, ThreadUse> byName;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& t : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(t));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const double cpu = statCpuMs(line);
        if (open < 0 || close < open || cpu < 0)
            continue;
        const QByteArray name = t.toLongLong() == getpid() ? QByteArray("main") : line.mid(open + 1, close - open - 1);
        ThreadUse& use = byName[name];
        use.cpuMs += cpu;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(t));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& l : status.readAll().split('\n')) {
                if (l.contains("ctxt_switches:"))
                    use.switches += l.mid(l.indexOf(':') + 1).trimmed().toDouble();
            }
        }
    }
    return byName;
}
}
