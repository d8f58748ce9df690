/*
 * Builds the fixtures for the graph tests. SetGraphParams fills three slots of the global
 * parameter tables. ConfigFile writes an adapter header, followed by five lines for each meter.
 * WriteLog sets up the logs with the program's own log code, then writes each row with the
 * program's line writer.
 */
#include "GraphSupport.h"

#include <gtest/gtest.h>

#include "library/Library.h"
#include "logging/LogFiles.h"
#include "logging/LogFormat.h"

void SetGraphParams() {
  // Clears every slot so that entries past the third don't keep values from an earlier test.
  ParamMPTypes.fill(QString());
  ParamNames.fill(QString());
  ParamAxes.fill(QString());
  const char* types[] = {"F", "T", "P"};
  const char* names[] = {"Flow", "Temperature", "Pressure"};
  const char* axes[] = {"L", "R", "L"};
  for (int i = 0; i < 3; ++i) {
    ParamMPTypes[size_t(i)] = QString::fromLatin1(types[i]);
    ParamNames[size_t(i)] = QString::fromLatin1(names[i]);
    ParamAxes[size_t(i)] = QString::fromLatin1(axes[i]);
  }
  TLXMLConfigCount = 3;
}

QByteArray ConfigFile(const std::vector<GraphMeter>& meters) {
  QStringList l = {"Ad2.nn", "-1000", "0", "200", "200", "1", "OTH", "Local", "TRUE", " A : OTHERMETERS",
                   QString::number(meters.size())};
  // Meter numbers start at 1, so the second meter is written as "2".
  int n = 1;
  for (const GraphMeter& m : meters)
    l << QString::fromLatin1(m.type) << QString::number(n++) << QString::number(m.lower) << QString::number(m.upper)
      << QString::fromLatin1(m.label);
  QByteArray out;
  // Each field goes on its own Latin-1 line ending in CRLF.
  for (const QString& s : l) out += s.toLatin1() + "\r\n";
  return out;
}

void WriteLog(const QStringList& labels, const std::vector<LogRow>& rows) {
  LogFileSetup s;
  s.meterLabels = labels;
  s.flowUnits = QStringLiteral("l/min");
  // If this fatal assertion fails, it returns from WriteLog only, so the calling test keeps
  // running.
  ASSERT_TRUE(InitialiseLogFiles(s));
  for (const LogRow& r : rows) {
    QString line = LogTimeText(r.t) + QLatin1Char('\t');
    for (double v : r.values) AddValueField(line, v);
    ASSERT_TRUE(WriteCombLine(line, CombWrite::CurrentValues));
  }
}
