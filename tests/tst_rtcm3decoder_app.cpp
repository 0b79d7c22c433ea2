// The RTCM 3 decoder hands its ephemerides to the application object, which
// takes them over; without one it keeps them to itself.
#include <QtTest>

#include <memory>

#include "RTCM3/RTCM3Decoder.h"
#include "testenv.h"
#include "vyrapp.h"

class TestRtcm3DecoderApp : public QObject {
  Q_OBJECT
 private slots:
  void connectedToTheApplication() {
    vyrApp* app = qobject_cast<vyrApp*>(qApp);
    QVERIFY(app);
    RTCM3Decoder decoder(QStringLiteral("ABCD0"));
    // disconnect finds exactly the connections the constructor made.
    QVERIFY(QObject::disconnect(&decoder, &RTCM3Decoder::newGPSEph, app, &vyrApp::slotNewGPSEph));
    QVERIFY(QObject::disconnect(&decoder, &RTCM3Decoder::newGlonassEph, app,
                                &vyrApp::slotNewGlonassEph));
    QVERIFY(!QObject::disconnect(&decoder, &RTCM3Decoder::newGPSEph, app, &vyrApp::slotNewGPSEph));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  testenv::isolateSettings(dir);
  vyrApp app(argc, argv, false);
  TestRtcm3DecoderApp t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_rtcm3decoder_app.moc"
