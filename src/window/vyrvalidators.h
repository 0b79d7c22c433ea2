#ifndef VYRVALIDATORS_H
#define VYRVALIDATORS_H

#include <QValidator>

// What the window's and the dialog's fields let the user type.

// A TCP port, 1 to 65535; emptyAllowed: an empty field (no port) is whole.
QValidator* newPortValidator(QObject* parent, bool emptyAllowed);

// A stream format that names a decoder ("RTCM_3.1", "RTIGS", "ZERO" ...);
// blanks become underscores, as in a mountpoint entry.
class t_formatValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

#endif
