#pragma once

// decimal-diff's summary line as the tests expect it, spelled out in this
// one place: a figure added to the line is added here.

#include <cstdint>
#include <string>

struct shown_summary {
  std::uint64_t beyond = 0;  // entries beyond the tolerance
  std::uint64_t of = 0;      // every entry read
  std::string tolerance = "0";
  std::uint64_t skipped = 0;
  std::string counts = {};  // after the tolerance: ", 2 unknown (X:2)", ", 4 missing"
  // The figures over the entries known in both; none when there are none.
  const char* largest = nullptr;
  std::uint64_t at = 0;
  const char* mean = "0.000";
  const char* rms = "0.000";
  const char* snr = "inf";
  std::string after = {};  // " (minimum 30 dB)", "; lead-in: ..."
};

// "summary: 1 of 201 entries differ by more than 0 LSB; largest 1 LSB at ...", without its line
// feed.
inline std::string summary_text(const shown_summary& s) {
  std::string line = "summary: " + std::to_string(s.beyond) + " of " + std::to_string(s.of) +
                     (s.of == 1 ? " entry" : " entries");
  if (s.skipped != 0) line += " (" + std::to_string(s.skipped) + " skipped)";
  line += std::string(s.of == 1 ? " differs" : " differ") + " by more than " + s.tolerance +
          " LSB" + s.counts;
  if (s.largest != nullptr) {
    line += std::string("; largest ") + s.largest + " LSB at index " + std::to_string(s.at) +
            "; mean " + s.mean + " LSB, rms " + s.rms + " LSB, snr " + s.snr + " dB";
  }
  return line + s.after;
}

// The same with its line feed.
inline std::string summary_line(const shown_summary& s) { return summary_text(s) + '\n'; }
