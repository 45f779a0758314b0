// Error values: a German message the user may read, plus a kind that callers test.
//
// Nothing in the program throws across module boundaries; every fallible operation
// returns Expected<T>. Callers branch on Kind, never on the message text.
// Plain values: safe to copy between threads.
#pragma once

#include <string>
#include <utility>

#include "util/expected.h"

namespace pultwacht {

enum class ErrorKind {
  Generic,        // anything without a more specific kind
  Cancelled,      // a cancellation token stopped the work
  Network,        // the HTTP transfer failed; a NetFailure in Code tells how
  HttpStatus,     // the server answered with a status we do not accept
  Refused,        // the server or a proxy refused the request (access denied, proxy 403)
  FileSystem,     // reading, writing or creating a file or folder failed
  NotFound,       // a file or folder that was asked for does not exist
  InvalidInput,   // data from outside did not have the expected form
  Busy,           // a job is already running
  NotConfigured,  // an outside tool the feature relies on is not set up
};

struct Error {
  ErrorKind Kind = ErrorKind::Generic;
  std::string Message;
  // a NetFailure for ErrorKind::Network (util/http.h), the HTTP status for HttpStatus,
  // errno for FileSystem/NotFound; 0 otherwise.
  int Code = 0;
  // The proxy a failed network request went through, as it may be shown ("host:port",
  // never a password); empty when it went direct or the proxy is not known.
  std::string Proxy = {};

  // Puts a short context in front of the message ("Stapelo: ", "grandMA3 Software: ").
  Error withPrefix(const std::string& prefix) const {
    Error e = *this;
    e.Message = prefix + e.Message;
    return e;
  }
};

template <class T>
using Expected = BasicExpected<T, Error>;
using Status = BasicExpected<void, Error>;
using Unexpected = BasicUnexpected<Error>;

inline Unexpected fail(ErrorKind kind, std::string message, int code = 0) {
  return Unexpected(Error{kind, std::move(message), code});
}

inline Unexpected fail(Error e) {
  return Unexpected(std::move(e));
}

}  // namespace pultwacht
