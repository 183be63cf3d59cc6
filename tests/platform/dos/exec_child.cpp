// A program that DOS sessions of the kernel's tests start: it writes each argument it got on a
// line of the file that QMT_ARGUMENTS names, then the value of QMT_SET, and ends with the exit
// code that QMT_EXIT gives.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* file = std::getenv("QMT_ARGUMENTS");
  if (file != nullptr) {
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr) return 100;
    for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    const char* set = std::getenv("QMT_SET");
    std::fprintf(out, "QMT_SET=%s\n", set ? set : "");
    std::fclose(out);
  }
  const char* code = std::getenv("QMT_EXIT");
  return code ? std::atoi(code) : 0;
}
