#ifndef VYRHLPDLG_H
#define VYRHLPDLG_H

#include <QDialog>
#include <QUrl>

class QPushButton;
class vyrHtml;

// The help browser: the embedded manual with its own history.
class vyrHlpDlg : public QDialog {
  Q_OBJECT
 public:
  vyrHlpDlg(QWidget* parent, const QUrl& url);
  ~vyrHlpDlg() override;

 public slots:
  void backwardAvailable(bool available);
  void forwardAvailable(bool available);

 private:
  vyrHtml* browser;
  QPushButton* backButton;
  QPushButton* forwButton;
  QPushButton* closeButton;
};

#endif
