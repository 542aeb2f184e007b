#pragma once

// What changed since an earlier call: its JSON Lines (decimal-diff --json)
// read into each directory's verdict, and each directory of this call told
// against it.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decimal/run/run_rules.hpp"

namespace decimal {

// How a directory's verdict stands against the baseline's. A failure is a
// fail or trouble.
enum class baseline_change {
  still_passing,
  new_failure,  // passed in the baseline
  fixed,        // failed in the baseline
  still_failing,
  added,  // not in the baseline
};

// "still passing", "new failure", "fixed", "still failing", "new".
const char* change_name(baseline_change change);

// A directory's change, and since when it fails, where that is known: the
// time of the call that first saw it fail in a row of calls, each given
// the last one's JSON Lines as its baseline.
struct directory_change {
  baseline_change change = baseline_change::added;
  std::string failing_since{};

  // "new failure", "still failing since 2026-12-11T02:00:00".
  std::string text() const;
};

// How many directories changed which way; `gone` are those of the
// baseline that this call did not check.
struct change_tally {
  std::size_t new_failures = 0;
  std::size_t fixed = 0;
  std::size_t still_failing = 0;
  std::size_t added = 0;
  std::size_t added_failing = 0;
  std::size_t gone = 0;
  std::vector<std::string> fixed_names{};  // the first change_name_limit, as given
  std::vector<std::string> gone_names{};   // the first change_name_limit, by name

  // "3 new failures, 2 fixed, 990 still failing, 0 new, 1 gone".
  std::string text() const;
  // What a banner adds: "3 new failures since the baseline", "no new
  // failure since the baseline"; new directories that fail count.
  std::string new_failures_text() const;
};

// How many names of the directories fixed and gone the reports list.
inline constexpr std::size_t change_name_limit = 100;

// The directory's name as a baseline keys it: without a trailing "/" or a
// leading "./", "." for the current directory.
std::string baseline_key(std::string_view directory);

class baseline {
 public:
  // Reads the JSON Lines in `path` ("-": standard input); a directory named
  // twice takes its last line. Throws error("PATH:LINE:COLUMN: why") for a
  // line that is not one of decimal-diff's.
  static baseline read(const std::string& path);

  // How `directory`, which ended in `outcome` in the call made at `now`,
  // stands against the baseline; counted in the tally.
  directory_change compare(std::string_view directory, run_outcome outcome, const std::string& now);

  // The counts so far, with those of the baseline not compared as gone.
  change_tally tally() const;

 private:
  struct earlier {
    bool failed = false;
    std::string failing_since;  // or the time of its call, when it failed
    bool compared = false;
  };

  std::unordered_map<std::string, earlier> directories_;
  change_tally tally_;
};

}  // namespace decimal
