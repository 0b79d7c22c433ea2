#ifndef VYRCONSTANTS_H
#define VYRCONSTANTS_H

// The numbers that several layers share, named once: GPS time spans, the
// speed of light, the usual NTRIP port and the output block size. Plain C++,
// so that the Qt-free wire-format code uses them too.

constexpr int secondsPerDay = 86400;
constexpr int secondsPerWeek = 7 * secondsPerDay;
// Times further apart than this lie in neighbouring weeks.
constexpr int secondsPerHalfWeek = secondsPerWeek / 2;

constexpr double speedOfLight = 299792458.0; // m/s

// The port of a caster URL that names none.
constexpr int ntripDefaultPort = 2101;

// An output file of a recorded stream is handed to the file system in blocks
// of this size; nobody follows it while it is written.
constexpr int recordedFileBlockBytes = 64 * 1024;

#endif
