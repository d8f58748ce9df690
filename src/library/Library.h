#pragma once
// The device library (ZLML.txt in the program directory), the operator's selection of up to ten of its
// entries (ZLMLConfig.txt in the user directory) and the ten-slot parameter tables built from both.
// The tables are the single source of every Modbus read definition, name, unit, factor and graph axis.
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

class QLabel;

constexpr int ParamSlots = 10;           // selection positions 0..9
constexpr int LibraryFieldCount = 25;    // TAB-terminated fields per library entry
constexpr int LibraryMinEntries = 8;     // entries 1..8 have fixed roles
constexpr int LibraryMaxEntries = 1000;  // a larger count is taken as a damaged file
constexpr int InUseSlots = 5;            // only ParamInUse[0..4] are ever set

// ---- library ------------------------------------------------------------------------------------
extern QString TLXMLVersion;             // line 1, not interpreted
extern QVector<QStringList> TLXMeters;   // N rows of 25 fields, exactly as split
extern int TLXMLCount;                   // N
extern QStringList DropDowns;            // " i.  device : parameter in units"

// ---- selection --------------------------------------------------------------------------------------
extern QStringList TLXMLConfig;          // ten slots: selected entry numbers as text
extern int TLXMLConfigCount;             // K
extern QStringList OldTLXMLConfig;       // as last loaded from the selection file
extern int OldTLXMLConfigCount;
extern bool OldWriteUsage;
extern bool OldWriteOracle;
extern bool WriteUsage;
extern bool WriteOracle;
extern int UnitsTemperature;
extern int UnitsSelection;               // < 0 chosen by the operator; >= 0 units code found in a meter
extern bool ConfigWritten;

// ---- parameter tables (index = selection position) -----------------------------------------------
extern std::array<QString, ParamSlots> ParamMPTypes;
extern std::array<QString, ParamSlots> ParamNames;
extern std::array<QString, ParamSlots> ParamUnitsLoggeds;
extern std::array<int32_t, ParamSlots> ParamFnCodes;
extern std::array<int32_t, ParamSlots> Param1stRegs;
extern std::array<int32_t, ParamSlots> ParamRegCounts;
extern std::array<QString, ParamSlots> ParamNumFormats;
extern std::array<float, ParamSlots> ParamFactors;
extern std::array<int32_t, ParamSlots> ParamIDFnCodes;
extern std::array<int32_t, ParamSlots> ParamID1stRegs;
extern std::array<int32_t, ParamSlots> ParamIDRegCounts;
extern std::array<QString, ParamSlots> ParamIDFormats;
extern std::array<int32_t, ParamSlots> ParamIDCodes;
extern std::array<QString, ParamSlots> ParamCNames;
extern std::array<QString, ParamSlots> ParamCUnitsLoggeds;
extern std::array<int32_t, ParamSlots> ParamCFnCodes;
extern std::array<int32_t, ParamSlots> ParamC1stRegs;
extern std::array<int32_t, ParamSlots> ParamCRegCounts;
extern std::array<QString, ParamSlots> ParamCNumFormats;
extern std::array<float, ParamSlots> ParamCFactors;
extern std::array<QString, ParamSlots> ParamAxes;   // "L" / "R"; initially L R L R L then empty
extern std::array<bool, ParamSlots> ParamInUse;

// ---- operations -------------------------------------------------------------------------------------
// Loads the library and the selection and rebuilds the parameter tables. False when the library is
// bad (the application has then been asked to terminate) or the tables could not be built.
bool ReadTLXMLFiles();
// Rebuilds the parameter tables from TLXMeters and the current selection.
bool TLXMLtoATLX();
// Checks the selection for unit conflicts and writes ZLMLConfig.txt. False when a conflict was reported
// (nothing written) or the file could not be written.
bool WriteTLXMLConfigFile();
// Appends the selection section to KVDiagnostic.txt.
void WriteLibraryDiagnostic();

// Library entry e (1-based) field f (1-based); "" when either is outside the library.
QString LibraryField(int e, int f);
// The integer value of TLXMLConfig[pos]; 0 when the slot is outside 0..9 or not a number.
int SelectedEntry(int pos);

// ---- what the windows show ----------------------------------------------------------------------------
// The main window's flow-units label text after loading: ParamUnitsLoggeds[0].
QString FlowUnitsText();
// The main window registers its flow-units label; every ReadTLXMLFiles then sets its text.
void SetFlowUnitsLabel(QLabel* label);
// The selection form registers a hook that shows the loaded selection (check boxes WriteUsage /
// WriteOracle, the axes, the auto-selected-units marks and lock of row 1 from UnitsSelection). It runs
// whenever ReadTLXMLFiles has read (or defaulted) the selection.
void SetSelectionShownHook(std::function<void()> hook);

// ---- conversions shared by the file readers ---------------------------------------------------------
// Integer as the platform's ordinary conversion reads it: optional leading blanks, optional sign,
// decimal digits or "$" followed by hexadecimal digits; the whole text must be used; 32-bit range.
bool ParseInt(const QString& text, int32_t& value);
// The leading integer of a line: blanks, then an integer; anything after it is ignored.
bool ParseLeadingInt(const QString& text, int32_t& value);
// "TRUE" / "FALSE" in any letter case, or an integer (non-zero is true).
bool ParseBool(const QString& text, bool& value);
// A library factor: "." replaced by the locale's decimal separator, then read in the locale's format.
bool ParseLibraryFactor(const QString& text, float& value);
