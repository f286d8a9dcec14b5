// kvclient discover: one discovery datagram, then every offer reply until the timeout.

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <iostream>

#include "app/client/ClientMessages.h"
#include "app/client/CommandLine.h"
#include "app/client/Commands.h"
#include "app/client/DisplayText.h"
#include "app/client/HostIdentity.h"
#include "app/client/Report.h"
#include "app/client/Sockets.h"
#include "core/TextCodec.h"

namespace kv::client {

namespace {

using Clock = std::chrono::steady_clock;

// One datagram as it arrived, with its sender written as "ADDRESS:PORT".
struct Received {
  std::string from;
  std::string bytes;  // UTF-8 as it came
};

// Offer replies carry GBK text; this converter lets the formatters show it as UTF-8.
std::string GbkForDisplay(std::string_view gbk) { return GbkToUtf8(gbk); }

// Reads datagrams until `deadline`; a reply of another server may come at any time before it.
std::vector<Received> Collect(int fd, Clock::time_point deadline) {
  std::vector<Received> received;
  std::array<char, 65536> buffer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Each pass recomputes the time left, so a poll that returns early only waits out the
    // remainder.
    if (left.count() <= 0) break;
    pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
    // A timeout or interrupted poll loops back to the deadline check instead of ending collection
    // at once.
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) continue;  // an ICMP error of an earlier datagram: nothing to read
    // Every datagram is kept, not just the first, so the offers of several servers all reach the
    // report.
    received.push_back({AddressText(from.sin_addr) + ":" + std::to_string(ntohs(from.sin_port)),
                        std::string(buffer.data(), static_cast<std::size_t>(got))});
  }
  return received;
}

int Report(const std::vector<Received>& received, bool json) {
  nlohmann::json offers = nlohmann::json::array();
  int readable = 0;
  for (const auto& datagram : received) {
    const auto reply = ParseOfferReply(Utf8ToGbk(datagram.bytes));
    // An unreadable reply is shown on standard error and not counted; with two datagrams, one
    // readable, the exit status is still kExitOk.
    if (!reply) {
      std::cerr << "kvclient: unreadable reply from " << datagram.from << ": "
                << Printable(datagram.bytes) << "\n";
      continue;
    }
    ++readable;
    if (json) {
      offers.push_back(OfferReplyJson(*reply, datagram.from, datagram.bytes.size(), GbkForDisplay));
    } else {
      std::cout << FormatOfferReply(*reply, datagram.from, GbkForDisplay) << std::flush;
    }
  }
  // With --json the offers array is printed even when empty, and the status is then kExitNoReply.
  if (json) std::cout << DumpJson({{"offers", offers}}, 2) << std::endl;
  if (readable == 0 && !json) std::cerr << "kvclient: no server offered the products\n";
  return readable > 0 ? kExitOk : kExitNoReply;
}

}  // namespace

int RunDiscover(const std::vector<std::string>& args) {
  CommandLine options({"server", "port", "codes", "mac", "name", "exclude", "timeout", "source"},
                      {"test", "json"});
  double timeout = 2;
  long long port = 0;
  Status status = options.Parse(args);
  // Each check runs only while status is still good, so the first failure is the one reported.
  if (status) status = options.Require("port");
  if (status) status = options.Require("codes");
  // The fallback 0 is never used, because --port was required just above.
  if (status) status = options.Integer("port", 1, 65535, 0, port);
  if (status) status = options.Seconds("timeout", 2, timeout);
  if (!status) {
    std::cerr << "kvclient discover: " << status.error() << "\n";
    return kExitUsage;
  }
  // Without --server the request goes to the limited broadcast address.
  const std::string host = options.ValueOr("server", "255.255.255.255");
  const auto server = ResolveIPv4(host);
  if (!server) {
    std::cerr << "kvclient discover: unknown server " << host << "\n";
    return kExitUsage;
  }
  std::optional<in_addr> source = in_addr{.s_addr = htonl(INADDR_ANY)};
  if (const auto given = options.Value("source")) source = ResolveIPv4(*given);
  if (!source) {
    // Reached only when --source was given, since the default address is set beforehand, so Value
    // holds a word here.
    std::cerr << "kvclient discover: unknown source address " << *options.Value("source") << "\n";
    return kExitUsage;
  }
  // Allowed to broadcast whatever --server names: a subnet's broadcast address needs it too.
  UniqueFd socket;
  // Local port 0 takes any free port, and the replies come back to it.
  status = OpenUdp(*source, 0, true, socket);
  // Name, MAC and exclusion list are converted from UTF-8 to GBK before RequestText joins them;
  // the codes go in unchanged.
  const std::string text = RequestText(options.Has("test") ? kTestKeyword : kDiscoveryKeyword,
                                       Utf8ToGbk(options.ValueOr("name", LocalComputerName())),
                                       Utf8ToGbk(options.ValueOr("mac", LocalMac())),
                                       JoinFields(SplitList(*options.Value("codes"))),
                                       Utf8ToGbk(options.ValueOr("exclude", "")));
  // The GBK text goes out as UTF-8, the form used on the wire. A failed socket open skips the send
  // and reports its own error.
  if (status) status = SendDatagram(socket.get(), *server, static_cast<int>(port), GbkToUtf8(text));
  if (!status) {
    std::cerr << "kvclient discover: " << status.error() << "\n";
    return kExitNetwork;
  }
  // Fractions are truncated to whole milliseconds: --timeout 0.0015 waits 1 ms, and the default 2
  // waits 2000 ms.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
  return Report(Collect(socket.get(), deadline), options.Has("json"));
}

}  // namespace kv::client
