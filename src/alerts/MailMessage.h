// The mail an alert sends: headers with the subject as RFC 2047 encoded words (UTF-8, Base64),
// a UTF-8 plain-text body in Base64, so that the Chinese text passes any mail relay unchanged.
// The recipients go to the sendmail program as arguments; the To header names them too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// `utf8` as one or more "=?UTF-8?B?...?=" words of at most 75 characters, separated by folding
// (CRLF and a blank); no word splits a character. Plain ASCII without specials is kept as is.
std::string EncodedWords(std::string_view utf8);

// The whole message, lines ending in LF (sendmail programs take local line ends).
std::string MailMessageText(const std::vector<std::string>& to, std::string_view subjectUtf8,
                            std::string_view bodyUtf8);

}  // namespace kv
