#ifndef VYRHTML_H
#define VYRHTML_H

#include <QTextBrowser>
#include <QUrl>

// The browser of the help and about pages: the embedded pages carry the
// program's version as "@VYR_VERSION@", filled in here from the build.
class vyrHtml : public QTextBrowser {
  Q_OBJECT
 public:
  vyrHtml();
  ~vyrHtml() override;

 public slots:
  void slotAnchorClicked(const QUrl& url);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

#endif
