#ifndef BOXANSWER_H
#define BOXANSWER_H

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

namespace testgui {

// What the answered box showed.
struct BoxAnswer {
  QString title;
  QString text;
  bool seen = false;
};

// Answers the next message box with button once it is open (polled from the
// event loop the box runs), recording its title and text.
std::shared_ptr<BoxAnswer> answerNextBox(QMessageBox::StandardButton button);

// Runs work once the next modal dialog of type T is open.
void whenModalOpen(const char* className, std::function<void(QWidget*)> work);

} // namespace testgui

#endif
