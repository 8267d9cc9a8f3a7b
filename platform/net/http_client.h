// One synchronous HTTP GET, as the harvest fetches every result page.
#pragma once

#include <cstddef>

#include "base/types.h"

namespace karvelo {

// GETs url (http or https) with HTTP/1.0 and the program's user agent, cookies from the shared
// store, redirects followed. Returns the final response's body whatever its status; the bytes
// received so far when the transfer breaks off; empty when nothing could be fetched.
Bytes HttpGet(const Text& url);

// Why the last HttpGet came back short, for diagnostics; empty after a whole fetch.
Text LastHttpError();

// Tests only: seconds allowed to connect and to go without receiving a byte; 0 restores 30.
void SetHttpTimeoutsForTesting(long connectSeconds, long stallSeconds);
// Tests only: the most body bytes kept; 0 restores 64 MiB.
void SetHttpBodyCapForTesting(std::size_t bytes);

}  // namespace karvelo
