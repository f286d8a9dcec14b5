// The two HTML documents, made from the embedded templates: the login page with a message of our
// own, and the page itself with the session's CSRF token. Nothing that came from a workstation is
// ever put into HTML here; the page's script builds the rest from /api/status with textContent.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// The login page; `message` (UTF-8, may be empty) says why the last attempt failed.
std::string LoginPage(std::string_view message);
// The administration page for a session with this CSRF token.
std::string AdminPage(std::string_view csrfToken);

// `text` with &, <, >, " and ' as character references.
std::string EscapeHtml(std::string_view text);

}  // namespace kv
