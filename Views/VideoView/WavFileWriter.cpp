/*
 * Writes 16-bit PCM sound to a WAV file. open() puts down a header that claims zero bytes of
 * sound, write() appends samples and counts what reached the file, and close() goes back to
 * rewrite the header with that count. The first error is latched and makes write() refuse until
 * the next open().
 */
#include "WavFileWriter.h"

#include <QtEndian>

namespace {
void put32(char* p, quint32 v) { qToLittleEndian(v, p); }
void put16(char* p, quint16 v) { qToLittleEndian(v, p); }

QByteArray header(int rate, int channels, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 44 - 8 = 36 is added; dataBytes above
    // 4294967259 would wrap the sum.
    put32(p + 4, 36 + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1);   // PCM
    put16(p + 22, static_cast<quint16>(channels));
    put32(p + 24, static_cast<quint32>(rate));
    put32(p + 28, static_cast<quint32>(rate * channels * 2));
    put16(p + 32, static_cast<quint16>(channels * 2));
    put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    put32(p + 40, dataBytes);
    return h;
}
}

WavFileWriter::~WavFileWriter() { close(); }

void WavFileWriter::latch(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
}

bool WavFileWriter::open(const QString& path, int sampleRate, int channels)
{
    // Finishes a file still open while its count and format are intact; an error from that is
    // cleared next.
    close();
    m_error.clear();
    m_dataBytes = 0;
    m_rate = sampleRate;
    m_channels = channels;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        latch(m_file.errorString());
        return false;
    }
    if (m_file.write(header(m_rate, m_channels, 0)) != 44) {
        latch(m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

// Changes only what close() puts in the header; samples already written are not converted.
void WavFileWriter::setFormat(int sampleRate, int channels)
{
    if (sampleRate > 0 && channels > 0) {
        m_rate = sampleRate;
        m_channels = channels;
    }
}

bool WavFileWriter::write(const QByteArray& pcm)
{
    if (!m_file.isOpen() || failed())
        return false;
    const quint64 frame = static_cast<quint64>(qMax(1, m_channels * 2));
    // Whole frames only: in stereo (4 bytes), 6 bytes left give room for 4. qMin keeps the
    // unsigned subtraction from wrapping.
    const quint64 room = (m_maxDataBytes - qMin(m_maxDataBytes, m_dataBytes)) / frame * frame;
    const bool fits = static_cast<quint64>(pcm.size()) <= room;
    const qint64 want = fits ? pcm.size() : static_cast<qint64>(room);
    if (want > 0) {
        const qint64 wrote = m_file.write(pcm.constData(), want);
        // A short write still counts, so the header matches the file.
        if (wrote > 0)
            m_dataBytes += static_cast<quint64>(wrote);
        if (wrote != want) {
            latch(m_file.errorString());
            return false;
        }
    }
    if (!fits) {
        latch(
            QStringLiteral("the WAV format holds at most %1 bytes of sound; the file ends there").arg(m_maxDataBytes));
        return false;
    }
    return true;
}

bool WavFileWriter::close()
{
    if (!m_file.isOpen())
        return !failed();
    // Whatever was written, the header says how much: a player then reads
    // the sound that is there.
    if (!m_file.seek(0) || m_file.write(header(m_rate, m_channels, static_cast<quint32>(m_dataBytes))) != 44)
        latch(m_file.errorString());
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        latch(m_file.errorString());
    return !failed();
}
