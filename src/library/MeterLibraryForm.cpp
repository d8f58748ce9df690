#include "library/MeterLibraryForm.h"

#include "library/Library.h"

TMeterLibraryForm* MeterLibraryForm = nullptr;

TMeterLibraryForm::TMeterLibraryForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterLibraryForm"));
  setWindowTitle(QStringLiteral("Meter / Param Selection"));
}

bool TMeterLibraryForm::ReadTLXMLFiles() { return ::ReadTLXMLFiles(); }
bool TMeterLibraryForm::TLXMLtoATLX() { return ::TLXMLtoATLX(); }
bool TMeterLibraryForm::WriteTLXMLConfigFile() { return ::WriteTLXMLConfigFile(); }
void TMeterLibraryForm::WriteDiagnosticFile() { WriteLibraryDiagnostic(); }
