// The network transport: HTTP/1.1 over libcurl, loaded with dlopen on the
// first exchange so that runs which send nothing never pay for loading it.
// All transports of the process share one pool of connections, TLS sessions
// and DNS answers, so a second client to the same server reuses the first
// one's connection and handshake.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "sdk/common/settings.h"
#include "sdk/http/exchange.h"

namespace sdk::http {

struct CurlOptions {
  // Skips the check of the server's certificate chain and host name.
  bool skip_ssl_validation = false;
  // Skips it for the host and port of this address alone
  // ("https://console.example.com/rest" covers console.example.com:443);
  // every other server is checked. Empty: none.
  std::string skip_ssl_validation_for{};
  // A connection that is not made within `connect_limit`, or whose TLS
  // handshake does not finish within `handshake_limit` once it is made, is
  // given up whatever `timeout` says (a shorter `timeout` still ends it
  // first).
  std::chrono::milliseconds connect_limit{30'000};
  std::chrono::milliseconds handshake_limit{10'000};
  // Limit for one whole exchange (connect, send, receive); zero: none.
  std::chrono::milliseconds timeout{0};
  // Without an overall limit, an exchange during which nothing arrives (nor
  // leaves) for this long is given up, so that a stalled peer cannot hold a
  // run for ever; zero: no such check. Unused when `timeout` is set.
  std::chrono::seconds stall{settings::StallTimeout()};
  // Keeps the transport's connections to itself instead of the process-wide
  // pool: for a transport that sends from a thread of its own while others
  // send at the same time. TLS sessions and name look-ups are still shared.
  bool own_connections = false;
  // When set, the transport joins it, to be abandoned with the others
  // (Transport::Abandon).
  std::shared_ptr<Abandonment> abandoned_with = nullptr;
  // The shared library to load; tests name a missing one to see the failure.
  std::string library = "libcurl.so.4";
};

// The largest answer body the transport takes, in MiB:
// OFFERWRIGHT_MAX_ANSWER_MIB, default 64 (also when set to the empty
// string), from 1 to 4096. Any other value is refused with an error that
// names it, before anything is sent.
Result<uint64_t> MaxAnswerMiB();

// A transport that sends exactly the request's headers (see WireHeaders): no
// default Accept, no "Expect: 100-continue", no compression asked for.
// Certificates are checked against the system's store; SSL_CERT_FILE, when
// set, names a PEM file that replaces the system's certificate file, and
// SSL_CERT_DIR colon-separated directories of hashed certificates that
// replace the system's directories (the rules of the host CLI). A server
// whose certificate no trusted authority vouches for fails with an error of
// kind kUntrustedCertificate.
// Proxies come from the environment: http_proxy (lower case only) for http
// URLs, https_proxy or HTTPS_PROXY for https URLs, all_proxy or ALL_PROXY
// when the URL's own variable is unset; hosts named in no_proxy or NO_PROXY,
// and loopback hosts always, are reached directly. Only http and https URLs
// are accepted. Redirects are not followed here (see Sender). An answer body
// larger than MaxAnswerMiB() ends the exchange; so does, without an overall
// time limit, less than 1 KiB moved in a whole stall period. Errors read like
//   Get "https://host/path": <reason>
// with any password of a URL in them (the request's, a proxy's) as "***".
// Abandon ends an exchange under way within a second; a transport with
// connections of its own also shuts its sockets down, so that one waiting
// on a silent server ends at once.
std::shared_ptr<Transport> NewCurlTransport(CurlOptions options = {});

}  // namespace sdk::http
