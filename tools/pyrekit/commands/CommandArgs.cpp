// Option parsing shared by pyrekit's commands.
#include "Command.h"

#include <cerrno>
#include <cstdlib>

namespace pyrekit {

// Takes one option's value out of the arguments and, separately, turns text into a bounded whole
// number; i ends on the value, not past it.
bool TakeOption(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                std::string& value, bool& missing) {
    const std::string& a = args[i];
    if (a == name) {
        // A final "--fps" still returns true, so missing must be checked before value is used.
        if (i + 1 >= args.size()) {
            missing = true;
            return true;
        }
        value = args[++i];
        return true;
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool ParseInt(const std::string& text, long low, long high, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow through errno alone, so an old error must be cleared first.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

} // namespace pyrekit
