// cpus.h - how many CPUs the command may run on.
#pragma once

#include <cstddef>

namespace ilbmcli {

// The CPUs this process may run on (as taskset or a container limits
// them), which may be fewer than the machine has; at least 1.
size_t UsableCpus();

}  // namespace ilbmcli
