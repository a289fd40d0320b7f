/*
 * Writes each exchange to the trace logger around the call to an inner transport: the request
 * before it is sent, the response once it has arrived. Both are rendered to text first and masked
 * as text, so the request and response themselves reach the inner transport and the caller
 * unchanged. The clock supplies the two time stamps and the elapsed time between them.
 */
#include "sdk/http/trace_transport.h"

#include <cstdio>
#include <ctime>

#include "sdk/i18n/i18n.h"
#include "sdk/terminal/colors.h"
#include "sdk/trace/logger.h"
#include "sdk/trace/sanitize.h"

namespace sdk::http {

std::string FormatRFC3339(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // Copied out because the buffer is used again for the offset.
  std::string out = text;
  long offset = local.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first, as division would otherwise give negative parts. 19800 seconds
  // become 5 hours and 1800 / 60 = 30 minutes, "+05:30".
  if (offset < 0) offset = -offset;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  return out + text;
}

TraceLoggingTransport::TraceLoggingTransport(std::shared_ptr<Transport> inner, Clock clock)
    : inner_(std::move(inner)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

Result<Response> TraceLoggingTransport::RoundTrip(const Request& request) {
  auto& logger = trace::Logger();
  // Tracing off: nothing would be written, so nothing is rendered or masked.
  if (dynamic_cast<trace::NullLogger*>(&logger) != nullptr) return inner_->RoundTrip(request);
  // The request is written before it is sent. (A worker thread fetching
  // ahead holds its trace, see trace::HeldTrace, so exchanges side by side
  // never interleave.)
  auto emit = [&](const std::string& text) { logger.Print(text); };
  auto start = clock_();
  auto content_type = HeaderValue(request.headers, "Content-Type");
  bool multipart = content_type && content_type->find("multipart/form-data") != std::string::npos;
  auto dump = DumpRequest(request, !multipart);
  if (!dump) {
    // A request that cannot be rendered is still sent below; only its dump is replaced by this
    // message.
    emit(i18n::T("An error occurred while dumping request:\n{{.Error}}\n",
                 {{"Error", dump.error().Text()}}));
  } else {
    emit("\n" + terminal::HeaderColor(i18n::T("REQUEST:")) + " [" + FormatRFC3339(start) + "]\n" +
         trace::Sanitize(*dump) + "\n");
    if (multipart) emit("[MULTIPART/FORM-DATA CONTENT HIDDEN]\n");
  }

  auto response = inner_->RoundTrip(request);
  if (response) {
    auto end = clock_();
    double elapsed_ms = std::chrono::duration<double, std::milli>(end - start).count();
    char elapsed[64];
    // Rounded to whole milliseconds; an exact half goes to the even neighbour, so 1234.5 prints as
    // "1234ms".
    std::snprintf(elapsed, sizeof elapsed, "%.0fms", elapsed_ms);
    emit("\n" + terminal::HeaderColor(i18n::T("RESPONSE:")) + " [" + FormatRFC3339(end) + "] " +
         terminal::HeaderColor(i18n::T("Elapsed:")) + " " + elapsed + "\n" +
         trace::Sanitize(DumpResponse(*response)) + "\n");
  }
  return response;
}

}  // namespace sdk::http
