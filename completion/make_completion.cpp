// make_completion TEMPLATE OUTPUT: writes decimal-diff's bash completion,
// the template with its @NAME@ words filled in from the table of options.

#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "decimal/call/command_line.hpp"
#include "decimal/numbers/display.hpp"

namespace {

using decimal::long_option;
using decimal::option_argument;

// "-f | --format": the names a case pattern matches.
std::string pattern_of(const long_option& o) {
  std::string names = std::string("--") + o.name;
  if (o.short_name != '\0') names = std::string("-") + o.short_name + " | " + names;
  return names;
}

std::string filled(std::string text) {
  std::string short_with_value;
  std::string long_with_value;
  std::string value_cases;
  std::string file_options;
  std::string all_options;
  // Lists are appended a part at a time: GCC 12 at -O3 misreads "|" + name
  // as an overlapping copy.
  const auto listed = [](std::string& list, std::string_view separator, std::string_view word) {
    list.append(list.empty() ? "" : separator).append(word);
  };
  for (const long_option& o : decimal::decimal_diff_options) {
    const std::string name = std::string("--") + o.name;
    if (o.argument == option_argument::required) {
      if (o.short_name != '\0') short_with_value += o.short_name;
      listed(long_with_value, "|", o.name);
    }
    if (o.argument != option_argument::none) {
      // A value of a fixed set is offered; any other ends the completion,
      // unless it is a file's name.
      if (o.words != nullptr) {
        value_cases.append("    ").append(pattern_of(o)).append(") values='");
        value_cases.append(o.words).append("' ;;\n");
      } else if (!o.file) {
        value_cases.append("    ").append(pattern_of(o)).append(") COMPREPLY=(); return ;;\n");
      }
      if (o.file) listed(file_options, " | ", name);
    }
    if (!o.alias) {
      all_options.append(" ").append(name);
      if (o.argument != option_argument::none) all_options += '=';
    }
  }
  value_cases.pop_back();  // the template ends the line
  const std::pair<std::string_view, std::string> words[] = {
      {"@SHORT_WITH_VALUE@", short_with_value},
      {"@LONG_WITH_VALUE@", long_with_value},
      {"@VALUE_CASES@", value_cases},
      {"@FILE_OPTIONS@", file_options},
      {"@ALL_OPTIONS@", decimal::wrapped(all_options, 72, "      ")},
  };
  for (const auto& [word, value] : words) {
    for (std::size_t at; (at = text.find(word)) != std::string::npos;) {
      text.replace(at, word.size(), value);
    }
  }
  // A word of the template that no row fills is a fault of the build.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    const std::size_t end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
    if (end != at + 1 && end < text.size() && text[end] == '@') {
      throw std::runtime_error("the template's " + text.substr(at, end + 1 - at) +
                               " is filled by no row");
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "make_completion: " << argv[1] << ": cannot be read\n";
    return 1;
  }
  try {
    std::ofstream out(argv[2]);
    out << filled(text.str());
    out.close();
    if (!out) {
      std::cerr << "make_completion: " << argv[2] << ": cannot be written\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "make_completion: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
