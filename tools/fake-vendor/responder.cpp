/*
 * Turns a Response and an optional fault into the bytes of one HTTP answer and tells the caller
 * whether the connection can serve another request. respond builds the header with head and
 * usually hands it with the body to sendWhole, which picks one joint send or a stream of chunks. A
 * fault changes the status, the announced length, the number of bytes sent or their pace, while
 * the Response passed in stays as it is. The senders report false once the client is gone, and
 * closeIf then turns the wish to keep the connection into Close.
 */
#include "responder.h"

#include <algorithm>
#include <chrono>

#include "page.h"

namespace pultwacht::fakevendor {

namespace {

// Bodies up to this size go out in the same send as the header, which saves a round of
// small packets per page or error response.
constexpr uint64_t kInlineBody = 64 * 1024;

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

enum class Length { Announce, Omit };

// The status comes separately from r.Status because a fault may replace it. contentLength is what
// the client is told, not what gets sent; with nullopt the line is left out.
std::string head(int status, const Response& r, std::optional<uint64_t> contentLength, AfterResponse after) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
  h += "Server: fake-vendor\r\n";
  if (!r.ContentType.empty()) h += "Content-Type: " + r.ContentType + "\r\n";
  for (const auto& [name, value] : r.Headers) h += name + ": " + value + "\r\n";
  if (contentLength) h += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
  h += after == AfterResponse::Close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  h += "\r\n";
  return h;
}

uint64_t bodySize(const Response& r) {
  return r.Content ? r.Content->size() : 0;
}

// Sends body bytes [0, end); false when the client went away.
bool sendBody(Connection& conn, const Body* body, uint64_t end) {
  // chunkAt decides how much it returns, so the chunk is cut to what is still wanted. The loop
  // needs at least one byte for each offset below end, or it would not move on.
  for (uint64_t offset = 0; offset < end;) {
    auto chunk = body->chunkAt(offset);
    chunk = chunk.first(size_t(std::min<uint64_t>(chunk.size(), end - offset)));
    if (!conn.sendBytes(chunk)) return false;
    offset += chunk.size();
  }
  return true;
}

// Spreads the body over time: each piece is sent when the average rate allows it.
bool sendThrottled(Connection& conn, const Body* body, uint64_t end, uint64_t bytesPerSecond) {
  using Clock = std::chrono::steady_clock;
  // A twentieth of the rate, so 100000 bytes per second go out as pieces of up to 5000 every 50
  // ms. Rates below 20 would give 0 and are raised to one byte.
  const uint64_t piece = std::max<uint64_t>(1, bytesPerSecond / 20);
  const auto start = Clock::now();
  for (uint64_t offset = 0; offset < end;) {
    // Counted from the start and not from the last piece, so slow sends do not add up to a lower
    // rate: at 100000 bytes per second the byte at offset 10000 is due 100 ms after the start.
    const auto due =
        start + std::chrono::nanoseconds(uint64_t(double(offset) / double(bytesPerSecond) * 1e9));
    if (!conn.pause(due - Clock::now())) return false;
    auto chunk = body->chunkAt(offset);
    chunk = chunk.first(size_t(std::min<uint64_t>({chunk.size(), end - offset, piece})));
    if (!conn.sendBytes(chunk)) return false;
    offset += chunk.size();
  }
  return true;
}

// Header and body; small bodies travel in the header's send.
bool sendWhole(Connection& conn, const std::string& headText, const Body* body, uint64_t end) {
  if (!body || end == 0) return conn.sendText(headText);
  if (end <= kInlineBody) {
    std::string all = headText;
    for (uint64_t offset = 0; offset < end;) {
      auto chunk = body->chunkAt(offset);
      chunk = chunk.first(size_t(std::min<uint64_t>(chunk.size(), end - offset)));
      all.append(chunk.data(), chunk.size());
      offset += chunk.size();
    }
    return conn.sendText(all);
  }
  return conn.sendText(headText, MoreFollows::Yes) && sendBody(conn, body, end);
}

// A failed send leaves the client with part of an answer, and a later answer on the same
// connection would be taken for the rest of it.
AfterResponse closeIf(bool sentAll, AfterResponse wanted) {
  return sentAll ? wanted : AfterResponse::Close;
}

}  // namespace

Response textResponse(int status, std::string contentType, std::string text) {
  Response r;
  r.Status = status;
  r.ContentType = std::move(contentType);
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Content = std::make_shared<StringBody>(std::move(text));
  return r;
}

AfterResponse respond(Connection& conn, const Request& request, const Response& response,
                      const std::optional<Fault>& fault, Stats& stats) {
  const AfterResponse normal = request.wantsKeepAlive() ? AfterResponse::KeepOpen : AfterResponse::Close;
  const Body* body = response.Content.get();
  const uint64_t size = bodySize(response);
  if (fault) stats.countFault();

  if (!fault || fault->Kind == FaultKind::Small) {
    // Only this path counts body bytes, and only when the whole body was sent.
    const bool ok = sendWhole(conn, head(response.Status, response, size, normal), body, size);
    if (ok) stats.countBodyBytes(size);
    return closeIf(ok, normal);
  }

  switch (fault->Kind) {
    case FaultKind::Status: {
      const int status = int(*fault->Arg);
      if (status == 200 || status == 206) {
        // A 206 that carries the whole file: only the status tells the client it is wrong.
        Response partial = response;
        // For 1000 bytes this gives "bytes 0-999/1000"; an empty body is left out because size - 1
        // would wrap round.
        if (status == 206 && size > 0) {
          partial.Headers.emplace_back("Content-Range",
                                       "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size));
        }
        return closeIf(sendWhole(conn, head(status, partial, size, normal), body, size), normal);
      }
      // HTTP allows no body for these two, and on an open connection the client would read one as
      // the start of the next answer.
      if (status == 204 || status == 304) {
        return closeIf(conn.sendText(head(status, Response{status, "", {}, nullptr}, std::nullopt, normal)),
                       normal);
      }
      Response error =
          textResponse(status, "text/html; charset=utf-8",
                       renderErrorPage(status, "Die angeforderte Seite ist derzeit nicht verfügbar."));
      if (status == 503) error.Headers.emplace_back("Retry-After", "120");
      return closeIf(
          sendWhole(conn, head(status, error, bodySize(error), normal), error.Content.get(), bodySize(error)),
          normal);
    }
    case FaultKind::NoLength:
      // Without a length, the end of the connection is what ends the body, so it is closed even if
      // the client asked to keep it.
      sendWhole(conn, head(response.Status, response, std::nullopt, AfterResponse::Close), body, size);
      return AfterResponse::Close;
    case FaultKind::Truncate: {
      // The header still announces the full size: for 1000 bytes and no argument, 1000 are
      // promised, 500 sent, and the connection closes. An argument above the size sends
      // everything.
      const uint64_t sendBytes = std::min(size, fault->Arg.value_or(size / 2));
      sendWhole(conn, head(response.Status, response, size, AfterResponse::Close), body, sendBytes);
      return AfterResponse::Close;
    }
    case FaultKind::Drop:
      return AfterResponse::Close;
    case FaultKind::Stall: {
      const uint64_t sendBytes = std::min(size, fault->Arg.value_or(0));
      // Counted before the first byte leaves, so a client that has seen the bytes also
      // sees the stall in /_stats.
      stats.stallStarted();
      // Waits only if the client took the bytes; stallEnded follows on both paths, so the two
      // calls stay paired.
      if (sendWhole(conn, head(response.Status, response, size, AfterResponse::Close), body, sendBytes)) {
        conn.waitForClientToLeave();
      }
      stats.stallEnded();
      return AfterResponse::Close;
    }
    case FaultKind::Html200: {
      const Response page = textResponse(
          200, "text/html; charset=utf-8",
          renderErrorPage(
              404, "Die angeforderte Datei wurde nicht gefunden. Bitte versuchen Sie es später erneut."));
      return closeIf(
          sendWhole(conn, head(200, page, bodySize(page), normal), page.Content.get(), bodySize(page)),
          normal);
    }
    case FaultKind::Redirect: {
      const int status = int(fault->Arg.value_or(302));
      Response moved = textResponse(
          status, "text/html; charset=utf-8",
          "<!DOCTYPE html><html><body><a href=\"" + htmlEscape(fault->To) + "\">Weiter</a></body></html>\n");
      moved.Headers.emplace_back("Location", fault->To);
      return closeIf(
          sendWhole(conn, head(status, moved, bodySize(moved), normal), moved.Content.get(), bodySize(moved)),
          normal);
    }
    case FaultKind::Slow: {
      // The header leaves at once and on its own; only the body is slowed, and without a body the
      // throttled sender is not entered.
      const bool ok = conn.sendText(head(response.Status, response, size, normal)) &&
                      (!body || sendThrottled(conn, body, size, fault->Arg.value_or(100000)));
      return closeIf(ok, normal);
    }
    case FaultKind::Small:
      break;  // handled above
  }
  return AfterResponse::Close;
}

}  // namespace pultwacht::fakevendor
