#include "engine/uri.h"

namespace engine::uri {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) {
  return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Section 5.2.3: the reference's path appended to the base path without its last segment.
std::string merge(const Reference& base, const std::string& refPath) {
  if (base.hasAuthority && base.path.empty()) return "/" + refPath;
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return refPath;
  return base.path.substr(0, slash + 1) + refPath;
}

}  // namespace

Reference parse(std::string_view s) {
  Reference r;
  size_t i = 0;
  size_t colon = s.find_first_of(":/?#");
  if (colon != std::string_view::npos && s[colon] == ':' && colon > 0 && isAlpha(s[0])) {
    bool ok = true;
    for (size_t k = 1; k < colon && ok; ++k) ok = isSchemeChar(s[k]);
    if (ok) {
      r.scheme = std::string(s.substr(0, colon));
      i = colon + 1;
    }
  }
  if (s.substr(i, 2) == "//") {
    size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string_view::npos) end = s.size();
    r.hasAuthority = true;
    r.authority = std::string(s.substr(i + 2, end - i - 2));
    i = end;
  }
  size_t end = s.find_first_of("?#", i);
  if (end == std::string_view::npos) end = s.size();
  r.path = std::string(s.substr(i, end - i));
  i = end;
  if (i < s.size() && s[i] == '?') {
    end = s.find('#', i);
    if (end == std::string_view::npos) end = s.size();
    r.hasQuery = true;
    r.query = std::string(s.substr(i + 1, end - i - 1));
    i = end;
  }
  if (i < s.size() && s[i] == '#') {
    r.hasFragment = true;
    r.fragment = std::string(s.substr(i + 1));
  }
  return r;
}

std::string compose(const Reference& r) {
  std::string out;
  if (!r.scheme.empty()) out += r.scheme + ":";
  if (r.hasAuthority) out += "//" + r.authority;
  // Without an authority, a path that starts with "//" would read as one: "/." before it keeps
  // it a path (as WHATWG URL serialisation writes it; the dot segment names the same path).
  else if (r.path.compare(0, 2, "//") == 0) out += "/.";
  out += r.path;
  if (r.hasQuery) out += "?" + r.query;
  if (r.hasFragment) out += "#" + r.fragment;
  return out;
}

std::string removeDotSegments(std::string_view path) {
  std::string_view in = path;
  std::string out;
  auto dropLastSegment = [&out] {
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);  // leaves "/..."
    } else if (in == "/.") {
      out += '/';
      in = {};
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      dropLastSegment();
    } else if (in == "/..") {
      in = {};
      dropLastSegment();
      out += '/';
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

Reference resolve(const Reference& base, const Reference& ref) {
  Reference t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  if (ref.hasAuthority) {
    t.hasAuthority = true;
    t.authority = ref.authority;
    t.path = removeDotSegments(ref.path);
    t.hasQuery = ref.hasQuery;
    t.query = ref.query;
  } else {
    if (ref.path.empty()) {
      t.path = base.path;
      t.hasQuery = ref.hasQuery || base.hasQuery;
      t.query = ref.hasQuery ? ref.query : base.query;
    } else {
      t.path = removeDotSegments(ref.path[0] == '/' ? ref.path : merge(base, ref.path));
      t.hasQuery = ref.hasQuery;
      t.query = ref.query;
    }
    t.hasAuthority = base.hasAuthority;
    t.authority = base.authority;
  }
  t.scheme = base.scheme;
  t.hasFragment = ref.hasFragment;
  t.fragment = ref.fragment;
  return t;
}

std::string resolve(std::string_view base, std::string_view ref) {
  return compose(resolve(parse(base), parse(ref)));
}

std::string withoutFragment(std::string_view s) {
  return std::string(s.substr(0, s.find('#')));
}

}  // namespace engine::uri
