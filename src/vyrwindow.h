#ifndef VYRWINDOW_H
#define VYRWINDOW_H

#include <QMainWindow>

class vyrWindow : public QMainWindow {
  Q_OBJECT
public:
  vyrWindow();
  ~vyrWindow() override;
};

#endif
