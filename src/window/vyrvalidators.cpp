#include "vyrvalidators.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "vyrdecoderchoice.h"

QValidator* newPortValidator(QObject* parent, bool emptyAllowed) {
  const QString port = QStringLiteral(
      "[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5]");
  return new QRegularExpressionValidator(
      QRegularExpression(emptyAllowed ? "(" + port + ")?" : port), parent);
}

QValidator::State t_formatValidator::validate(QString& input, int&) const {
  if (input.contains(QLatin1Char(' ')))
    return Intermediate;
  return namesDecoder(input.toLatin1()) ? Acceptable : Intermediate;
}

void t_formatValidator::fixup(QString& input) const {
  input = input.trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
}
