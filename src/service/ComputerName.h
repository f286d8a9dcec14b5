// The server's computer name as workstations see it in offer replies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// The machine's host name, blanks and control characters trimmed, cut to 31 characters, in
// GBK; empty when it cannot be read.
std::string ReadComputerName();

// A workstation's computer name is kept to this many bytes: it is shown on the pages and in the
// status, and a name of 60,000 bytes would make them megabytes.
inline constexpr std::size_t kMaxWorkstationNameBytes = 255;

// `name` (GBK) cut to kMaxWorkstationNameBytes, never inside a double-byte character.
std::string KeptWorkstationName(std::string_view name);

// Whether `tcpName`, a name as it arrived over the single-byte TCP link, is `datagramName` with
// some of its characters lost to "?": character by character the two are the same, except where
// the TCP name has "?" for a character above ASCII, as it has at least once. Both GBK.
bool AgreesApartFromLostCharacters(std::string_view tcpName, std::string_view datagramName);

}  // namespace kv
