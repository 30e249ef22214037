#pragma once
// URI references as RFC 3986 defines them: splitting a reference into its five components,
// resolving it against a base URI (section 5.2, strict form) and composing the result back
// into text (section 5.3). Pure text work: no percent-decoding, no case folding, no checks
// beyond the generic syntax; whoever sends a request validates the URL it is given.
#include <string>
#include <string_view>

namespace engine::uri {

struct Reference {
  std::string scheme;  // without ':'; empty when the reference has none
  bool hasAuthority = false;
  std::string authority;  // user information, host and port as written
  std::string path;
  bool hasQuery = false;
  std::string query;  // without '?'
  bool hasFragment = false;
  std::string fragment;  // without '#'
};

// Splits any text into its components (the generic syntax of appendix B; a scheme is taken
// only when it is one: a letter, then letters, digits, '+', '-' or '.').
Reference parse(std::string_view s);

// The text of a reference (section 5.3). A path that starts with "//" without an authority
// is written after "/.", so that the text does not name a host the reference has not.
std::string compose(const Reference& r);

// Removes "." and ".." segments from a path (section 5.2.4).
std::string removeDotSegments(std::string_view path);

// The target of `ref` resolved against the absolute URI `base` (section 5.2.2).
Reference resolve(const Reference& base, const Reference& ref);
std::string resolve(std::string_view base, std::string_view ref);

// The text without its fragment ("http://a/b#top" -> "http://a/b"): the document it names.
std::string withoutFragment(std::string_view s);

}  // namespace engine::uri
