/*
 * Reads a baseline of earlier results and sorts each directory of this run against it.
 * baseline::read takes the JSON lines that decimal-diff --json wrote, one directory per line. For
 * each normalized name it keeps whether that directory failed and since when. compare is called
 * per directory of the run: it names the change, marks the entry as seen and adds to a running
 * tally. tally() then counts every entry never compared as gone, so its count of gone entries is
 * complete only after all compare calls.
 */
#include "decimal/reports/baseline.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"

namespace decimal {

const char* change_name(baseline_change change) {
  switch (change) {
    case baseline_change::still_passing:
      return "still passing";
    case baseline_change::new_failure:
      return "new failure";
    case baseline_change::fixed:
      return "fixed";
    case baseline_change::still_failing:
      return "still failing";
    case baseline_change::added:
      // added, like any value outside the named cases, is shown as "new".
      break;
  }
  return "new";
}

std::string directory_change::text() const {
  std::string text = change_name(change);
  if (change == baseline_change::still_failing && !failing_since.empty()) {
    text.append(" since ").append(shown_name(failing_since));
  }
  return text;
}

std::string change_tally::text() const {
  return std::to_string(new_failures) + (new_failures == 1 ? " new failure, " : " new failures, ") +
         std::to_string(fixed) + " fixed, " + std::to_string(still_failing) + " still failing, " +
         std::to_string(added) + " new, " + std::to_string(gone) + " gone";
}

std::string change_tally::new_failures_text() const {
  // Directories new to this run that fail count here as well, while text() shows them only within
  // the new total.
  const std::size_t n = new_failures + added_failing;
  if (n == 0) return "no new failure since the baseline";
  return std::to_string(n) + (n == 1 ? " new failure" : " new failures") + " since the baseline";
}

// Trailing slashes and leading "./" are stripped so that spellings meet: "./a/b//" becomes "a/b",
// "///" stays "/", and "" or "./" give ".".
std::string baseline_key(std::string_view directory) {
  while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  while (directory.size() > 2 && directory.starts_with("./")) directory.remove_prefix(2);
  if (directory.empty() || directory == "./") return ".";
  return std::string(directory);
}

namespace {

// The lines of a file, one at a time, each bounded: a line longer than any
// that decimal-diff --json writes is refused where it is, whatever follows
// it (/dev/zero, a file of one endless line).
class line_file {
 public:
  // 8 << 20 bytes, 8 MiB; next() throws once a line already holds this many bytes and more follow.
  static constexpr std::size_t longest_line = std::size_t{8} << 20;

  explicit line_file(const std::string& path)
      : standard_input_(path == "-"),
        name_(standard_input_ ? "standard input" : shown_name(path)),
        file_(standard_input_ ? stdin : std::fopen(path.c_str(), "re")) {
    if (file_ == nullptr) throw os_error(name_, errno);
  }
  line_file(const line_file&) = delete;
  line_file& operator=(const line_file&) = delete;
  ~line_file() {
    if (!standard_input_) std::fclose(file_);
  }

  // The next line, without its line feed; false at the end. `number` is its number.
  bool next(std::string_view& line, std::size_t number) {
    line_.clear();
    // errno is cleared so that the os_error below reports this read's error and not one left over
    // from before.
    errno = 0;
    int c = 0;
    while ((c = getc_unlocked(file_)) != EOF && c != '\n') {
      if (line_.size() == longest_line) {
        throw error(name_ + ":" + std::to_string(number) + ": a line of more than " +
                    std::to_string(longest_line >> 20) +
                    " MiB; the baseline is the lines that decimal-diff --json wrote");
      }
      line_.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(file_) != 0) throw os_error(name_, errno);
    // A last line with no line feed is still returned; only an end with nothing read stops, while
    // an empty line within the file comes back as an empty view.
    if (c == EOF && line_.empty()) return false;
    line = line_;
    return true;
  }

  const std::string& name() const noexcept { return name_; }

 private:
  bool standard_input_;
  std::string name_;
  std::FILE* file_;
  std::string line_;
};

// The text of a member that must be a string, or "" when it is absent.
std::string text_member(const nlohmann::json& line, const char* name, const std::string& where) {
  const auto member = line.find(name);
  if (member == line.end()) return {};
  if (!member->is_string()) {
    throw error(where + ": \"" + name + "\" is not a string");
  }
  return member->get<std::string>();
}

}  // namespace

baseline baseline::read(const std::string& path) {
  baseline read;
  line_file file(path);
  std::string_view text;
  for (std::size_t number = 1; file.next(text, number); ++number) {
    const std::string at = file.name() + ":" + std::to_string(number);
    // Lines of only spaces, tabs and carriage returns are skipped but still numbered.
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    nlohmann::json line;
    try {
      line = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      // The byte where parsing stopped, counted from 1; one past the end when cut short.
      const std::size_t column = std::clamp<std::size_t>(e.byte, 1, text.size() + 1);
      throw error(at + ":" + std::to_string(column) +
                  ": not JSON; the baseline is the lines that decimal-diff --json wrote");
    } catch (const nlohmann::json::exception&) {  // a number past a double's range
      // Only parse_error carries a byte offset, so other parser exceptions are placed at column 1.
      throw error(at + ":1: not JSON; the baseline is the lines that decimal-diff --json wrote");
    }
    if (!line.is_object() || !line.contains("directory") || !line.contains("verdict")) {
      throw error(at + ":1: not a line of decimal-diff --json: no \"directory\" and \"verdict\"");
    }
    const std::string where = at + ":1";
    const std::string directory = text_member(line, "directory", where);
    const std::string verdict = text_member(line, "verdict", where);
    if (verdict != "pass" && verdict != "fail" && verdict != "trouble") {
      throw error(where + ": \"verdict\" is none of pass, fail and trouble");
    }
    // Names are matched as shown: a name that is not UTF-8 was written so,
    // and marked, so that it matches neither a plain name spelt like its escape
    // nor fails to match itself.
    const auto marked = line.find("directory_escaped");
    if (marked != line.end() && !marked->is_boolean()) {
      throw error(where + ": \"directory_escaped\" is not true or false");
    }
    const bool escaped = marked != line.end() && marked->get<bool>();
    // A later line for the same key overwrites the earlier one's verdict and dates, since
    // operator[] returns the one existing entry.
    earlier& entry = read.directories_[baseline_key(escaped ? directory : shown_name(directory))];
    entry.failed = verdict != "pass";
    entry.failing_since = text_member(line, "failing_since", where);
    // A failing line without failing_since dates its failure from call_time, or stays undated if
    // that is absent too.
    if (entry.failed && entry.failing_since.empty()) {
      entry.failing_since = text_member(line, "call_time", where);
    }
  }
  return read;
}

directory_change baseline::compare(std::string_view directory, run_outcome outcome,
                                   const std::string& now) {
  const bool failed = outcome != run_outcome::pass;
  // The name goes through shown_name and baseline_key as read does for an unescaped name, so both
  // land on one entry.
  const auto found = directories_.find(baseline_key(shown_name(directory)));
  directory_change change;
  if (found == directories_.end()) {
    change.change = baseline_change::added;
    ++tally_.added;
    tally_.added_failing += failed ? 1 : 0;
    if (failed) change.failing_since = now;
    return change;
  }
  earlier& before = found->second;
  // Marked so that tally() does not count this entry as gone.
  before.compared = true;
  if (!before.failed) {
    change.change = failed ? baseline_change::new_failure : baseline_change::still_passing;
    tally_.new_failures += failed ? 1 : 0;
    if (failed) change.failing_since = now;
  } else if (failed) {
    change.change = baseline_change::still_failing;
    ++tally_.still_failing;
    // A continuing failure keeps the date from the baseline, while a new failure takes now.
    change.failing_since = before.failing_since;
  } else {
    change.change = baseline_change::fixed;
    ++tally_.fixed;
    // Fixed names are kept only up to change_name_limit, while fixed counts them all.
    if (tally_.fixed_names.size() < change_name_limit) {
      tally_.fixed_names.push_back(shown_name(directory));
    }
  }
  return change;
}

change_tally baseline::tally() const {
  // Gone entries are added to a copy, so calling tally() again does not count them twice.
  change_tally tally = tally_;
  for (const auto& [name, entry] : directories_) {
    if (entry.compared) continue;
    ++tally.gone;
    tally.gone_names.push_back(name);
  }
  std::sort(tally.gone_names.begin(), tally.gone_names.end());
  // Names are sorted before being cut, so the first change_name_limit in sorted order are kept,
  // and gone still counts every one.
  if (tally.gone_names.size() > change_name_limit) tally.gone_names.resize(change_name_limit);
  return tally;
}

}  // namespace decimal
