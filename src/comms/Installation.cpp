#include "comms/Installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <sys/inotify.h>

#include <cstring>
#endif

#include "common/Globals.h"
#include "common/TextFile.h"

QString InstallationFileName() { return QStringLiteral("Installation.txt"); }

static bool parsePort(const QString& text, int& port) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < 1 || v > 65535) return false;
  port = v;
  return true;
}

static InstallationSettings parse(const QString& path, const QByteArray& bytes) {
  InstallationSettings s;
  const QStringList lines = QString::fromLatin1(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    const QString name = eq > 0 ? line.left(eq).trimmed() : QString();
    const QString value = eq > 0 ? line.mid(eq + 1).trimmed() : QString();
    bool used = false;
    if (name.compare(QLatin1String("ModbusTcpPort"), Qt::CaseInsensitive) == 0) {
      used = parsePort(value, s.ModbusTcpPort);
    } else if (name.compare(QLatin1String("ExceptionPort"), Qt::CaseInsensitive) == 0) {
      used = parsePort(value, s.ExceptionPort);
    } else if (name.compare(QLatin1String("TelnetPort"), Qt::CaseInsensitive) == 0) {
      used = parsePort(value, s.TelnetPort);
    } else if (name.compare(QLatin1String("ExceptionAddress"), Qt::CaseInsensitive) == 0) {
      QHostAddress a;
      used = a.setAddress(value) && a.protocol() == QAbstractSocket::IPv4Protocol;
      if (used) s.ExceptionAddress = a.toString();
    } else if (name.compare(QLatin1String("SmsGateway"), Qt::CaseInsensitive) == 0) {
      s.SmsGateway = value;
      used = true;
    } else if (name.compare(QLatin1String("SmsProviderSite"), Qt::CaseInsensitive) == 0) {
      s.SmsProviderSite = value;
      used = true;
    } else if (name.compare(QLatin1String("SmsProviderPage"), Qt::CaseInsensitive) == 0) {
      s.SmsProviderPage = value;
      used = true;
    } else if (name.compare(QLatin1String("SmsTimeoutSeconds"), Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const int v = value.toInt(&ok);
      used = ok && v >= 1 && v <= 300;
      if (used) s.SmsTimeoutSeconds = v;
    } else if (name.compare(QLatin1String("ScanReadTimeout"), Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const int v = value.toInt(&ok);
      used = ok && v >= 10 && v <= 60000;
      if (used) s.ScanReadTimeout = v;
    }
    if (!used) std::fprintf(stderr, "%s: line ignored: %s\n", path.toLocal8Bit().constData(), line.toLocal8Bit().constData());
  }
  return s;
}

// The whole file, appended to bytes (which the caller empties), read with as few system calls as it
// takes (it is read before every TCP connect).
// On POSIX systems the file stays open between reads: a read is one look at the path (is it still
// the same file, or has it been replaced or removed?) and one read from the start of the open file,
// so an edit in place, a replacement and a removal all take effect at the next read.
static bool readSmallFile(const QString& path, QByteArray& bytes) {
#ifdef Q_OS_UNIX
  static QString openPath;
  static QByteArray nativePath;
  static int fd = -1;
  static dev_t openDev = 0;
  static ino_t openIno = 0;
  auto closeFile = [] {
    if (fd >= 0) ::close(fd);
    fd = -1;
  };
  if (path != openPath) {
    closeFile();
    openPath = path;
    nativePath = QFile::encodeName(path);
  }
  struct stat st;
  if (::stat(nativePath.constData(), &st) != 0) {
    closeFile();
    return false;
  }
  if (fd < 0 || st.st_dev != openDev || st.st_ino != openIno) {
    closeFile();
    fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    struct stat opened;
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
      closeFile();
      return false;
    }
    openDev = opened.st_dev;
    openIno = opened.st_ino;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, off_t(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      closeFile();
      return false;
    }
    bytes.append(buf, n);
    // A read that ends at the size the file had a moment ago is the whole file; otherwise read on
    // until the end is met.
    if (n == 0 || (size_t(n) < sizeof buf && bytes.size() == st.st_size)) return true;
  }
#else
  return TextFile::ReadAll(path, bytes);
#endif
}

#ifdef Q_OS_LINUX
// Tells, with one system call that finds nothing to read, that the settings file has not changed since
// it was last read. The file's directory is watched (the file created, removed, renamed or replaced,
// or written or its permissions changed in place) and so is the file itself, wherever it really is
// (through a symbolic link, or written through another hard link). The system queues every change
// before the call that made it returns, so a change is seen at the next look, as a read of the file
// would see it. Where nothing can be watched (no inotify, its limits reached, no directory) the file
// is read every time instead.
class SettingsFileWatch {
 public:
  ~SettingsFileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Before the file is read: watches dir and the file (when it is there), and forgets the changes seen
  // so far, as the read that follows takes them all in. False when the file cannot be watched.
  bool arm(const QString& dir, const QString& file) {
    armed_ = false;
    if (fd_ < 0) {
      if (failed_) return false;
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        failed_ = true;  // not available, or no instance left: the file is read every time
        return false;
      }
    }
    // A watch is (re)made every time: the directory at the path may be another one now, and the file a
    // new one (replaced).
    unwatch(dirWd_);
    unwatch(fileWd_);
    name_ = QFile::encodeName(QFileInfo(file).fileName());
    dirWd_ = ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(),
                                 IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (dirWd_ < 0) return false;
    // Absent, the file has no watch of its own; its creation shows in the directory.
    fileWd_ = ::inotify_add_watch(fd_, QFile::encodeName(file).constData(),
                                  IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    changed();  // what was queued before the read is taken in by it
    armed_ = true;
    return true;
  }

  // True when the file is watched and nothing that concerns it has happened since arm().
  bool unchanged() { return armed_ && !changed(); }

 private:
  void unwatch(int& wd) {
    if (wd >= 0) ::inotify_rm_watch(fd_, wd);
    wd = -1;
  }
  // Takes the queued changes; true when one concerns the file: anything that happened to the file
  // itself or to the directory, an entry of the file's name, or changes lost (the queue overflowed).
  bool changed() {
    bool any = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Nothing queued (EAGAIN). Any other failure: the watch can no longer be trusted.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) any = true, armed_ = false;
        return any;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (e->wd != dirWd_ || e->len == 0 || (e->mask & IN_Q_OVERFLOW) ||
            std::strncmp(e->name, name_.constData(), e->len) == 0)
          any = true;
      }
      if (any) armed_ = false;
    }
  }

  int fd_ = -1;
  bool failed_ = false;
  bool armed_ = false;
  int dirWd_ = -1;
  int fileWd_ = -1;
  QByteArray name_;
};
#endif

// The settings as the file holds them now, so an edit takes effect at once. The file is read again
// only when it may have changed since it was last read (on Linux the file is watched; elsewhere it is
// read at every use, a few bytes next to a TCP connect), and parsed again only when its bytes differ
// from the last ones read. The reference stays valid until the next call.
static const InstallationSettings& currentSettings() {
  static const InstallationSettings defaults;
  if (ProgDataDir.isEmpty()) return defaults;
  static QString lastDir;
  static QString path;
  if (ProgDataDir != lastDir) {
    lastDir = ProgDataDir;
    path = QDir(ProgDataDir).filePath(InstallationFileName());
  }
  static QString lastPath;
  static QByteArray lastBytes;
  static InstallationSettings lastSettings;
  static bool haveLast = false;
#ifdef Q_OS_LINUX
  static SettingsFileWatch watch;
  static QString watchedPath;
  // Unchanged since the last read of this path: that read still holds (the file, or its absence).
  // (A relative path is not watched: it would name another file once the working directory changes.)
  if (path == watchedPath && watch.unchanged()) return haveLast ? lastSettings : defaults;
  watchedPath = QDir::isAbsolutePath(path) && watch.arm(ProgDataDir, path) ? path : QString();
#endif
  static QByteArray bytes;  // kept, so that its buffer is reused from one read to the next
  bytes.resize(0);
  if (!readSmallFile(path, bytes)) {
    haveLast = false;
    return defaults;
  }
  if (!haveLast || path != lastPath || bytes != lastBytes) {
    lastSettings = parse(path, bytes);
    lastPath = path;
    lastBytes = QByteArray(bytes.constData(), bytes.size());  // a copy of its own, not a share of the buffer
    haveLast = true;
  }
  return lastSettings;
}

InstallationSettings ReadInstallationSettings() { return currentSettings(); }

int ModbusTcpPortFor(const QString& Address) {
  const InstallationSettings& s = currentSettings();
  if (s.ExceptionAddress.isEmpty()) return s.ModbusTcpPort;
  QHostAddress a;
  if (a.setAddress(Address.trimmed()) && a.toString() == s.ExceptionAddress) return s.ExceptionPort;
  return s.ModbusTcpPort;
}

int TelnetPortSetting() { return ReadInstallationSettings().TelnetPort; }
