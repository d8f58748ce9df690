// The Debian package as a new machine gets it: built by CPack from this build, unpacked into a temporary
// root, its program started from there, its desktop files checked by the desktop's own validators.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include "TestEnv.h"
#include "common/Globals.h"

namespace {
struct Result {
  int exitCode = -1;
  QString output;
};

Result run(const QString& program, const QStringList& args, const QString& cwd = QString()) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
  p.start(program, args);
  Result r;
  if (!p.waitForStarted(30000)) {
    r.output = program + QStringLiteral(" did not start: ") + p.errorString();
    return r;
  }
  p.waitForFinished(240000);
  r.output = QString::fromLocal8Bit(p.readAll());
  if (p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
  return r;
}

QString field(const QString& deb, const QString& name) {
  return run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, name}).output.trimmed();
}

// Builds the package from this build tree into out/ and unpacks it into root/; returns the .deb's path.
QString buildAndUnpack(const TestEnv& env) {
  const QString out = env.path(QStringLiteral("out"));
  const Result cpack = run(QStringLiteral(DV_CPACK),
                        {QStringLiteral("--config"), QStringLiteral(DV_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out});
  EXPECT_EQ(cpack.exitCode, 0) << cpack.output.toStdString();
  const QStringList debs = QDir(out).entryList({QStringLiteral("direvevizavo_*.deb")}, QDir::Files);
  if (debs.size() != 1) {
    ADD_FAILURE() << "expected one package in " << out.toStdString() << ", found " << debs.size();
    return QString();
  }
  const QString deb = QDir(out).filePath(debs.first());
  const Result x = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, env.path(QStringLiteral("root"))});
  EXPECT_EQ(x.exitCode, 0) << x.output.toStdString();
  return deb;
}
}  // namespace

TEST(Package, ControlFieldsLintianAndDesktopFiles) {
  TestEnv env;
  const QString deb = buildAndUnpack(env);
  ASSERT_FALSE(deb.isEmpty());

  EXPECT_EQ(field(deb, QStringLiteral("Package")), QStringLiteral("direvevizavo"));
  const QString version = field(deb, QStringLiteral("Version"));
  EXPECT_EQ(QStringLiteral("Version ") + version, AppVersion) << "the package and the program disagree on the version";
  // Computed from the binaries, not written by hand.
  EXPECT_TRUE(field(deb, QStringLiteral("Depends")).contains(QStringLiteral("libqt6widgets6")));

  const Result lintian = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), deb});
  EXPECT_EQ(lintian.exitCode, 0) << lintian.output.toStdString();

  const QString usr = env.path(QStringLiteral("root/usr"));
  const QString desktop = usr + QStringLiteral("/share/applications/direvevizavo.desktop");
  const QString metainfo = usr + QStringLiteral("/share/metainfo/com.zelmorcorp.direvevizavo.metainfo.xml");
  const Result dfv = run(QStringLiteral("desktop-file-validate"), {desktop});
  EXPECT_EQ(dfv.exitCode, 0) << dfv.output.toStdString();
  EXPECT_FALSE(dfv.output.contains(QStringLiteral("error:"))) << dfv.output.toStdString();
  const Result asv = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
  EXPECT_EQ(asv.exitCode, 0) << asv.output.toStdString();

  // The entry starts a program of the package and names an icon the package puts in the theme, in each size.
  QSettings entry(desktop, QSettings::IniFormat);
  entry.beginGroup(QStringLiteral("Desktop Entry"));
  const QString exec = entry.value(QStringLiteral("Exec")).toString().section(QLatin1Char(' '), 0, 0);
  EXPECT_TRUE(QFileInfo(usr + QStringLiteral("/bin/") + exec).isExecutable()) << exec.toStdString();
  const QString icon = entry.value(QStringLiteral("Icon")).toString();
  const QString hicolor = usr + QStringLiteral("/share/icons/hicolor/");
  EXPECT_TRUE(QFile::exists(hicolor + QStringLiteral("scalable/apps/") + icon + QStringLiteral(".svg")));
  for (int size : {48, 128}) {
    const QString png = hicolor + QStringLiteral("%1x%1/apps/").arg(size) + icon + QStringLiteral(".png");
    EXPECT_EQ(QImage(png).size(), QSize(size, size)) << png.toStdString();
  }
  // The release the metadata announces is the package's.
  QFile meta(metainfo);
  ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
  const auto release = QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\"")).match(QString::fromUtf8(meta.readAll()));
  EXPECT_EQ(release.captured(1), version);
}

// Started from the unpacked tree with a fresh machine and home, the program finds its device library in
// ../share/direvevizavo, writes its start lines, and on SIGTERM its end line.
TEST(Package, UnpackedProgramFindsItsLibraryAndWritesStartAndEndLines) {
  TestEnv env;
  ASSERT_FALSE(buildAndUnpack(env).isEmpty());
  const QString user = QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/");
  const QString diag = user + QStringLiteral("KVDiagnostic.txt");
  QDir().mkpath(env.path(QStringLiteral("cwd")));  // holds no ZLML.txt

  QProcess p;
  p.setProcessEnvironment(env.programEnvironment());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setWorkingDirectory(env.path(QStringLiteral("cwd")));
  p.start(env.path(QStringLiteral("root/usr/bin/direvevizavo")), {});
  ASSERT_TRUE(p.waitForStarted(10000));
  // The selection file is written once the device library has been read: without the installed
  // ZLML.txt the program stops at "Bad or Missing ZLML.txt" and never writes it.
  const QString selection = env.path(user + QStringLiteral("ZLMLConfig.txt"));
  for (int i = 0; i < 600 && (env.lines(diag).size() < 3 || !QFile::exists(selection)); ++i) QThread::msleep(50);
  const QStringList start = env.lines(diag);
  ASSERT_GE(start.size(), 3) << p.readAll().toStdString();
  EXPECT_TRUE(start[0].endsWith(QLatin1Char(' ') + AppVersion + QStringLiteral(" initiated")));
  EXPECT_EQ(start[2], QStringLiteral("User Directory: ") + env.path(user));
  EXPECT_TRUE(QFile::exists(selection)) << "the installed device library was not read";

  p.terminate();
  ASSERT_TRUE(p.waitForFinished(15000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  const QStringList lines = env.lines(diag);
  ASSERT_GT(lines.size(), 3);
  EXPECT_TRUE(lines.last().endsWith(QLatin1Char(' ') + AppVersion + QStringLiteral(" terminated")));
}
