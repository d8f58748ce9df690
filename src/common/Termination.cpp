/*
 * Counts termination requests and carries out each one through a replaceable handler or a queued
 * quit of the event loop.
 */
#include "common/Termination.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Termination {
namespace {
int g_count = 0;
std::function<void()> g_handler;
}  // namespace

void Request() {
  ++g_count;
  if (g_handler) {
    g_handler();
    return;
  }
  // Queued, so the quit runs only once control returns to the event loop.
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
bool Requested() { return g_count > 0; }
int RequestCount() { return g_count; }
void SetHandler(std::function<void()> handler) { g_handler = std::move(handler); }
void Reset() {
  g_count = 0;
  g_handler = nullptr;
}

}  // namespace Termination
