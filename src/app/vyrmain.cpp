#include <QDate>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QSocketNotifier>
#include <QStringList>
#include <QTime>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "vyrapp.h"
#include "vyrassembly.h"
#include "vyrcaster.h"
#include "vyrconstants.h"
#include "vyrsettings.h"
#include "vyrutils.h"
#include "vyrwindow.h"

namespace {
// The first stop signal received; 0 while none came. Lock-free, so the
// handler may use it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs it");
// Written by the handler to wake the event loop; both ends close on exec.
int signalPipe[2] = {-1, -1};

const char* const usageText = "Usage: vyr --file <fileName>\n"
                              "           --format <RTIGS | RTCM_2 | RTCM_3>\n"
                              "           --date YYYY-MM-DD  --time HH:MM:SS\n"
                              "           (the GPS date and time of the recording's start; any\n"
                              "           time within a few days before its first epoch works)\n";

// Window mode needs a display, unless the platform named draws without one
// (offscreen, minimal, a frame buffer): the toolkit would abort without it.
bool displayMissing() {
  const bool noX11 = qEnvironmentVariableIsEmpty("DISPLAY");
  const bool noWayland = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  if (platforms.isEmpty())
    return noX11 && noWayland;
  // "wayland;xcb": the toolkit tries each in turn.
  for (const QByteArray& platform : platforms.split(';')) {
    if (platform.startsWith("xcb") ? !noX11 : platform.startsWith("wayland") ? !noWayland : true)
      return false;
  }
  return true;
}
QtMessageHandler defaultMessageHandler = nullptr;

// Without a display the platform set-up complains about a runtime directory
// it never uses; the no-window modes keep standard error for their own lines.
void quietPlatformSetup(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  defaultMessageHandler(type, context, msg);
}

void sayNoDisplay(const char* why) {
  std::fprintf(stderr,
               "vyr: no display to open the window on (%s); \"vyr -nw\" runs without a window\n",
               why);
}

// A display that is named but cannot be reached (a DISPLAY left from a closed
// session, a compositor gone) only shows when the toolkit gives up, by
// aborting: said as for no display, with the toolkit's own lines held back.
struct t_heldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
QList<t_heldMessage>* heldPlatformMessages = nullptr;

void holdPlatformSetup(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (type == QtFatalMsg) {
    sayNoDisplay("the display named cannot be opened");
    std::_Exit(1);
  }
  heldPlatformMessages->append({type, QByteArray(context.category), msg});
}

// Hands on what the platform set-up said, once the window can open.
void releasePlatformMessages() {
  qInstallMessageHandler(defaultMessageHandler);
  for (const t_heldMessage& m : std::as_const(*heldPlatformMessages)) {
    const QMessageLogContext context(nullptr, 0, nullptr,
                                     m.category.isEmpty() ? nullptr : m.category.constData());
    defaultMessageHandler(m.type, context, m.text);
  }
  delete heldPlatformMessages;
  heldPlatformMessages = nullptr;
}
} // namespace

// Only records the signal and wakes the event loop, which takes the orderly
// way out. A second signal while stopping ends the program at once, as the
// signal itself would have.
extern "C" void catch_signal(int sig) {
  const int savedErrno = errno;
  int none = 0;
  if (stopSignal.compare_exchange_strong(none, sig)) {
    const char wake = 0;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &wake, 1);
  } else {
    struct sigaction dflt = {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    sigaction(sig, &dflt, nullptr);
    // Delivered once the handler returns.
    raise(sig);
  }
  errno = savedErrno;
}

namespace {
const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

QByteArray stopSignalName(int sig) {
  switch (sig) {
  case SIGINT:
    return "Ctrl-C";
  case SIGTERM:
    return "SIGTERM";
  default:
    return "SIGHUP";
  }
}

// Ctrl-C, a service manager's stop (SIGTERM) and a closed terminal (SIGHUP)
// all end the no-window modes the same orderly way.
bool installStopHandlers() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction action = {};
  action.sa_handler = catch_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : stopSignals)
    sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (int sig : stopSignals)
    sigaction(sig, &action, nullptr);
  return true;
}

// Each stream holds a socket and a RINEX file: the soft limit on descriptors
// (often 1024) is raised to the hard one, all that this process may have.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Live streams run a thread each, and the C library gives threads memory
// arenas of their own (up to eight per core). What a stream thread frees at a
// change of its RINEX file lies among the observations that the main thread
// frees later: the free pieces of one arena serve no other thread, and every
// arena grew by pages at file changes, long after the start. In one arena the
// pieces serve all threads; the streams allocate too little to wait on each
// other. A recorded file keeps the default: its decoding and writing threads
// allocate at full speed side by side.
void shareOneArena() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}
} // namespace

int main(int argc, char* argv[]) {
  raiseOpenFileLimit();
  bool GUIenabled = true;
  bool fileMode = false;
  QByteArray fileName, format;
  QString dateString, timeString;

  for (int ii = 1; ii < argc; ++ii) {
    if (qstrcmp(argv[ii], "-nw") == 0) {
      GUIenabled = false;
      break;
    }
  }
  for (int ii = 1; ii < argc; ++ii) {
    const bool hasNext = ii + 1 < argc;
    const QByteArray arg(argv[ii]);
    if (arg == "-file" || arg == "--file") {
      GUIenabled = false;
      fileMode = true;
      if (hasNext)
        fileName = argv[ii + 1];
    } else if (arg == "-format" || arg == "--format") {
      GUIenabled = false;
      fileMode = true;
      if (hasNext)
        format = argv[ii + 1];
    } else if (arg == "-date" || arg == "--date") {
      if (hasNext)
        dateString = QString::fromLocal8Bit(argv[ii + 1]);
    } else if (arg == "-time" || arg == "--time") {
      if (hasNext)
        timeString = QString::fromLocal8Bit(argv[ii + 1]);
    }
  }

  if (!fileMode)
    shareOneArena();

  if (GUIenabled && displayMissing()) {
    sayNoDisplay("DISPLAY is not set");
    return 1;
  }

  // Without a window no display is needed: Qt 6 still wants a platform.
  // "minimal" rather than "offscreen": the latter's font database loads the
  // whole font configuration when the application ends (a second and more
  // with a cold font cache), only to free it again.
  if (!GUIenabled) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "minimal");
    defaultMessageHandler = qInstallMessageHandler(quietPlatformSetup);
  } else {
    heldPlatformMessages = new QList<t_heldMessage>;
    defaultMessageHandler = qInstallMessageHandler(holdPlatformSetup);
  }

  // Made before the settings store is touched: a window that cannot open
  // leaves no settings file behind.
  vyrApp app(argc, argv, GUIenabled);
  if (GUIenabled)
    releasePlatformMessages();
  else
    qInstallMessageHandler(defaultMessageHandler);

  QCoreApplication::setOrganizationName("QOR");
  QCoreApplication::setApplicationName("Telvane");
  QSettings settings;
  // Written by hand, the file may be open to others, and it holds passwords.
  const bool settingsMadePrivate = makeOwnerOnly(settings.fileName());
  const auto reportPrivateSettings = [&settings, settingsMadePrivate](vyrApp& app) {
    if (settingsMadePrivate)
      app.slotMessage("Settings file " + QFile::encodeName(settings.fileName()) +
                      " was readable by others, now by its owner alone");
  };

  if (settings.allKeys().isEmpty()) {
    vyrSettings::writeFirstStartDefaults(settings);
    vyrSettings::sync(settings);
  }
  const QStringList casterHostList = settings.value("casterHostList").toStringList();
  if (casterHostList.size() > 5) {
    settings.setValue("casterHostList", casterHostList.mid(0, 5));
    vyrSettings::sync(settings);
  }
  // Every value checked once at start; the lines go to the log after the
  // start line (or to the window's log pane).
  vyrSettings::t_reader startReading;
  startReading.checkAll();
  const QList<QByteArray> settingProblems = startReading.takeProblems();
  vyrSettings::applyProxy(startReading);

  app.setWaitCoTime(startReading.numberValue("corrTime"));

  if (GUIenabled) {
    const QString fontString = startReading.textValue("font");
    QFont font;
    if (!fontString.isEmpty() && font.fromString(fontString))
      QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(":ntrip-logo.png"));
    vyrWindow* mainWindow = new vyrWindow;
    mainWindow->show();
    reportPrivateSettings(app);
    for (const QByteArray& problem : settingProblems)
      app.slotMessage(problem);
    return app.exec();
  }

  if (!installStopHandlers()) {
    std::perror("vyr: cannot watch for stop signals");
    return 1;
  }

  app.slotMessage("============ Start VYR ============");
  reportPrivateSettings(app);
  // Also where a service's journal sees them, and where they are read when
  // the log file itself is what could not be taken.
  for (const QByteArray& problem : settingProblems) {
    app.slotMessage(problem);
    std::fprintf(stderr, "vyr: %s\n", problem.constData());
  }
  t_startOptions options;
  options.settings = vyrSettings::casterSource();
  options.outEphPort = startReading.numberValue("outEphPort");
  options.corrPort = startReading.numberValue("corrPort");
  t_assembly assembly(app, options);
  // Said in the log too; a service's journal gets standard error.
  for (const QByteArray& line : assembly.synchronizer()->listenFailures() + app.listenFailures())
    std::fprintf(stderr, "vyr: %s\n", line.constData());

  if (!fileMode) {
    if (assembly.readMountPoints() == 0) {
      const QByteArray file = QFile::encodeName(settings.fileName());
      std::fputs("No usable mountpoint configured (setting mountPoints)\n", stderr);
      const QStringList skipped = assembly.synchronizer()->skippedEntries();
      for (const QString& entry : skipped)
        std::fprintf(stderr, "Entry skipped: %s\n", entry.toUtf8().constData());
      if (skipped.isEmpty())
        std::fprintf(stderr,
                     "Add one in %s, for example \"mountPoints=%s\" (README.md, "
                     "section Configuration)\n",
                     file.constData(),
                     "//user:password@caster.example:2101/MOUNT RTCM_3 50.09 8.66 no");
      else
        std::fprintf(stderr, "Mend them in %s (README.md, section Configuration)\n",
                     file.constData());
      return 1;
    }
  } else {
    const QDate date = QDate::fromString(dateString, Qt::ISODate);
    const QTime time = QTime::fromString(timeString, Qt::ISODate);
    const bool missing =
        fileName.isEmpty() || format.isEmpty() || dateString.isEmpty() || timeString.isEmpty();
    if (missing || !date.isValid() || !time.isValid()) {
      if (!missing) {
        const QByteArray bad =
            !date.isValid() ? "--date " + dateString.toLocal8Bit() + " is not a date YYYY-MM-DD"
                            : "--time " + timeString.toLocal8Bit() + " is not a time HH:MM:SS";
        std::fprintf(stderr, "vyr: %s\n", bad.constData());
        std::fflush(stderr);
      }
      std::fputs(usageText, stdout);
      std::fflush(stdout);
      return 2;
    }
    // The given time places the recording's first epoch; from there its own
    // epochs are the clock.
    // Refused (no rnxPath, unknown format, an input that cannot be opened)
    // or at the end of the file, the stream ends the event loop itself.
    t_streamFileSettings files;
    const t_streamSettings stream = vyrSettings::stream(startReading, &files);
    assembly.addRecordedStream(stream, files, fileName, format,
                               gpsTime::fromDateTime(QDateTime(date, time, Qt::UTC)));
  }

  QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&app, &stopNotifier]() {
    char wake;
    while (read(signalPipe[0], &wake, 1) > 0) {
    }
    stopNotifier.setEnabled(false);
    const QByteArray line = "Program Interrupted by " + stopSignalName(stopSignal) + '\n';
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
    app.slotQuit();
  });

  const int exitCode = app.exec();
  // The end of a recorded file leaves the synchronizer to be stopped here.
  app.endOutputs();
  return exitCode;
}
