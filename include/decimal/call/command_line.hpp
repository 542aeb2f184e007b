#pragma once

// decimal-diff's command line: one row per option, from which the parser,
// --help and the bash completion are all made.

#include <span>
#include <string>

#include "decimal/call/call_settings.hpp"
#include "decimal/call/option_words.hpp"

namespace decimal {

// What a command line asks for.
struct command_line {
  enum { run, help, version, list_signals } action = run;
  batch_settings batch;
  std::string dump_file{};  // the waveform dump whose signals are listed
};

// What the options have given so far: the command line, and the words that
// wait for others to be read (a tolerance for its format, a list of one
// value per channel for --channels), as written.
struct given_options;

// What an option takes, as getopt_long counts it.
enum class option_argument { none, required, optional };

// One option: its names, what it takes, its help and what it sets.
struct long_option {
  const char* name;  // without its "--"
  char short_name;   // '\0': none
  option_argument argument;
  const char* value_name;  // in --help: "--format=FMT"
  // Its lines in --help, the first beside its names; none for an option told
  // with the row before it, whose names it then joins ("--model-imag=NAME,
  // --impl-imag=NAME").
  const char* help;
  // Reads the option's word (null when it takes none) into `given`; throws
  // usage_error for one it cannot take.
  void (*set)(given_options& given, const char* word);
  // The words the completion offers for its value (none: no list), and
  // whether it names a file.
  const char* words = nullptr;
  bool file = false;
  // Another spelling of the row before it: the same option, in no list.
  bool alias = false;
  // Its names in --help, when not made from its own ("--delay=auto").
  const char* help_names = nullptr;
  // Whether it may be given more than once, each value added to the others.
  bool repeatable = false;
  // Makes its lines in --help, in place of `help`, from a table kept elsewhere.
  std::string (*made_help)() = nullptr;
};

// decimal-diff's options, in the order --help lists them.
extern const std::span<const long_option> decimal_diff_options;

// Reads the options and the directories; throws usage_error for a command
// line that cannot be run, and for options that do not go together.
command_line parse_command_line(int argc, char** argv);

// The text of --help.
std::string usage_text();

}  // namespace decimal
