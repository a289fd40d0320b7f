// TLS for the loopback server: a server context with a fresh self-signed
// certificate for 127.0.0.1, localhost and every *.localhost service name.
#pragma once

#include <memory>
#include <string>

#include "sdk/common/error.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace loopback {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const;
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

struct Tls {
  SslCtxPtr context;
  std::string certificate_pem;  // for clients that want to trust it
};

// A key and certificate made now, valid for one week.
sdk::Result<Tls> MakeSelfSignedTls();

}  // namespace loopback
