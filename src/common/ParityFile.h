#pragma once
// ParityFile.txt in the user directory: line 1 the system parity ("None" or "Even"), line 2 the number
// of stop bits. Read at every start-up, before the parity form exists.
#include <functional>

void ReadParityFile();
bool WriteParityFile();
// Called on a read error so the parity form can put "2" into its stop-bits edit once it exists.
void SetParityReadErrorHook(std::function<void()> hook);
