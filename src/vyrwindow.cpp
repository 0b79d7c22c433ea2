#include "vyrwindow.h"

vyrWindow::vyrWindow() { setWindowTitle(tr("Telvane (VYR) Version 1.6.1")); }

vyrWindow::~vyrWindow() {}
