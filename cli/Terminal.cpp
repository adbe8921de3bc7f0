/*
 * Handles the CLI's dialogue with the terminal. Prompts go to stderr and their answers come
 * through readLine(), so each answer takes the same unbuffered path, while the progress line goes
 * to stdout. readSecret() changes the terminal's own settings around its read and puts them back.
 */
#include "Terminal.h"

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

bool Terminal::stdinIsTty() { return ::isatty(STDIN_FILENO) == 1; }
bool Terminal::stdoutIsTty() { return ::isatty(STDOUT_FILENO) == 1; }
bool Terminal::stderrIsTty() { return ::isatty(STDERR_FILENO) == 1; }

namespace {
QString lineOrNull()
{
    QString line;
    return Terminal::readLine(&line) ? line : QString();
}
}   // namespace

bool Terminal::readLine(QString* line)
{
    // Byte by byte, without a buffer: the next read (another password, a
    // KEY=- value) finds standard input where this one stopped.
    QByteArray bytes;
    char c = 0;
    bool any = false;
    // The cap bounds memory: a line longer than 65536 bytes comes back in pieces, the rest left
    // for the next call.
    while (bytes.size() < 64 * 1024) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or a read error ends the line; bytes already read are still returned as
        // one.
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        bytes.append(c);
    }
    if (!any)
        return false;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    *line = QString::fromLocal8Bit(bytes);
    return true;
}

QString Terminal::escaped(const QString& text, bool keepLineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A carriage return is escaped even here, as it would move the cursor back over text
        // already shown.
        if (keepLineBreaks && (u == '\n' || u == '\t')) {
            out += c;
            continue;
        }
        // C0, DEL and C1: a terminal would act on them (move, clear, retitle).
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString Terminal::readSecret(const QString& prompt)
{
    // Echo goes off before the prompt appears, and without flushing: an
    // answer typed as soon as the prompt shows is neither echoed nor lost.
    termios saved{};
    // Fails when stdin is a pipe or a file; there is no echo to change then, and the line is
    // simply read.
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The line feed of the Enter key is still echoed, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    const QString line = lineOrNull();
    if (tty)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return line;
}

bool Terminal::confirm(const QString& question)
{
    std::fputs((question + QStringLiteral(" [y/N] ")).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // End of input gives an empty answer, which counts as no.
    const QString answer = lineOrNull().trimmed();
    return answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
}

void Terminal::Progress::update(qint64 received, qint64 total)
{
    constexpr int kWidth = 30;
    // Thousandths, or -1 while the total is unknown: 512 KiB of 1 MiB gives 500, drawn as 15 of 30
    // cells and 50%.
    const int permille =
        total > 0 ? static_cast<int>(qBound<qint64>(qint64(0), received * 1000 / total, qint64(1000))) : -1;
    // Redraw only when something visible changed.
    if (permille == m_lastPermille && (permille >= 0 || received - m_lastBytes < 64 * 1024))
        return;
    m_lastPermille = permille;
    m_lastBytes = received;
    QString line = QStringLiteral("\r%1 ").arg(escaped(m_label));
    if (permille >= 0) {
        const int filled = permille * kWidth / 1000;
        line += QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kWidth - filled, QLatin1Char(' ')) +
                QStringLiteral("] %1%").arg(permille / 10, 3);
    }
    line += QStringLiteral("  %1 KiB").arg(received / 1024);
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    m_drawn = true;
}

void Terminal::Progress::finish()
{
    // If no bar was drawn there is no line to end, so a quick transfer leaves no blank line.
    if (m_drawn) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    m_drawn = false;
}

void Terminal::Progress::callback(void* data, qint64 totalReceive, qint64 received, qint64, qint64)
{
    // The hook passes the total first, update() takes it second.
    static_cast<Progress*>(data)->update(received, totalReceive);
}
