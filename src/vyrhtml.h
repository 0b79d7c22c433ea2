#ifndef VYRHTML_H
#define VYRHTML_H

#include <QTextBrowser>
#include <QUrl>

// The browser of the help dialog.
class vyrHtml : public QTextBrowser {
  Q_OBJECT
 public:
  vyrHtml();
  ~vyrHtml() override;

 public slots:
  void slotAnchorClicked(const QUrl& url);
};

#endif
