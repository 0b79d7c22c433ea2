#include "vyrhtml.h"

#include "vyrversion.h"

vyrHtml::vyrHtml() : QTextBrowser() {
  connect(this, &QTextBrowser::anchorClicked, this, &vyrHtml::slotAnchorClicked);
}

vyrHtml::~vyrHtml() {}

void vyrHtml::slotAnchorClicked(const QUrl& url) {
  // Embedded resources are shown by the browser itself.
  if (!url.toString().startsWith(QLatin1Char(':')) && url.scheme() != QLatin1String("qrc"))
    setSource(url);
}

QVariant vyrHtml::loadResource(int type, const QUrl& name) {
  QVariant resource = QTextBrowser::loadResource(type, name);
  if (type == QTextDocument::HtmlResource && resource.typeId() == QMetaType::QByteArray)
    resource = resource.toByteArray().replace("@VYR_VERSION@", VYR_VERSION);
  return resource;
}
