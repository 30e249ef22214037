#pragma once
// The live web test process runs in network and mount namespaces of its own (see
// private_netns.cpp); its /etc/hosts is a file of that mount namespace.
#include <string>

namespace webtest {

// Replaces the text of the process's own /etc/hosts; false (and nothing written) when the
// process is not in its private namespaces, so that the machine's file is never touched.
bool setHosts(const std::string& text);

}  // namespace webtest
