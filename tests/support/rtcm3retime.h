#ifndef RTCM3RETIME_H
#define RTCM3RETIME_H

// Re-timed copies of a recorded RTCM 3 stream, for epochs that real receivers
// send but the captures lack: every epoch later by some milliseconds, or
// every epoch repeated several times a second. Plain C++.

#include <cstdint>
#include <vector>

namespace rtcm3retime {

using Bytes = std::vector<uint8_t>;

// The frames of stream (bytes between frames dropped) with the epoch time of
// every observation message (1001-1004, 1009-1012) shifted by shiftMs and, for
// rate above 1, the messages of each epoch repeated rate times, 1000 / rate
// ms apart. Other frames pass unchanged.
Bytes retimed(const Bytes& stream, long long shiftMs, int rate = 1);

} // namespace rtcm3retime

#endif
