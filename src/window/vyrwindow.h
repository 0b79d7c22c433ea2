#ifndef VYRWINDOW_H
#define VYRWINDOW_H

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QVariant>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QTextBrowser;
class QTimer;
class QWidget;
class vyrCaster;
class t_assembly;
class vyrGetThread;

// The main window of window mode. Every option widget carries its settings key
// as object name; the mountpoint table is "mountPointsTable", the log pane
// "log", each action its slot's name without "slot".
class vyrWindow : public QMainWindow {
  Q_OBJECT
 public:
  vyrWindow();
  ~vyrWindow() override;

  // The synchronizer while retrieval runs, else null.
  vyrCaster* caster() const;

 public slots:
  void slotMountPointsRead(QList<vyrGetThread*> threads);

 private slots:
  void slotWindowMessage(QByteArray msg);
  void slotHelp();
  void slotAbout();
  void slotFlowchart();
  void slotFontSel();
  void slotSaveOptions();
  void slotWhatsThis();
  void slotAddMountPoints();
  void slotNewMountPoints(QStringList* mountPoints);
  void slotDeleteMountPoints();
  void slotSelectionChanged();
  void slotGetData();
  void slotStop();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateMenu();
  void AddToolbar();
  void createOptionWidgets();
  void createPages();
  void populateMountPointsTable();
  // storedPlace: the entry's index in the stored list, INT_MAX for added rows.
  void addMountPointRow(int row, const QString& entry, int storedPlace);
  int letterWidth() const { return ww; }
  // Sizes that depend on the letter width, measured again after a font change.
  void applyLetterWidth();
  // A window size that the available screen can hold, frame included.
  QSize fittedToScreen(const QSize& size) const;
  // The frame of the window manager, or a guess while there is none yet.
  QSize frameAllowance() const;
  // The minimum size of 80 by 65 letter widths as the screen allows; the
  // window within the screen, at that size when toMinimum.
  void fitToScreen(bool toMinimum);
  // An option widget's value in the form it is saved in.
  QVariant shownValue(const QString& key) const;
  void flushLog();
  void keepInfoDialog(QDialog* dialog);

  QAction* actHelp;
  QAction* actAbout;
  QAction* actFlowchart;
  QAction* actFontSel;
  QAction* actSaveOpt;
  QAction* actQuit;
  QAction* actAddMountPoints;
  QAction* actDeleteMountPoints;
  QAction* actGetData;
  QAction* actStop;
  QAction* actWhatsThis;

  // One widget per option key; each map holds the widgets of one kind.
  QMap<QString, QLineEdit*> lineEdits;
  QMap<QString, QSpinBox*> spinBoxes;
  QMap<QString, QCheckBox*> checkBoxes;
  QMap<QString, QComboBox*> comboBoxes;
  // What each option widget showed when loaded or last saved: a save writes
  // only the keys whose widget the user changed.
  QMap<QString, QVariant> shownValues;

  QList<QGridLayout*> pageGrids;
  // Help, about and flow-chart dialogs: they close with the window.
  QList<QPointer<QDialog>> infoDialogs;
  QTableWidget* mountPointsTable;
  QTextBrowser* log;
  // Log lines not yet in the pane: it takes them in batches.
  QStringList pendingLog;
  QTimer* logTimer;
  QElapsedTimer sinceLogFlush;
  bool logFollows = true;
  // The window is fitted to the screen again once its frame is known.
  bool fitPending = true;
  QWidget* canvas;
  // The running program, between Start and Stop.
  t_assembly* running;
  void stopRunning();
  int ww;
};

class vyrAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit vyrAboutDlg(QWidget* parent);
  ~vyrAboutDlg() override;
};

class vyrFlowchartDlg : public QDialog {
  Q_OBJECT
 public:
  explicit vyrFlowchartDlg(QWidget* parent);
  ~vyrFlowchartDlg() override;
};

#endif
