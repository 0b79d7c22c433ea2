#ifndef CLOCK_ORBIT_RTCM_H
#define CLOCK_ORBIT_RTCM_H

// Orbit, clock and code-bias corrections to the GPS and GLONASS broadcast
// ephemerides, RTCM 3 messages 4050 to 4057. Plain records and free
// functions, no Qt.

enum {
  COTYPE_GPSORBIT = 4050,
  COTYPE_GPSCLOCK = 4051,
  COTYPE_GPSBIAS = 4052,
  COTYPE_GLONASSORBIT = 4053,
  COTYPE_GLONASSCLOCK = 4054,
  COTYPE_GLONASSBIAS = 4055,
  COTYPE_GPSCOMBINED = 4056,
  COTYPE_GLONASSCOMBINED = 4057
};

enum {
  CLOCKORBIT_GPS_SLOTS = 32,
  CLOCKORBIT_GLONASS_SLOTS = 24,
  CLOCKORBIT_GLONASS_FIRST = 32, // slot of the first GLONASS satellite
  CLOCKORBIT_SLOTS = 56,
  CLOCKORBIT_EPOCH_LIST = 100,
  CODEBIAS_ENTRIES = 10
};

// Results of GetClockOrbitBias. 0 and 1 mean decoded; NEEDBYTES and
// INCOMPLETE ask for more bytes; every other code refuses the frame start.
enum {
  GCOB_DECODED = 0,
  GCOB_DECODED_MORE = 1, // decoded, multiple-message bit set
  GCOB_UNKNOWNTYPE = -1, // not a message 4050..4057
  GCOB_NOFRAME = -2,     // no preamble, or reserved bits after it not zero
  GCOB_BADCRC = -3,
  GCOB_NOCOMBINEDRECORD = -5,
  GCOB_NOORBITCLOCKRECORD = -10,
  GCOB_NOBIASRECORD = -11,
  GCOB_EPOCHCONFLICT = -20,  // the record holds another epoch of this system
  GCOB_RECORDCONFLICT = -21, // satellite count, number or data kind conflicts
  GCOB_TOOMANY = -22,        // more satellites or biases than the record holds
  GCOB_NEEDBYTES = -30,      // six bytes or fewer
  GCOB_INCOMPLETE = -32,     // the frame is not complete yet
  GCOB_PASTPAYLOAD = -33     // the message's fields run past its payload
};

struct OrbitClockSat {
  int satId; // 0: free slot
  int iod;
  double radial, alongTrack, crossTrack;                // m
  double radialRate, alongTrackRate, crossTrackRate;    // m/s
  double radialAccel, alongTrackAccel, crossTrackAccel; // m/s^2
  double clockC0;                                       // m
  double clockC1;                                       // m/s
  double clockC2;                                       // m/s^2
};

struct OrbitClockSet {
  int gpsEpoch;        // seconds of GPS week
  int glonassEpoch;    // seconds of day
  int gpsSatCount;     // slots 0 .. gpsSatCount-1
  int glonassSatCount; // slots 32 .. 31+glonassSatCount
  int clockPresent;
  int orbitPresent;
  int gpsEpochList[CLOCKORBIT_EPOCH_LIST];
  int gpsEpochListSize;
  int orbitBit1; // trailing orbit bits of the last satellite block read
  int orbitBit2;
  OrbitClockSat sats[CLOCKORBIT_SLOTS];
};

struct CodeBiasEntry {
  int codeType; // as sent
  float value;  // m
};

struct CodeBiasSat {
  int satId;
  int biasCount;
  CodeBiasEntry biases[CODEBIAS_ENTRIES];
};

struct CodeBiasSet {
  int gpsEpoch;
  int glonassEpoch;
  int gpsSatCount;
  int glonassSatCount;
  CodeBiasSat sats[CLOCKORBIT_SLOTS];
};

// Decodes the one message whose frame starts at buffer[0] into the record
// of its kind (either may be null), adding to what the record holds.
// On success *bytesused (when given) is the frame size; on any failure the
// records and *bytesused are left as they were. Nothing beyond the frame's
// payload is read.
int GetClockOrbitBias(OrbitClockSet* co, CodeBiasSet* b, const char* buffer, unsigned int size,
                      int* bytesused);

#endif
