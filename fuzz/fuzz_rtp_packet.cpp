#include "Log.h"
#include "RtpPacketParser.h"

#include <cstddef>
#include <cstdint>

// Every datagram, whatever its bytes, must parse without reading or writing
// out of bounds; one parser across inputs keeps the key-picture state moving.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static RtpPacketParser parser;
    static bool quiet = [] {
        Log::setStderrEnabled(false);
        return true;
    }();
    (void)quiet;
    const RtpPacket p = parser.parseRtpPacket(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (p.payload.size() > RtpPacketParser::kAssemblyBufferSize)
        __builtin_trap();
    return 0;
}
