// Inside the net library only: the libcurl share that holds the cookie store.
#pragma once

#include <curl/curl.h>

namespace karvelo {

// Loads the store at first use; nullptr when libcurl cannot make it.
CURLSH* CookieShare();

}  // namespace karvelo
