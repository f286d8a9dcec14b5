// The one hash map of the project (abseil's flat_hash_map: open addressing in one array, no
// allocation per entry, and a map of one entry takes a few dozen bytes), and its forms keyed by
// text. FoldedTextMap keys compare under the one folding rule of TextUtil.h (ASCII letters
// outside GBK double-byte characters), TextMap keys byte for byte; both find a std::string key by
// a std::string_view. Iterators and pointers to values last until the next insertion.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <functional>
#include <string>

#include "core/TextUtil.h"

namespace kv {

template <typename Key, typename Value, typename Hash = absl::Hash<Key>,
          typename Equal = std::equal_to<Key>>
using HashMap = absl::flat_hash_map<Key, Value, Hash, Equal>;

template <typename Value>
using FoldedTextMap = HashMap<std::string, Value, FoldedTextHash, FoldedTextEqual>;

template <typename Value>
using TextMap = HashMap<std::string, Value, TextHash, TextEqual>;

}  // namespace kv
