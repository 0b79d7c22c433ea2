// How epochs cross from the stream threads: the inbox that wakes the main
// thread once per batch, and the bounded job thread beside the decoding.
#include <QtTest>

#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "vyrepochinbox.h"
#include "vyrjobthread.h"

namespace {
QList<t_obsInternal> epoch(int sat) {
  t_obsInternal o;
  o.satNum = sat;
  return {o};
}
} // namespace

class TestHandOver : public QObject {
  Q_OBJECT
 private slots:
  // Many threads add while the main thread is busy: one wake for all of them,
  // and the next wake only after the main thread took them.
  void inboxWakesOncePerBatch() {
    std::atomic<int> wakes{0};
    t_epochInbox inbox([&wakes] { ++wakes; });
    const int threads = 8, each = 200;
    std::vector<std::thread> adders;
    for (int t = 0; t < threads; ++t)
      adders.emplace_back([&inbox, t] {
        for (int i = 0; i < each; ++i)
          inbox.add(QByteArray::number(t), i == 0, epoch(t * 1000 + i));
      });
    for (std::thread& a : adders)
      a.join();
    QCOMPARE(int(wakes), 1);
    const std::vector<t_epochInbox::t_entry> taken = inbox.take();
    QCOMPARE(int(taken.size()), threads * each);
    // Each thread's epochs in the order it added them.
    QList<int> last(threads, -1);
    for (const t_epochInbox::t_entry& e : taken) {
      const int t = e.staID.toInt();
      const int i = e.records[0].satNum - t * 1000;
      QCOMPARE(i, last[t] + 1);
      QCOMPARE(e.firstObs, i == 0);
      last[t] = i;
    }
    QVERIFY(inbox.take().empty());
    inbox.add("A", false, epoch(1));
    inbox.add("A", false, epoch(2));
    QCOMPARE(int(wakes), 2);
  }

  // With a bound, the adder waits until the main thread takes; a stream that
  // is being stopped does not wait.
  void inboxBound() {
    t_epochInbox inbox([] {});
    inbox.setBound(2);
    inbox.add("A", false, epoch(1));
    inbox.add("A", false, epoch(2));
    std::atomic<bool> added{false};
    std::thread adder([&] {
      inbox.add("A", false, epoch(3));
      added = true;
    });
    QTest::qWait(100);
    QVERIFY(!added);
    QCOMPARE(int(inbox.take().size()), 2);
    QTRY_VERIFY(added);
    adder.join();
    QCOMPARE(int(inbox.take().size()), 1);

    inbox.add("A", false, epoch(1));
    inbox.add("A", false, epoch(2));
    QThread* stopping = QThread::create([&inbox] { inbox.add("A", false, epoch(3)); });
    stopping->start();
    stopping->requestInterruption();
    QVERIFY(stopping->wait(5000));
    delete stopping;
    QCOMPARE(int(inbox.take().size()), 3);
  }

  // Jobs run in order, in a thread other than the poster's, at most the
  // bound waiting; finish returns after the last one.
  void jobThreadOrderAndBound() {
    std::atomic<bool> release{false};
    std::vector<int> ran;
    std::thread::id ranIn;
    t_jobThread jobs(2);
    jobs.post([&] {
      ranIn = std::this_thread::get_id();
      while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ran.push_back(0);
    });
    // The first runs (held); two wait; the fourth post waits for room.
    std::atomic<int> posted{0};
    std::thread poster([&] {
      for (int i = 1; i <= 3; ++i) {
        jobs.post([&ran, i] { ran.push_back(i); });
        ++posted;
      }
    });
    QTRY_COMPARE(int(posted), 2);
    QTest::qWait(100);
    QCOMPARE(int(posted), 2);
    release = true;
    poster.join();
    jobs.finish();
    QCOMPARE(ran, (std::vector<int>{0, 1, 2, 3}));
    QVERIFY(ranIn != std::this_thread::get_id());
    jobs.post([&ran] { ran.push_back(9); }); // after finish: not run
    jobs.finish();
    QCOMPARE(ran.size(), size_t(4));
  }
};

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
