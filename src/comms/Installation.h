#pragma once
// Installation settings of the TCP links, read from "Installation.txt" in ProgDataDir.
//
// The file is optional; without it every TCP adapter is reached on the Modbus TCP port 502. One line
// per setting, "Name=Value"; blank lines and lines starting with '#' or ';' are ignored; names are not
// case-sensitive; a line with an unknown name or an unusable value is ignored (and noted on the
// standard error stream). The settings:
//
//   ModbusTcpPort=502            port of every TCP adapter (e.g. 1502 for a simulator run without root)
//   ExceptionAddress=10.1.2.3    the one adapter address reached on ExceptionPort instead (default: none)
//   ExceptionPort=503            port for ExceptionAddress
//   TelnetPort=9999              set-up port of the NET485 adapters (Telnet)
//   SmsGateway=http://host:port  the maker's SMS gateway (scheme, host, optional port); the submission
//                                path is added by the program. Without it, the maker's account sends nothing.
//   SmsProviderSite=name         the SMS gateway provider's web-site name shown in the warning texts
//   SmsProviderPage=http://...   the provider's home page, opened from the warning-settings window
//   SmsTimeoutSeconds=15         how long one SMS submission may take before it counts as not sent (1 to 300)
//   ScanReadTimeout=3000         read time-out (ms, 10 to 60000) of TCP reads during an auto scan; a
//                                meter number nobody answers costs this much per selected parameter
//
// Example:
//   # test rig: meter-sim on 127.0.0.1:1502, a second one at 127.0.0.2:1503
//   ModbusTcpPort=1502
//   ExceptionAddress=127.0.0.2
//   ExceptionPort=1503
//
// The settings are taken as the file holds them at every connect, so an edit takes effect without a
// restart (the file is read again only when it has changed).
#include <QString>

struct InstallationSettings {
  int ModbusTcpPort = 502;
  QString ExceptionAddress;  // empty: no exception address
  int ExceptionPort = 503;
  int TelnetPort = 9999;
  QString SmsGateway;       // empty: none
  QString SmsProviderSite = QStringLiteral("BulkSMS");
  QString SmsProviderPage;  // empty: none
  int SmsTimeoutSeconds = 15;
  int ScanReadTimeout = 3000;
};

QString InstallationFileName();  // "Installation.txt"
InstallationSettings ReadInstallationSettings();
// The TCP port an adapter at Address is contacted on.
int ModbusTcpPortFor(const QString& Address);
// The set-up (Telnet) port of every NET485.
int TelnetPortSetting();
