#include "TestCertificate.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <fstream>
#include <string>

namespace kv {
namespace {

// Writes the PEM bytes as they are; false when the file could not be opened or written.
bool WritePem(const std::filesystem::path& path, const gnutls_datum_t& pem) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(pem.data), pem.size);
  return static_cast<bool>(out);
}

}  // namespace

bool WriteTestCertificate(const std::filesystem::path& folder, TestCertificate& out) {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t certificate = nullptr;
  // Filled only by the export calls at the end of the chain, and released below.
  gnutls_datum_t keyPem{};
  gnutls_datum_t certificatePem{};
  bool ok = gnutls_x509_privkey_init(&key) == 0 &&
            gnutls_x509_privkey_generate(key, GNUTLS_PK_RSA, 2048, 0) == 0 &&
            gnutls_x509_crt_init(&certificate) == 0;
  const std::string name = "127.0.0.1";
  const unsigned char serial[] = {1};
  const std::time_t now = std::time(nullptr);
  // Valid from one hour before now to one day after; the certificate is its own issuer.
  ok = ok && gnutls_x509_crt_set_version(certificate, 3) == 0 &&
       gnutls_x509_crt_set_serial(certificate, serial, sizeof serial) == 0 &&
       gnutls_x509_crt_set_activation_time(certificate, now - 3600) == 0 &&
       gnutls_x509_crt_set_expiration_time(certificate, now + 86400) == 0 &&
       gnutls_x509_crt_set_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                     name.size()) == 0 &&
       gnutls_x509_crt_set_key(certificate, key) == 0 &&
       gnutls_x509_crt_sign2(certificate, certificate, key, GNUTLS_DIG_SHA256, 0) == 0 &&
       gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &keyPem) == 0 &&
       gnutls_x509_crt_export2(certificate, GNUTLS_X509_FMT_PEM, &certificatePem) == 0;
  // The paths are set even when generation failed, so the return value decides whether the files
  // exist.
  out = {.certificate = folder / "web.crt", .key = folder / "web.key"};
  ok = ok && WritePem(out.certificate, certificatePem) && WritePem(out.key, keyPem);
  gnutls_free(keyPem.data);
  gnutls_free(certificatePem.data);
  if (certificate) gnutls_x509_crt_deinit(certificate);
  if (key) gnutls_x509_privkey_deinit(key);
  return ok;
}

}  // namespace kv
