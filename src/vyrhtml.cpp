#include "vyrhtml.h"

vyrHtml::vyrHtml() : QTextBrowser() {
  connect(this, &QTextBrowser::anchorClicked, this, &vyrHtml::slotAnchorClicked);
}

vyrHtml::~vyrHtml() {}

void vyrHtml::slotAnchorClicked(const QUrl& url) {
  // Embedded resources are shown by the browser itself.
  if (!url.toString().startsWith(QLatin1Char(':')) && url.scheme() != QLatin1String("qrc"))
    setSource(url);
}
