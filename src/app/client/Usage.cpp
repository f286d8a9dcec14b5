/*
 * Provides kvclient's help text, which documents its three commands, their options and defaults,
 * and the exit statuses.
 */
#include "app/client/Commands.h"

namespace kv::client {

// Returns a pointer to a string literal, which lives for the whole program, so callers may keep or
// print it without freeing it. The raw string keeps quotes and line breaks exactly as written.
// Several stated defaults match the code: session's 5 s --timeout and 10 s --refresh are
// ReadSessionOptions' fallbacks, and the hint port falls back to the TCP port in the
// WorkstationSession constructor. Hold's "up to 5 times" follows from kHoldSetupAttempts of 6: one
// first try plus five more.
const char* UsageText() {
  return R"(kvclient: a workstation of the KVServer network on the command line.

kvclient discover [--server HOST] --port UDPPORT --codes QD,QS [--mac MAC] [--name NAME]
                  [--exclude POOLIDS] [--source ADDR] [--test] [--timeout S] [--json]
    Sends one discovery datagram ("QXKVSERVER", or "CLIENTTEST" with --test) and shows every
    offer reply that arrives within the timeout (default 2 s). Without --server the datagram is
    broadcast to 255.255.255.255. --source sends it from that local address.

kvclient session --server HOST --port TCPPORT --code QD --pool ID [--codes QD,QS]
                 [--password P] [--mac MAC] [--name NAME] [--udp-port P] [--hint-port P]
                 [--source ADDR] [--timeout S] [--refresh S] [--request-only]
    Asks the server for its offer, requests the products ("ConnectS"), connects to product
    --code of pool --pool and shows the product information. Then stays connected: answers the
    server's probes, shows server hints (TCP "3" texts and datagrams on the hint port, by
    default the server's TCP port number) and renews the requests with "CLIENTREFRESH" every
    --refresh seconds (default 10) to the server's UDP port (--udp-port, or the one its offer
    names). Ctrl-C or SIGTERM releases the product and takes leave ("CEXIT").
    --request-only stays a requesting workstation and never connects (it needs no --pool).
    --timeout (default 5 s) bounds the wait for each reply.
    --source binds the connection and the hint socket to that local address, so that several
    sessions on one machine are several workstations to the server (127.0.0.2, 127.0.0.3, ...).

kvclient load --server 127.0.0.1 --tcp-port P --udp-port U --hosts N --mode v|discover|cycle|hold
              [--first-host 127.0.0.2] [--duration S] [--count N] [--codes QD] [--pool ID]
              [--timeout S] [--concurrency N] [--gap-ms MS] [--test] [--json]
    Plays N workstations at once, each from its own loopback address (127.0.0.2 upwards), in
    one epoll-driven thread, for --duration seconds (default 10; hold: until Ctrl-C) or until
    --count operations are done. Modes:
      v         request/reply "V" on N connections; operations are replies
      discover  "QXKVSERVER" datagrams from N addresses; operations are offer replies
      cycle     ConnectS, connect, release, exit on a new connection each time; operations are
                whole cycles (needs --pool). The release has no reply, so the exit follows it
                after --gap-ms (default 20): sent back to back, the server could read both as one
                command
      hold      N connected workstations that answer probes (needs --pool); operations are
                probes answered. Reports how many are held and how the first probes of a
                refresh scan spread over them (probeSpreadMs); a set-up that fails on the way
                (no connection, no answer) is tried again up to 5 times over about 6 s, one
                the server refuses is not; prints "kvclient: holding K of N workstations" on
                standard error once all are set up or have given up
    Prints a summary (JSON with --json): operations, rate per second, errors, protocol errors,
    timeouts. Only loopback servers are accepted: it is a test tool.

kvclient --version prints the version.

Exit status:
  0  success (session: ended by Ctrl-C or SIGTERM after release and leave;
     discover: at least one offer received)
  1  network error: the server cannot be reached, or it closed the connection
  2  usage error
  3  no reply in time (discover: no offer; session: no offer, no "C1" or no connect reply)
  4  connection refused by the server ("1CONNECTFAIL": product not requested, MAC not
     admitted, or pool or product unknown)
  5  wrong password for the pool ("50")
  6  protocol error: a reply the protocol does not allow
)";
}

}  // namespace kv::client
