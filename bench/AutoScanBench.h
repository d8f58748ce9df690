#pragma once
// The auto-scan benchmark (autoscan_tcp246).
void AutoScanBenchmarks();
