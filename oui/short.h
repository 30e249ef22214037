#pragma once
// Short display forms of registered vendor names: a fixed list of well-known vendors gets a
// hand-picked name; any other name loses parenthesised parts, everything from its first comma,
// a web domain ending, a leading "Shenzhen" and trailing legal forms and filler words, keeps at
// most three words and 24 characters, and is de-capitalised when it is all capitals.
#include <cstddef>
#include <string>
#include <string_view>

namespace oui {

// The display form of a vendor name, cached per trimmed name for the life of the process.
// "" (also a name of white space only) and names beginning with "Private MAC" come back trimmed
// and are not cached. Safe from any thread.
std::string Short(std::string_view name);

// The short form of an already trimmed name, without the cache.
std::string shorten(std::string_view trimmed);

// How many times Short has computed a short form since the process started.
std::size_t shortenCount();

}  // namespace oui
