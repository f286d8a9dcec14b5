// The process's descriptor limit. Every workstation connection takes a descriptor; a server
// started with a low soft limit (1,024 is common) raises it to the hard limit at start.
#pragma once

namespace kv {

// Raises the soft limit of open descriptors to the hard limit; returns the soft limit now in
// force (or -1 when it cannot be read).
long RaiseDescriptorLimit();

}  // namespace kv
