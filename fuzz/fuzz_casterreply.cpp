// libFuzzer target for the caster's reply as a stream reads it: the reply
// line behind an optional proxy header, its classification and its log form.
// The input is what an in-process peer sends on a connected socket before it
// closes; it sends it twice, in one write and in many.
//  - both ways give the same reply;
//  - an accepted reply line is exactly "ICY 200 OK" with at most blanks and a
//    line end behind it; the kind is what the line says;
//  - the line is one line of the input, at most 4096 bytes;
//  - its log form is one printable line of valid UTF-8.

#include <QTcpSocket>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "fuzzsupport.h"
#include "vyrntriprequest.h"

using fuzz::require;
using ntrip::t_replyKind;

namespace {

ntrip::t_casterReply readFromPeer(const QByteArray& bytes, const QList<int>& pieces) {
  int sv[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0, "socketpair");
  std::thread peer([&] {
    int at = 0;
    for (int n : pieces) {
      for (int done = 0; done < n;) {
        const ssize_t w = ::write(sv[1], bytes.constData() + at + done, size_t(n - done));
        if (w <= 0)
          break;
        done += int(w);
      }
      at += n;
      std::this_thread::yield();
    }
    ::shutdown(sv[1], SHUT_WR);
  });
  ntrip::t_casterReply reply;
  {
    QTcpSocket socket;
    require(socket.setSocketDescriptor(sv[0]), "socket");
    reply = ntrip::readCasterReply(socket, 5000);
  }
  peer.join();
  ::close(sv[1]);
  return reply;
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
