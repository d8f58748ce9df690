#pragma once
#include <QWidget>

// The "Meter / Param Selection" window. Created once at start-up and shown or hidden for the life of the process.
// The library and selection operations act on the globals of library/Library.h and need no visible form.
class TMeterLibraryForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMeterLibraryForm(QWidget* parent = nullptr);

  bool ReadTLXMLFiles();
  bool TLXMLtoATLX();
  bool WriteTLXMLConfigFile();
  void WriteDiagnosticFile();
};

extern TMeterLibraryForm* MeterLibraryForm;
