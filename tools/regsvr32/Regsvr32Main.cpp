// The regsvr32 stand-in: registers in-process server libraries by their own entry points.

#include <iostream>
#include <string>
#include <vector>

#include "tools/regsvr32/Regsvr32.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = kavo::tools::ParseRegsvr32Arguments(args, &error);
    if (!options) {
        std::cerr << error << '\n';
        return kavo::tools::kRegsvr32BadArguments;
    }
    return kavo::tools::RunRegsvr32(*options, std::cout, std::cerr);
}
