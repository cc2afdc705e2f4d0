// Stores an expression and a source text of the given size (MiB) in the given folder, through
// the same store the program uses when its window closes. The state-file test kills it while
// it writes.
#include "app/StateStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::size_t mebibytes = std::strtoul(argv[2], nullptr, 10);
    std::string source;
    source.reserve(mebibytes << 20);
    while (source.size() < (mebibytes << 20))
        source += "new source 新的文本\r\n";
    nimra::app::StateStore store(argv[1]);
    std::puts("writing");
    std::fflush(stdout);
    return store.save({"new expression", source}) ? 0 : 1;
}
