#include "EndToEnd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace e2e {

QByteArray Crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

std::unique_ptr<QProcess> NewChild() {
  auto p = std::make_unique<QProcess>();
  p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  return p;
}

bool WriteFile(const QString& file, const QByteArray& bytes) {
  QFile f(file);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList CrlfLines(const QByteArray& all) {
  QStringList out;
  qsizetype from = 0, at;
  while ((at = all.indexOf("\r\n", from)) >= 0) {
    out << QString::fromLatin1(all.mid(from, at - from));
    from = at + 2;
  }
  return out;
}

QByteArray CompletePart(const QByteArray& all) { return all.left(all.lastIndexOf("\r\n") + 2); }

void ProgramTest::SetUp() {
  ASSERT_TRUE(QFileInfo::exists(bin("direvevizavo"))) << "the program is not built";
  ASSERT_TRUE(QFileInfo::exists(bin("meter-sim"))) << "meter-sim is not built";
  ASSERT_TRUE(dir_.isValid());
  for (const char* d : {"all/ZelmorCorp/DireveVizavo", "home/Documents/ZelmorCorp/DireveVizavo", "runtime"})
    ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(d))));
  QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ProgramTest::bin(const char* name) { return QStringLiteral(DV_BIN_DIR "/") + QString::fromLatin1(name); }

QString ProgramTest::path(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }

void ProgramTest::startPty() {
  socat_ = NewChild();
  socat_->start("socat", {"pty,raw,echo=0,link=" + path("sim-pty"), "pty,raw,echo=0,link=" + path("app-pty")});
  ASSERT_TRUE(socat_->waitForStarted(10000)) << "socat did not start";
  QElapsedTimer t;
  t.start();
  while (!(QFileInfo::exists(path("sim-pty")) && QFileInfo::exists(path("app-pty")))) {
    ASSERT_LT(t.elapsed(), 30000) << "socat made no pty pair";
    QThread::msleep(20);
  }
}

void ProgramTest::launchProgram(const QStringList& wrapper, bool appendOutput, const QString& locale) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("AllUsersProfile", path("all"));
  env.insert("HOME", path("home"));
  env.insert("XDG_CONFIG_HOME", path("home/.config"));
  env.insert("XDG_DATA_HOME", path("home/.local/share"));
  env.insert("XDG_CACHE_HOME", path("home/.cache"));
  env.insert("XDG_RUNTIME_DIR", path("runtime"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("LC_ALL", locale);
  env.insert("LANG", locale);
  logger_ = NewChild();
  logger_->setProcessEnvironment(env);
  logger_->setWorkingDirectory(QStringLiteral(DV_SOURCE_DATA_DIR));
  logger_->setProcessChannelMode(QProcess::MergedChannels);
  logger_->setStandardOutputFile(path("program-output.txt"), appendOutput ? QIODevice::Append : QIODevice::Truncate);
  const QStringList command = wrapper + QStringList{bin("direvevizavo"), "/StartLog"};
  logger_->start(command.first(), command.mid(1));
  ASSERT_TRUE(logger_->waitForStarted(30000));
}

}  // namespace e2e
