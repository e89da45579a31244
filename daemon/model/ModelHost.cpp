/*
 * Keeps one process-wide host pointer, atomic and null until setModelHost stores one.
 */
#include "daemon/model/ModelHost.h"

#include <atomic>

namespace {
std::atomic<ModelHost *> gModelHost{nullptr};
}

void setModelHost(ModelHost *host) { gModelHost.store(host); }

ModelHost *getModelHost() { return gModelHost.load(); }
