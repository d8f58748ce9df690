#pragma once
// "Ask the application to terminate": the request is recorded and the application's event loop ends
// when control returns to it. Long-running handlers check Requested() and wind down.
#include <functional>

namespace Termination {

void Request();
bool Requested();
int RequestCount();
// Tests replace the action taken (the default quits the event loop); nullptr restores it.
void SetHandler(std::function<void()> handler);
void Reset();

}  // namespace Termination
