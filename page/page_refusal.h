// Telling the site's human check and its refusals from an answer.
#pragma once

#include <string>

#include "base/types.h"

namespace karvelo {

// Whether a redirect target leads to the site's human check (wappass, captcha, antispider, verify).
bool IsVerificationUrl(const std::string& url);
// Whether an answer is the site's human check or a refusal: 403, 429, or a verification page.
bool IsRefusal(long status, const Text& pageText);

}  // namespace karvelo
