#ifndef FUZZSEEDS_H
#define FUZZSEEDS_H

// Seeds of the fuzz targets, built with the test-side encoders.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using t_seedSink = std::function<void(const std::string& name, const std::vector<uint8_t>& bytes)>;

// Every RTCM 3 message the parser reads: framed streams, payload sequences
// (two length bytes, then the payload) and bare payloads.
void rtcm3Seeds(const t_seedSink& seed);

#endif
