// The system's error numbers said in Portuguese, for the messages the user
// reads and hears.
#pragma once

#include <string>

namespace base {

// A short Portuguese description of errno value err ("permissão negada");
// the C library's own text for numbers not in the table.
std::string ErrorText(int err);

}  // namespace base
