// Writes the built seeds of one fuzz target into a directory.
//
// Usage: fuzz_seeds TARGET DIRECTORY

#include <QByteArray>
#include <QList>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "fuzzseeds.h"
#include "rtcm2encoder.h"
#include "rtcm2fixtures.h"
#include "rtigsbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

// Puts the control byte in front, which the target reads as data[0] and strips before it decodes
// the rest. Targets without such a byte must get their seeds unprefixed, or the byte would count
// as stream data.
Bytes prefixed(uint8_t first, const Bytes& rest) {
  Bytes out{first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The decoder target: raw streams (with and without the scan) and payload
// sequences as observation or correction messages.
void rtcm3DecoderSeeds(const t_seedSink& seed) {
  // The shared RTCM 3 seeds are sorted by the start of their name, since rfind with position 0
  // matches only there. A seed with neither prefix is dropped.
  rtcm3Seeds([&](const std::string& name, const Bytes& b) {
    if (name.rfind("frames-", 0) == 0) {
      // 0x00 selects raw stream bytes; 0x04 sets bit 2 as well, which turns the stream scan on.
      seed(name, prefixed(0x00, b));
      seed(name + "-scan", prefixed(0x04, b));
    } else if (name.rfind("payloads-", 0) == 0) {
      // The same payloads go out twice. 0x01 frames them as observation messages; 0x0A is binary
      // 1010, so the low two bits give 2 for correction messages and bit 3 turns latency
      // statistics on.
      seed(name + "-obs", prefixed(0x01, b));
      seed(name + "-corr", prefixed(0x0A, b));
    }
  });
}

// One message in the target's word form: type, word count, data bytes.
void putMessage(Bytes& out, int type, const rtcm2enc::Bits& bits) {
  // Must mirror asWords() in the RTCM 2 target, which keeps 6 bits of the type and 5 of the count
  // and takes three bytes per word, high byte first. A message of more than 31 words would be cut
  // short there and its remaining bytes read as further messages.
  const std::vector<quint32> words = bits.words();
  out.push_back(uint8_t(type));
  out.push_back(uint8_t(words.size()));
  for (quint32 w : words) {
    out.push_back(uint8_t(w >> 16));
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
  }
}

void rtcm2Seeds(const t_seedSink& seed) {
  using rtcm2fix::CorrBlock;
  using rtcm2fix::ObsBlock;
  QList<ObsBlock> phase, range;
  for (int sat : {3, 5, 17, 32}) {
    // The value differs per satellite, for example -768000 for satellite 3. The remainder keeps
    // the last field within 0 to 30, so satellite 32 gets 1.
    phase.append({sat, false, false, -256 * 1000 * sat, sat % 31});
    // 20000000 in steps of 0.02 is 1000000000; adding the satellite number gives 1000000003 for
    // satellite 3.
    range.append({sat, false, false, qint64(20000000.0 / 0.02) + sat, 0});
  }
  QList<ObsBlock> glo = {{4, true, false, 1000, 1}};
  rtcm2enc::Bits t23;
  // The 6 is the length of the text below. These fields fill 8 bits, so with six characters the
  // message has 56 bits, not a multiple of 24, and is padded before use.
  t23.put(0, 2).put(0, 1).put(6, 5);
  // Iterating over a QByteArray leaves out the terminating zero, which a plain string literal
  // would add as a seventh character.
  for (char c : QByteArray("ANT123"))
    t23.put(c, 8);
  rtcm2enc::Bits t24;
  // Coordinates are scaled by 10000 and rounded, so 2.25 becomes 22500. With the next line the
  // widths add up to 144 bits, exactly six words, so no padding is needed.
  t24.put(std::llround(-1000.5 * 1e4), 38).put(0, 2).put(std::llround(2.25 * 1e4), 38).put(0, 2);
  t24.put(std::llround(-3.0 * 1e4), 38).put(0, 1).put(1, 1).put(20000, 18).put(0, 6);
  const std::map<std::string, std::vector<std::pair<int, rtcm2enc::Bits>>> sets = {
      {"epoch",
       {{18, rtcm2fix::obsMessage(18, false, 0, phase)},
        {18, rtcm2fix::obsMessage(18, true, 0, phase)},
        {19, rtcm2fix::obsMessage(19, false, 0, range)},
        {19, rtcm2fix::obsMessage(19, true, 0, range)},
        {18, rtcm2fix::obsMessage(18, false, 0, glo)}}},
      {"corrections",
       {{3, rtcm2fix::message3(4027894.0, 307045.0, 4919474.0)},
        {20, rtcm2fix::corrMessage(20, false, 0, {{5, false, true, false, 5, 512, 9}})},
        {20, rtcm2fix::corrMessage(20, true, 0, {{5, false, true, false, 5, -256, 10}})},
        {21, rtcm2fix::corrMessage(21, false, 0, {{5, false, true, false, 5, 1234, 0}})},
        {21, rtcm2fix::corrMessage(21, true, 0, {{5, false, false, true, 5, 0, 0}})}}},
      {"station",
       {{22, rtcm2enc::Bits().put(128 - 256, 8).put(64, 8).put(0, 8)},
        {3, rtcm2fix::message3(4027894.0, 307045.0, 4919474.0)},
        {23, t23.pad()},
        {24, t24}}},
  };
  for (const auto& set : sets) {
    Bytes words;
    rtcm2enc::Stream s = rtcm2enc::startedStream();
    int seq = 0;
    for (const auto& m : set.second) {
      putMessage(words, m.first, m.second);
      // Same arguments as in the target's asWords(), so the stream seed carries the messages with
      // the same numbering as the word seed. The time argument advances by 600 and wraps at 6000,
      // the sequence number wraps at 8.
      s.packet(m.first, 0, (seq * 600) % 6000, seq % 8, m.second);
      ++seq;
    }
    // Bit 0 selects word form, bit 1 loads ephemerides first, so each set covers all four
    // combinations.
    seed(set.first + "-words", prefixed(0x01, words));
    seed(set.first + "-words-eph", prefixed(0x03, words));
    seed(set.first + "-stream", prefixed(0x00, bytesOf(s.bytes)));
    seed(set.first + "-stream-eph", prefixed(0x02, bytesOf(s.bytes)));
  }
}

void rtigsSeeds(const t_seedSink& seed) {
  std::vector<rtigsbuild::ObsSat> sats(3);
  for (int i = 0; i < 3; ++i) {
    sats[i].prn = 3 + 7 * i;
    // The value exceeds 32 bits, hence the 64-bit literal.
    sats[i].caMm = 21000000000ull + 1000u * i;
    sats[i].caSnr = 40 + i;
    sats[i].p2Mm = 1234u * (i + 1);
    sats[i].p2Phase = 20000u + i;
    sats[i].p1Mm = 345u * (i + 1);
    sats[i].p1Phase = 10000u + i;
  }
  // Week and second of week as one count of seconds, 944003220, which still fits 32 bits.
  const uint32_t gpsTime = 1560u * 604800u + 515220u;
  const gpsephemeris e = rtigsbuild::sampleEphemeris(5, 1562, 518400);
  Bytes all;
  const Bytes obs = rtigsbuild::obsRecord(12, gpsTime, sats);
  const Bytes eph = rtigsbuild::ephRecord(12, e);
  seed("obs", obs);
  seed("eph", eph);
  // Two bytes ahead of the first record, so that the record search has something to pass over.
  rtigsbuild::append(all, {0x01, 0x02});
  rtigsbuild::append(all, obs);
  rtigsbuild::append(all, eph);
  rtigsbuild::append(all, rtigsbuild::obsRecord(12, gpsTime + 1, sats, 12));
  seed("records", all);
}

// Files are numbered by position, so inserting a text in the middle renames the later ones. Texts
// may hold zero bytes, but then need an explicit length, like the 18 in the caster replies.
void textSeeds(const t_seedSink& seed, const std::vector<std::string>& texts) {
  int i = 0;
  for (const std::string& t : texts)
    seed("text-" + std::to_string(i++), Bytes(t.begin(), t.end()));
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string target = argv[1];
  const std::string dir = argv[2];
  // Binary mode keeps line ends and zero bytes as built. The directory must exist already, because
  // opening a file does not create it; a file of the same name is overwritten.
  const t_seedSink seed = [&dir](const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  if (target == "rtcm3")
    rtcm3Seeds(seed);
  else if (target == "rtcm3decoder")
    rtcm3DecoderSeeds(seed);
  else if (target == "rtcm2")
    rtcm2Seeds(seed);
  else if (target == "rtigs")
    rtigsSeeds(seed);
  else if (target == "casterreply")
    textSeeds(seed,
              {"ICY 200 OK\r\n", "ICY 200 OK \t\r\n", std::string("ICY 200 OK\x1b[31m\0\r\n", 18),
               "HTTP/1.0 401 Unauthorized\r\n\r\n",
               "HTTP/1.1 200 OK\r\nVia: proxy\r\n\r\nICY 200 OK\r\n",
               "HTTP/1.0 200 OK\r\nVia: proxy\r\n",
               "SOURCETABLE 200 OK\r\nSTR;MNT0;\r\nENDSOURCETABLE\r\n",
               "\x1b]0;title\x07"
               "ERROR - Bad Mountpoint\r\n",
               "IC"});
  else if (target == "sourcetable")
    textSeeds(seed, {"SOURCETABLE 200 OK\r\nServer: x\r\n\r\n"
                     "NET;NET0;op;B;N;http://web;http://info/;http://reg/;\r\n"
                     "STR;MNT0;MNT0;RTCM 3;1004(1);2;GPS;NET0;DEU;50;8;0;0;sw;none;B;N;500;\r\n"
                     "ENDSOURCETABLE\r\n",
                     "HTTP/1.1 200 OK\r\nVia: proxy\r\n\r\nSOURCETABLE 200 OK\r\nENDSOURCETABLE",
                     "ERROR - Bad Password\r\n", "SOURCETABLE 200 OK\r\nSTR;A;B\r\n",
                     "SOURCETABLE 200 OK\r\n" + std::string(400, 'x') + "\r\nENDSOURCETABLE\r\n"});
  else if (target == "mountpoint")
    textSeeds(seed, {"//user:pass@caster.example:2101/MNT0 RTCM_3 50.09 8.66 yes",
                     "//u%40x:p%3Aw@127.0.0.1/ABCD1 RTCM_2.3 -33.9 351.6 no",
                     "//:secret@h:80/../x/y RTIGS 0 0 yes", "//h/MNT0%0D%0AX:%201 ZERO 1 2 yes",
                     "//h/.hidden ZERO a b no", "//h/ J 0 0 yes", "only three fields"});
  else if (target == "expandenv")
    textSeeds(seed, {"${HOME}/rinex", "${A}/x/${B}", "${LOOP}/${UNSET}/z", "$HOME/${}/x",
                     "${A}${B}${EMPTY}", "${${A}}", "/plain/path", "${A"});
  else {
    std::fprintf(stderr, "no seeds for %s\n", target.c_str());
    return 2;
  }
  return 0;
}
