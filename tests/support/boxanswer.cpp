/*
 * Lets a test act on a modal dialog while the code that opened it is blocked. A timer polls every
 * 20 ms for the active modal widget and hands it to a callback; the message box helper is one such
 * callback. Both calls return at once, so make them before opening the dialog.
 */
#include "boxanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace testgui {

// Only the pointer className is kept, so the text must outlive the polling; a string literal does.
void whenModalOpen(const char* className, std::function<void(QWidget*)> work) {
  QTimer* timer = new QTimer;
  timer->setInterval(20);
  // Gives up after 10 s, so a box that never opens leaves no timer behind.
  int* ticks = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, className, work]() {
    QWidget* modal = QApplication::activeModalWidget();
    const bool found = modal && modal->inherits(className);
    if (!found && ++*ticks < 500)
      return;
    // Stopped before work runs, since work may enter an event loop where another tick would find
    // the same dialog.
    timer->stop();
    timer->deleteLater();
    delete ticks;
    if (found)
      work(modal);
  });
  timer->start();
}

std::shared_ptr<BoxAnswer> answerNextBox(QMessageBox::StandardButton button) {
  auto answer = std::make_shared<BoxAnswer>();
  whenModalOpen("QMessageBox", [answer, button](QWidget* w) {
    QMessageBox* box = static_cast<QMessageBox*>(w);
    answer->title = box->windowTitle();
    answer->text = box->text();
    answer->seen = true;
    // The box must have this button. Title and text are saved first, as the click may close the
    // box.
    box->button(button)->click();
  });
  return answer;
}

} // namespace testgui
