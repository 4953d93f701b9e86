// Writes the seed corpora: real files made by the module's own writers.
#include <cstdio>

#include "fuzz/harnesses.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    velmark::fuzz::WriteSeeds(argv[1]);
    return 0;
}
