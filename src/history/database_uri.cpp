#include "history/database_uri.h"

#include <algorithm>
#include <cctype>

namespace loom {

namespace {

constexpr std::string_view kMask = "***";
constexpr std::size_t npos = std::string_view::npos;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool equalsNoCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && startsWithNoCase(text, lower);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%xy" decoded; anything else, a broken "%" too, as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool isOneOf(char c, std::string_view set) { return set.find(c) != npos; }

// Where the client library's list of hosts ("host[:port]" or
// "[v6]:port", split by ',') that begins at `p` ends: at a '/', a '?' or the
// end. npos where the library rejects it (a '[' without its ']').
std::size_t hostsEnd(std::string_view uri, std::size_t p) {
  for (;;) {
    if (p < uri.size() && uri[p] == '[') {
      const std::size_t close = uri.find(']', p + 1);
      if (close == npos || close == p + 1) return npos;
      p = close + 1;
      if (p < uri.size() && !isOneOf(uri[p], ":/?,")) return npos;
    } else {
      while (p < uri.size() && !isOneOf(uri[p], ":/?,")) ++p;
    }
    if (p < uri.size() && uri[p] == ':') {
      ++p;
      while (p < uri.size() && !isOneOf(uri[p], "/?,")) ++p;
    }
    if (p >= uri.size() || uri[p] != ',') return p;
    ++p;
  }
}

struct Span {
  std::size_t start;
  std::size_t end;
};

// The passwords of a URI: [start, end) of each inside it, in order and
// apart. Of the user part, `userPart` gets the library's password alone
// (to its first '@'), which the first span may pass.
std::vector<Span> passwordSpans(std::string_view uri, Span* userPart = nullptr) {
  std::vector<Span> spans;
  const std::size_t start = uri.find("://") + 3;
  // The user part: up to an '@' that comes before any '/'.
  std::size_t at = start;
  while (at < uri.size() && uri[at] != '@' && uri[at] != '/') ++at;
  std::size_t hosts = start;
  if (at < uri.size() && uri[at] == '@') {
    hosts = at + 1;
    const std::size_t colon = uri.find(':', start);
    if (colon < at) {
      if (userPart != nullptr) *userPart = {colon + 1, at};
      // An '@' that was meant to be part of the password: mask through
      // the last one before the hosts end.
      std::size_t stop = uri.find_first_of("/?", hosts);
      if (stop == npos) stop = uri.size();
      const std::size_t last = uri.substr(0, stop).rfind('@');
      spans.push_back({colon + 1, std::max(last, at)});
    }
  }
  // The parameters: after the '?' that ends the hosts or the database
  // name, or, where the library rejects the hosts, after the first '?'.
  std::size_t query = npos;
  const std::size_t end = hostsEnd(uri, hosts);
  if (end == npos || (end < uri.size() && uri[end] == '/')) {
    query = uri.find('?', end == npos ? hosts : end);
  } else if (end < uri.size()) {
    query = end;
  }
  if (query == npos) return spans;
  // A keyword begins after the '?' and after each '&' or a further '?'.
  std::size_t k = query + 1;
  while (k <= uri.size()) {
    const std::size_t stop = uri.find_first_of("=&?", k);
    if (stop != npos && uri[stop] == '=' &&
        equalsNoCase(percentDecoded(uri.substr(k, stop - k)), "password")) {
      std::size_t valueEnd = uri.find('&', stop + 1);
      if (valueEnd == npos) valueEnd = uri.size();
      spans.push_back({stop + 1, valueEnd});
      k = valueEnd + 1;
      continue;
    }
    const std::size_t next = uri.find_first_of("&?", k);
    if (next == npos) break;
    k = next + 1;
  }
  // Apart and in order, should an odd host list have let them meet.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> apart;
  for (const Span& s : spans) {
    if (!apart.empty() && s.start <= apart.back().end) {
      apart.back().end = std::max(apart.back().end, s.end);
    } else {
      apart.push_back(s);
    }
  }
  return apart;
}

// `name` with each password span replaced by what `mask` gives for it.
template <typename Mask>
std::string masked(std::string_view name, Mask mask) {
  if (!isDatabaseUri(name)) return std::string(name);
  std::string shown;
  std::size_t copied = 0;
  for (const Span& s : passwordSpans(name)) {
    shown.append(name.substr(copied, s.start - copied)).append(mask(s.end - s.start));
    copied = s.end;
  }
  shown.append(name.substr(copied));
  return shown;
}

}  // namespace

bool isDatabaseUri(std::string_view name) {
  return startsWithNoCase(name, "postgresql://") || startsWithNoCase(name, "postgres://");
}

std::string shownDatabaseName(std::string_view name) {
  return masked(name, [](std::size_t) { return std::string(kMask); });
}

std::string shownInArguments(std::string_view name) {
  return masked(name, [](std::size_t length) {
    return std::string(std::min(length, kMask.size()), '*');
  });
}

std::vector<std::string> uriSecrets(std::string_view name) {
  std::vector<std::string> secrets;
  if (!isDatabaseUri(name)) return secrets;
  Span userPart{0, 0};
  std::vector<Span> spans = passwordSpans(name, &userPart);
  spans.push_back(userPart);
  for (const Span& s : spans) {
    const std::string_view raw = name.substr(s.start, s.end - s.start);
    for (std::string form : {std::string(raw), percentDecoded(raw)}) {
      if (!form.empty() && std::find(secrets.begin(), secrets.end(), form) == secrets.end()) {
        secrets.push_back(std::move(form));
      }
    }
  }
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

std::string withoutSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) text = withoutSecret(std::move(text), secret);
  return text;
}

}  // namespace loom
