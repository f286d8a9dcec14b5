// The version of the programs, from the project's version in the build.
#pragma once

#include <string_view>

namespace kv {

inline constexpr std::string_view kProgramVersion = KV_VERSION;

}  // namespace kv
