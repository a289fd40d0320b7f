// offerwright-sandbox: a stateful stand-in for the platform's services on
// 127.0.0.1, for demos, end-to-end tests and benchmarks. See README.md.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tools/loopback/server.h"
#include "tools/loopback/tls.h"
#include "tools/sandbox/host_files.h"
#include "tools/sandbox/options.h"
#include "tools/sandbox/platform.h"

// Exits with 2 for bad arguments, 1 when startup fails, and 0 after help, version or a stop
// signal.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = sandbox::ParseOptions(args);
  if (!options) {
    std::fprintf(stderr, "offerwright-sandbox: %s\n\n%s", options.error().Text().c_str(),
                 sandbox::UsageText());
    return 2;
  }
  if (options->help) {
    std::fputs(sandbox::UsageText(), stdout);
    return 0;
  }
  if (options->version) {
    std::puts("offerwright-sandbox " OFFERWRIGHT_VERSION);
    return 0;
  }

  // Signals are taken by this thread alone, with sigwait; every thread made
  // from here on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // A signal that arrives during startup stays pending and is picked up by the sigwait at the end,
  // so it still leads to an orderly stop.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the client has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  loopback::SslCtxPtr tls;
  if (options->tls) {
    auto made = loopback::MakeSelfSignedTls();
    if (!made) {
      std::fprintf(stderr, "offerwright-sandbox: %s\n", made.error().Text().c_str());
      return 1;
    }
    tls = std::move(made->context);
    if (options->cert_out) {
      std::ofstream out(*options->cert_out, std::ios::binary | std::ios::trunc);
      out << made->certificate_pem;
      // Buffered data may reach the disk only on close, so the check comes after it; it also
      // catches a failed open.
      out.close();
      if (!out) {
        std::fprintf(stderr, "offerwright-sandbox: cannot write %s\n", options->cert_out->c_str());
        return 1;
      }
    }
  }

  // The request log: a line per request, written before its answer leaves,
  // so that a client holding its answer finds the line in the file.
  std::FILE* request_log = nullptr;
  std::mutex request_log_mu;
  if (options->request_log) {
    request_log = std::fopen(options->request_log->c_str(), "ae");
    if (request_log == nullptr) {
      std::fprintf(stderr, "offerwright-sandbox: cannot write %s\n", options->request_log->c_str());
      return 1;
    }
  }

  sandbox::Platform platform(*options, sandbox::CredentialsFromEnvironment());
  loopback::Server server(
      [&](const loopback::Request& req) {
        loopback::Reply reply = platform.Handle(req);
        if (request_log != nullptr) {
          // A truncated reply still counts as answered and logs its status; a reset or stalled one
          // logs "-".
          bool answered = reply.delivery != loopback::Delivery::kReset &&
                          reply.delivery != loopback::Delivery::kStall;
          std::string status = answered ? std::to_string(reply.response.status) : "-";
          // The lock covers only the writing, not platform.Handle, so lines stay whole and appear
          // in the order in which handling ends.
          std::lock_guard lock(request_log_mu);
          std::fprintf(request_log, "%s %s %s\n", req.method.c_str(), req.path.c_str(),
                       status.c_str());
          std::fflush(request_log);
        }
        return reply;
      },
      {.tls = tls.get(),
       .latency = std::chrono::milliseconds(options->latency_ms),
       .headers = {{"Server", "offerwright-sandbox"}}});
  // Listening comes before the host files because with port 0 the real port is known only now, and
  // the endpoints need it.
  auto port = server.Listen(options->port);
  if (!port) {
    std::fprintf(stderr, "offerwright-sandbox: %s\n", port.error().Text().c_str());
    return 1;
  }

  if (options->home) {
    std::string scheme = options->tls ? "https://" : "http://";
    std::string suffix = ".localhost:" + std::to_string(*port);
    sandbox::HostEndpoints endpoints{scheme + "api" + suffix, scheme + "uaa" + suffix,
                                     scheme + "iam" + suffix, options->tls};
    if (auto written = sandbox::WriteHostFiles(*options->home, endpoints,
                                               platform.MakeLogin(options->expired_login));
        !written) {
      std::fprintf(stderr, "offerwright-sandbox: %s\n", written.error().Text().c_str());
      server.Stop();
      return 1;
    }
  }

  // Printed after the host files are written, so a script waiting for this line can use them at
  // once. The flush matters when stdout is a pipe, where the line would otherwise sit in the
  // buffer.
  std::printf("sandbox ready on port %u\n", unsigned(*port));
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&stop_signals, &sig) != 0) {
  }
  server.Stop();
  return 0;
}
