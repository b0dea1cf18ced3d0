// arcball-fit: fits cylinders to point clouds from the command line.
#include <cstdio>

int main() {
  std::fprintf(stderr, "arcball-fit: not built yet\n");
  return 2;
}
