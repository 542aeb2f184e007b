// What real HDL simulators print, read as they print it: Icarus Verilog's
// $fdisplay of signed buses of 12, 18 and 25 bits, and GHDL's hwrite and
// write of a std_logic_vector that holds U until its reset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"

namespace {

// A pipeline of two registers that start unknown, clocked four cycles past
// its last input: its first output is unknown, its last three are its drain.
// The model is the input itself, in decimal.
const char* const verilog_pipeline = R"(
module bench;
  parameter W = 18;
  parameter N = 40;
  reg clk = 0;
  reg signed [W-1:0] in, stage1, stage2;
  integer i, model, as_hex, as_bin, as_dec;
  initial begin
    model = $fopen("model.txt");
    as_hex = $fopen("impl_hex.txt");
    as_bin = $fopen("impl_bin.txt");
    as_dec = $fopen("impl_dec.txt");
    for (i = 0; i < N + 4; i = i + 1) begin
      in = (i < N) ? (i * 7919 * (W - 10)) % (1 << (W - 1)) - (1 << (W - 2)) : 0;
      if (i < N) $fdisplay(model, "%0d", in);
      #1 clk = 1;
      #1 clk = 0;
      $fdisplay(as_hex, "%h", stage2);
      $fdisplay(as_bin, "%b", stage2);
      $fdisplay(as_dec, "%d", stage2);
    end
    $fclose(model); $fclose(as_hex); $fclose(as_bin); $fclose(as_dec);
    $finish;
  end
  always @(posedge clk) begin
    stage1 <= in;
    stage2 <= stage1;
  end
endmodule
)";

// Runs a shell command in `dir`; fails the test when it fails.
void run_shell(const std::filesystem::path& dir, const std::filesystem::path& scratch,
               const std::string& command) {
  const outcome result = run_program("/bin/sh", dir, scratch, {.args = {"-c", command}});
  ASSERT_EQ(result.status, 0) << command << ": " << result.out << result.err;
}

struct verilog_case {
  int width;
  const char* encoding;
};

void PrintTo(const verilog_case& c, std::ostream* os) { *os << c.width << "_bits_" << c.encoding; }

class IcarusVerilog : public testing::TestWithParam<verilog_case> {};

TEST_P(IcarusVerilog, PrintedWordsAreReadWithTheirUnknownsAndDrain) {
  const verilog_case& c = GetParam();
  const scratch_dir scratch;
  scratch.write("bench.v", verilog_pipeline);
  run_shell(scratch.path(), scratch.path(),
            "iverilog -o sim -P bench.W=" + std::to_string(c.width) + " bench.v && vvp -n sim");
  const std::string format = "Q1." + std::to_string(c.width - 1);
  const std::vector<std::string> common = {"-f",
                                           format,
                                           "--samples=none",
                                           "--model=model.txt",
                                           std::string("--impl=impl_") + c.encoding + ".txt",
                                           std::string("--impl-encoding=") + c.encoding};
  for (const char* delay : {"--delay=auto", "--delay=1"}) {
    std::vector<std::string> args = common;
    args.emplace_back(delay);
    const outcome run =
        run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = args});
    EXPECT_EQ(run.err, "") << delay;
    EXPECT_EQ(run.status, 0) << delay << "\n" << run.out;
    EXPECT_NE(run.out.find("summary: 0 of 40 entries differ by more than 0 LSB; largest 0 LSB at "
                           "index 0; mean 0.000 LSB, rms 0.000 LSB, snr inf dB; lead-in: the "
                           "implementation's first 1 entry, not compared; drain: the "
                           "implementation's last 3 entries, not compared\n"),
              std::string::npos)
        << delay << "\n"
        << run.out;
  }
  // Without a delay the first output, unknown, is compared, and the
  // implementation's four more entries are trouble that suggests the delay.
  const outcome undelayed =
      run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = common});
  EXPECT_EQ(undelayed.status, 2);
  EXPECT_NE(undelayed.err.find("holds 44 numbers, model.txt 40 (4 more in"), std::string::npos)
      << undelayed.err;
}

INSTANTIATE_TEST_SUITE_P(
    Buses, IcarusVerilog,
    testing::Values(verilog_case{12, "hex"}, verilog_case{12, "bin"}, verilog_case{12, "dec"},
                    // The top hex digit of 18 and 25 bits holds 2 and 1 of them.
                    verilog_case{18, "hex"}, verilog_case{18, "bin"}, verilog_case{18, "dec"},
                    verilog_case{25, "hex"}, verilog_case{25, "bin"}, verilog_case{25, "dec"}));

// A register of std_logic that is U until the reset in the second cycle,
// then follows the input: hwrite prints its U as X, write as U.
const char* const vhdl_register = R"(
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use std.textio.all;

entity bench is
end entity;

architecture sim of bench is
  signal clk : std_logic := '0';
  signal rst : std_logic := '0';
  signal x : signed(11 downto 0) := (others => '0');
  signal y : signed(11 downto 0);
begin
  process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        y <= (others => '0');
      elsif now > 4 ns then
        y <= x;
      end if;
    end if;
  end process;

  process
    file model : text open write_mode is "model.txt";
    file as_hex : text open write_mode is "impl_hex.txt";
    file as_bin : text open write_mode is "impl_bin.txt";
    variable l : line;
  begin
    for i in 0 to 23 loop
      if i = 1 then rst <= '1'; elsif i = 2 then rst <= '0'; end if;
      x <= to_signed((i * 373) mod 4096 - 2048, 12);
      wait for 1 ns; clk <= '1'; wait for 1 ns; clk <= '0';
      hwrite(l, std_logic_vector(y)); writeline(as_hex, l);
      write(l, std_logic_vector(y)); writeline(as_bin, l);
      write(l, integer'image((i * 373) mod 4096 - 2048)); writeline(model, l);
    end loop;
    wait;
  end process;
end architecture;
)";

TEST(Ghdl, WordsBeforeTheResetAreUnknownAndFailTheRunUnlessSkipped) {
  const scratch_dir scratch;
  scratch.write("bench.vhd", vhdl_register);
  run_shell(scratch.path(), scratch.path(),
            "ghdl -a --std=08 bench.vhd && ghdl -e --std=08 bench && ghdl -r --std=08 bench");
  for (const char* encoding : {"hex", "bin"}) {
    const std::vector<std::string> common = {"--samples=none", "--model=model.txt",
                                             std::string("--impl=impl_") + encoding + ".txt",
                                             std::string("--impl-encoding=") + encoding};
    const outcome whole =
        run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = common});
    EXPECT_EQ(whole.status, 1) << whole.err;
    const std::string letter = std::string(encoding) == "hex" ? "X" : "U";
    EXPECT_NE(whole.out.find("index:0, res_m:-1.000000, res_c:x, diff:x\n"), std::string::npos)
        << whole.out;
    EXPECT_NE(whole.out.find(", 1 unknown (" + letter + ":1);"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("verdict: fail: 1 entry beyond 0 LSB; 1 entry unknown\n"),
              std::string::npos)
        << whole.out;
    std::vector<std::string> skipped = common;
    skipped.emplace_back("--skip=2");
    const outcome after_reset =
        run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = skipped});
    EXPECT_EQ(after_reset.status, 0) << after_reset.out << after_reset.err;
  }
}

}  // namespace
