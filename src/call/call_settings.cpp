/*
 * Builds one directory's run_paths from the batch settings: each configured name is placed in the
 * directory, optional files stay empty, and encodings, channel count and per-entry samples pass
 * through.
 */
#include "decimal/call/call_settings.hpp"

namespace decimal {

run_paths paths_of(const batch_settings& settings, const std::string& dir) {
  std::optional<std::string> samples;
  if (settings.samples_name) samples = path_in(dir, *settings.samples_name);
  // An absent name gives an absent path.
  const auto in_dir = [&](const std::optional<std::string>& name) {
    return name ? std::optional(path_in(dir, *name)) : std::nullopt;
  };
  return {samples,
          path_in(dir, settings.results_m_name),
          path_in(dir, settings.results_c_name),
          settings.encodings,
          in_dir(settings.results_m_imag_name),
          in_dir(settings.results_c_imag_name),
          settings.rules.channels.count,
          settings.sample_per_entry};
}

}  // namespace decimal
