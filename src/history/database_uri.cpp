#include "history/database_uri.h"

#include <cctype>

namespace loom {

namespace {

constexpr std::string_view kMask = "***";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Where the authority (user:password@host...) ends: at the first '/', '?'
// or '#' after the scheme.
struct UriParts {
  std::size_t authorityStart = 0;
  std::size_t authorityEnd = 0;
};

UriParts partsOf(std::string_view uri) {
  UriParts p;
  p.authorityStart = uri.find("://") + 3;
  p.authorityEnd = uri.find_first_of("/?#", p.authorityStart);
  if (p.authorityEnd == std::string_view::npos) p.authorityEnd = uri.size();
  return p;
}

// The password of the user part: [start, end) inside the URI, or none.
bool userPassword(std::string_view uri, std::size_t& start, std::size_t& end) {
  const UriParts p = partsOf(uri);
  const std::string_view authority =
      uri.substr(p.authorityStart, p.authorityEnd - p.authorityStart);
  // The last '@' ends the user part (a password may hold an unescaped one).
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return false;
  start = p.authorityStart + colon + 1;
  end = p.authorityStart + at;
  return true;
}

// The value of each "password=" parameter of the query: [start, end).
template <typename Visit>
void passwordParameters(std::string_view uri, Visit visit) {
  const std::size_t query = uri.find('?', partsOf(uri).authorityEnd);
  if (query == std::string_view::npos) return;
  std::size_t at = query + 1;
  while (at <= uri.size()) {
    std::size_t end = uri.find_first_of("&#", at);
    if (end == std::string_view::npos) end = uri.size();
    const std::string_view param = uri.substr(at, end - at);
    if (startsWithNoCase(param, "password=")) visit(at + 9, end);
    if (end >= uri.size() || uri[end] == '#') break;
    at = end + 1;
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

}  // namespace

bool isDatabaseUri(std::string_view name) {
  return startsWithNoCase(name, "postgresql://") || startsWithNoCase(name, "postgres://");
}

std::string shownDatabaseName(std::string_view name) {
  if (!isDatabaseUri(name)) return std::string(name);
  // Spans to mask, in order: the user part's password first, then the
  // parameters, which all lie after it.
  std::string shown;
  std::size_t copied = 0;
  const auto mask = [&](std::size_t start, std::size_t end) {
    shown.append(name.substr(copied, start - copied)).append(kMask);
    copied = end;
  };
  std::size_t start = 0, end = 0;
  if (userPassword(name, start, end)) mask(start, end);
  passwordParameters(name, mask);
  shown.append(name.substr(copied));
  return shown;
}

std::string uriPassword(std::string_view name) {
  if (!isDatabaseUri(name)) return {};
  std::size_t start = 0, end = 0;
  if (userPassword(name, start, end)) return percentDecoded(name.substr(start, end - start));
  std::string password;
  passwordParameters(name, [&](std::size_t s, std::size_t e) {
    if (password.empty()) password = percentDecoded(name.substr(s, e - s));
  });
  return password;
}

std::string withoutSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
  return text;
}

}  // namespace loom
