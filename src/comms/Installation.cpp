#include "comms/Installation.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// The whole file, read with as few system calls as it takes (it is read before every TCP connect).
static bool readSmallFile(const QString& path, QByteArray& bytes) {
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    bytes.append(buf, n);
  }
#else
  return TextFile::ReadAll(path, bytes);
#endif
}

InstallationSettings ReadInstallationSettings() {
  // Read at every use (a few bytes, next to a TCP connect), so an edit takes effect at once. The bytes
  // are parsed again only when they differ from the last ones read.
  if (ProgDataDir.isEmpty()) return InstallationSettings();
  static QString lastPath;
  static QByteArray lastBytes;
  static InstallationSettings lastSettings;
  static bool haveLast = false;
  const QString path = QDir(ProgDataDir).filePath(InstallationFileName());
  QByteArray bytes;
  if (!readSmallFile(path, bytes)) {
    haveLast = false;
    return InstallationSettings();
  }
  if (!haveLast || path != lastPath || bytes != lastBytes) {
    lastSettings = parse(path, bytes);
    lastPath = path;
    lastBytes = bytes;
    haveLast = true;
  }
  return lastSettings;
}

int ModbusTcpPortFor(const QString& Address) {
  const InstallationSettings s = ReadInstallationSettings();
  QHostAddress a;
  if (!s.ExceptionAddress.isEmpty() && a.setAddress(Address.trimmed()) && a.toString() == s.ExceptionAddress)
    return s.ExceptionPort;
  return s.ModbusTcpPort;
}

int TelnetPortSetting() { return ReadInstallationSettings().TelnetPort; }
