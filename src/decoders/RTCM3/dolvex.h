#ifndef DOLVEX_H
#define DOLVEX_H

// RTCM 3 wire-format code: the frame search with CRC-24Q and the message
// parser. Plain records and free functions, no Qt.

#include "vyrephemeris.h"

// ---------------------------------------------------------------------------
// RTCM 3 framing and message parser.

enum {
  RTCM3_BUFFER_SIZE = 2048, // holds a largest frame (1029 bytes) plus one read
  RTCM3_MAX_PAYLOAD = 1023,
  RTCM3_EPOCH_SATS = 64, // GPS, SBAS and GLONASS of one station together
  RTCM3_SLOTS = 16,
  RTCM3_TYPES = 10
};

// Measurement slots of an epoch entry; the availability bit of a slot is
// 1 << slot in obsepoch::measurementFlags.
enum {
  MEAS_C1 = 0,  // L1 C/A pseudorange, m
  MEAS_C2 = 1,  // L2 C/A or L2C pseudorange, m
  MEAS_P1 = 2,  // L1 P pseudorange, m
  MEAS_P2 = 3,  // L2 P pseudorange, m
  MEAS_L1C = 4, // L1 phase, C/A, cycles
  MEAS_L1P = 5, // L1 phase, P, cycles
  MEAS_L2C = 6, // L2 phase, C/A or L2C, cycles
  MEAS_L2P = 7, // L2 phase, P, cycles
  MEAS_D1C = 8, // Doppler slots 8..11: no message read here fills them
  MEAS_D1P = 9,
  MEAS_D2C = 10,
  MEAS_D2P = 11,
  MEAS_S1C = 12, // L1 carrier-to-noise, dB-Hz
  MEAS_S1P = 13,
  MEAS_S2C = 14, // L2 carrier-to-noise, dB-Hz
  MEAS_S2P = 15
};

// Results of RTCM3Parser besides the message numbers it returns.
enum {
  RTCM3_NOTHING = 0,     // no frame, a refused frame, or message number 0, 1 or 2
  RTCM3_EPOCH = 1,       // completedEpoch is new; its last message applied an ambiguity
  RTCM3_EPOCH_MODULO = 2 // completedEpoch is new; values only modulo one ambiguity unit
};

// One observation epoch of up to 64 satellites, GPS and GLONASS together.
// Satellite numbers: GPS id (SBAS ids 40..63 as 120..143), GLONASS slot + 37.
// Only the first satCount rows of the arrays belong to the epoch.
struct obsepoch {
  int week; // 0: empty
  int satCount;
  double timeOfWeekMs;
  double measurements[RTCM3_EPOCH_SATS][RTCM3_SLOTS];
  int measurementFlags[RTCM3_EPOCH_SATS];
  int satNumbers[RTCM3_EPOCH_SATS];
  int snrDigitsL1[RTCM3_EPOCH_SATS]; // 1..9, 0 when not sent
  int snrDigitsL2[RTCM3_EPOCH_SATS];
  // Lock-time indicators as sent for each entry. Kept per entry so that a
  // message of the other system cannot replace them.
  int lockIndicatorsL1[RTCM3_EPOCH_SATS];
  int lockIndicatorsL2[RTCM3_EPOCH_SATS];
};

// Parser state of one stream. Plain data: zero it before first use, then
// set the clock (currentWeek, currentSecond) from the current GPS time.
struct RTCM3ParseContext {
  unsigned char frameBuffer[RTCM3_BUFFER_SIZE];
  int bufferedBytes; // bytes held in frameBuffer
  int bytesNeeded;   // search again only once this many bytes are buffered
  int bytesToSkip;   // the frame delivered last, stepped over by the next search
  int currentWeek;   // parser clock, GPS time
  int currentSecond;
  obsepoch completedEpoch;
  gpsephemeris lastGpsEphemeris;
  glonassephemeris lastGlonassEphemeris;
  obsepoch openEpoch;
  int frameLength;         // payload length of the frame delivered last
  double arpX, arpY, arpZ; // antenna reference point, 0.1 mm units
  double arpHeight;        // 0.1 mm units, from 1006
  char antennaDescriptor[256];
  int messageType; // message number of the frame decoded last
  int typeSlot[RTCM3_TYPES];
  int typeFlag[RTCM3_TYPES];
  int typeSlot2[RTCM3_TYPES];
  int typeFlag2[RTCM3_TYPES];
  int typeCount;
  int tablesBuilt;
  int satellitesDropped;   // satellites an epoch had no room for, counted since the start
  unsigned framesAccepted; // verified frames, counted on (wrapping)
};

// CRC-24Q of size bytes, in the low 24 bits.
int CRC24(int size, const unsigned char* buf);
// One frame search: 1 when a verified frame starts at frameBuffer[0]
// (payload length in frameLength), 0 when none is complete yet.
int GetMessage(RTCM3ParseContext* handle);
// Searches and decodes the next frame. Returns RTCM3_EPOCH, RTCM3_EPOCH_MODULO
// or the message number; frames that yield nothing are passed over, so 0
// means that no complete frame is left in the buffer.
int RTCM3Parser(RTCM3ParseContext* handle);
// Decodes one payload of length bytes as RTCM3Parser does with a frame it
// found; nothing beyond payload + length is read.
int RTCM3DecodePayload(RTCM3ParseContext* handle, const unsigned char* payload, int length);
// Fills the observation-type tables (C1 C2 P1 P2 L1 L2 D1 D2 S1 S2).
void HandleHeader(RTCM3ParseContext* handle);

#endif
