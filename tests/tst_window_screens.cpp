// The main window on a small screen (1024 x 600), in the default font and in
// a 14 pt one, chosen at start or in the running window: the whole window,
// its tool bar and every column of the mountpoint table stay reachable.
#include <QtTest>
#include <QtWidgets>

#include "boxanswer.h"
#include "testenv.h"
#include "vyrapp.h"
#include "vyrtableitem.h"
#include "vyrwindow.h"

namespace {
QString text(const QRect& r) {
  return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
} // namespace

class TestWindowScreens : public QObject {
  Q_OBJECT
  QFont startFont;
  QSize sizeAtStart14pt;

 private slots:
  void initTestCase() {
    startFont = QApplication::font();
    QSettings s;
    s.setValue("mountPoints",
               QStringList{"//u:p@caster.example:2101/FFMJ1 RTCM_3.1 50.09 8.66 no",
                           "//u:p@a-long-caster-name.example.org:2101/VRS_FRANKFURT_NORTH "
                           "RTCM_3.1 48.00 11.00 yes"});
  }
  void cleanup() {
    QFont restored(startFont.family());
    restored.setPointSizeF(startFont.pointSizeF());
    QApplication::setFont(restored);
  }

  void reachable_data() {
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("chosenInWindow");
    QTest::newRow("default font") << 0 << false;
    QTest::newRow("14 pt at start") << 14 << false;
    QTest::newRow("14 pt chosen") << 14 << true;
  }
  void reachable() {
    QFETCH(int, pointSize);
    QFETCH(bool, chosenInWindow);
    QFont large = startFont;
    large.setPointSize(pointSize);
    if (pointSize > 0 && !chosenInWindow)
      QApplication::setFont(large);
    vyrWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (chosenInWindow) {
      testgui::whenModalOpen("QFontDialog", [large](QWidget* dialog) {
        static_cast<QFontDialog*>(dialog)->setCurrentFont(large);
        static_cast<QFontDialog*>(dialog)->accept();
      });
      w.findChild<QAction*>("fontSel")->trigger();
      QCOMPARE(QApplication::font().pointSize(), 14);
    }
    const QRect screen = w.screen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1024, 600));
    QTRY_VERIFY2(screen.contains(w.frameGeometry()), qPrintable(text(w.frameGeometry())));

    // The tool bar, each of its actions shown in it, not behind an
    // extension button.
    QToolBar* bar = w.findChild<QToolBar*>();
    QVERIFY2(screen.contains(onScreen(bar)), qPrintable(text(onScreen(bar))));
    for (const char* name : {"addMountPoints", "deleteMountPoints", "getData", "stop"}) {
      QWidget* button = bar->widgetForAction(w.findChild<QAction*>(name));
      QVERIFY2(button && button->isVisible(), name);
      QVERIFY2(onScreen(bar).contains(onScreen(button)), name);
    }

    // Every column can be scrolled into view, by a scroll bar the user sees,
    // and is then wholly in it.
    QTableWidget* t = w.findChild<QTableWidget*>("mountPointsTable");
    int columnsWidth = 0;
    for (int c = 0; c < t->columnCount(); ++c)
      columnsWidth += t->isColumnHidden(c) ? 0 : t->columnWidth(c);
    QTRY_COMPARE(t->horizontalScrollBar()->isVisible(), columnsWidth > t->viewport()->width());
    QVERIFY(t->height() >= 3 * t->verticalHeader()->defaultSectionSize());
    const int minBytes = t->fontMetrics().horizontalAdvance("2.34568 Mb");
    for (int c = 0; c < t->columnCount(); ++c) {
      if (t->isColumnHidden(c))
        continue;
      t->scrollTo(t->model()->index(0, c));
      QCoreApplication::processEvents();
      const int left = t->columnViewportPosition(c);
      const int width = t->columnWidth(c);
      QVERIFY2(left >= 0 && left + qMin(width, t->viewport()->width()) <= t->viewport()->width(),
               qPrintable(QString("column %1 at %2, %3 wide, view %4")
                              .arg(c)
                              .arg(left)
                              .arg(width)
                              .arg(t->viewport()->width())));
      if (c == t->columnCount() - 1)
        QVERIFY2(width >= minBytes, qPrintable(QString::number(width)));
    }
    // The options above the table are not cut either.
    QTabWidget* tabs = w.findChild<QTabWidget*>();
    QVERIFY(tabs->height() >= tabs->minimumSizeHint().height());
    QVERIFY(tabs->width() >= tabs->minimumSizeHint().width());

    // A font chosen in the window gives the size that it gives at start.
    if (pointSize > 0 && !chosenInWindow)
      sizeAtStart14pt = w.size();
    if (chosenInWindow)
      QCOMPARE(w.size(), sizeAtStart14pt);
    auto answer = testgui::answerNextBox(QMessageBox::No);
    w.close();
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  testenv::isolateSettings(dir);
  if (!testenv::useOffscreenScreen(dir, 1024, 600))
    return 1;
  vyrApp app(argc, argv, true);
  app.setQuitOnLastWindowClosed(false);
  TestWindowScreens test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window_screens.moc"
