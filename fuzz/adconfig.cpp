// AdConfig.txt in either layout: the configuration form's reader (which converts the older layout in
// place first) and the runtime model's reader.
#include <QFile>

#include "FuzzSupport.h"
#include "config/ConfigFile.h"
#include "config/RuntimeConfig.h"
#include "library/Library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  static const bool loaded = (Fuzz::InstallLibrary(), ReadTLXMLFiles());
  (void)loaded;
  const QString file = Fuzz::UserDir() + "/AdConfig.txt";
  QFile::remove(Fuzz::UserDir() + "/AdConfigOldFromTLX.txt");
  Fuzz::WriteInput(file, data, size);
  ReadConfigFile(file);
  Fuzz::WriteInput(file, data, size);
  AdConfigValues v;
  ReadAdConfigFile(v);
  return 0;
}
