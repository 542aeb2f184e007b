/*
 * Builds the Markdown text of a step summary for a run over directories. add counts each
 * directory's report, keeps a capped list of the names that passed, and offers a table row for
 * each directory that did not pass to rows_, which decides by place which rows stay. text lays out
 * the verdict line, the options, the baseline changes, the table and a folded list of passed
 * names. text(room) cuts that result to whole lines within a byte budget.
 */
#include "decimal/reports/step_summary.hpp"

#include "decimal/numbers/display.hpp"

namespace decimal {
namespace {

// What the rows of those that did not pass may take, at most; the rest of
// the limit is the verdict, the table's head and the names that passed.
constexpr std::size_t row_bytes = std::size_t{6} * 1024;
// A quarter of the summary's limit goes to the names that passed.
constexpr std::size_t passed_names_bytes = summary_byte_limit / 4;
constexpr std::size_t change_names_bytes = std::size_t{16} * 1024;  // the fixed, the gone

}  // namespace

// Each Markdown sign gets a backslash before it, and then the text goes through xml_text, so a
// name such as a_b shows as a\_b and cannot break a table cell.
std::string markdown_text(std::string_view text) {
  std::string marked;
  for (const char c : shown_name(text)) {
    if (std::string_view("\\`*_[]|#~!").find(c) != std::string_view::npos) marked += '\\';
    marked += c;
  }
  return xml_text(marked);  // GitHub renders HTML: none may start
}

void step_summary::add(const directory_report& report) {
  const std::size_t given = ++directories_;
  if (report.outcome == run_outcome::pass) {
    ++passed_;
    const std::string name = markdown_text(report.directory);
    // The 2 is the ", " separator. A name that does not fit is only counted, and a shorter name
    // that comes later may still be listed.
    if (passed_names_.size() + name.size() + 2 <= passed_names_bytes) {
      passed_names_ += (passed_listed_++ == 0 ? "" : ", ") + name;
    }
    return;
  }
  ++(report.outcome == run_outcome::fail ? failed_ : in_trouble_);
  const report_place at = place_of(report, given);
  // The counts above are taken even for a row that rows_ turns down, so text can tell how many
  // more did not pass.
  if (!rows_.wants(at)) return;
  std::string row = "| " + markdown_text(report.directory) + " | " +
                    (report.outcome == run_outcome::fail ? "fail" : "**TROUBLE**");
  if (report.change) {
    const bool anew = report.change->change == baseline_change::new_failure;
    row.append(anew ? ", **" : ", ")
        .append(markdown_text(report.change->text()))
        .append(anew ? "**" : "");
  }
  row += " | ";
  if (report.outcome == run_outcome::trouble) {
    // The message closes its cell, and seven empty cells stand in for the figure columns, with one
    // more for evm when complex_ is set.
    row += markdown_text(report.message) + " | | | | | | | |";  // no figures
    if (complex_) row += " |";
  } else {
    row += markdown_text(joined_reasons(report.verdict->reasons));
    if (!report.hint.empty()) row.append("; ").append(markdown_text(report.hint));
    row += " |";
    for (const shown_figure& figure :
         table_figures(report.verdict->figures, report.verdict->largest_channel)) {
      row += " " + figure.text + " |";
    }
    // Appended a part at a time: GCC 12 at -O3 misreads " " + text as an overlapping copy.
    if (complex_) row.append(" ").append(evm_figure(*report.verdict).text).append(" |");
  }
  // A row is bounded, whatever the name or message.
  if (row.size() > row_bytes) {
    // Cutting at row_bytes - 6 leaves room for the six bytes of " ... |". The loop then steps back
    // over UTF-8 continuation bytes (10xxxxxx), so no character is split.
    std::size_t cut = row_bytes - 6;
    while ((static_cast<unsigned char>(row[cut]) & 0xC0) == 0x80) --cut;  // a character's start
    row = row.substr(0, cut) + " ... |";
  }
  rows_.offer(at, row + '\n');
}

std::string step_summary::text() const {
  std::string text =
      "### decimal-diff: " + markdown_text(call_verdict_line(directories_, failed_, in_trouble_)) +
      (changes_ ? "; " + changes_->new_failures_text() : std::string()) + "\n\n";
  if (!options_.empty()) text += "<code>" + markdown_text(options_) + "</code>\n\n";
  if (changes_) {
    text += "Since the baseline: " + changes_->text() + ".";
    // Names in a line each: what a reader looks for after a night's changes.
    const auto names = [&text](const char* what, const std::vector<std::string>& listed,
                               std::size_t all) {
      if (all == 0) return;
      text.append("<br>").append(what).append(": ");
      const std::size_t start = text.size();
      std::size_t shown = 0;
      // Names are added while fewer than change_names_bytes have been written, so the last one may
      // run past that limit. Whatever is left, including names counted in all but absent from
      // listed, becomes "and N more".
      for (; shown < listed.size() && text.size() - start < change_names_bytes; ++shown) {
        text.append(shown == 0 ? "" : ", ").append(markdown_text(listed[shown]));
      }
      if (all > shown) text.append(", and ").append(std::to_string(all - shown)).append(" more");
    };
    names("Fixed", changes_->fixed_names, changes_->fixed);
    names("Gone", changes_->gone_names, changes_->gone);
    text += "\n\n";
  }
  const auto rows = rows_.in_order();
  if (!rows.empty()) {
    text +=
        "| directory | verdict | reasons or trouble | compared | beyond | unknown | largest (LSB) "
        "| at index | rms (LSB) | snr |" +
        std::string(complex_ ? " evm |\n" : "\n") +
        "| --- | --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |" +
        (complex_ ? " ---: |\n" : "\n");
    for (const auto* row : rows) text += row->item;
    // The directories that did not pass, minus the rows kept.
    const std::size_t more = failed_ + in_trouble_ - rows.size();
    if (more != 0) {
      text += '\n';
      text += std::to_string(more) +
              " more did not pass; the JUnit report and the page list every directory.\n";
    }
    text += '\n';
  }
  if (passed_ != 0) {
    text +=
        "<details><summary>" + std::to_string(passed_) + " passed</summary>\n\n" + passed_names_;
    // With no name listed, the text reads just "N more"; otherwise ", and N more" follows the
    // names.
    if (passed_listed_ < passed_) {
      text += (passed_listed_ == 0 ? "" : ", and ") + std::to_string(passed_ - passed_listed_) +
              " more";
    }
    text += "\n\n</details>\n";
  }
  return text;
}

std::string step_summary::text(std::size_t room) const {
  std::string whole = text();
  // The whole summary fits, so it is returned uncut.
  if (whole.size() <= room) return whole;
  const std::string note = "\n(cut to the " + std::to_string(room) +
                           " bytes the step summary could still take; the JUnit report and the "
                           "page list every directory)\n";
  static constexpr std::string_view closing = "\n</details>\n";
  if (room < note.size() + closing.size()) return {};
  // The note and the closing tag are reserved first. Cutting after the last newline at or before
  // room - note - closing - 1 keeps whole lines, and the kept text plus both of them never exceeds
  // room.
  const std::size_t line_end = whole.rfind('\n', room - note.size() - closing.size() - 1);
  // No newline falls early enough, so nothing is returned.
  if (line_end == std::string::npos) return {};
  whole.resize(line_end + 1);
  const std::size_t opened = whole.rfind("<details>");
  // Closes a details block whose end fell in the part that was cut.
  if (opened != std::string::npos && whole.find("</details>", opened) == std::string::npos) {
    whole += closing;
  }
  return whole + note;
}

}  // namespace decimal
