// The help browser on the embedded manual, the about and the flow-chart dialogs.
#include <QtTest>
#include <QtWidgets>

#include "testenv.h"
#include "vyrapp.h"
#include "vyrhlpdlg.h"
#include "vyrhtml.h"
#include "vyrwindow.h"

namespace {
QUrl helpUrl() { return QUrl("qrc:/vyrhelp.html"); }
// Compares the whole button text and returns null when none matches. The tests use the result
// unchecked, so a renamed button shows up as a crash and not as a failed comparison.
QPushButton* button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text)
      return b;
  return nullptr;
}
// Collects top-level widgets of the given type that are visible. A dialog that is closed but not
// yet deleted is left out, so the counts mean what a user would see.
template <typename T> QList<T*> openDialogs() {
  QList<T*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (T* d = qobject_cast<T*>(w); d && d->isVisible())
      out << d;
  return out;
}
} // namespace

class TestHelpDlg : public QObject {
  Q_OBJECT

 private slots:
  // Runs after each test function. The dialogs are created without a parent and no test deletes
  // them, so they are closed here to let the next test count its own from zero.
  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w))
        w->close();
    QTest::qWait(1); // lets the closed dialogs delete themselves
    // Deletions requested with deleteLater can stay queued outside a running event loop, so they
    // are delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void resources() {
    QCOMPARE(QImage(":vyrflowchart.png").size(), QSize(720, 540));
    QCOMPARE(QImage(":ntrip-logo.png").size(), QSize(64, 64));
    QFile help(":vyrhelp.html");
    QVERIFY(help.open(QIODevice::ReadOnly));
    const QByteArray page = help.readAll();
    // The version is the build's, filled in as the pages are shown.
    vyrHtml shown;
    shown.setSource(QUrl(QStringLiteral("qrc:/vyrhelp.html")));
    QVERIFY(shown.toPlainText().contains("Telvane (VYR) Version 1.6.1"));
    shown.setSource(QUrl(QStringLiteral("qrc:/vyrabout.html")));
    QVERIFY(shown.toPlainText().contains("Version 1.6.1, 2024."));
    // Every in-page link has its anchor.
    const QRegularExpression href("href=\"#([A-Za-z0-9]+)\"");
    int links = 0;
    // The loop header counts the links while the body looks for each target: href="#annex" needs
    // name="annex" somewhere in the raw page.
    for (auto it = href.globalMatch(QString::fromUtf8(page)); it.hasNext(); ++links) {
      const QString name = it.next().captured(1);
      QVERIFY2(page.contains(("name=\"" + name + "\"").toUtf8()), qPrintable(name));
    }
    // Keeps the loop above from passing on no matches, for instance after the link markup has
    // changed.
    QVERIFY(links > 10);
    QVERIFY(!page.contains("http://") && !page.contains("https://"));
    QFile about(":vyrabout.html");
    QVERIFY(about.open(QIODevice::ReadOnly));
    QVERIFY(about.readAll().contains("NTRIP"));
  }

  // Two help windows, each with its own history: a link enables Backward,
  // going back enables Forward.
  void history() {
    vyrHlpDlg* one = new vyrHlpDlg(nullptr, helpUrl());
    vyrHlpDlg* two = new vyrHlpDlg(nullptr, helpUrl());
    QVERIFY(one->isVisible() && two->isVisible());
    QCOMPARE(one->windowTitle(), QString("Help Contents"));
    vyrHtml* browser = one->findChild<vyrHtml*>();
    QVERIFY(browser->toPlainText().contains("Purpose"));
    QPushButton* back = button(one, "Backward");
    QPushButton* forward = button(one, "Forward");
    QVERIFY(!back->isEnabled() && !forward->isEnabled());

    // A bare fragment is resolved against the current page, so this is a step within the manual
    // that still adds a history entry.
    browser->setSource(QUrl("#annex"));
    QVERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());
    QVERIFY(!button(two, "Backward")->isEnabled());
    back->click();
    QVERIFY(forward->isEnabled());
    QVERIFY(!back->isEnabled());
    forward->click();
    QCOMPARE(browser->source().fragment(), QString("annex"));
  }

  // A contents link scrolls within the same dialog.
  void inPageLink() {
    vyrHlpDlg* dlg = new vyrHlpDlg(nullptr, helpUrl());
    // The scroll range depends on the laid-out text, so the dialog has to be on screen before
    // scroll positions mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    vyrHtml* browser = dlg->findChild<vyrHtml*>();
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    // Emits the signal a mouse click would cause, which tests the connected handler without
    // needing the link's position.
    emit browser->anchorClicked(QUrl("#links"));
    QCOMPARE(browser->source().fragment(), QString("links"));
    QVERIFY(browser->verticalScrollBar()->value() > 0);
    QCOMPARE(openDialogs<vyrHlpDlg>().size(), 1);
  }

  void windowMenuOpensDialogs() {
    vyrWindow w;
    w.findChild<QAction*>("help")->trigger();
    w.findChild<QAction*>("help")->trigger();
    w.findChild<QAction*>("about")->trigger();
    w.findChild<QAction*>("flowchart")->trigger();
    QCOMPARE(openDialogs<vyrHlpDlg>().size(), 2);
    QCOMPARE(openDialogs<vyrAboutDlg>().size(), 1);
    QCOMPARE(openDialogs<vyrFlowchartDlg>().size(), 1);
    // Without a parent the dialogs do not depend on the window, and being non-modal they leave it
    // usable while open.
    for (QDialog* d : openDialogs<QDialog>())
      QVERIFY(!d->parentWidget() && !d->isModal());

    vyrAboutDlg* about = openDialogs<vyrAboutDlg>().first();
    QVERIFY(about->findChild<QTextBrowser*>()->toPlainText().contains("NTRIP"));
    bool title = false;
    for (QLabel* l : about->findChildren<QLabel*>())
      title = title || l->text() == "Telvane (VYR) Version 1.6.1";
    QVERIFY(title);

    vyrFlowchartDlg* chart = openDialogs<vyrFlowchartDlg>().first();
    QLabel* picture = chart->findChild<QLabel*>();
    QCOMPARE(picture->pixmap().size(), QSize(720, 540));
    button(chart, "Close")->click();
    QVERIFY(!chart->isVisible());
  }
};

int main(int argc, char** argv) {
  QTemporaryDir dir;
  // Comes before the application object so that nothing it reads or writes touches the user's own
  // settings.
  testenv::isolateSettings(dir);
  vyrApp app(argc, argv, true);
  // Closing the last dialog in cleanup would otherwise ask the application to quit while tests are
  // still to run.
  app.setQuitOnLastWindowClosed(false);
  TestHelpDlg test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_helpdlg.moc"
