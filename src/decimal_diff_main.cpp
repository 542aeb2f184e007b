// decimal-diff: tells whether an implementation's fixed-point results match
// the reference model's, within a tolerance in least significant bits.

#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "decimal/call/batch.hpp"
#include "decimal/call/command_line.hpp"
#include "decimal/decimal_run/decimal_report.hpp"
#include "decimal/numbers/display.hpp"
#include "decimal/numbers/error.hpp"
#include "decimal/readers/dump_reader.hpp"
#include "decimal/system/ending_signals.hpp"
#include "decimal/system/output_file.hpp"
#include "decimal/system/write_all.hpp"

namespace {

void say(const std::string& message) {
  // What the message quotes starts no command of a CI runner.
  const std::string text = decimal::without_runner_commands(message);
  // Nothing better is left to do if standard error fails.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  using decimal::status_pass;
  using decimal::status_trouble;
  decimal::open_standard_descriptors();
  decimal::report_file_size_limit_as_an_error();
  try {
    const decimal::command_line chosen = decimal::parse_command_line(argc, argv);
    if (chosen.action == decimal::command_line::help) {
      decimal::write_all(STDOUT_FILENO, decimal::usage_text());
      return status_pass;
    }
    if (chosen.action == decimal::command_line::version) {
      decimal::write_all(STDOUT_FILENO, "decimal-diff " DECIMAL_VERSION "\n");
      return status_pass;
    }
    if (chosen.action == decimal::command_line::list_signals) {
      decimal::write_all(STDOUT_FILENO, decimal::without_runner_commands(
                                            decimal::list_dump_signals(chosen.dump_file, false)));
      return status_pass;
    }
    return decimal::run_batch(chosen.batch);
  } catch (const decimal::usage_error& e) {
    say(std::string("decimal-diff: ") + e.what() + "\nTry 'decimal-diff --help'.\n");
    return status_trouble;
  } catch (const decimal::error& e) {
    say(std::string("decimal-diff: ") + e.what() + "\n");
    return status_trouble;
  } catch (const std::bad_alloc&) {
    say("decimal-diff: out of memory\n");
    return status_trouble;
  } catch (const std::system_error& e) {
    say("decimal-diff: " + e.code().message() + "\n");
    return status_trouble;
  } catch (...) {
    say("decimal-diff: unexpected failure\n");  // never a library's own words
    return status_trouble;
  }
}
