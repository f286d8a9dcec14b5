// The two HTML documents, made from the embedded templates: the login page with a message of our
// own, and the page itself with the session's CSRF token and the status of this moment (so that
// the page paints complete at once). The status is put into an attribute, escaped, and read by
// the page's script as JSON; what came from a workstation is never parsed as HTML, the script
// builds the rest with textContent.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// The login page; `message` (UTF-8, may be empty) says why the last attempt failed.
std::string LoginPage(std::string_view message);
// The administration page for a session with this CSRF token; `statusJson` is the object of
// /api/status (UTF-8 JSON text).
std::string AdminPage(std::string_view csrfToken, std::string_view statusJson);

// `text` with &, <, >, " and ' as character references.
std::string EscapeHtml(std::string_view text);

}  // namespace kv
