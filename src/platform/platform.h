// Everything the handler takes from the platform.
#pragma once

#include "platform/faults.h"
#include "platform/interfaces.h"
#include "platform/kernel.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "platform/types.h"
