#include "comms/Installation.h"

#include <QDir>
#include <QHostAddress>
#include <QStringList>
#include <cstdio>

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

static InstallationSettings parse(const QString& path) {
  InstallationSettings s;
  QStringList lines;
  if (!TextFile::ReadLines(path, lines)) return s;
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

InstallationSettings ReadInstallationSettings() {
  // Read at every use (a few bytes, next to a TCP connect), so an edit takes effect at once.
  if (ProgDataDir.isEmpty()) return InstallationSettings();
  return parse(QDir(ProgDataDir).filePath(InstallationFileName()));
}

int ModbusTcpPortFor(const QString& Address) {
  const InstallationSettings s = ReadInstallationSettings();
  QHostAddress a;
  if (!s.ExceptionAddress.isEmpty() && a.setAddress(Address.trimmed()) && a.toString() == s.ExceptionAddress)
    return s.ExceptionPort;
  return s.ModbusTcpPort;
}

int TelnetPortSetting() { return ReadInstallationSettings().TelnetPort; }
