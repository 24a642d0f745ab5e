// Turning an HTTP answer into the text the pages get: the body decoded by its charset, and
// a status written as its code and standard reason phrase.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_client.hpp"
#include "support/result.hpp"

namespace tovelin_lib::http_client {

// The body as UTF-8, decoded by the charset of `content_type` (UTF-8 when it names none or
// one we cannot convert from). Bytes that are not valid in that charset become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// "404 Not Found"; a code without a registered phrase reads "599 <unknown status code>".
std::string status_text(long status);

// The decoded body when the status is 2xx, else
// "<service> API error (<status text>): <decoded body>", the status text followed by
// ", retry after <n> s" when the answer asked to wait.
tovelin::Result<std::string> api_answer(std::string_view service, const Response& response);

}  // namespace tovelin_lib::http_client
