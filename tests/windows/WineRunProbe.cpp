// A program that marks its start as the test programs do, counts its runs in the file "runs" of
// the current folder and ends with the exit code it is given: wine-run-test.sh runs it.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (std::FILE* runs = std::fopen("runs", "a")) {
        std::fputs("run\n", runs);
        std::fclose(runs);
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
