/*
 * Checks a run's files before it starts, and names its verdict. check_distinct_result_files stats
 * every result file and throws when two of them share a device and inode, unless both are dumps
 * with different signal lists. can_be_read_again requires every given path to be a regular file.
 */
#include "decimal/run/run_rules.hpp"

#include <sys/stat.h>

#include <vector>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"

namespace decimal {

run_paths default_paths(const std::string& dir) {
  return {path_in(dir, samples_file), path_in(dir, results_m_file), path_in(dir, results_c_file)};
}

void check_distinct_result_files(const run_paths& paths) {
  struct named_file {
    const char* role;
    const std::string* path;
    struct stat status {};
    bool found = false;
    const dump_selection* dump = nullptr;  // the signals read, from a waveform dump
  };
  const run_encodings& forms = paths.encodings;
  std::vector<named_file> files;
  files.push_back({"the model",
                   &paths.results_m,
                   {},
                   false,
                   is_dump(forms.results_m) ? &forms.model_dump : nullptr});
  files.push_back({"the implementation",
                   &paths.results_c,
                   {},
                   false,
                   is_dump(forms.results_c) ? &forms.impl_dump : nullptr});
  // Imaginary-part entries carry no dump, so any pair that includes one and shares a file throws
  // the same-file error.
  if (paths.results_m_imag)
    files.push_back({"the model's imaginary parts", &*paths.results_m_imag});
  if (paths.results_c_imag) {
    files.push_back({"the implementation's imaginary parts", &*paths.results_c_imag});
  }
  // A path that does not exist yet matches nothing, so it is skipped here rather than reported.
  for (named_file& file : files) file.found = ::stat(file.path->c_str(), &file.status) == 0;
  for (std::size_t a = 0; a < files.size(); ++a) {
    for (std::size_t b = a + 1; b < files.size(); ++b) {
      const named_file& first = files[a];
      const named_file& second = files[b];
      if (!first.found || !second.found || first.status.st_dev != second.status.st_dev ||
          first.status.st_ino != second.status.st_ino) {
        continue;
      }
      // One dump may hold both: then its signals must differ.
      if (first.dump && second.dump) {
        // The lists are compared as whole sequences, so the same signals in another order count as
        // different.
        if (first.dump->signals != second.dump->signals) continue;
        std::string signals;
        for (const std::string& signal : first.dump->signals) {
          // Joined with commas: signals a and b are shown as a,b.
          signals.append(signals.empty() ? "" : ",").append(signal);
        }
        throw error(std::string(first.role) + " and " + second.role + " are the same signal " +
                    shown_name(signals) + " of " + shown_name(*first.path));
      }
      // The second path is shown only when it is spelled differently, for example through a link.
      throw error(std::string(first.role) + " and " + second.role +
                  " are the same file: " + shown_name(*first.path) +
                  (*first.path == *second.path ? "" : " and " + shown_name(*second.path)));
    }
  }
}

bool can_be_read_again(const run_paths& paths) {
  for (const std::optional<std::string>& file :
       {paths.samples, std::optional(paths.results_m), std::optional(paths.results_c),
        paths.results_m_imag, paths.results_c_imag}) {
    struct stat status {};
    // An absent optional is skipped; a pipe, a device or a missing file makes the run not
    // re-readable.
    if (file && (::stat(file->c_str(), &status) != 0 || !S_ISREG(status.st_mode))) return false;
  }
  return true;
}

const char* verdict_name(run_outcome outcome) {
  switch (outcome) {
    case run_outcome::pass:
      return "pass";
    case run_outcome::fail:
      return "fail";
    case run_outcome::trouble:
      // trouble and any value not named above give "trouble".
      break;
  }
  return "trouble";
}

}  // namespace decimal
