// Replays inputs through a fuzz target without the fuzzing engine: every file named on the command line
// (or found in a directory named there) is fed once. The normal test suite runs each target over its
// seed corpus and its kept crash cases this way, so a fixed finding stays fixed.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  // Every name is made absolute first: a target works in a directory of its own once it has run.
  QStringList files;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    if (QFileInfo(arg).isDir()) {
      QStringList found;
      QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) found << it.next();
      found.sort();
      files << found;
    } else {
      files << arg;
    }
  }
  int fed = 0;
  for (const QString& f : files) {
    QFile in(f);
    if (!in.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(f));
      return 2;
    }
    const QByteArray b = in.readAll();
    std::fprintf(stderr, "replaying %s (%lld bytes)\n", qPrintable(f), static_cast<long long>(b.size()));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
    ++fed;
  }
  std::fprintf(stderr, "%d inputs replayed\n", fed);
  return fed > 0 ? 0 : 1;
}
