#include <cstdio>

// Placeholder entry point until the application object exists.
int main() {
    std::fprintf(stderr, "tarnix_q: the application is not assembled yet\n");
    return 1;
}
