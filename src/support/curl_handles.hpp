// Owning handles for libcurl's objects.
#pragma once

#include <curl/curl.h>

#include "support/handle.hpp"

namespace tovelin {

using CurlEasy = Handle<CURL*, curl_easy_cleanup>;
using CurlShare = Handle<CURLSH*, curl_share_cleanup>;
using CurlUrl = Handle<CURLU*, curl_url_cleanup>;
using CurlHeaders = Handle<curl_slist*, curl_slist_free_all>;
using CurlText = Handle<char*, curl_free>;

}  // namespace tovelin
