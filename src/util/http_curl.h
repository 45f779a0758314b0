// The libcurl client's sorting of libcurl's result codes into NetFailure kinds.
//
// Internal to the client: only src/util/http.cpp and its test include this; everything
// else sees NetFailure alone. A pure function, safe from any thread.
#pragma once

#include "util/http.h"

namespace pultwacht {

// The kind of failure a CURLcode (passed as its number) stands for; NetFailure::Other
// for codes with no kind of their own.
NetFailure classifyCurlCode(int code);

}  // namespace pultwacht
