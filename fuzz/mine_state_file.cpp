// The mining state file as a crash or a careless hand may leave it: read, or refused with a reason.
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mine/mine_state.h"

using namespace karvelo;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::PrivateDataFolder() + "/run.state";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    bool open = false;
    {
        MineState state;
        std::string problem;
        open = state.Open(path, problem);
        if (open == !problem.empty()) std::abort();
        // A file that is no state file is left byte for byte as it was.
        std::ifstream file(path, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!open && after != bytes) std::abort();
        if (open && !state.RecordWritten("x")) std::abort();
    }
    // And the front-end's lighter reading of the same file agrees that it is one.
    if (!open) return 0;
    MineState claim;
    std::string problem;
    if (!claim.Claim(path, problem)) std::abort();
    return 0;
}
