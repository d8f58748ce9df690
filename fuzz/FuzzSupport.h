#pragma once
// What every fuzz target shares: a process set up once like the program (an application object, its
// own temporary program, per-machine and user directories as the current directory, a scripted operator
// that answers every dialog), and writing one input into the file a reader reads.
#include <QString>
#include <cstddef>
#include <cstdint>

namespace Fuzz {

// Sets everything up on the first call; later calls only reset the per-input state (the dialog record,
// a termination request).
void Setup();
// The directories: MainDirectory (ZLML.txt), ProgDataDir and the user directory (the current one).
QString MainDir();
QString ProgDir();
QString UserDir();
// Writes the input as the whole content of a file.
void WriteInput(const QString& path, const uint8_t* data, size_t size);
// Copies the installed library into MainDir(), so that readers that need it find a good one.
void InstallLibrary();

}  // namespace Fuzz
