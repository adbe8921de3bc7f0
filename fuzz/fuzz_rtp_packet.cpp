#include "FuzzEntry.h"
#include "Log.h"
#include "RtpPacketParser.h"

#include <cstddef>
#include <cstdint>

// Every datagram, whatever its bytes, must parse without reading or writing
// out of bounds; one parser across inputs keeps the key-picture state moving.
TM_FUZZ_ENTRY(FuzzRtpPacket)
{
    static RtpPacketParser parser;
    static bool quiet = [] {
        Log::setStderrEnabled(false);
        return true;
    }();
    (void)quiet;
    const RtpPacket p = parser.parseRtpPacket(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TM_FUZZ_CHECK(p.payload.size() <= RtpPacketParser::kAssemblyBufferSize);
    return 0;
}
