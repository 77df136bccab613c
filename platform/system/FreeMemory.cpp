#include "platform/system/FreeMemory.h"

#include <malloc.h>

namespace quorvanta::platform {

void returnFreeMemory() { malloc_trim(0); }

}  // namespace quorvanta::platform
