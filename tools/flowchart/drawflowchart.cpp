// Draws res/vyrflowchart.png (720 x 540). Build and run by hand:
//   g++ -std=c++17 -fPIC drawflowchart.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw
//   QT_QPA_PLATFORM=offscreen ./draw ../../res/vyrflowchart.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
// box() and arrow() draw through this pointer and don't check it for null, so main() has to set it
// to its painter before calling either.
QPainter* p = nullptr;

// Leaves its black pen and the fill brush set on the painter, so code that draws directly
// afterwards must choose its own. The text comes last because the filled rectangle would cover it.
void box(const QRectF& r, const QString& text, const QColor& fill) {
  p->setPen(QPen(Qt::black, 1.5));
  p->setBrush(fill);
  p->drawRoundedRect(r, 6, 6);
  p->drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// An arrow from a to b; with socketEnd 1 the listening server at a is a
// filled circle and the client at b an open one.
// A label above a horizontal arrow is centred on it (labelAbove), else it
// stands right of the arrow's middle.
void arrow(QPointF a, QPointF b, const QString& label = QString(), int socketEnd = 0,
           bool labelAbove = false) {
  p->setPen(QPen(Qt::black, 1.5));
  p->drawLine(a, b);
  // Image y grows downwards, so an arrow pointing straight down has angle pi/2. The head's two
  // back corners lie 10 pixels from the tip, turned 0.4 radians either way: for (275,90) to
  // (275,130) they fall near (271,121) and (279,121).
  const double ang = qAtan2(b.y() - a.y(), b.x() - a.x());
  QPolygonF head;
  head << b << b - QPointF(10 * qCos(ang - 0.4), 10 * qSin(ang - 0.4))
       << b - QPointF(10 * qCos(ang + 0.4), 10 * qSin(ang + 0.4));
  p->setBrush(Qt::black);
  p->drawPolygon(head);
  if (socketEnd == 1) { // server at a, client at b
    p->setBrush(Qt::black);
    p->drawEllipse(a, 4, 4);
    p->setBrush(Qt::white);
    // Set back 12 pixels from the tip so that the head stays visible; an arrow ending at x = 510
    // gets its circle at x = 498. Drawn after the line, the white fill hides the stretch beneath
    // it.
    p->drawEllipse(b - QPointF(12 * qCos(ang), 12 * qSin(ang)), 4, 4);
  }
  if (!label.isEmpty()) {
    QFont f = p->font();
    f.setPointSize(8);
    // Keeps the 8-point font local to the label; without the restore below, later boxes would be
    // lettered in it too.
    p->save();
    p->setFont(f);
    const QPointF m = (a + b) / 2;
    // The rectangle above the arrow is b.x - a.x wide, so a must lie left of b: from 350 to 510 at
    // y = 236 it is 160 wide and covers y 220 to 234.
    if (labelAbove)
      p->drawText(QRectF(a.x(), a.y() - 16, b.x() - a.x(), 14), Qt::AlignCenter, label);
    else
      p->drawText(QRectF(m.x() + 4, m.y() - 16, 170, 32), Qt::AlignLeft, label);
    p->restore();
  }
}
} // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QImage img(720, 540, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so the background must be filled before painting.
  img.fill(Qt::white);
  QPainter painter(&img);
  painter.setRenderHint(QPainter::Antialiasing);
  p = &painter;
  QFont font("DejaVu Sans", 9);
  painter.setFont(font);

  QFont title = font;
  title.setPointSize(14);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(QRectF(0, 8, 720, 28), Qt::AlignCenter, "Telvane (VYR): flow of data");
  painter.setFont(font);

  const QColor src(0xdd, 0xee, 0xff), cas(0xff, 0xee, 0xcc), prog(0xdd, 0xff, 0xdd),
      out(0xf4, 0xf4, 0xf4), eng(0xff, 0xdd, 0xdd);

  // Box edges and arrow ends are separate literals. These boxes end at y = 50 + 40 = 90, where the
  // arrows to the caster start, so moving a box means changing its arrows as well.
  box(QRectF(20, 50, 150, 40), "Reference stations", src);
  box(QRectF(200, 50, 150, 40), "Reference stations", src);
  box(QRectF(380, 50, 150, 40), "Correction providers", src);
  box(QRectF(200, 130, 150, 40), "NTRIP caster", cas);
  arrow(QPointF(95, 90), QPointF(230, 130));
  arrow(QPointF(275, 90), QPointF(275, 130));
  arrow(QPointF(455, 90), QPointF(325, 130));

  box(QRectF(20, 130, 130, 40), "Proxy (optional)", out);
  box(QRectF(200, 220, 150, 76), "VYR\nNTRIP client, decoders", prog);
  arrow(QPointF(275, 170), QPointF(275, 220), "observations, ephemerides,\nephemeris corrections",
        1);
  // Drawn directly because arrow() would reset the pen to solid black and add a head. The next
  // box() call sets its own pen, which ends the dashes.
  p->setPen(QPen(Qt::gray, 1, Qt::DashLine));
  p->drawLine(QPointF(150, 150), QPointF(200, 150));
  p->drawLine(QPointF(130, 170), QPointF(210, 220));

  box(QRectF(20, 230, 140, 56), "RINEX header\nskeleton files", out);
  arrow(QPointF(160, 258), QPointF(200, 258));

  box(QRectF(20, 340, 130, 50), "RINEX\nobservation files", out);
  box(QRectF(165, 340, 130, 50), "RINEX\nephemeris files", out);
  box(QRectF(310, 340, 130, 50), "Ephemeris\ncorrection files", out);
  arrow(QPointF(240, 296), QPointF(85, 340));
  arrow(QPointF(260, 296), QPointF(230, 340));
  arrow(QPointF(290, 296), QPointF(375, 340));

  box(QRectF(510, 215, 190, 90), "Real-time engine\nprecise point positioning", eng);
  // The three arrows are 24 pixels apart, enough for a 14-pixel label above each, and all leave
  // within the box's height, y 220 to 296.
  arrow(QPointF(350, 236), QPointF(510, 236), "synchronized observations", 1, true);
  arrow(QPointF(350, 260), QPointF(510, 260), "RINEX ephemerides", 1, true);
  arrow(QPointF(350, 284), QPointF(510, 284), "corrections", 1, true);
  box(QRectF(545, 350, 120, 34), "Coordinates", out);
  arrow(QPointF(605, 305), QPointF(605, 350));

  // Legend.
  painter.setPen(QPen(Qt::black, 1));
  // Clears the fill left by the last arrow head, which would otherwise paint the legend frame
  // black.
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(20, 430, 250, 60));
  painter.setBrush(Qt::black);
  painter.drawEllipse(QPointF(36, 448), 4, 4);
  painter.drawText(QPointF(48, 452), "server socket (listening on a port)");
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(36, 472), 4, 4);
  painter.drawText(QPointF(48, 476), "client socket");

  QFont small = font;
  small.setPointSize(8);
  painter.setFont(small);
  painter.drawText(QRectF(0, 510, 720, 20), Qt::AlignCenter, "Telvane (VYR) Version 1.6.1, 2024");
  // Painting has to end before the image is written; p must not be used from here on.
  painter.end();
  // QImage picks the format from the file suffix. A failed write gives exit status 1.
  return img.save(argc > 1 ? argv[1] : "vyrflowchart.png") ? 0 : 1;
}
