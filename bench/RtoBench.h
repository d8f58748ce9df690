#pragma once
// The response time the response-time window reports for a meter answering after a set delay (see
// RtoBench.cpp).
void RtoBenchmarks();
