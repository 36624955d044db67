// A library planted where corvmon must never look for libsensgate.so (the
// current directory, named by the search path): loading it leaves a mark,
// the file named by CORVANE_PLANTED_MARK.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
    const char *mark = std::getenv("CORVANE_PLANTED_MARK");
    if (mark == nullptr) return;
    if (std::FILE *file = std::fopen(mark, "w")) std::fclose(file);
}

}  // namespace
