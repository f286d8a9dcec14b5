// The one hash map of the project, and its forms keyed by text: a library's flat map (open
// addressing in one array, no allocation per entry).
// FoldedTextMap keys compare under the one folding rule of TextUtil.h (ASCII letters outside GBK
// double-byte characters), TextMap keys byte for byte; both find a std::string key by a
// std::string_view. Iterators and pointers to values last until the next insertion.
#pragma once

#include <string>

#if defined(KV_HASH_MAP_ABSL)
#include <absl/container/flat_hash_map.h>
#else
#include <boost/unordered/unordered_flat_map.hpp>
#endif

#include "core/TextUtil.h"

namespace kv {

#if defined(KV_HASH_MAP_ABSL)
template <typename Key, typename Value, typename Hash = absl::Hash<Key>,
          typename Equal = std::equal_to<Key>>
using HashMap = absl::flat_hash_map<Key, Value, Hash, Equal>;
#else
template <typename Key, typename Value, typename Hash = boost::hash<Key>,
          typename Equal = std::equal_to<Key>>
using HashMap = boost::unordered_flat_map<Key, Value, Hash, Equal>;
#endif

template <typename Value>
using FoldedTextMap = HashMap<std::string, Value, FoldedTextHash, FoldedTextEqual>;

template <typename Value>
using TextMap = HashMap<std::string, Value, TextHash, TextEqual>;

}  // namespace kv
