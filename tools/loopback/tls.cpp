/*
 * Builds in memory what a TLS server needs to answer on loopback names: a P-256 key, an X.509
 * certificate signed with that same key, and a server context holding both. MakeSelfSignedTls
 * works in the order OpenSSL needs: key, certificate fields, host names, signature, context, and
 * last the PEM text. Key and certificate sit in smart pointers, so an early error return frees
 * them. Failures come back as a result whose text joins the failed step with OpenSSL's own reason,
 * when one is queued.
 */
#include "tools/loopback/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace loopback {
namespace {

// Host names in OpenSSL's extension syntax. Names spelled out match even for a client that refuses
// a wildcard over a single label, as in *.localhost.
constexpr const char* kAltNames =
    "IP:127.0.0.1,DNS:localhost,DNS:*.localhost,DNS:api.localhost,DNS:console.localhost,"
    "DNS:provision-catalog.localhost,DNS:resource-catalog.localhost,DNS:uaa.localhost,"
    "DNS:iam.localhost";

// ERR_get_error takes the oldest error off this thread's queue; with an empty queue, `what` is
// returned alone.
std::string opensslError(const char* what) {
  std::string text = what;
  if (unsigned long e = ERR_get_error(); e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  return text;
}

}  // namespace

void SslCtxFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

sdk::Result<Tls> MakeSelfSignedTls() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) return sdk::Fail(opensslError("cannot make a TLS key"));
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!cert) return sdk::Fail(opensslError("cannot make a certificate"));
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial needs no leading zero byte in DER and stays within 16
  // bytes.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting a minute in the past lets a client whose clock runs slightly behind accept the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("offerwright loopback"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, kAltNames);
  if (ext == nullptr) return sdk::Fail(opensslError("cannot name the certificate's hosts"));
  X509_add_ext(cert.get(), ext, -1);
  X509_EXTENSION_free(ext);
  // The signature covers the fields and the extension set above, so anything changed after this
  // would make it invalid.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return sdk::Fail(opensslError("cannot sign the certificate"));
  }
  SslCtxPtr tls(SSL_CTX_new(TLS_server_method()));
  // The context takes its own references to certificate and key, so the local pointers may free
  // theirs on return.
  if (!tls || SSL_CTX_set_min_proto_version(tls.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(tls.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls.get(), key.get()) != 1) {
    return sdk::Fail(opensslError("cannot set up TLS"));
  }
  SSL_CTX_set_mode(tls.get(), SSL_MODE_AUTO_RETRY);
  std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
  if (!pem || PEM_write_bio_X509(pem.get(), cert.get()) != 1) {
    return sdk::Fail(opensslError("cannot write the certificate"));
  }
  char* data = nullptr;
  // `data` points into the BIO's memory and has no terminating zero, so it is copied by size
  // before the BIO is freed.
  long size = BIO_get_mem_data(pem.get(), &data);
  return Tls{std::move(tls), std::string(data, size_t(size))};
}

}  // namespace loopback
