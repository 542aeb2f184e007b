// Results read straight from the waveform dumps that real simulators write:
// Icarus Verilog's VCD (and its FST through vcd2fst), GHDL's VCD and FST of
// a signed output that is U until its reset, Verilator's VCD under TOP.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.hpp"
#include "scratch_dir.hpp"
#include "summary_line.hpp"

namespace {

void run_shell(const std::filesystem::path& dir, const std::string& command) {
  const outcome result = run_program("/bin/sh", dir, dir, {.args = {"-c", command}});
  ASSERT_EQ(result.status, 0) << command << ": " << result.out << result.err;
}

outcome diff(const scratch_dir& scratch, const std::vector<std::string>& args) {
  return run_program(DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(), {.args = args});
}

// A pipelined filter whose output register has no reset (it starts x) and
// whose strobe is reset in the first cycle; the bench writes the model's
// values as text and also keeps them in a register of its own, dumped with
// the design.
const char* const verilog_filter = R"(
module filter(input clk, input rst, input signed [11:0] x, input in_valid,
              output reg signed [11:0] y, output reg y_valid);
  reg signed [11:0] previous;
  always @(posedge clk) begin
    if (rst) begin
      y_valid <= 0;
      previous <= 0;
    end else begin
      previous <= x;
      y <= (x >>> 1) + (previous >>> 1);
      y_valid <= in_valid;
    end
  end
endmodule

module bench;
  parameter N = 40;
  reg clk = 0, rst = 1, in_valid = 0;
  reg signed [11:0] x = 0, last = 0, expected;
  wire signed [11:0] y;
  wire y_valid;
  integer i, model;
  filter dut(clk, rst, x, in_valid, y, y_valid);
  always #5 clk = ~clk;
  initial begin
    $dumpfile("sim.vcd");
    $dumpvars(0, bench);
    model = $fopen("model.txt");
    #12 rst = 0;
    for (i = 0; i < N; i = i + 1) begin
      @(negedge clk);
      x = (i * 797) % 4096 - 2048;
      in_valid = (i % 7) != 3;
      if (in_valid) $fdisplay(model, "%0d", (x >>> 1) + (last >>> 1));
      last = x;
    end
    @(negedge clk) in_valid = 0;
    #40 $fclose(model);
    $finish;
  end
  // The model again, as a register of the bench's own.
  reg signed [11:0] previous = 0;
  always @(posedge clk) begin
    previous <= rst ? 0 : x;
    expected <= (x >>> 1) + (previous >>> 1);
  end
endmodule
)";

TEST(IcarusVerilogDump, TheFiltersOutputIsJudgedStraightFromItsDump) {
  const scratch_dir scratch;
  scratch.write("bench.v", verilog_filter);
  run_shell(scratch.path(),
            "iverilog -o sim bench.v && vvp -n sim >/dev/null && "
            "vcd2fst sim.vcd sim.fst >/dev/null 2>&1");
  const std::string closing =
      "histogram: 0:34\n" +
      summary_line(
          {.beyond = 0,
           .of = 34,
           .largest = "0",
           .after = "; 1 clock edge before bench.dut.y_valid was first known, not compared"}) +
      "verdict: pass\n";
  for (const char* dump : {"sim.vcd", "sim.fst"}) {
    const outcome run =
        diff(scratch, {"--model=model.txt", std::string("--impl=") + dump, "--impl-signal=dut.y",
                       "--clock=clk", "--valid=dut.y_valid"});
    EXPECT_EQ(run.status, 0) << dump << ": " << run.err;
    EXPECT_EQ(run.out, closing) << dump;
  }
  // Every edge: the output is x until the first input has passed, and the
  // edges without a valid output are compared too.
  const outcome every_edge =
      diff(scratch, {"--model=model.txt", "--impl=sim.vcd", "--impl-signal=dut.y", "--clock=clk"});
  EXPECT_EQ(every_edge.status, 2) << every_edge.out;
  EXPECT_NE(every_edge.err.find("sim.vcd holds"), std::string::npos) << every_edge.err;
  // The model kept by the bench in the same dump, a signal of its own.
  const outcome same_dump =
      diff(scratch, {"--model=sim.vcd", "--model-signal=bench.expected", "--impl=sim.vcd",
                     "--impl-signal=dut.y", "--clock=clk", "--valid=y_valid"});
  EXPECT_EQ(same_dump.status, 0) << same_dump.out << same_dump.err;
  // A model one LSB off at its fourth entry: JSON gives the sample's time
  // (edges every 10 s from 5 s; the first taken at 35 s, the fourth input
  // without its strobe).
  std::string model = read_file(scratch.path() / "model.txt");
  const std::size_t third = model.find('\n', model.find('\n', model.find('\n') + 1) + 1);
  const std::size_t fourth_end = model.find('\n', third + 1);
  const long fourth = std::stol(model.substr(third + 1, fourth_end - third - 1));
  model.replace(third + 1, fourth_end - third - 1, std::to_string(fourth + 1));
  scratch.write("model_off.txt", model);
  const outcome json =
      diff(scratch, {"--model=model_off.txt", "--impl=sim.vcd", "--impl-signal=dut.y",
                     "--clock=clk", "--valid=dut.y_valid", "--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_NE(json.out.find("\"timescale\":\"1s\",\"beyond\":[{\"index\":3,\"time\":75,"),
            std::string::npos)
      << json.out;
  // A name that fits no signal is told with the dump's nearest names.
  const outcome misspelt =
      diff(scratch, {"--model=model.txt", "--impl=sim.vcd", "--impl-signal=dut.yy", "--clock=clk"});
  EXPECT_EQ(misspelt.status, 2);
  EXPECT_NE(misspelt.err.find("no signal \"dut.yy\"; the nearest: bench.dut.y, "),
            std::string::npos)
      << misspelt.err;
  // Two signals of each are I and Q: the bench's model beside its input.
  const outcome complex = diff(
      scratch, {"--model=sim.vcd", "--model-signal=bench.expected,bench.x", "--impl=sim.vcd",
                "--impl-signal=dut.y,dut.x", "--clock=clk", "--valid=dut.y_valid", "--complex"});
  EXPECT_EQ(complex.status, 0) << complex.out << complex.err;
  EXPECT_NE(complex.out.find("total: 0 of 68 entries"), std::string::npos) << complex.out;
  // One signal compared with itself always passes: trouble, as for one file.
  const outcome itself = diff(scratch, {"--model=sim.vcd", "--model-signal=dut.y", "--impl=sim.vcd",
                                        "--impl-signal=dut.y", "--clock=clk"});
  EXPECT_EQ(itself.status, 2);
  EXPECT_EQ(
      itself.err,
      "decimal-diff: the model and the implementation are the same signal dut.y of sim.vcd\n");
  // Without GTKWave, an FST dump says what reads it.
  const outcome no_converter = run_program(
      DECIMAL_DIFF_BINARY, scratch.path(), scratch.path(),
      {.args = {"--model=model.txt", "--impl=sim.fst", "--impl-signal=dut.y", "--clock=clk"},
       .path_variable = "/nonexistent"});
  EXPECT_EQ(no_converter.status, 2);
  EXPECT_EQ(no_converter.err,
            "decimal-diff: sim.fst: an FST dump is read through fst2vcd, which is not found "
            "(Debian: install gtkwave)\n");
  const outcome listed = diff(scratch, {"--list-signals=sim.fst"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("bench.dut (module)\n"), std::string::npos) << listed.out;
}

// A signed register of std_logic, U until the reset in the third cycle, its
// strobe U until then too: the three edges before it are passed over.
const char* const vhdl_register = R"(
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity bench is
end entity;

architecture sim of bench is
  signal clk : std_logic := '0';
  signal rst : std_logic := '0';
  signal x : signed(11 downto 0) := (others => '0');
  signal y : signed(11 downto 0);
  signal y_valid : std_logic;
begin
  process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        y_valid <= '0';
      elsif y_valid = '0' or y_valid = '1' then
        y <= x;
        y_valid <= '1';
      end if;
    end if;
  end process;

  process
  begin
    for i in 0 to 23 loop
      if i = 2 then rst <= '1'; elsif i = 3 then rst <= '0'; end if;
      x <= to_signed((i * 373) mod 4096 - 2048, 12);
      wait for 1 ns; clk <= '1'; wait for 1 ns; clk <= '0';
    end loop;
    wait;
  end process;
end architecture;
)";

TEST(GhdlDump, USignedOutputBeforeItsResetIsUnknownOrPassedOver) {
  const scratch_dir scratch;
  scratch.write("bench.vhd", vhdl_register);
  run_shell(scratch.path(),
            "ghdl -a --std=08 bench.vhd && ghdl -e --std=08 bench && "
            "ghdl -r --std=08 bench --vcd=sim.vcd && "
            "ghdl -r --std=08 bench --fst=sim.fst");
  // y takes x of the edge before: the inputs of cycles 3 to 22 come out.
  std::string model;
  for (int i = 3; i <= 22; ++i) model += std::to_string((i * 373) % 4096 - 2048) + "\n";
  scratch.write("model.txt", model);
  for (const char* dump : {"sim.vcd", "sim.fst"}) {
    const outcome run = diff(scratch, {"--model=model.txt", std::string("--impl=") + dump,
                                       "--impl-signal=y", "--clock=clk", "--valid=y_valid"});
    EXPECT_EQ(run.status, 0) << dump << ": " << run.out << run.err;
    EXPECT_NE(run.out.find(summary_text({.beyond = 0, .of = 20})), std::string::npos) << run.out;
    // GHDL's FST holds its signals in no scope.
    EXPECT_NE(run.out.find("y_valid was first known, not compared\n"), std::string::npos)
        << dump << ": " << run.out;
    EXPECT_NE(run.out.find("; 3 clock edges before "), std::string::npos)
        << dump << ": " << run.out;
  }
  // GHDL's FST known by its content, whatever its name; its GHW named for what it is.
  run_shell(scratch.path(),
            "cp sim.fst sim.dat && ghdl -r --std=08 bench --wave=sim.ghw && "
            "cp sim.vcd as_fst.fst");
  for (const char* dump :
       {"--list-signals=sim.fst", "--list-signals=sim.dat", "--list-signals=as_fst.fst"}) {
    const outcome listed = diff(scratch, {dump});
    EXPECT_EQ(listed.status, 0) << dump << ": " << listed.err;
    EXPECT_NE(listed.out.find("y_valid"), std::string::npos) << dump << ": " << listed.out;
  }
  const outcome ghw = diff(scratch, {"--list-signals=sim.ghw"});
  EXPECT_EQ(ghw.status, 2);
  EXPECT_NE(ghw.err.find("sim.ghw is a GHW file, GHDL's own format"), std::string::npos) << ghw.err;
  // Every edge: the U before the reset is an unknown entry of its own letter.
  const outcome every_edge = diff(scratch, {"--model=model.txt", "--impl=sim.vcd",
                                            "--impl-signal=y", "--clock=clk", "--count=2"});
  EXPECT_EQ(every_edge.status, 1) << every_edge.err;
  EXPECT_NE(every_edge.out.find(", 2 unknown (U:2)"), std::string::npos) << every_edge.out;
}

const char* const verilator_counter = R"(
module bench;
  reg clk = 0;
  reg signed [11:0] y = 0;
  reg v = 0;
  integer n = 0;
  always #5 clk = ~clk;
  initial begin
    $dumpfile("sim.vcd");
    $dumpvars(0, bench);
  end
  always @(posedge clk) begin
    n <= n + 1;
    y <= 12'(n * 3 - 30);
    v <= n[0];
    if (n == 40) $finish;
  end
endmodule
)";

TEST(VerilatorDump, SignalsUnderTopAreNamedWithoutIt) {
  const scratch_dir scratch;
  scratch.write("bench.v", verilator_counter);
  run_shell(scratch.path(),
            "verilator --binary --timing --trace -Wno-fatal bench.v -o sim >/dev/null 2>&1 && "
            "obj_dir/sim >/dev/null");
  // y holds n * 3 - 30 of the edge before; v says that n was odd.
  std::string model;
  for (int n = 1; n < 40; n += 2) model += std::to_string(n * 3 - 30) + "\n";
  scratch.write("model.txt", model);
  const outcome run = diff(scratch, {"--model=model.txt", "--impl=sim.vcd", "--impl-signal=bench.y",
                                     "--clock=bench.clk", "--valid=v"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("summary: 0 of 20 entries"), std::string::npos) << run.out;
}

}  // namespace
