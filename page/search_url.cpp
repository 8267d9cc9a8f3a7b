// The question site's search address.
#include "page/search_url.h"

namespace karvelo {

Text SearchUrl(const Text& encodedKeyword, int resultOffset)
{
    return ConcatText("http://", SearchHost, "/search?word=", encodedKeyword, "&lm=0&rn=10&sort=0&ie=gbk&pn=",
                      NumberToText(resultOffset));
}

}  // namespace karvelo
