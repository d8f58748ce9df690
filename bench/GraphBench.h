#pragma once
// Graph benchmarks (see GraphBench.cpp).
#include <QStringList>

void GraphBenchmarks();
// The memory benchmark's child process: with "--graph-read-rss <dir>" it reads the log there, prints its
// peak resident-memory growth in kB and returns true; otherwise it does nothing and returns false.
bool GraphReadRssChild(const QStringList& args);
// Sets the default locale and the program's locale settings.
void UseLocaleForBench(const char* name);
