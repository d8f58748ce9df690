#pragma once
// The cost of a logging round of the real program beside the same reads through the communication layer
// alone (see LoopBench.cpp).
void LoopBenchmarks();
// When the arguments are "--status-windows shown|closed": runs the program as /StartLog does, with its
// status windows kept shown or closed, and returns its exit code. Otherwise returns -1.
int StatusWindowsProgram(int argc, char** argv);
