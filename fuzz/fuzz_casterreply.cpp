// libFuzzer target for the caster's reply as a stream reads it: the reply
// line behind an optional proxy header, its classification and its log form.
// The input is what a peer sends on a connection before it closes; it sends
// it twice, in one piece and in many, read as the stream reads its socket.
//  - both ways give the same reply;
//  - an accepted reply line is exactly "ICY 200 OK" with at most blanks and a
//    line end behind it; the kind is what the line says;
//  - the line is one line of the input, at most 4096 bytes;
//  - its log form is one printable line of valid UTF-8.

#include "fuzzsupport.h"
#include "vyrntriprequest.h"

using fuzz::require;
using ntrip::t_replyKind;

namespace {

ntrip::t_casterReply readFromPeer(const QByteArray& bytes, const QList<int>& pieces) {
  fuzz::PeerDevice peer(bytes, pieces);
  return ntrip::readCasterReply(peer, 5000);
}

QByteArray withoutTrailing(QByteArray line) {
  while (!line.isEmpty() && QByteArray("\r\n \t").contains(line.back()))
    line.chop(1);
  return line;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const ntrip::t_casterReply whole = readFromPeer(bytes, fuzz::onePiece(size));
  const ntrip::t_casterReply pieces = readFromPeer(bytes, fuzz::pieces(size, uint32_t(size), 7));
  require(whole.kind == pieces.kind && whole.line == pieces.line, "reply differs with the pieces");

  require(whole.kind != t_replyKind::timedOut, "a closed peer counts as a time-out");
  if (whole.kind == t_replyKind::closed)
    return 0;
  require(whole.line.size() <= 4096, "reply line beyond its bound");
  require(bytes.contains(whole.line), "reply line not from the input");
  require(whole.line.indexOf('\n') < 0 || whole.line.indexOf('\n') == whole.line.size() - 1,
          "more than one line");
  require(ntrip::classifyReplyLine(whole.line) == whole.kind, "kind is not what the line says");
  if (whole.kind == t_replyKind::accepted)
    require(withoutTrailing(whole.line) == "ICY 200 OK", "accepted more than ICY 200 OK");
  require(fuzz::printableUtf8(ntrip::loggedReplyLine(whole.line)), "log form not printable");
  return 0;
}
