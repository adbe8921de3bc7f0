#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

// Process-wide settings of the camera library. There is no configuration
// file: command-line options and environment variables set them.
//
//   --camera-address A   / TELMARON_CAMERA_ADDRESS   default "192.168.1.1"
//   --cloud-mask M       / TELMARON_CLOUD_MASK       default kDefaultCloudMask
//                          (decimal, or hexadecimal with 0x)
//   --http-port P        / TELMARON_HTTP_PORT        default 80
//   --rtsp-port P        / TELMARON_RTSP_PORT        default 554
//
// The ports are those of every camera address (the commands, the finder's
// polling, the quad view's cameras, the live stream). A real camera uses the
// defaults; the simulator can serve others (ports below 1024 need root).
//
// The cloud mask is the one-byte key of the cloud settings document; the
// simulator uses the same default so that both sides agree.
class CameraConfig {
public:
    static constexpr const char* kDefaultCameraAddress = "192.168.1.1";
    static constexpr std::uint8_t kDefaultCloudMask = 0x5A;
    static constexpr quint16 kDefaultHttpPort = 80;
    static constexpr quint16 kDefaultRtspPort = 554;
    // How long a synchronous command may wait for another one on the same
    // client before it gives up with a transport failure (seconds).
    static constexpr double kDefaultGateWaitSeconds = 6.0;

    static QString defaultAddress();
    static void setDefaultAddress(const QString& address);

    static std::uint8_t cloudMask();
    static void setCloudMask(std::uint8_t mask);

    static quint16 httpPort();
    static void setHttpPort(quint16 port);
    static quint16 rtspPort();
    static void setRtspPort(quint16 port);

    static double gateWaitSeconds();
    static void setGateWaitSeconds(double seconds);

    // Reads the environment, then the options of args (argv without the
    // program name is fine; unknown arguments are left alone). Returns false
    // with a message in *error for a malformed value.
    static bool apply(const QStringList& args, QString* error = nullptr);
    // Parses a mask text ("90", "0x5a"); false when it is not 0..255.
    static bool parseMask(const QString& text, std::uint8_t* mask);
    // Parses a port number; false when it is not 1..65535.
    static bool parsePort(const QString& text, quint16* port);
};
