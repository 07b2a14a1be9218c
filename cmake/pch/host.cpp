// An executable that exists only to own a precompiled header shared by other executables
// (a precompiled header is only valid for code built with the same position-independence).
int main() {
    return 0;
}
