#include "library/MeterLibraryForm.h"

TMeterLibraryForm* MeterLibraryForm = nullptr;

TMeterLibraryForm::TMeterLibraryForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterLibraryForm"));
  setWindowTitle(QStringLiteral("Meter / Param Selection"));
}
