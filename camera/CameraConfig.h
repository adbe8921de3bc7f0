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
//
// The cloud mask is the one-byte key of the cloud settings document; the
// simulator uses the same default so that both sides agree.
class CameraConfig {
public:
    static constexpr const char* kDefaultCameraAddress = "192.168.1.1";
    static constexpr std::uint8_t kDefaultCloudMask = 0x5A;
    // How long a synchronous command may wait for another one on the same
    // client before it gives up with a transport failure (seconds).
    static constexpr double kDefaultGateWaitSeconds = 6.0;

    static QString defaultAddress();
    static void setDefaultAddress(const QString& address);

    static std::uint8_t cloudMask();
    static void setCloudMask(std::uint8_t mask);

    static double gateWaitSeconds();
    static void setGateWaitSeconds(double seconds);

    // Reads the environment, then the options of args (argv without the
    // program name is fine; unknown arguments are left alone). Returns false
    // with a message in *error for a malformed value.
    static bool apply(const QStringList& args, QString* error = nullptr);
    // Parses a mask text ("90", "0x5a"); false when it is not 0..255.
    static bool parseMask(const QString& text, std::uint8_t* mask);
};
