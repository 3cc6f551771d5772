// What the C++ runtime calls when the program cannot go on (an exception nobody catches:
// memory that could not be had). The library's own handler would name the exception's type
// with its demangler, and link 40 KB of code the program never needs into every run.
#include <cstdlib>

#include "common/messages.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    Messages messages;
    messages.say(Msg::out_of_memory);
    std::abort();
}

}  // namespace __gnu_cxx
