// ZLMLConfig.txt, the parameter selection, read beside the installed library.
#include <QFile>

#include "FuzzSupport.h"
#include "library/Library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Setup();
  static const bool installed = (Fuzz::InstallLibrary(), true);
  (void)installed;
  Fuzz::WriteInput(Fuzz::UserDir() + "/ZLMLConfig.txt", data, size);
  ReadTLXMLFiles();
  return 0;
}
