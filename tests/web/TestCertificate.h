// A self-signed certificate for 127.0.0.1 with an RSA key, made by GnuTLS for the HTTPS tests
// (RSA, so that a client offering static-RSA key exchange could be served if the server allowed
// it). Written as PEM files into a folder.
#pragma once

#include <filesystem>

namespace kv {

struct TestCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// Writes web.crt and web.key into `folder`; false when GnuTLS could not make them.
bool WriteTestCertificate(const std::filesystem::path& folder, TestCertificate& out);

}  // namespace kv
