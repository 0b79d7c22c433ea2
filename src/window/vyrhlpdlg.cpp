#include "vyrhlpdlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "vyrhtml.h"

vyrHlpDlg::vyrHlpDlg(QWidget* parent, const QUrl& url) : QDialog(parent) {
  const int ww = QFontMetrics(font()).horizontalAdvance(QLatin1Char('w'));
  setWindowTitle(QStringLiteral("Help Contents"));

  browser = new vyrHtml();
  browser->setObjectName(QStringLiteral("browser"));
  browser->setReadOnly(true);
  browser->setSource(url);
  connect(browser, &QTextBrowser::backwardAvailable, this, &vyrHlpDlg::backwardAvailable);
  connect(browser, &QTextBrowser::forwardAvailable, this, &vyrHlpDlg::forwardAvailable);

  backButton = new QPushButton(QStringLiteral("Backward"));
  forwButton = new QPushButton(QStringLiteral("Forward"));
  closeButton = new QPushButton(QStringLiteral("Close"));
  for (QPushButton* b : {backButton, forwButton, closeButton})
    b->setMaximumWidth(10 * ww);
  backButton->setEnabled(false);
  forwButton->setEnabled(false);
  connect(backButton, &QPushButton::clicked, browser, &QTextBrowser::backward);
  connect(forwButton, &QPushButton::clicked, browser, &QTextBrowser::forward);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

  QHBoxLayout* buttons = new QHBoxLayout();
  buttons->addWidget(backButton);
  buttons->addWidget(forwButton);
  buttons->addWidget(closeButton);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addWidget(browser);
  layout->addLayout(buttons);

  // Parentless and non-modal: nobody else would free it.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(60 * ww, 60 * ww);
  show();
}

// The browser and the buttons are children of the dialog.
vyrHlpDlg::~vyrHlpDlg() {}

void vyrHlpDlg::backwardAvailable(bool available) { backButton->setEnabled(available); }

void vyrHlpDlg::forwardAvailable(bool available) { forwButton->setEnabled(available); }
