// The window's edge of the text conversions: internal texts are GBK byte strings, widgets show
// QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "core/TextCodec.h"

namespace kv {

inline QString FromGbk(std::string_view gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

inline std::string ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

}  // namespace kv
