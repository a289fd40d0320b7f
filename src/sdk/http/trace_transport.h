// The tracing transport: wraps the transport that really sends and writes
// every request and response, credentials masked, to the trace logger.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sdk/http/exchange.h"

namespace sdk::http {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The time as local date and time in RFC 3339 form with whole seconds and
// the zone offset ("2026-12-15T03:04:05+01:00", "...Z" for UTC).
std::string FormatRFC3339(std::chrono::system_clock::time_point time);

class TraceLoggingTransport final : public Transport {
 public:
  // `clock` is read once before the request and once after the response;
  // tests pass a fixed one.
  explicit TraceLoggingTransport(std::shared_ptr<Transport> inner, Clock clock = {});

  // Writes to sdk::trace::Logger():
  //   "\nREQUEST: [<start>]\n<request dump>\n"   (body hidden for multipart
  //       uploads, followed by "[MULTIPART/FORM-DATA CONTENT HIDDEN]")
  // then sends through the inner transport; its error is returned as it is
  // and no response is written; otherwise
  //   "\nRESPONSE: [<end>] Elapsed: <ms>ms\n<response dump>\n".
  // With a NullLogger (tracing off) the request is only passed on.
  // Dumps are in HTTP/1.1 wire form as sent and received, passed through
  // Sanitize; labels are translated and coloured with HeaderColor.
  Result<Response> RoundTrip(const Request& request) override;
  void Abandon() override { inner_->Abandon(); }
  bool Abandoned() const override { return inner_->Abandoned(); }

 private:
  std::shared_ptr<Transport> inner_;
  Clock clock_;
};

}  // namespace sdk::http
