// The server hint: the administrator's text for the workstations of one pool, from the window's
// send button, kvserverctl and the web page. Service thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/ServerContext.h"
#include "service/ServiceTypes.h"

namespace kv {

// The hint text made safe for the wire: a character that would end or split the hint at the
// workstation becomes a visible look-alike, so the text arrives whole, as one field. The
// separators \001 and \002 become "?", as an unmappable character does; in a datagram, whose
// hint a "]" ends, "]" becomes the full-width "］" (the TCP text "3" hint has no end mark, and
// its single-byte link could not carry "］", so it keeps "]"). A GBK trail byte 0x5D is part of
// its character and stays.
std::string HintSafeText(std::string_view gbkText, bool forDatagram);

// Sends the hint to the workstations waiting for a product of pool `poolId` (a datagram each) and
// on every TCP connection the registry holds. Says whom it reached, nullopt when the inventory
// has no such pool (then nothing is sent).
std::optional<HintReach> SendServerHint(ServerContext& ctx, std::string_view poolId,
                                        std::string_view gbkText);

}  // namespace kv
