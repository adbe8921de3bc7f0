#pragma once
// A standard player reading an RTSP stream over TCP (ffmpeg), its pictures
// decoded to raw RGB on its standard output, counted and compared with the
// simulator's colour bars.
#include "SimPattern.h"

#include <QImage>
#include <QObject>
#include <QProcess>
#include <csignal>
#include <sys/types.h>

class RtspPlayer {
public:
    static constexpr int kWidth = 432, kHeight = 240;

    explicit RtspPlayer(const QString& url)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { consume(); });
        m_process.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                                                   "-an", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
    }
    ~RtspPlayer()
    {
        resume();
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    RtspPlayer(const RtspPlayer&) = delete;
    RtspPlayer& operator=(const RtspPlayer&) = delete;

    int pictures() const { return m_pictures; }
    // Pictures that show the simulator's colour bars.
    int matching() const { return m_matching; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // Stops the player's process: it reads nothing more, its connection stays.
    void pause()
    {
        ::kill(pid_t(m_process.processId()), SIGSTOP);
        m_paused = true;
    }
    void resume()
    {
        if (m_paused)
            ::kill(pid_t(m_process.processId()), SIGCONT);
        m_paused = false;
    }

private:
    void consume()
    {
        m_buffer += m_process.readAllStandardOutput();
        constexpr qsizetype frame = qsizetype(kWidth) * kHeight * 3;
        while (m_buffer.size() >= frame) {
            const QImage picture(reinterpret_cast<const uchar*>(m_buffer.constData()), kWidth, kHeight, kWidth * 3,
                                 QImage::Format_RGB888);
            const PaletteMatch m = matchSimulatorPattern(picture);
            ++m_pictures;
            if (m.share > 0.75 && m.colours >= 5)
                ++m_matching;
            m_buffer.remove(0, frame);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    int m_pictures = 0;
    int m_matching = 0;
    bool m_paused = false;
};
