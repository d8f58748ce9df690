#pragma once
// The cost of a logging round of the real program beside the same reads through the communication layer
// alone (see LoopBench.cpp).
void LoopBenchmarks();
