#include "server/engine/FreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kavo::engine {

void GiveBackFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace kavo::engine
