#pragma once
// A resource handle written as its two 16-bit and four 32-bit words,
// "0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x": the form messages and control-point names use.
#include <string>

#include "platform/base/ResourceHandle.h"

std::string handleText(const zv_resource_handle_t &handle);
