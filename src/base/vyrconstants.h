#ifndef VYRCONSTANTS_H
#define VYRCONSTANTS_H

// The numbers that several layers share, named once: GPS time spans, the
// speed of light, the GPS carrier wavelengths, the usual NTRIP port and the
// output block size. Plain C++, so that the Qt-free wire-format code uses them
// too.

constexpr int secondsPerDay = 86400;
constexpr int secondsPerWeek = 7 * secondsPerDay;
// Times further apart than this lie in neighbouring weeks.
constexpr int secondsPerHalfWeek = secondsPerWeek / 2;

constexpr double speedOfLight = 299792458.0; // m/s
// Of the GPS carriers L1 (1575.42 MHz) and L2 (1227.6 MHz), in m.
constexpr double gpsWavelengthL1 = speedOfLight / 1575.42e6;
constexpr double gpsWavelengthL2 = speedOfLight / 1227.6e6;

// The port of a caster URL that names none.
constexpr int ntripDefaultPort = 2101;

// An output file of a recorded stream is handed to the file system in blocks
// of this size; nobody follows it while it is written.
constexpr int recordedFileBlockBytes = 64 * 1024;

#endif
