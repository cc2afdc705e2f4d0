#pragma once

// The command line of nimra-re: its options read by CLI11, the help in Chinese, and the
// command it names run with the program's own libraries.
namespace nimra::cli {

// The exit status: 0 something matched (the check or every test passed), 1 nothing matched (a
// test failed), 2 an error.
int runCommandLine(int argc, char** argv);

} // namespace nimra::cli
