#pragma once
// Splitting a parameter text into program arguments, the way a command line reads:
// blanks separate arguments, double quotes group blanks into one argument (and are removed),
// "" gives an empty argument. Backslashes are plain characters (they occur in paths).
// No shell ever sees the text.
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

std::vector<std::string> splitCommandLine(std::string_view text);

} // namespace tessaly
